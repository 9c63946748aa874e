/*
 * Exercises how MonitorRoutingCoordinator handles touchscreen connections, through a RoutingWorld
 * fixture whose `->` reaches the coordinator and whose `target` and `store` members are fakes the
 * tests seed and inspect. Each test connects controllers by token and fingerprint, then reads back
 * durable sources, binding rows, the routing context and the authority snapshot. The tests cover
 * identity collisions (both live and stored), model-only and invalid fingerprints, disconnects and
 * display-session changes. They also cover counters at their maximum and the fail-closed state, in
 * which later connects, disconnects and topology changes leave the routing context unchanged.
 */
#include "monitorrouting/MonitorRoutingCoordinator.h"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/KeyValueStore.h"
#include "monitorrouting/RoutingCoordinatorFixture.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;
using Kind = AuthorityStatus::Kind;

// Largest uint64 value, used to seed counters so that their next step would overflow; the
// coordinator is expected to fail closed rather than wrap to zero.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(MonitorRoutingConnections, ALiveTokenConnectingAgainKeepsItsFirstConnection) {
  RoutingWorld world;
  const auto token = world.connect(1, touchscreen("SN-1"), "First");
  // Same token, different fingerprint and name: the checks below show this call neither replaces
  // the first connection nor adds a second one.
  world.connect(1, touchscreen("SN-2"), "Second");

  EXPECT_EQ(Access::liveName(*world, token), "First");
  EXPECT_EQ(world->durableSource(token), touchscreen("SN-1"));
  // Still one touchscreen: nothing asks for per-touchscreen bindings.
  EXPECT_FALSE(world->usesSourceBindings());
  // A multiplicity of 1 confirms the repeated token was not counted as another controller carrying
  // a key.
  EXPECT_EQ(world->currentRoutingContext().authority.activeInstanceKeyMultiplicity, 1);
}

TEST(MonitorRoutingConnections, TwoControllersSharingAnIdentityLoseTheirDurableSource) {
  RoutingWorld world;
  const auto first = world.connect(1, touchscreen("SN-1"));
  EXPECT_TRUE(world->durableSource(first));
  // A second token reporting serial SN-1 is what makes the identity a collision.
  const auto second = world.connect(2, touchscreen("SN-1"));
  const auto third = world.connect(3, touchscreen("SN-1"));

  EXPECT_TRUE(world.target->collisionMarks.contains(touchKey("SN-1")));
  EXPECT_EQ(world.target->collisionsRecorded, 1);  // recorded once, when first seen
  for (const auto token : {first, second, third}) {
    // The first connection loses the durable source it held before the collision, not only the
    // later two.
    EXPECT_FALSE(world->durableSource(token));
    EXPECT_TRUE(world->awaitsStableBinding(token));
  }
  EXPECT_TRUE(world->usesSourceBindings());
  for (const auto& row : world->touchscreenBindings()) {
    EXPECT_TRUE(row.sharesControllerIdentity);
    EXPECT_TRUE(row.isSessionOnly);
  }

  // The authority's identity is carried by three controllers.
  const auto snapshot = Access::snapshot(*world);
  ASSERT_TRUE(snapshot);
  // Peers are 2 while live connections are 3: the authority's own connection is not counted as a
  // peer of itself.
  EXPECT_EQ(snapshot->connectedModelPeers, 2);
  EXPECT_EQ(snapshot->liveConnectionCount, 3);
  EXPECT_EQ(snapshot->fingerprint, touchscreen("SN-1"));
}

TEST(MonitorRoutingConnections, AStoredCollisionMarkCountsFromTheFirstConnection) {
  RoutingWorld world;
  // The mark is seeded before any connect, as if loaded from an earlier run; the stored pairing
  // lets the test show the mark overrides it.
  world.target->collisionMarks.insert(touchKey("SN-1"));
  world.keep(pairing(touchscreen("SN-1"), 2, SelectionProvenance::manual, 0));
  const auto token = world.connect(1, touchscreen("SN-1"));

  EXPECT_FALSE(world->durableSource(token));
  // Even a stored pairing for SN-1 is not offered as a mapping once the key is marked.
  EXPECT_FALSE(world->storedSourceMapping(token));
  // Alone, yet only a binding of its own can route it.
  EXPECT_TRUE(world->usesSourceBindings());
  // Zero, because the mark already existed; only a collision first seen in this run is recorded.
  EXPECT_EQ(world.target->collisionsRecorded, 0);
}

TEST(MonitorRoutingConnections, ACollisionRecordedThroughTheSettingsIsKnownAtTheNextLaunch) {
  auto defaults = KeyValueStore::inMemory();
  auto store = std::make_shared<FakeStore>();
  auto now = [] { return kRoutingNow; };
  {
    auto routing = MonitorRoutingCoordinator::create(std::make_shared<TouchSettings>(defaults), store, now);
    routing->deviceConnected(DeviceConnectionToken{1}, touchscreen("SN-1"), "A", std::nullopt);
    routing->deviceConnected(DeviceConnectionToken{2}, touchscreen("SN-1"), "B", std::nullopt);
  }
  auto routing = MonitorRoutingCoordinator::create(std::make_shared<TouchSettings>(defaults), store, now);
  routing->deviceConnected(DeviceConnectionToken{1}, touchscreen("SN-1"), "A", std::nullopt);
  // Only one controller is connected this time, so the missing durable source comes from the
  // persisted mark alone.
  EXPECT_FALSE(routing->durableSource(DeviceConnectionToken{1}));
  EXPECT_TRUE(routing->awaitsStableBinding(DeviceConnectionToken{1}));
}

TEST(MonitorRoutingConnections, ModelOnlyControllersNeverCollideAndNeverHaveADurableSource) {
  RoutingWorld world;
  // Empty serial with the model-only tier: both controllers carry the same model-level key.
  const auto first = world.connect(1, touchscreen("", InstanceKeyTier::modelOnly));
  const auto second = world.connect(2, touchscreen("", InstanceKeyTier::modelOnly));

  // Identical model-only keys are not treated as a collision, so no mark is written.
  EXPECT_TRUE(world.target->collisionMarks.empty());
  EXPECT_FALSE(world->durableSource(first));
  EXPECT_FALSE(world->durableSource(second));
  // Unlike colliding serial keys, a model-only controller is not left waiting for a stable
  // binding.
  EXPECT_FALSE(world->awaitsStableBinding(first));
  for (const auto& row : world->touchscreenBindings()) EXPECT_FALSE(row.sharesControllerIdentity);
  // Both are identified (model-level), so the earlier one holds authority, shared by two.
  const RoutingContext context = world->currentRoutingContext();
  EXPECT_EQ(context.authority.status.kind(), Kind::active);
  EXPECT_EQ(context.authority.activeInstanceKeyMultiplicity, 2);
}

TEST(MonitorRoutingConnections, AnInvalidFingerprintCountsAsNone) {
  RoutingWorld world;
  TouchscreenFingerprint invalid = touchscreen("SN-1");
  // The fingerprint's key and model now disagree on vendor, which the coordinator treats as no
  // fingerprint at all.
  invalid.model.vendorID = 0x9999;  // the model names another vendor than the key
  const auto token = world.connect(1, invalid);

  // The connection is still live, under the name `connect` uses when none is passed.
  EXPECT_EQ(Access::liveName(*world, token), "Touch");
  EXPECT_FALSE(world->durableSource(token));
  EXPECT_FALSE(world->currentAuthority());
  EXPECT_EQ(world->currentRoutingContext().authority.status.kind(), Kind::noActiveDevice);
  EXPECT_FALSE(Access::snapshot(*world));

  // An identified controller connected later does not take authority from the earlier one.
  world.connect(2, touchscreen("SN-2"));
  EXPECT_FALSE(world->currentAuthority());
  // Removing the earlier blocking connection is what lets SN-2 become the authority.
  world->deviceDisconnected(token);
  ASSERT_TRUE(world->currentAuthority());
  EXPECT_EQ(world->currentAuthority()->instanceKey, touchKey("SN-2"));
}

TEST(MonitorRoutingConnections, ASnapshotDescribesTheAuthoritysConnection) {
  RoutingWorld world;
  const std::vector<CompatibilityHint::Display> documented{{"Acme", "Gamma 22", {}, {}}};
  world->deviceConnected(DeviceConnectionToken{1}, touchscreen("SN-1"), "A", documented);
  // A connection without any fingerprint: it adds to the live count and sets `hasUnidentified`,
  // but is no model peer.
  world->deviceConnected(DeviceConnectionToken{2}, std::nullopt, "B", std::nullopt);
  world.target->state.provenance = SelectionProvenance::manual;

  const auto snapshot = Access::snapshot(*world);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->authority.instanceKey, touchKey("SN-1"));
  EXPECT_EQ(snapshot->documentedControllerDisplays, documented);
  EXPECT_EQ(snapshot->targetState, world.target->state);
  EXPECT_EQ(snapshot->connectedModelPeers, 0);
  EXPECT_EQ(snapshot->liveConnectionCount, 2);
  EXPECT_TRUE(snapshot->hasUnidentified);
  // The snapshot is tied to the coordinator's current topology generation.
  EXPECT_EQ(snapshot->topologyGeneration, world->currentRoutingContext().topologyGeneration);
}

TEST(MonitorRoutingConnections, DisconnectingTheLastTouchscreenEndsPerTouchscreenRouting) {
  RoutingWorld world;
  const DisplayTopology unidentified = topology({screen(0, std::nullopt)});
  // A manual shared choice without a display identity, set before the bindings flags are
  // exercised.
  world.target->state = TargetState{DisplayTargetSelection{std::nullopt, 0}, SelectionProvenance::manual, std::nullopt};

  // One of two leaves: bindings stay required.
  const auto first = world.connect(1, touchscreen("SN-1"));
  const auto second = world.connect(2, touchscreen("SN-2"));
  world->deviceDisconnected(second);
  EXPECT_TRUE(world->usesSourceBindings());
  EXPECT_EQ(world->touchscreenBindings().size(), 1u);

  // The last leaves: both flags go, so the next touchscreen alone starts in shared mode.
  world->requireSourceBindingForAmbiguousDisplay(unidentified, nullptr);
  world->deviceDisconnected(first);
  EXPECT_FALSE(world->usesSourceBindings());
  world.connect(3, touchscreen("SN-1"));
  // A lone touchscreen after the reset runs in shared mode, so neither flag survived the
  // disconnect.
  EXPECT_FALSE(world->usesSourceBindings());
}

TEST(MonitorRoutingConnections, ASessionTargetDiesWithTheDisplaySession) {
  RoutingWorld world;
  const auto token = world.connect(1, std::nullopt);
  world.connect(2, std::nullopt);
  const DisplayTopology displays = topology({screen(0, std::nullopt), screen(1, 2)});
  // The first screen has no identity, so its option can only name a display within the current
  // session.
  const auto options = world->sourceDisplayOptions(displays, nullptr);
  ASSERT_EQ(options.size(), 2u);
  ASSERT_TRUE(options[0].id.isSessionOnly());
  ASSERT_TRUE(world->setSourceBinding(token, options[0].id, 90, displays));
  ASSERT_TRUE(world->sourceOutput(token, displays));

  // Starts a new display session while the same displays stay attached.
  world->topologyChanged();
  // The same display is still attached, but it belongs to the previous display session.
  EXPECT_FALSE(world->sourceOutput(token, displays));
  EXPECT_FALSE(world->setSourceBinding(token, options[0].id, 90, displays));
  // The same identity-less display now gets a new session-only id, distinct from the old one.
  EXPECT_NE(world->sourceDisplayOptions(displays, nullptr)[0].id, options[0].id);
  // The binding row stays, naming the dead target, until a new choice.
  EXPECT_EQ(world->touchscreenBindings()[0].target, options[0].id);
}

// One fail-closed scenario: `counters` seeds the coordinator, `identified` chooses whether the
// connect carries a fingerprint, and `failsClosed` is the expected result of that single connect.
struct CounterCase {
  const char* name;
  MonitorRoutingCoordinator::Counters counters;
  bool identified;
  bool failsClosed;
};

TEST(MonitorRoutingConnections, ACounterAtItsMaximumFailsClosedInsteadOfWrapping) {
  // An unidentified connect takes no device key, so that counter at its maximum does not exhaust
  // it; the other two counters are consumed either way. Values one short of the maximum leave room
  // for the single connect.
  const CounterCase cases[] = {
      {"connection ordinal", {.nextConnectionOrdinal = kMax}, true, true},
      {"connection ordinal, unidentified", {.nextConnectionOrdinal = kMax}, false, true},
      {"device key", {.nextDeviceKeyRaw = kMax}, true, true},
      {"device key, unidentified (takes none)", {.nextDeviceKeyRaw = kMax}, false, false},
      {"authority generation", {.authorityGeneration = kMax}, true, true},
      {"authority generation, unidentified", {.authorityGeneration = kMax}, false, true},
      {"one below each", {kMax - 1, kMax - 1, 0, kMax - 1, 0, 0}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world(c.counters);
    world.connect(1, c.identified ? std::optional(touchscreen("SN-1")) : std::nullopt);
    EXPECT_EQ(world->isExhausted(), c.failsClosed);
    EXPECT_EQ(world->currentRoutingContext().authority.status.kind() == Kind::exhausted, c.failsClosed);
    // Only exhausted coordinators go on to check that later connects are ignored.
    if (!c.failsClosed) continue;
    // Later connects are ignored.
    world.connect(2, touchscreen("SN-2"));
    // Token 2 was never recorded: no live name and no binding row.
    EXPECT_FALSE(Access::liveName(*world, DeviceConnectionToken{2}));
    EXPECT_TRUE(world->touchscreenBindings().empty());
  }
}

TEST(MonitorRoutingConnections, ATopologyChangeAtTheGenerationsEndFailsClosed) {
  // The first topology change would step the generation past the maximum.
  RoutingWorld world({.topologyGeneration = kMax});
  world.connect(1, touchscreen("SN-1"));
  world->topologyChanged();
  EXPECT_TRUE(world->isExhausted());
}

TEST(MonitorRoutingConnections, AfterFailingClosedNoTouchscreenHasAnOutputDisplay) {
  RoutingWorld world;
  const DisplayTopology displays = topology({screen(0, 1), screen(1, 2)});
  // Sets up one touchscreen routed by a stored pairing and one by an explicit binding, both with
  // an output and a confirmed recovery display, so the test can show that failing closed takes all
  // of them away.
  const auto stored = world.connect(1, touchscreen("SN-1"));
  const auto bound = world.connect(2, std::nullopt);
  world.keep(pairing(touchscreen("SN-1"), 2, SelectionProvenance::manual, 0));
  ASSERT_TRUE(world->setSourceBinding(bound, TouchscreenDisplayTarget::stable(displayIdentity(1)), 0, displays));
  ASSERT_TRUE(world->sourceOutput(stored, displays));
  ASSERT_TRUE(world->sourceOutput(bound, displays));
  ASSERT_TRUE(world->confirmedRecoveryDisplay(stored));
  world.target->state = TargetState{DisplayTargetSelection{displayIdentity(1), 0}, SelectionProvenance::manual,
                                    std::nullopt};

  // Entered directly here, not through a counter overflow.
  world->failClosed();

  // Stays true after failing closed, so shared mode is not in force for any touchscreen.
  EXPECT_TRUE(world->usesSourceBindings());
  EXPECT_TRUE(world->touchscreenBindings().empty());
  for (const auto token : {stored, bound}) {
    EXPECT_FALSE(world->sourceOutput(token, displays));
    EXPECT_FALSE(world->confirmedRecoveryDisplay(token));
    EXPECT_FALSE(world->setSourceBinding(token, TouchscreenDisplayTarget::stable(displayIdentity(2)), 0, displays));
    EXPECT_FALSE(world->setSessionBindingCalibration(token, fullScreenCalibration()));
  }
  EXPECT_FALSE(world->deferredCaptureDisplay(touchKey("SN-1"), kDigest, topology({screen(0, 1)})));
  EXPECT_FALSE(world->currentAuthority());
  // The authority status becomes exhausted and its multiplicity drops to 0.
  EXPECT_EQ(world->currentRoutingContext().authority, (AuthorityContext{AuthorityStatus::exhausted(), 0}));
  // The shared choice is still answered; shared mode is simply not in force.
  EXPECT_EQ(world->touchOutputSelection(displays, nullptr), world.target->state.selection);
  // Commits are refused as well.
  EXPECT_EQ(Access::executor(*world)
                .applyCurrentSelectionAbsent(DisplayTargetSelection{displayIdentity(1), 0}, ActiveAuthority{}, 0)
                .kind(),
            SelectionOutcome::Kind::authorityGenerationExhausted);

  // Nothing moves any more.
  const RoutingContext context = world->currentRoutingContext();
  world->deviceDisconnected(stored);
  world->topologyChanged();
  world.connect(3, touchscreen("SN-3"));
  EXPECT_EQ(world->currentRoutingContext(), context);
  // The disconnect was ignored too: the stored connection remains live.
  EXPECT_TRUE(Access::liveName(*world, stored));
  EXPECT_FALSE(Access::liveName(*world, DeviceConnectionToken{3}));
}

TEST(MonitorRoutingConnections, TheExecutorChecksCommitsAgainstThisCoordinator) {
  RoutingWorld world;
  world.connect(1, touchscreen("SN-1"));
  // Authority and topology generation are captured before the second connect.
  const auto authority = *world->currentAuthority();
  const std::uint64_t generation = world->currentRoutingContext().topologyGeneration;
  world.connect(2, touchscreen("SN-2"));  // the authority's generation moves on

  // The authority taken before the second connect is rejected as stale.
  EXPECT_EQ(Access::executor(*world)
                .applyCurrentSelectionAbsent(DisplayTargetSelection{displayIdentity(1), 0}, authority, generation)
                .kind(),
            SelectionOutcome::Kind::staleAuthority);
  // The fresh authority with the old topology generation is accepted, so connecting a controller
  // did not advance the topology generation.
  EXPECT_EQ(Access::executor(*world)
                .applyCurrentSelectionAbsent(DisplayTargetSelection{displayIdentity(1), 0},
                                             *world->currentAuthority(), generation)
                .kind(),
            SelectionOutcome::Kind::committedSessionOnly);
  // The fallback it installed is this coordinator's: shared output has no display while it stands.
  EXPECT_FALSE(world->touchOutputSelection(topology({screen(0, 1)}), nullptr));
}

TEST(MonitorRoutingConnections, StampsAreWholeSeconds) {
  RoutingWorld world;
  // `now()` must return the fixture clock's value unchanged.
  EXPECT_EQ(world->now(), kRoutingNow);
}

}  // namespace
}  // namespace orvelo
