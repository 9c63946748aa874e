/*
 * Exercises MonitorRoutingCoordinator through RoutingWorld, a fixture that wires a shared target
 * state, a fake pairing store and connected touchscreens. The coordinator either routes a single
 * touchscreen by one shared choice of display or uses per-touchscreen source bindings, and a
 * refresh switches it to bindings when the shared choice is ambiguous for the current topology.
 * Tests cover when that switch happens, which output a standing session override yields, and how
 * bindings are kept in memory for session-only displays or stored as manual pairings for stable
 * ones. They also cover when rotations and calibrations survive, which displays are offered, and
 * which display capture recovery waits for. The store fake counts writes and can inject read and
 * replace errors, so refused calls are checked to leave records untouched.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "monitorrouting/RoutingCoordinatorFixture.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;
using P = SelectionProvenance;
using Reason = SessionRoutingOverride::Reason;
using Target = TouchscreenDisplayTarget;

// Builders that copy a fixture display and change one field, so table rows read as variations of
// screen().
DisplayInfo builtIn(DisplayInfo info) {
  info.isBuiltin = true;
  return info;
}
DisplayInfo withModel(DisplayInfo info, std::string_view edidID) {
  info.modelKey = modelKey(edidID);
  return info;
}
DisplayInfo rotated(DisplayInfo info, std::optional<std::int64_t> degrees) {
  info.rotationDegrees = degrees;
  return info;
}
// A shared target state holding the chosen display by optional identity and index, how it was
// chosen, and optionally the touchscreen key that owns the choice; without an owner the choice is
// unowned.
TargetState shared(std::optional<unsigned> identity, std::int64_t index, P provenance,
                   std::optional<InstanceKey> owner = std::nullopt) {
  return TargetState{DisplayTargetSelection{identity ? std::optional(displayIdentity(*identity)) : std::nullopt, index},
                     provenance, std::move(owner)};
}
// A digest of one repeated character; the capture test accepts 64 lower-case characters and
// rejects a length of 63.
std::string digestOf(char c, std::size_t length = 64) { return std::string(length, c); }

// Installs a session override for the current authority and topology generation.
void standOverride(RoutingWorld& world, Reason reason, DisplayTargetSelection target,
                   std::optional<DisplayTopology> frozen = std::nullopt) {
  Access::sessions(*world).setOverride(SessionRoutingOverride{*world->currentAuthority(), std::move(target),
                                                              world->currentRoutingContext().topologyGeneration,
                                                              reason, std::move(frozen)});
}

TEST(MonitorRoutingBindings, WhetherTheSharedChoiceIsAmbiguousForTheSingleTouchscreen) {
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    TargetState shared;
    bool ambiguous;
    bool withCatalog = false;
    std::optional<StoredMonitorMapping> stored = std::nullopt;
    // A model-only confirmation of this display stands.
    std::optional<unsigned> confirmed = std::nullopt;
  };
  // Has the same serial as the connected touchscreen, but its model's descriptor hash differs from
  // the controller's, so the stored pairing conflicts with the device now attached.
  const StoredMonitorMapping conflicting = [] {
    StoredMonitorMapping mapping = pairing(touchscreen("SN-1"), 1);
    mapping.model.descriptorHash = digestOf('b');
    return mapping;
  }();
  const std::vector<DisplayInfo> two{screen(0, 1), screen(1, 2)};
  // Ambiguous means the refresh switches to source bindings. An unowned manual choice, or this
  // touchscreen's own manual or confirmed choice, of one identified frame is kept. A built-in sole
  // display with no decision or another controller's choice, a catalog-listed non-touch display
  // under an automatic choice, another controller's choice, no decision over two displays, an
  // index-only pick of an unidentified display, an absent display while an unidentified one is on
  // offer, an identity on two frames and a conflicting stored pairing all make it ambiguous.
  const Case cases[] = {
      {"sole display without identity, unowned manual", {screen(0, std::nullopt)}, shared(std::nullopt, 0, P::manual),
       true},
      {"sole identified display, unowned manual", {screen(0, 1)}, shared(1, 0, P::manual), false},
      {"sole built-in display, no decision", {builtIn(screen(0, 1))}, shared(1, 0, P::none), true},
      {"sole built-in display, this touchscreen's choice", {builtIn(screen(0, 1))},
       shared(1, 0, P::manual, touchKey("SN-1")), false},
      {"sole built-in display, another controller's choice", {builtIn(screen(0, 1))},
       shared(1, 0, P::manual, touchKey("SN-2")), true},
      {"sole non-touch display, automatic choice", {withModel(screen(0, 1), "ZZZ0019")},
       shared(1, 0, P::autoHighConfidence, touchKey("SN-1")), true, true},
      {"the same without a catalog", {withModel(screen(0, 1), "ZZZ0019")},
       shared(1, 0, P::autoHighConfidence, touchKey("SN-1")), false},
      {"two displays, no decision", two, shared(1, 0, P::none), true},
      {"two displays, unowned manual choice present", two, shared(2, 1, P::manual), false},
      {"two displays, this touchscreen's confirmed choice", two, shared(2, 1, P::autoConfirmed, touchKey("SN-1")),
       false},
      {"two displays, another controller's choice", two, shared(2, 1, P::manual, touchKey("SN-2")), true},
      {"chosen display absent, an unidentified display offered by session", {screen(0, 1), screen(1, std::nullopt)},
       shared(9, 0, P::manual), true},
      {"chosen display absent, every display identified", two, shared(9, 0, P::manual), false},
      {"index-only choice of an unidentified display", {screen(0, 1), screen(1, std::nullopt)},
       shared(std::nullopt, 1, P::legacyMigrated), true},
      {"index-only choice of an identified display", {screen(0, 1), screen(1, std::nullopt)},
       shared(std::nullopt, 0, P::legacyMigrated), false},
      {"one identity mirrored on one frame", {screen(0, 1), display(Rect(0, 0, 1920, 1080), displayIdentity(1), 101)},
       shared(1, 0, P::manual), false},
      {"one identity on two frames", {screen(0, 1), screen(1, 1)}, shared(1, 0, P::manual), true},
      {"stored pairing conflicting with the controller", {screen(0, 1)}, shared(1, 0, P::manual), true, false,
       conflicting},
      {"a model-only confirmation governs", two, shared(1, 0, P::none), false, false, std::nullopt, 2},
      {"a confirmation of a display that is gone does not", two, shared(1, 0, P::none), true, false, std::nullopt, 3},
  };
  // Each case starts fresh, with the shared state and any stored pairing in place before the
  // touchscreen connects; the override is stood after connecting, when currentAuthority is read
  // from the world.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    world.target->state = c.shared;
    if (c.stored) world.keep(*c.stored);
    world.connect(1, touchscreen("SN-1"));
    // The override targets index 1, so for confirmed = 2 it matches the second display and settles
    // the choice, while for 3 it names an identity no display has and settles nothing.
    if (c.confirmed) standOverride(world, Reason::modelOnlyConfirmed, {displayIdentity(*c.confirmed), 1});
    // Connecting alone leaves shared mode; only the refresh below decides.
    ASSERT_FALSE(world->usesSourceBindings());
    world->requireSourceBindingForAmbiguousDisplay(topology(c.displays), c.withCatalog ? &testing::sharedDisplayModelFixture() : nullptr);
    EXPECT_EQ(world->usesSourceBindings(), c.ambiguous);
  }
}

// The refresh runs on every frame and remembers the catalog's answer for the sole display; an
// edit of the catalog between two frames must still count on the next one.
TEST(MonitorRoutingBindings, ACatalogEditCountsOnTheNextRefresh) {
  RoutingWorld world;
  world.target->state = shared(1, 0, P::autoHighConfidence, touchKey("SN-1"));
  world.connect(1, touchscreen("SN-1"));
  const auto office = topology({withModel(screen(0, 1), "ZZZ0019")});
  DisplayModelCatalog catalog = displayModelFixture();
  world->requireSourceBindingForAmbiguousDisplay(office, &catalog);
  ASSERT_TRUE(world->usesSourceBindings()) << "a documented non-touch display";

  // Edits the record in the same catalog object, making the listed model touch capable, so the
  // next refresh must read the catalog afresh rather than reuse its earlier answer.
  catalog.mutableRecords().at(modelKey("ZZZ0019")).front().touchscreen = true;
  world->requireSourceBindingForAmbiguousDisplay(office, &catalog);
  EXPECT_FALSE(world->usesSourceBindings());
}

TEST(MonitorRoutingBindings, AnAmbiguousSharedChoiceListsTheTouchscreenWithoutATarget) {
  RoutingWorld world;
  world.target->state = shared(std::nullopt, 0, P::manual);
  // connect returns the connection token that keys the binding rows and the source outputs.
  const auto token = world.connect(1, touchscreen("SN-1"), "Panel");
  world->requireSourceBindingForAmbiguousDisplay(topology({screen(0, std::nullopt)}), nullptr);

  const auto rows = world->touchscreenBindings();
  ASSERT_EQ(rows.size(), 1u);
  // The touchscreen is listed with its name and index 0 but no target and every flag false, and it
  // has no source output until a target is bound.
  EXPECT_EQ(rows[0], (TouchscreenScreenBinding{token, "Panel", std::nullopt, 0, false, false, false, false, false}));
  EXPECT_FALSE(world->sourceOutput(token, topology({screen(0, std::nullopt)})));

  // Recomputed on the next refresh: an identified display ends it.
  world->requireSourceBindingForAmbiguousDisplay(topology({screen(0, 1)}), nullptr);
  EXPECT_FALSE(world->usesSourceBindings());
  EXPECT_TRUE(world->touchscreenBindings().empty());
}

TEST(MonitorRoutingBindings, TheSharedOutputFollowsAStandingOverrideOnlyWhileItFits) {
  const std::vector<DisplayInfo> external{screen(0, 2)};
  const std::vector<DisplayInfo> two{screen(0, 1), screen(1, 2)};
  const std::vector<DisplayInfo> unidentified{screen(0, 1), screen(1, std::nullopt)};
  const DisplayTargetSelection committed{displayIdentity(1), 0};
  const DisplayTargetSelection second{displayIdentity(2), 1};
  const DisplayTargetSelection secondByPlace{std::nullopt, 1};
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    std::optional<Reason> reason;
    DisplayTargetSelection target;
    std::optional<DisplayTargetSelection> expected;
    std::optional<std::vector<DisplayInfo>> frozen = std::nullopt;
    bool withCatalog = false;
  };
  // Without an override the committed shared choice applies. With one, the override's target is
  // returned only while its reason still fits the topology, and otherwise the result is empty
  // rather than the committed choice. A sole-display override needs one external display with that
  // identity that the catalog does not list as non-touch. A model-only confirmation needs an
  // identity on a single frame. An identity-less confirmation needs a matching frozen topology and
  // a nonzero runtime ID. Both absent-display reasons yield nothing here.
  const Case cases[] = {
      {"no override", two, std::nullopt, second, committed},
      {"sole display", external, Reason::soleDisplay, {displayIdentity(2), 0}, DisplayTargetSelection{displayIdentity(2), 0}},
      {"sole display, now two", two, Reason::soleDisplay, second, std::nullopt},
      {"sole display, built in", {builtIn(screen(0, 2))}, Reason::soleDisplay, {displayIdentity(2), 0}, std::nullopt},
      {"sole display, another display", {screen(0, 3)}, Reason::modelOnlySoleDisplay, {displayIdentity(2), 0},
       std::nullopt},
      {"sole display, listed non-touch", {withModel(screen(0, 2), "ZZZ0019")}, Reason::modelOnlySoleDisplay,
       {displayIdentity(2), 0}, std::nullopt, std::nullopt, true},
      {"model-only confirmation", two, Reason::modelOnlyConfirmed, second, second},
      {"model-only confirmation without identity", two, Reason::modelOnlyConfirmed, secondByPlace, std::nullopt},
      {"model-only confirmation, identity on two frames", {screen(0, 2), screen(1, 2)},
       Reason::modelOnlyCollisionConfirmed, {displayIdentity(2), 0}, std::nullopt},
      {"identity-less confirmation, same displays", unidentified, Reason::identityLessConfirmed, secondByPlace,
       secondByPlace, unidentified},
      {"identity-less confirmation, displays changed", unidentified, Reason::identityLessConfirmed, secondByPlace,
       std::nullopt, two},
      {"identity-less confirmation, no runtime ID",
       {screen(0, 1), display(Rect(1920, 0, 1920, 1080), std::nullopt, 0)}, Reason::identityLessConfirmed,
       secondByPlace, std::nullopt,
       std::vector<DisplayInfo>{screen(0, 1), display(Rect(1920, 0, 1920, 1080), std::nullopt, 0)}},
      {"stored display absent", two, Reason::storedIdentityAbsent, second, std::nullopt},
      {"committed display absent", two, Reason::currentSelectionAbsent, second, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    // The committed choice is unowned, identity 1 at index 0, and it is what shows when no
    // override stands.
    world.target->state = TargetState::unowned(committed);
    world.connect(1, touchscreen("SN-1"));
    std::optional<DisplayTopology> frozen;
    if (c.frozen) frozen = topology(*c.frozen);
    if (c.reason) standOverride(world, *c.reason, c.target, frozen);
    EXPECT_EQ(world->touchOutputSelection(topology(c.displays), c.withCatalog ? &testing::sharedDisplayModelFixture() : nullptr), c.expected);
  }

  // An override of an older display session is dropped, and the committed choice applies again.
  RoutingWorld world;
  world.target->state = TargetState::unowned(committed);
  world.connect(1, touchscreen("SN-1"));
  standOverride(world, Reason::currentSelectionAbsent, second);
  // topologyChanged moves the routing context to a new generation, while the override still
  // carries the old one.
  world->topologyChanged();
  EXPECT_EQ(world->touchOutputSelection(topology(two), nullptr), committed);
}

TEST(MonitorRoutingBindings, AStableBindingOfADurableTouchscreenIsStoredAsAManualPairing) {
  RoutingWorld world;
  const DisplayTopology displays = topology({screen(0, 1), screen(1, std::nullopt)});
  const DisplayTopology withoutFive = displays;
  world.keep(pairing(touchscreen("SN-1"), 5));  // a user's pairing with a display that is not attached
  const auto token = world.connect(1, touchscreen("SN-1"));
  // A second touchscreen, so bindings are accepted rather than refused as in single-touchscreen
  // shared mode.
  world.connect(2, std::nullopt);
  // Before any binding, capture waits for display 5 of the stored pairing, which is absent from
  // the topology.
  ASSERT_EQ(world->deferredCaptureDisplay(touchKey("SN-1"), kDigest, withoutFive), displayIdentity(5));

  // A session display: kept in memory, and the controller now waits for a stable choice.
  const auto options = world->sourceDisplayOptions(displays, nullptr);
  // Option 1 is the display without identity, offered only as a session target.
  ASSERT_TRUE(options[1].id.isSessionOnly());
  // Binding to it writes nothing to the store; 270 is an accepted quarter turn.
  ASSERT_TRUE(world->setSourceBinding(token, options[1].id, 270, displays));
  EXPECT_TRUE(world->awaitsStableBinding(token));
  // A pending in-memory binding stops capture from waiting for the stored display.
  EXPECT_FALSE(world->deferredCaptureDisplay(touchKey("SN-1"), kDigest, withoutFive));
  EXPECT_FALSE(world->confirmedRecoveryDisplay(token));  // a binding in memory is no confirmation
  EXPECT_FALSE(world->storedSourceMapping(token));
  EXPECT_EQ(world.store->writes, 0);
  auto row = world->touchscreenBindings()[0];
  EXPECT_EQ(row.target, options[1].id);
  EXPECT_EQ(row.rotation, 270);
  EXPECT_TRUE(row.isSessionOnly);

  // A stable display: stored as the user's choice, the binding in memory gone.
  ASSERT_TRUE(world->setSourceBinding(token, Target::stable(displayIdentity(1)), 90, displays));
  const StoredRecord record = world.store->peek(touchKey("SN-1"));
  // The replace raises the record to revision 2 and stores a manual pairing with the touchscreen's
  // model, kRoutingNow, rotation 90 and no calibration.
  EXPECT_EQ(record.revision, 2u);
  EXPECT_EQ(record.mapping, (StoredMonitorMapping{touchKey("SN-1"), touchscreen("SN-1").model, displayIdentity(1),
                                                  P::manual, kRoutingNow, 90, std::nullopt}));
  EXPECT_FALSE(world->awaitsStableBinding(token));
  row = world->touchscreenBindings()[0];
  EXPECT_EQ(row.target, Target::stable(displayIdentity(1)));
  EXPECT_EQ(row.rotation, 90);
  EXPECT_FALSE(row.isSessionOnly);
  // The stable binding resolves to identity 1 at index 0 with rotation 90, and now counts as the
  // confirmed recovery display.
  EXPECT_EQ(world->sourceOutput(token, displays),
            (SourceOutput{Target::stable(displayIdentity(1)), {displayIdentity(1), 0}, 90, std::nullopt}));
  EXPECT_EQ(world->confirmedRecoveryDisplay(token), displayIdentity(1));
}

TEST(MonitorRoutingBindings, ARefusedBindingKeepsThePreviousState) {
  const DisplayTopology displays = topology({screen(0, 1), screen(1, 2)});
  struct Case {
    const char* name;
    std::function<void(RoutingWorld&)> arrange;
    Target target;
    std::optional<std::int64_t> rotation;
    std::uint64_t token = 1;
  };
  // Every case must fail without touching the store. Rotations of 45 and −90 are refused, the
  // store must read and replace cleanly, the target must resolve to an attached display, and the
  // token must belong to a connected touchscreen, which 9 does not.
  const Case cases[] = {
      {"a rotation that is not a quarter turn", {}, Target::stable(displayIdentity(2)), 45},
      {"a negative rotation", {}, Target::stable(displayIdentity(2)), -90},
      {"the store cannot be read", [](RoutingWorld& w) { w.store->readError = StoreError::of(StoreError::Kind::loadCorrupt); },
       Target::stable(displayIdentity(2)), 0},
      {"the revision moved", [](RoutingWorld& w) { w.store->replaceError = StoreError::revisionMismatch(1, 2); },
       Target::stable(displayIdentity(2)), 0},
      {"the store refuses the write", [](RoutingWorld& w) { w.store->replaceError = StoreError::ioFailure("disk full"); },
       Target::stable(displayIdentity(2)), 0},
      {"a display that is not attached", {}, Target::stable(displayIdentity(9)), 0},
      {"a session target of no display", {}, Target::session(555, Uuid::random()), 0},
      {"a touchscreen that is not connected", {}, Target::stable(displayIdentity(2)), 0, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    // A manual pairing with rotation 0 to display 1; the second connection below lets bindings be
    // set.
    world.keep(pairing(touchscreen("SN-1"), 1, P::manual, 0));
    world.connect(1, touchscreen("SN-1"));
    world.connect(2, std::nullopt);
    // Snapshots taken before any error is injected, for comparison after the refused call.
    const auto records = world.store->records;
    const auto before = world->touchscreenBindings();
    if (c.arrange) c.arrange(world);

    EXPECT_FALSE(world->setSourceBinding(DeviceConnectionToken{c.token}, c.target, c.rotation, displays));
    EXPECT_EQ(world.store->writes, 0);
    EXPECT_EQ(world.store->records, records);
    // Clears the injected errors so touchscreenBindings reads the store normally for the
    // comparison.
    world.store->readError.reset();
    world.store->replaceError.reset();
    EXPECT_EQ(world->touchscreenBindings(), before);
  }

  // In shared mode the single touchscreen takes no binding of its own.
  RoutingWorld world;
  // This pairing carries no rotation and only one touchscreen connects, so the world stays in
  // shared mode and refuses a per-touchscreen binding.
  world.keep(pairing(touchscreen("SN-1"), 1));
  const auto token = world.connect(1, touchscreen("SN-1"));
  EXPECT_FALSE(world->setSourceBinding(token, Target::stable(displayIdentity(2)), 0, displays));
  EXPECT_EQ(world.store->writes, 0);
}

TEST(MonitorRoutingBindings, ACalibrationIsKeptForTheSameDisplayAndRotationOnly) {
  const DisplayTopology displays = topology({screen(0, 1), screen(1, 2)});
  const auto calibration = fullScreenCalibration();
  struct Case {
    const char* name;
    Target target;
    std::optional<std::int64_t> rotation;
    std::int64_t expectedRotation;
    bool kept;
  };
  // A binding without a rotation keeps the stored 90 on the same display and falls back to 0 on
  // another one; the calibration survives only when both the display and the rotation are
  // unchanged.
  const Case cases[] = {
      {"same display, same rotation", Target::stable(displayIdentity(1)), 90, 90, true},
      {"same display, rotation kept", Target::stable(displayIdentity(1)), std::nullopt, 90, true},
      {"same display, another rotation", Target::stable(displayIdentity(1)), 180, 180, false},
      {"another display", Target::stable(displayIdentity(2)), std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stored with the pairing of a durable touchscreen.
    RoutingWorld stored;
    // A stored pairing with rotation 90 and a calibration, which setSourceBinding rewrites in the
    // store.
    stored.keep(pairing(touchscreen("SN-1"), 1, P::autoConfirmed, 90, calibration));
    const auto durable = stored.connect(1, touchscreen("SN-1"));
    ASSERT_TRUE(stored->setSourceBinding(durable, c.target, c.rotation, displays));
    const auto mapping = stored.store->peek(touchKey("SN-1")).mapping;
    ASSERT_TRUE(mapping);
    EXPECT_EQ(mapping->touchRotation, c.expectedRotation);
    EXPECT_EQ(mapping->touchCalibration.has_value(), c.kept);

    // Kept in memory for a touchscreen without identity.
    RoutingWorld memory;
    // A touchscreen without identity cannot be stored, so its binding and calibration live in
    // memory and follow the same keep-or-drop rule.
    const auto unidentified = memory.connect(1, std::nullopt);
    memory.connect(2, std::nullopt);
    ASSERT_TRUE(memory->setSourceBinding(unidentified, Target::stable(displayIdentity(1)), 90, displays));
    ASSERT_TRUE(memory->setSessionBindingCalibration(unidentified, calibration));
    EXPECT_EQ(memory->sourceOutput(unidentified, displays)->calibration, calibration);
    ASSERT_TRUE(memory->setSourceBinding(unidentified, c.target, c.rotation, displays));
    EXPECT_EQ(memory->touchscreenBindings()[0].rotation, c.expectedRotation);
    EXPECT_EQ(memory->touchscreenBindings()[0].hasSavedCalibration, c.kept);
  }
}

TEST(MonitorRoutingBindings, OnlyAnInMemoryBindingTakesACalibrationDirectly) {
  RoutingWorld world;
  world.keep(pairing(touchscreen("SN-1"), 1, P::manual, 0));
  const auto stored = world.connect(1, touchscreen("SN-1"));
  const auto unidentified = world.connect(2, std::nullopt);
  // A touchscreen with a stored pairing takes no calibration through this call, and an unbound one
  // has nothing to attach it to.
  EXPECT_FALSE(world->setSessionBindingCalibration(stored, fullScreenCalibration()));
  EXPECT_FALSE(world->setSessionBindingCalibration(unidentified, fullScreenCalibration()));
  ASSERT_TRUE(world->setSourceBinding(unidentified, Target::stable(displayIdentity(1)), 0, topology({screen(0, 1)})));
  EXPECT_TRUE(world->setSessionBindingCalibration(unidentified, fullScreenCalibration()));
  EXPECT_TRUE(world->touchscreenBindings()[1].hasSavedCalibration);
  // Passing nullopt clears the in-memory calibration.
  EXPECT_TRUE(world->setSessionBindingCalibration(unidentified, std::nullopt));
  EXPECT_FALSE(world->touchscreenBindings()[1].hasSavedCalibration);
}

TEST(MonitorRoutingBindings, ACalibrationForAnotherDisplayGeometryIsNotAppliedButStaysStored) {
  // A calibration recorded for a 1920×1080 display at rotation 0.
  const auto fits = fullScreenCalibration(1920, 1080, 0);
  DeviceTouchCalibration flat = fits;
  flat.rawCorners = {{100, 100}, {200, 200}, {300, 300}, {400, 400}};  // no area: cannot be inverted
  struct Case {
    const char* name;
    DisplayInfo display;
    DeviceTouchCalibration calibration;
    bool applied;
  };
  // The stored touch rotation of 180 is applied in every case. The calibration is applied only
  // when the display still has that size and a known rotation of 0 and its corners can be
  // inverted, yet it stays in the store either way.
  const Case cases[] = {
      {"same size and rotation", screen(0, 1), fits, true},
      {"another size", screen(0, 1, "Display", 1280, 1024), fits, false},
      {"another display rotation", rotated(screen(0, 1), 90), fits, false},
      {"display rotation unknown", rotated(screen(0, 1), std::nullopt), fits, false},
      {"corners that cannot be inverted", screen(0, 1), flat, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    world.keep(pairing(touchscreen("SN-1"), 1, P::manual, 180, c.calibration));
    const auto token = world.connect(1, touchscreen("SN-1"));
    const auto output = world->sourceOutput(token, topology({c.display}));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->rotation, 180);
    EXPECT_EQ(output->calibration.has_value(), c.applied);
    EXPECT_TRUE(world->touchscreenBindings()[0].hasSavedCalibration);
    EXPECT_EQ(world.store->peek(touchKey("SN-1")).mapping->touchCalibration, c.calibration);
  }
}

TEST(MonitorRoutingBindings, DisplayOptions) {
  // 0: a listed non-touch model whose name comes with white space; 1: a documented 10-contact
  // model; 2: no usable frame; 3: no identity, runtime ID 0; 4: no identity, a runtime ID.
  const DisplayTopology displays = topology({
      withModel(display(Rect(0, 0, 1920, 1080), displayIdentity(1), 100, "  Office 27\n"), "ZZZ0019"),
      withModel(display(Rect(1920, 0, 1920, 1080), displayIdentity(2), 101, "Ten"), "ZZZ0021"),
      display(Rect(3840, 0, 0, 1080), displayIdentity(3), 102),
      display(Rect(3840, 0, 1920, 1080), std::nullopt, 0),
      display(Rect(5760, 0, 1920, 1080), std::nullopt, 104, "Side"),
  });
  RoutingWorld world;
  // With the catalog, the displays with a zero-width frame or runtime ID 0 are not offered, names
  // come from the catalog, the 10-contact model reports 10, and the listed non-touch model is
  // flagged in the last field. displayNumber is position plus one, so the runtime-only display at
  // position 4 becomes number 5, offered as a session target.
  const auto named = world->sourceDisplayOptions(displays, &testing::sharedDisplayModelFixture());
  ASSERT_EQ(named.size(), 3u);
  EXPECT_EQ(named[0], (TouchscreenDisplayOption{Target::stable(displayIdentity(1)), "Acme Office 27", 1, std::nullopt,
                                                true}));
  EXPECT_EQ(named[1], (TouchscreenDisplayOption{Target::stable(displayIdentity(2)), "Acme Ten", 2, 10, false}));
  EXPECT_EQ(named[2].displayNumber, 5);
  EXPECT_EQ(named[2].name, "Side");
  ASSERT_TRUE(named[2].id.isSessionOnly());
  EXPECT_EQ(named[2].id.asSession()->runtimeID, 104u);

  // Without the catalog the system name is trimmed and nothing is flagged, and the session target
  // is the same value across calls.
  const auto plain = world->sourceDisplayOptions(displays, nullptr);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0], (TouchscreenDisplayOption{Target::stable(displayIdentity(1)), "Office 27", 1, std::nullopt,
                                                false}));
  EXPECT_EQ(plain[2].id, named[2].id);
}

TEST(MonitorRoutingBindings, AMirroredIdentityIsOfferedAsTwoSessionDisplays) {
  // Two frames sharing identity 1 leave that identity unable to tell them apart.
  const DisplayTopology mirrored = topology({screen(0, 1), screen(1, 1)});
  RoutingWorld world;
  const auto token = world.connect(1, std::nullopt);
  world.connect(2, std::nullopt);

  const auto options = world->sourceDisplayOptions(mirrored, nullptr);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_TRUE(options[0].id.isSessionOnly());
  EXPECT_TRUE(options[1].id.isSessionOnly());
  EXPECT_NE(options[0].id, options[1].id);

  // A stable target of the shared identity is refused, while the session target resolves to index
  // 1 with no identity.
  EXPECT_FALSE(world->setSourceBinding(token, Target::stable(displayIdentity(1)), 0, mirrored));
  ASSERT_TRUE(world->setSourceBinding(token, options[1].id, 0, mirrored));
  EXPECT_EQ(world->sourceOutput(token, mirrored)->selection, (DisplayTargetSelection{std::nullopt, 1}));
  // Another display under the same runtime ID is not the bound one.
  const DisplayTopology replaced = topology({screen(0, 1), screen(1, 1, "Other")});
  EXPECT_FALSE(world->sourceOutput(token, replaced));
}

TEST(MonitorRoutingBindings, AnUnreadableStoreCountsAsNoStoredPairing) {
  RoutingWorld world;
  world.keep(pairing(touchscreen("SN-1"), 2, P::manual, 90));
  // While the store reads, the stored rotation puts this touchscreen on source bindings.
  world.target->state = shared(1, 0, P::manual);
  const auto token = world.connect(1, touchscreen("SN-1"));
  ASSERT_TRUE(world->usesSourceBindings());
  // Once the store fails to read, every stored-pairing query answers nothing, the world leaves
  // source bindings, and recovery falls back to the shared choice of identity 1.
  world.store->readError = StoreError::of(StoreError::Kind::loadCorrupt);

  EXPECT_FALSE(world->sourceRecord(token));
  EXPECT_FALSE(world->storedSourceMapping(token));
  EXPECT_FALSE(world->hasConflictingStoredSource(token));
  EXPECT_FALSE(world->usesSourceBindings());
  EXPECT_FALSE(world->sourceOutput(token, topology({screen(0, 1), screen(1, 2)})));
  EXPECT_EQ(world->confirmedRecoveryDisplay(token), displayIdentity(1));  // the shared choice
}

TEST(MonitorRoutingBindings, TheConfirmedDisplayForCaptureRecovery) {
  StoredMonitorMapping conflicting = pairing(touchscreen("SN-1"), 2);
  conflicting.model.descriptorHash = digestOf('b');
  struct Case {
    const char* name;
    TargetState shared;
    std::optional<StoredMonitorMapping> stored;
    std::optional<unsigned> expected;
  };
  // Recovery uses the shared choice when it is unowned and manual or is this touchscreen's
  // confirmed choice; otherwise it uses display 2 of a manual pairing that matches the controller.
  // A position-only choice, an automatic pairing or a conflicting pairing gives nothing. A pairing
  // stored with a rotation wins even over an unowned manual shared choice.
  const Case cases[] = {
      {"the user's unowned choice", shared(1, 0, P::manual), pairing(touchscreen("SN-1"), 2), 1},
      {"this touchscreen's confirmed choice", shared(1, 0, P::autoConfirmed, touchKey("SN-1")), std::nullopt, 1},
      {"another controller's choice", shared(1, 0, P::manual, touchKey("SN-2")), pairing(touchscreen("SN-1"), 2), 2},
      {"an automatic choice", shared(1, 0, P::autoHighConfidence, touchKey("SN-1")), pairing(touchscreen("SN-1"), 2),
       2},
      {"a choice by position only", shared(std::nullopt, 0, P::manual), std::nullopt, std::nullopt},
      {"an automatic stored pairing", shared(1, 0, P::none),
       pairing(touchscreen("SN-1"), 2, P::autoHighConfidence), std::nullopt},
      {"a conflicting stored pairing", shared(1, 0, P::manual), conflicting, std::nullopt},
      {"per-touchscreen mode", shared(1, 0, P::manual), pairing(touchscreen("SN-1"), 2, P::manual, 0), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    world.target->state = c.shared;
    if (c.stored) world.keep(*c.stored);
    const auto token = world.connect(1, touchscreen("SN-1"));
    const std::optional<DisplayIdentity> expected =
        c.expected ? std::optional(displayIdentity(*c.expected)) : std::nullopt;
    EXPECT_EQ(world->confirmedRecoveryDisplay(token), expected);
  }
  // A world with no connected touchscreen has no recovery display for any token.
  EXPECT_FALSE(RoutingWorld()->confirmedRecoveryDisplay(DeviceConnectionToken{1}));
}

TEST(MonitorRoutingBindings, CaptureWaitsOnlyForAnAbsentDisplayOfAnExactStoredPairing) {
  const DisplayTopology others = topology({screen(0, 1)});
  // Display 5's frame with its identity removed.
  DisplayInfo withdrawnFive = screen(0, 5);
  withdrawnFive.identity.reset();
  struct Case {
    const char* name;
    std::optional<std::string> digest;
    bool waits;
    std::function<void(RoutingWorld&)> arrange = {};
    DisplayTopology displays = topology({screen(0, 1)});
    InstanceKey key = touchKey("SN-1");
  };
  // Capture waits for display 5 only when the requested digest equals the stored one and is 64
  // lower-case characters, the pairing is manual, and the key is neither model-only nor marked as
  // a collision. The display must also be absent: its frame without identity still ends the wait.
  // An unreadable store or a missing pairing gives nothing.
  const Case cases[] = {
      {"the stored display is absent", kDigest, true},
      {"a location-bound controller", kDigest, true,
       [](RoutingWorld& w) { w.keep(pairing(touchscreen("1-2:usb", InstanceKeyTier::locationTransport), 5)); },
       others, touchKey("1-2:usb", InstanceKeyTier::locationTransport)},
      {"an upper-case digest", digestOf('A'), false,
       [](RoutingWorld& w) { w.keep(pairing(touchscreen("SN-1", InstanceKeyTier::serialNumber, digestOf('A')), 5)); }},
      {"a digest of 63 digits", digestOf('a', 63), false,
       [](RoutingWorld& w) {
         w.keep(pairing(touchscreen("SN-1", InstanceKeyTier::serialNumber, digestOf('a', 63)), 5));
       }},
      {"no digest", std::nullopt, false},
      {"another digest", digestOf('c'), false},
      {"the stored display is attached", kDigest, false, {}, topology({screen(0, 5)})},
      {"attached, its identity withdrawn", kDigest, false, {}, topology({withdrawnFive})},
      {"an automatic pairing", kDigest, false,
       [](RoutingWorld& w) { w.keep(pairing(touchscreen("SN-1"), 5, P::autoHighConfidence)); }},
      {"a stored collision mark", kDigest, false,
       [](RoutingWorld& w) { w.target->collisionMarks.insert(touchKey("SN-1")); }},
      {"a model-only controller", kDigest, false, {}, others, touchKey("", InstanceKeyTier::modelOnly)},
      {"an unreadable store", kDigest, false,
       [](RoutingWorld& w) { w.store->readError = StoreError::of(StoreError::Kind::loadCorrupt); }},
      {"no stored pairing", kDigest, false, [](RoutingWorld& w) { w.store->records.clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    // Every case starts from a manual pairing to display 5, which arrange may replace under the
    // same key or clear.
    world.keep(pairing(touchscreen("SN-1"), 5));
    if (c.arrange) c.arrange(world);
    const std::optional<DisplayIdentity> expected = c.waits ? std::optional(displayIdentity(5)) : std::nullopt;
    EXPECT_EQ(world->deferredCaptureDisplay(c.key, c.digest, c.displays), expected);
  }
}

}  // namespace
}  // namespace orvelo
