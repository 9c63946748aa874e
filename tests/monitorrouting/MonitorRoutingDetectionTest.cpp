/*
 * Tests automatic detection and the setup wizard's display suggestion on a coordinator held in a
 * RoutingWorld fixture. A table-driven test maps a display topology and prior state to the
 * detection outcome, the standing session override's reason, the committed target state and any
 * pending decision. Other tests check the following: detection skips without an authority; it only
 * asks the user when several or colliding touchscreens are present; model-only identities never
 * reach the store; sole-display overrides refuse displays that cannot be the touchscreen; and a
 * store read failure commits nothing. Pending decisions lapse once their authority or topology
 * moves on, and wizard suggestions appear only on catalog evidence, for the token of the sole
 * connected touchscreen.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "monitorrouting/MonitorTestSupport.h"
#include "monitorrouting/RoutingCoordinatorFixture.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;
using P = SelectionProvenance;
using Reason = SessionRoutingOverride::Reason;
using Display = CompatibilityHint::Display;

// Built once as a function-local static and shared by every test, so that pointers to it stay
// valid across calls.
const DisplayModelCatalog& modelCatalog() {
  static const DisplayModelCatalog fixture = displayModelFixture();
  return fixture;
}

// Same as `screen` but marked built-in, which the detection and override rules treat differently
// from external displays.
DisplayInfo builtInScreen(unsigned slot, unsigned identity) {
  DisplayInfo info = screen(slot, identity);
  info.isBuiltin = true;
  return info;
}

// A manual selection with no owning key, which the detection cases use as the user's shared
// choice.
TargetState unownedManual(unsigned identity, std::int64_t index) {
  return TargetState{DisplayTargetSelection{displayIdentity(identity), index}, P::manual, std::nullopt};
}

// Reduces the standing override to its reason, or nullopt when none stands, so that each case can
// compare a single optional.
std::optional<Reason> overrideReason(RoutingWorld& world) {
  const auto& standing = Access::sessions(*world).override();
  return standing ? std::optional(standing->reason) : std::nullopt;
}

TEST(MonitorRoutingDetection, EachResolutionIsCarriedOutByItsOperation) {
  // `committed` is the expected target state when detection commits; when unset, the state must
  // equal what it was before detection ran.
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    std::function<void(RoutingWorld&)> arrange;
    std::string outcome;
    std::optional<Reason> override = std::nullopt;
    // A pending decision that carries the resolution.
    bool pendingWithResolution = false;
    std::optional<TargetState> committed = std::nullopt;
  };
  const auto noChange = [](RoutingWorld&) {};
  // For example, pairing SN-1 with display 2 commits that display at index 1, its slot in the
  // topology, owned by SN-1. The built-in cases wait for confirmation instead of committing. No
  // displays at all leaves the selection untouched.
  const Case cases[] = {
      {"stored pairing of a connected display", {screen(0, 1), screen(1, 2)},
       [](RoutingWorld& w) { w.keep(pairing(touchscreen("SN-1"), 2)); }, "selection(committedTargetOnly)",
       std::nullopt, false, TargetState{DisplayTargetSelection{displayIdentity(2), 1}, P::manual, touchKey("SN-1")}},
      {"stored pairing of an absent display", {screen(0, 1), screen(1, 2)},
       [](RoutingWorld& w) { w.keep(pairing(touchscreen("SN-1"), 9)); }, "selection(committedSessionOnly)",
       Reason::storedIdentityAbsent},
      {"the user's shared choice is absent", {screen(0, 1), screen(1, 2)},
       [](RoutingWorld& w) { w.target->state = unownedManual(9, 0); }, "selection(committedSessionOnly)",
       Reason::currentSelectionAbsent},
      {"the user's shared choice is connected", {screen(0, 1), screen(1, 2)},
       [](RoutingWorld& w) { w.target->state = unownedManual(2, 1); }, "selection(preserved)"},
      {"a sole identified display", {screen(0, 1)}, noChange, "selection(committedSessionOnly)", Reason::soleDisplay},
      {"two displays without evidence", {screen(0, 1), screen(1, 2)}, noChange, "awaitingConfirmation",
       std::nullopt, true},
      {"one external beside a built-in display", {builtInScreen(0, 1), screen(1, 2)}, noChange,
       "awaitingConfirmation", std::nullopt, true},
      {"a sole built-in display", {builtInScreen(0, 1)}, noChange, "awaitingConfirmation", std::nullopt, true},
      {"no displays", {}, noChange, "selection(preserved)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    c.arrange(world);
    // Taken after `arrange`, so the cases that expect no commit compare against the state they set
    // up.
    const TargetState before = world.target->state;
    world.connect(1, touchscreen("SN-1"));

    const auto outcome = world->runAutomaticDetection(topology(c.displays), &modelCatalog());
    EXPECT_EQ(outcome.description(), c.outcome);
    EXPECT_EQ(overrideReason(world), c.override);
    EXPECT_EQ(world.target->state, c.committed.value_or(before));
    // No case writes to the store, including the one that commits the target.
    EXPECT_EQ(world.store->writes, 0);
    const auto pending = world->currentPendingDecision();
    ASSERT_EQ(pending.has_value(), c.pendingWithResolution);
    if (pending) {
      EXPECT_TRUE(pending->resolution);
      // A pending decision is bound to the authority that was current when detection ran.
      EXPECT_EQ(pending->authority, world->currentAuthority());
    }
  }
}

TEST(MonitorRoutingDetection, SkipsWithoutAnAuthority) {
  RoutingWorld world;
  // No controller is connected, so there is no authority.
  EXPECT_EQ(world->runAutomaticDetection(topology({screen(0, 1)}), nullptr),
            DetectionOutcome::skipped(DetectionSkip::noAuthority));
  EXPECT_FALSE(Access::pending(*world));

  // An unidentified touchscreen connected first keeps authority from everyone.
  world.connect(1, std::nullopt);
  world.connect(2, touchscreen("SN-2"));
  EXPECT_EQ(world->runAutomaticDetection(topology({screen(0, 1)}), nullptr),
            DetectionOutcome::skipped(DetectionSkip::noAuthority));
  // The skip happens before any store read.
  EXPECT_EQ(world.store->reads, 0);
}

TEST(MonitorRoutingDetection, SeveralOrCollidingTouchscreensOnlyAskTheUser) {
  struct Case {
    const char* name;
    std::vector<std::optional<TouchscreenFingerprint>> touchscreens;
    bool knownColliding = false;
  };
  const Case cases[] = {
      {"two touchscreens", {touchscreen("SN-1"), touchscreen("SN-2")}},
      {"one identified, one unidentified", {touchscreen("SN-1"), std::nullopt}},
      {"one touchscreen whose identity was seen on two controllers", {touchscreen("SN-1")}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    // The stored pairing names the only display, so any other path would have settled it without
    // asking.
    world.keep(pairing(touchscreen("SN-1"), 1));
    // The collision mark alone, with a single controller, is enough to force the question.
    if (c.knownColliding) world.target->collisionMarks.insert(touchKey("SN-1"));
    std::uint64_t token = 1;
    for (const auto& fingerprint : c.touchscreens) world.connect(token++, fingerprint);
    const auto context = world->currentRoutingContext();

    EXPECT_EQ(world->runAutomaticDetection(topology({screen(0, 1)}), nullptr),
              DetectionOutcome::awaitingConfirmation());
    const auto pending = world->currentPendingDecision();
    ASSERT_TRUE(pending);
    // The pending decision has no resolution and carries the topology generation from before the
    // run.
    EXPECT_EQ(*pending, (PendingRoutingDecision{PendingRoutingDecision::Reason::confirmationRequired, std::nullopt,
                                                *world->currentAuthority(), context.topologyGeneration}));
    // Nothing scored, nothing read, nothing committed.
    EXPECT_EQ(world.store->reads, 0);
    EXPECT_EQ(world.target->commits, 0);
    EXPECT_FALSE(Access::sessions(*world).override());
  }
}

TEST(MonitorRoutingDetection, AModelOnlyControllerAloneWithOneDisplayGetsASessionOverrideWithoutTheStore) {
  RoutingWorld world;
  // Any call into the store fails: a model-only identity must never reach it.
  world.store->readError = StoreError::of(StoreError::Kind::loadCorrupt);
  world.store->replaceError = StoreError::of(StoreError::Kind::loadCorrupt);
  world.store->rollbackError = StoreError::of(StoreError::Kind::loadCorrupt);
  world.connect(1, touchscreen("", InstanceKeyTier::modelOnly));

  const auto outcome = world->runAutomaticDetection(topology({screen(0, 4)}), &modelCatalog());
  EXPECT_EQ(outcome, DetectionOutcome::selection(SelectionOutcome::plain(SelectionOutcome::Kind::committedSessionOnly)));
  const auto& standing = Access::sessions(*world).override();
  ASSERT_TRUE(standing);
  EXPECT_EQ(standing->reason, Reason::modelOnlySoleDisplay);
  EXPECT_EQ(standing->target, (DisplayTargetSelection{displayIdentity(4), 0}));
  EXPECT_EQ(standing->authority, world->currentAuthority());
  // The override is not pinned to a frozen topology.
  EXPECT_FALSE(standing->frozenTopology);
  EXPECT_EQ(world.store->reads, 0);
  EXPECT_EQ(world.store->writes, 0);
  EXPECT_EQ(world.target->commits, 0);
}

// Resolution asks the user about these displays before the override could refuse them, so the
// rule is checked where the override is made.
TEST(MonitorRoutingDetection, TheSoleDisplayOverrideRefusesWhatCannotBeTheTouchscreen) {
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    std::string outcome;
  };
  // A monitor that the fixture catalog documents as non-touch.
  DisplayInfo nonTouch = monitor(0, 1, false, "ZZZ0019");
  const Case cases[] = {
      {"built in", {builtInScreen(0, 1)}, "rejectedInvalid(invalidCandidateOrTarget)"},
      {"documented non-touch", {nonTouch}, "rejectedInvalid(invalidCandidateOrTarget)"},
      {"without identity", {screen(0, std::nullopt)}, "rejectedInvalid(identityLessForSoleDisplay)"},
      {"one of two", {screen(0, 1), screen(1, 2)}, "rejectedInvalid(notSoleDisplay)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    world.connect(1, touchscreen("", InstanceKeyTier::modelOnly));
    const auto context = world->currentRoutingContext();
    // Calls the executor directly, bypassing resolution, so the override's own refusal rules are
    // what the test reaches.
    const auto outcome = Access::executor(*world).applySoleDisplaySession(
        topology(c.displays), context.topologyGeneration, *world->currentAuthority(), &modelCatalog());
    EXPECT_EQ(outcome.description(), c.outcome);
    // No refusal leaves a standing override behind.
    EXPECT_FALSE(Access::sessions(*world).override());
  }
  // Without a catalog nothing is documented as non-touch.
  RoutingWorld world;
  world.connect(1, touchscreen("", InstanceKeyTier::modelOnly));
  // The same non-touch monitor is accepted when no catalog is passed.
  const auto outcome = Access::executor(*world).applySoleDisplaySession(
      topology({nonTouch}), world->currentRoutingContext().topologyGeneration, *world->currentAuthority(), nullptr);
  EXPECT_EQ(outcome.kind(), SelectionOutcome::Kind::committedSessionOnly);
}

TEST(MonitorRoutingDetection, AStoreReadFailureCommitsNothing) {
  RoutingWorld world;
  world.store->readError = StoreError::ioFailure("unreadable");
  world.connect(1, touchscreen("SN-1"));

  // The outcome carries the store's error unchanged.
  EXPECT_EQ(world->runAutomaticDetection(topology({screen(0, 1)}), nullptr),
            DetectionOutcome::storeFailure(StoreError::ioFailure("unreadable")));
  EXPECT_FALSE(Access::sessions(*world).override());
  EXPECT_EQ(world.target->commits, 0);
  EXPECT_FALSE(Access::pending(*world));
}

TEST(MonitorRoutingDetection, APendingDecisionLastsOnlyWhileItsAuthorityAndTopologyHold) {
  struct Case {
    const char* name;
    std::function<void(RoutingWorld&)> change;
  };
  const Case cases[] = {
      {"display change", [](RoutingWorld& w) { w->topologyChanged(); }},
      {"the second touchscreen leaves", [](RoutingWorld& w) { w->deviceDisconnected(DeviceConnectionToken{2}); }},
      {"a third touchscreen arrives", [](RoutingWorld& w) { w.connect(3, touchscreen("SN-3")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    world.connect(1, touchscreen("SN-1"));
    world.connect(2, touchscreen("SN-2"));
    // Two touchscreens and two displays leave detection waiting on the user.
    world->runAutomaticDetection(topology({screen(0, 1), screen(1, 2)}), nullptr);
    ASSERT_TRUE(world->currentPendingDecision());

    c.change(world);
    // Still held until read: only the next run or a read drops it.
    EXPECT_TRUE(Access::pending(*world));
    EXPECT_FALSE(world->currentPendingDecision());
    // Reading through `currentPendingDecision` found the decision stale and dropped it.
    EXPECT_FALSE(Access::pending(*world));
  }
}

TEST(MonitorRoutingDetection, TheSetupCheckIsSuggestedOnlyADisplayTheCatalogsSingleOut) {
  struct Case {
    const char* name;
    DisplayInfo candidate;  // beside a plain second display
    std::vector<Display> documented;
    std::optional<DisplaySuggestionBasis> basis;
  };
  // Controller documentation naming a display model, used only in the first case.
  const std::vector<Display> ten{Display{"ACME", "Ten", {"ev-1"}, {}}};
  const Case cases[] = {
      {"controller documented with the display", monitor(0, 1, false, "ZZZ0021"), ten,
       DisplaySuggestionBasis::documentedControllerAssociation},
      {"touchscreen model by EDID", monitor(0, 1, false, "ZZZ0021"), {}, DisplaySuggestionBasis::documentedTouchscreen},
      {"touchscreen model by name", monitor(0, 1, false, std::nullopt, "Acme Ten"), {},
       DisplaySuggestionBasis::documentedDisplayName},
      {"touchscreen model by maker's number", monitor(0, 1, false, "YYY00FF", "RH24"), {},
       DisplaySuggestionBasis::documentedManufacturerNumber},
      {"no catalog evidence", monitor(0, 1), {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    world->deviceConnected(DeviceConnectionToken{1}, touchscreen("SN-1"), "Touch", c.documented);
    const auto displays = topology({c.candidate, monitor(1, 2)});

    const auto suggestion =
        world->wizardDisplaySuggestion(DeviceConnectionToken{1}, displays, 10, std::nullopt, &modelCatalog());
    ASSERT_EQ(suggestion.has_value(), c.basis.has_value());
    if (!suggestion) continue;
    EXPECT_EQ(suggestion->basis, *c.basis);
    // The suggestion always names the candidate in slot 0, as a stable target with display number
    // 1.
    EXPECT_EQ(suggestion->option.id, TouchscreenDisplayTarget::stable(displayIdentity(1)));
    EXPECT_EQ(suggestion->option.displayNumber, 1);
  }
}

TEST(MonitorRoutingDetection, NoSuggestionWithoutCatalogEvidenceOrForAnotherTouchscreen) {
  RoutingWorld world;
  world->deviceConnected(DeviceConnectionToken{1}, touchscreen("SN-1"), "Touch", std::vector<Display>{});
  // Scoring singles out the only external display, but only on its being external.
  const auto displays = topology({builtInScreen(0, 1), screen(1, 2)});
  // Ranking alone selects the external display, yet the wizard does not suggest it, because being
  // external is not catalog evidence.
  const auto ranked = MonitorAutoDetector::rank(
      MonitorAutoDetector::scoreDisplays(displays, nullptr, true, std::span<const Display>{}, &modelCatalog(), 10), true);
  ASSERT_TRUE(std::holds_alternative<MonitorAutoResolution::Selected>(ranked.value));
  EXPECT_FALSE(world->wizardDisplaySuggestion(DeviceConnectionToken{1}, displays, 10, std::nullopt, &modelCatalog()));

  // The documented display is there, but the question is about another token, or about one of two.
  const auto documented = topology({monitor(0, 1, false, "ZZZ0021"), monitor(1, 2)});
  // With catalog evidence, the suggestion is made for token 1.
  EXPECT_TRUE(world->wizardDisplaySuggestion(DeviceConnectionToken{1}, documented, 10, std::nullopt, &modelCatalog()));
  // Token 2 has no connection, so it gets no suggestion.
  EXPECT_FALSE(world->wizardDisplaySuggestion(DeviceConnectionToken{2}, documented, 10, std::nullopt, &modelCatalog()));
  world.connect(2, touchscreen("SN-2"));
  // Once a second touchscreen is connected, the same evidence yields no suggestion for token 1.
  EXPECT_FALSE(world->wizardDisplaySuggestion(DeviceConnectionToken{1}, documented, 10, std::nullopt, &modelCatalog()));
}

}  // namespace
}  // namespace orvelo
