// Where touches land: the shared output display and the per-touchscreen routes, what the device
// layer and the injector are told, and which touch sequences and calibrations a change of route
// ends. Over sim touchscreens and sim screens, with a real routing coordinator on a mapping file
// in the test's folder.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "coordinator/RoutedCoordinator.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "support/DisplayFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using Access = HIDManagerTestAccess;
using testing::display;
using testing::displayIdentity;
using testsupport::RoutedCoordinator;
using testsupport::screen;
using testsupport::touchAt;

const Rect kLeftScreen{0, 0, 1920, 1080};
const Rect kRight{1920, 0, 1920, 1080};

std::optional<PointerTargetToken> injectedToken(const HIDManager& manager) {
  const auto target = manager.eventInjector()->interactionPointerTarget();
  return target ? std::optional(target->token) : std::nullopt;
}

TEST(HIDManagerSharedRoute, TheStoredChoiceResolvesToOneUsableDisplayOrNone) {
  using Routes = std::optional<std::set<DeviceConnectionToken>>;
  struct Case {
    std::string name;
    std::vector<DisplayInfo> displays;
    DisplayTargetSelection stored;
    SelectionProvenance provenance;
    std::optional<Rect> frame;  // event coordinates
  };
  const std::vector<Case> cases = {
      {"the stored display is on the right",
       {display(kLeftScreen, displayIdentity(1), 1), display(kRight, displayIdentity(2), 2)},
       {displayIdentity(2), 0},
       SelectionProvenance::manual,
       kRight},
      // Never the primary display in its place.
      {"the stored display is unplugged",
       {display(kLeftScreen, displayIdentity(1), 1)},
       {displayIdentity(2), 1},
       SelectionProvenance::manual,
       std::nullopt},
      // An index cannot be trusted while a display has no usable place on the desktop.
      {"an index-only choice beside a display with an unusable frame",
       {display(kLeftScreen, std::nullopt, 1), display(Rect{1920, 0, 0, 0}, displayIdentity(2), 2)},
       {std::nullopt, 0},
       SelectionProvenance::none,
       std::nullopt},
      // Two reports of one physical output: not ambiguous, the first carrier's frame.
      {"the stored display is mirrored",
       {display(kLeftScreen, displayIdentity(1), 1), display(kLeftScreen, displayIdentity(1), 2)},
       {displayIdentity(1), 1},
       SelectionProvenance::manual,
       kLeftScreen},
      {"two separate displays claim the stored identity",
       {display(kLeftScreen, displayIdentity(1), 1), display(kRight, displayIdentity(1), 2)},
       {displayIdentity(1), 0},
       SelectionProvenance::manual,
       std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    RoutedCoordinator r({screen(1, 0, 1)});
    r.storeSharedChoice(test.stored, test.provenance);
    const DisplayTopology topology(test.displays);

    EXPECT_EQ(r.manager->refreshPointerTarget(topology, [](const DisplayInfo&) {}), test.frame);
    EXPECT_EQ(r.manager->status().routing.targetDisplayUnavailable, !test.frame.has_value());
    EXPECT_FALSE(r.manager->status().routing.bindingsNeedAttention);
    // Every touchscreen has the shared display, or none has a display at all.
    EXPECT_EQ(r.outputRoutes(), test.frame ? Routes{} : Routes{std::set<DeviceConnectionToken>{}});
    if (test.frame) {
      EXPECT_NE(injectedToken(*r.manager), std::nullopt);
    } else {
      EXPECT_EQ(injectedToken(*r.manager), std::nullopt);  // no target with an empty token
    }
  }
}

TEST(HIDManagerSharedRoute, LosingTheDisplayEndsTheSequenceOnceAndFingersWaitForLifting) {
  RoutedCoordinator r({screen(1, 0, 1)});
  const auto device = r.connect();
  r.storeSharedChoice({displayIdentity(1), 0}, SelectionProvenance::manual);
  r.frame(device, touchAt(1000, 1000));
  ASSERT_EQ(Access::activeGestureSource(*r.manager), device->key());
  ASSERT_FALSE(r.manager->status().routing.targetDisplayUnavailable);

  r.changeScreens({screen(2, 0, 2)});
  EXPECT_TRUE(r.manager->status().routing.targetDisplayUnavailable);
  EXPECT_EQ(Access::activeGestureSource(*r.manager), std::nullopt);
  EXPECT_TRUE(Access::waitsForContactsToLift(*r.manager));
  EXPECT_EQ(r.outputRoutes(), std::optional(std::set<DeviceConnectionToken>{}));

  // Still unavailable: a later refresh resets nothing more.
  Access::setActiveGestureSource(*r.manager, device->key());
  (void)r.manager->refreshPointerTarget(r.topology());
  EXPECT_EQ(Access::activeGestureSource(*r.manager), device->key());
  Access::setActiveGestureSource(*r.manager, std::nullopt);

  // The display is back, but the finger still down belongs to the lost one.
  r.changeScreens({screen(1, 0, 1)});
  EXPECT_FALSE(r.manager->status().routing.targetDisplayUnavailable);
  r.frame(device, touchAt(1100, 1000));
  EXPECT_EQ(Access::activeGestureSource(*r.manager), std::nullopt);
  r.frame(device, {});
  r.frame(device, touchAt(1100, 1000));
  EXPECT_EQ(Access::activeGestureSource(*r.manager), device->key());
}

TEST(HIDManagerSharedRoute, ARouteLeftOverFromPerTouchscreenRoutingEndsTheTouchUnderIt) {
  RoutedCoordinator r({screen(1, 0, 1)});
  const auto device = r.connect();
  ASSERT_FALSE(r.manager->sourceRoutingEnabled());
  Access::beginSourceSequence(*r.manager, device->key());
  Access::setActiveContacts(*r.manager, device->key(), 1);

  EXPECT_NE(r.manager->refreshPointerTarget(r.topology()), std::nullopt);
  EXPECT_FALSE(Access::hasSourcePointerRoute(*r.manager));
  EXPECT_EQ(Access::activeGestureSource(*r.manager), std::nullopt);
  EXPECT_TRUE(Access::waitsForContactsToLift(*r.manager));

  r.frame(device, touchAt(1000, 1000));  // the same finger
  EXPECT_EQ(Access::activeGestureSource(*r.manager), std::nullopt);
  r.frame(device, {});
  r.frame(device, touchAt(1000, 1000));
  EXPECT_EQ(Access::activeGestureSource(*r.manager), device->key());
}

TEST(HIDManagerSharedRoute, OnlyAChoiceTheUserStandsByIsRememberedAsConfirmed) {
  struct Case {
    SelectionProvenance provenance;
    bool remembered;
  };
  const std::vector<Case> cases = {
      {SelectionProvenance::manual, true},
      {SelectionProvenance::autoConfirmed, true},
      {SelectionProvenance::legacyMigrated, true},
      {SelectionProvenance::autoHighConfidence, false},
  };
  const DisplayTopology topology({display(kLeftScreen, displayIdentity(1), 1), display(kRight, displayIdentity(2), 2)});
  for (const auto& test : cases) {
    SCOPED_TRACE(toString(test.provenance));
    RoutedCoordinator r({screen(1, 0, 1)});
    r.storeSharedChoice({displayIdentity(2), 1}, test.provenance);
    std::vector<DisplayInfo> remembered;
    (void)r.manager->refreshPointerTarget(topology, [&](const DisplayInfo& d) { remembered.push_back(d); });
    if (test.remembered) {
      ASSERT_EQ(remembered.size(), 1u);
      EXPECT_EQ(remembered[0], topology.displays()[1]);
    } else {
      EXPECT_TRUE(remembered.empty());
    }
  }
}

// A touchscreen without a serial number is held on the display the user identified for this
// session only. The stored choice the user stands by names another display: the session's display
// must not be remembered as confirmed, or it would outlive the session as if the user had chosen it.
TEST(HIDManagerSharedRoute, OnlyTheStoredChoicesOwnDisplayIsRememberedAsConfirmed) {
  for (const unsigned stored : {1u, 2u}) {
    SCOPED_TRACE("the stored choice is display " + std::to_string(stored));
    RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)});
    r.storeSharedChoice({displayIdentity(stored), static_cast<std::int64_t>(stored - 1)}, SelectionProvenance::manual);
    r.connect();  // no serial number: its identity is the model only, never stored
    const IdentifyAttempt attempt = r.manager->startIdentifyDisplay();
    ASSERT_NE(attempt.prompt(), nullptr);
    const auto outcome = r.manager->confirmIdentifyDisplay(*attempt.prompt(), {displayIdentity(2), 1});
    ASSERT_EQ(outcome, IdentifyConfirmOutcome::selection(
                           SelectionOutcome::plain(SelectionOutcome::Kind::committedSessionOnly)))
        << outcome.description();
    ASSERT_EQ(r.c.settings->committedTargetState().selection.identity, displayIdentity(stored));

    std::vector<DisplayInfo> remembered;
    const auto topology = r.topology();
    EXPECT_EQ(r.manager->refreshPointerTarget(topology, [&](const DisplayInfo& d) { remembered.push_back(d); }),
              kRight);
    if (stored == 2) {
      ASSERT_EQ(remembered.size(), 1u);
      EXPECT_EQ(remembered[0], topology.displays()[1]);
    } else {
      EXPECT_TRUE(remembered.empty());
    }
  }
}

TEST(HIDManagerSharedRoute, ASharedCalibrationEndsWithItsRotationOrItsDisplaysOrItsSharedRouting) {
  enum class Change { none, touchRotation, displays, perTouchscreenRouting };
  for (const auto change : {Change::none, Change::touchRotation, Change::displays, Change::perTouchscreenRouting}) {
    SCOPED_TRACE(static_cast<int>(change));
    RoutedCoordinator r({screen(1, 0, 1)});
    r.storeSharedChoice({displayIdentity(1), 0}, SelectionProvenance::manual);
    r.connect();  // the routing asks for a display of its own only for a live touchscreen
    const DisplayTopology before({display(kLeftScreen, displayIdentity(1), 1)});
    Access::beginSharedCalibration(*r.manager, before, {displayIdentity(1), 0}, r.c.settings->touchRotation.get());
    (void)r.manager->refreshPointerTarget(before);
    ASSERT_TRUE(Access::hasSharedCalibration(*r.manager));

    DisplayTopology after = before;
    if (change == Change::touchRotation) r.c.settings->touchRotation.set(90);
    if (change == Change::displays) after = DisplayTopology({display(kLeftScreen, displayIdentity(1), 1), display(kRight, displayIdentity(2), 2)});
    if (change == Change::perTouchscreenRouting) {
      // The shared display's identity now names two frames: the touchscreen needs a display of its
      // own, and an overlay left open would take its input and every other's.
      after = DisplayTopology({display(kLeftScreen, displayIdentity(1), 1), display(kRight, displayIdentity(1), 2)});
    }
    (void)r.manager->refreshPointerTarget(after);
    EXPECT_EQ(Access::hasSharedCalibration(*r.manager), change == Change::none);
    EXPECT_EQ(r.manager->status().calibration.active, change == Change::none);
    EXPECT_EQ(r.manager->sourceRoutingEnabled(), change == Change::perTouchscreenRouting);
  }
}

TEST(HIDManagerSharedRoute, TheVisibleDisplaysAreSentOnlyWhenTheyChange) {
  RoutedCoordinator r({screen(1, 0, 1)});
  r.storeSharedChoice({displayIdentity(1), 0}, SelectionProvenance::manual);
  const DisplayTopology topology({display(kLeftScreen, displayIdentity(1), 1), display(kRight, displayIdentity(2), 2)});
  (void)r.manager->refreshPointerTarget(topology);
  EXPECT_EQ(DeviceConnectionTestAccess::visibleDisplays(r.layer()),
            (std::set<DisplayIdentity>{displayIdentity(1), displayIdentity(2)}));
  // Whatever the layer holds now stays until the displays or the shared identity change.
  DeviceConnectionTestAccess::setVisibleDisplays(r.layer(), {});
  (void)r.manager->refreshPointerTarget(topology);
  EXPECT_TRUE(DeviceConnectionTestAccess::visibleDisplays(r.layer()).empty());
  r.storeSharedChoice({displayIdentity(2), 1}, SelectionProvenance::manual);
  (void)r.manager->refreshPointerTarget(topology);
  EXPECT_EQ(DeviceConnectionTestAccess::visibleDisplays(r.layer()).size(), 2u);
}

// ---- Per-touchscreen routes ----

TEST(HIDManagerSourceRoutes, ATouchscreenWhoseDisplayIsGoneLeavesTheOtherRouted) {
  RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)});
  const auto a = r.connect();
  const auto b = r.connect();
  ASSERT_TRUE(r.manager->sourceRoutingEnabled());
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(a), displayIdentity(1), 0));
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(b), displayIdentity(2), 0));
  EXPECT_FALSE(r.manager->status().routing.bindingsNeedAttention);
  EXPECT_EQ(r.outputRoutes(), std::optional(std::set{r.token(a), r.token(b)}));

  r.changeScreens({screen(1, 0, 1)});
  EXPECT_TRUE(r.manager->status().routing.bindingsNeedAttention);
  EXPECT_FALSE(r.manager->status().routing.targetDisplayUnavailable);
  EXPECT_EQ(r.outputRoutes(), std::optional(std::set{r.token(a)}));

  // Touches of A land on its own display; B's go nowhere.
  r.frame(b, touchAt(1000, 1000));
  EXPECT_EQ(Access::activeGestureSource(*r.manager), std::nullopt);
  r.frame(a, touchAt(1000, 1000));
  EXPECT_EQ(Access::activeGestureSource(*r.manager), a->key());
  EXPECT_EQ(r.manager->eventInjector()->interactionPointerTarget()->bounds, kLeftScreen);
}

TEST(HIDManagerSourceRoutes, WithoutAnyRoutedTouchscreenTheTargetIsUnavailable) {
  RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)});
  r.connect();
  r.connect();
  (void)r.manager->refreshPointerTarget(r.topology());
  EXPECT_TRUE(r.manager->status().routing.targetDisplayUnavailable);
  EXPECT_TRUE(r.manager->status().routing.bindingsNeedAttention);
  EXPECT_EQ(r.outputRoutes(), std::optional(std::set<DeviceConnectionToken>{}));
}

TEST(HIDManagerSourceRoutes, ABoundTouchscreenDrivesItsOwnDisplayNeverTheSharedOne) {
  RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)});
  const auto a = r.connect();
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(a), displayIdentity(2), 180));
  ASSERT_TRUE(r.manager->sourceRoutingEnabled());
  EXPECT_EQ(Access::sourceRouteBounds(*r.manager, r.token(a), r.topology()), kRight);
  EXPECT_EQ(r.manager->refreshPointerTarget(r.topology()), std::nullopt);  // never a shared frame
  EXPECT_EQ(r.outputRoutes(), std::optional(std::set{r.token(a)}));
}

// The window system answers with the new layout before its change notice runs (XRandR is read
// synchronously, the notice is queued): the next frame itself ends the sequence, so no drag's
// button stays down on a display the touch no longer maps to.
TEST(HIDManagerSourceRoutes, ARouteChangedBeforeItsNoticeEndsTheSequenceAtTheNextFrame) {
  RoutedCoordinator r({screen(1, 0, 1)});
  const auto a = r.connect();
  r.connect();
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(a), displayIdentity(1), 0));
  r.frame(a, touchAt(1000, 1000));
  ASSERT_EQ(Access::activeGestureSource(*r.manager), a->key());
  ASSERT_NE(injectedToken(*r.manager), std::nullopt);

  r.c.sim.displays->setScreens({screen(1, 0, 1, 90)});
  r.frame(a, touchAt(1100, 1000));
  EXPECT_EQ(Access::activeGestureSource(*r.manager), std::nullopt);
  EXPECT_FALSE(Access::hasSourcePointerRoute(*r.manager));
  EXPECT_EQ(injectedToken(*r.manager), std::nullopt);
  EXPECT_EQ(r.manager->gestureRecognizer()->currentContactCount(), 0u);
}

TEST(HIDManagerSourceRoutes, SpentRoutingTokensLeaveNoTouchscreenRouted) {
  RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)});
  const auto a = r.connect();
  const auto b = r.connect();
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(a), displayIdentity(1), 0));
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(b), displayIdentity(2), 0));
  ASSERT_EQ(r.outputRoutes(), std::optional(std::set{r.token(a), r.token(b)}));

  // Routing can no longer tell touchscreens apart: it fails closed rather than guess.
  r.manager->deviceConnectionDidExhaustTokens(r.layer());
  EXPECT_EQ(r.outputRoutes(), std::optional(std::set<DeviceConnectionToken>{}));
  EXPECT_TRUE(r.manager->status().routing.targetDisplayUnavailable);
}

// A touchscreen's route is kept from frame to frame while the desktop stands still; whatever
// changes its binding, its calibration or its display session between two frames takes effect on
// the next one, also when it reaches the stored pairing without passing through the routing.
TEST(HIDManagerSourceRoutes, AChangeBetweenTwoFramesOfAnUnchangedDesktopTakesEffectOnTheNext) {
  struct Expected {
    std::optional<Rect> bounds;  // none: the frame has no route
    bool calibrated = false;
  };
  struct Case {
    std::string name;
    std::vector<testsupport::SimScreen> screens;
    bool serial;  // the pairing is stored rather than kept in memory
    std::function<void(RoutedCoordinator&, const std::shared_ptr<SimHidDevice>&)> change;
    Expected expected;
  };
  const auto calibration = [] {
    DeviceTouchCalibration result;
    result.displaySize = {1920, 1080};
    result.rawCorners = {{100, 100}, {32600, 100}, {100, 32600}, {32600, 32600}};
    return result;
  }();
  const std::vector<testsupport::SimScreen> twoScreens = {screen(1, 0, 1), screen(2, 1920, 2)};
  auto rebind = [](RoutedCoordinator& r, const std::shared_ptr<SimHidDevice>& device) {
    ASSERT_TRUE(r.manager->setScreenBinding(r.token(device), displayIdentity(2), 0));
  };
  const std::vector<Case> cases = {
      {"a binding in memory moves to the other display", twoScreens, false, rebind, {kRight}},
      {"a stored binding moves to the other display", twoScreens, true, rebind, {kRight}},
      {"a binding in memory gains a calibration", twoScreens, false,
       [&](RoutedCoordinator& r, const std::shared_ptr<SimHidDevice>& device) {
         ASSERT_TRUE(Access::routing(*r.manager).setSessionBindingCalibration(r.token(device), calibration));
       },
       {kLeftScreen, true}},
      // As the calibration session stores it: straight into the pairings.
      {"a calibration is written to the stored pairing", twoScreens, true,
       [&](RoutedCoordinator& r, const std::shared_ptr<SimHidDevice>& device) {
         auto& routing = Access::routing(*r.manager);
         const auto key = routing.durableSource(r.token(device))->instanceKey;
         const auto record = routing.store().read(key);
         ASSERT_TRUE(record && record->mapping);
         auto mapping = *record->mapping;
         mapping.touchCalibration = calibration;
         ASSERT_TRUE(routing.store().conditionalReplace(key, record->revision, mapping));
       },
       {kLeftScreen, true}},
      // The displays come back as they were, but a display known by its runtime number only may
      // now be another one.
      {"a display change notice ends a binding to a display of the session",
       {screen(1, 0, 0), screen(2, 1920, 2)}, false,
       [](RoutedCoordinator& r, const std::shared_ptr<SimHidDevice>&) {
         r.changeScreens({screen(1, 0, 0), screen(2, 1920, 2)});
       },
       {std::nullopt}},
      {"routing fails closed", twoScreens, false,
       [](RoutedCoordinator& r, const std::shared_ptr<SimHidDevice>&) {
         r.manager->deviceConnectionDidExhaustTokens(r.layer());
       },
       {std::nullopt}},
      // Its identity is no longer its own, so its stored pairing no longer speaks for it.
      {"a second controller with the same serial number connects", twoScreens, true,
       [](RoutedCoordinator& r, const std::shared_ptr<SimHidDevice>&) { r.connect("TS-A"); }, {std::nullopt}},
      {"the touchscreen is unplugged", twoScreens, false,
       [](RoutedCoordinator& r, const std::shared_ptr<SimHidDevice>& device) { r.disconnect(device); },
       {std::nullopt}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    RoutedCoordinator r(test.screens);
    const auto a = r.connect(test.serial ? std::optional<std::string>("TS-A") : std::nullopt);
    r.connect(test.serial ? std::optional<std::string>("TS-B") : std::nullopt);
    // The first display the touchscreen can be bound to, by identity or for this session.
    const auto options = r.manager->screenBindingDisplayOptions(r.topology());
    ASSERT_FALSE(options.empty());
    ASSERT_TRUE(r.manager->setScreenBinding(r.token(a), options.front().id, 0, r.topology()));
    r.frame(a, touchAt(1000, 1000));
    ASSERT_NE(Access::sourcePointerRoute(*r.manager), nullptr);
    ASSERT_EQ(Access::sourcePointerRoute(*r.manager)->bounds, kLeftScreen);
    r.frame(a, {});

    const DeviceConnectionToken token = r.token(a);
    test.change(r, a);
    // What the calibration and the setup check ask, and what the next frame takes.
    EXPECT_EQ(Access::sourceRouteBounds(*r.manager, token, r.topology()), test.expected.bounds);
    r.frame(a, touchAt(1000, 1000));
    if (!test.expected.bounds) {
      EXPECT_EQ(Access::activeGestureSource(*r.manager), std::nullopt);
      continue;
    }
    ASSERT_EQ(Access::activeGestureSource(*r.manager), a->key());
    const auto* route = Access::sourcePointerRoute(*r.manager);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->bounds, test.expected.bounds);
    EXPECT_EQ(route->calibration.has_value(), test.expected.calibrated);
  }
}

// The single touchscreen's mode is asked on every frame and kept between changes: a rotation
// stored while the shared choice was in doubt keeps it on its own route once the doubt is gone.
TEST(HIDManagerSourceRoutes, ASingleTouchscreenBoundWhileTheSharedChoiceWasInDoubtKeepsItsOwnRoute) {
  RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)});
  r.storeSharedChoice({displayIdentity(1), 0}, SelectionProvenance::manual);
  const auto a = r.connect("TS-A");
  ASSERT_FALSE(r.manager->sourceRoutingEnabled());

  // A choice nobody stood by cannot tell which of two displays is the touchscreen's.
  r.storeSharedChoice({displayIdentity(1), 0}, SelectionProvenance::autoHighConfidence);
  (void)r.manager->refreshPointerTarget(r.topology());
  ASSERT_TRUE(r.manager->sourceRoutingEnabled());
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(a), displayIdentity(2), 90));

  r.storeSharedChoice({displayIdentity(1), 0}, SelectionProvenance::manual);
  (void)r.manager->refreshPointerTarget(r.topology());
  EXPECT_TRUE(r.manager->sourceRoutingEnabled());
  r.frame(a, touchAt(1000, 1000));
  const auto* route = Access::sourcePointerRoute(*r.manager);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->bounds, kRight);
  EXPECT_EQ(route->rotation, 90);
}

// Whether a touchscreen's stored pairing must be confirmed again is asked on every frame and kept
// between changes: the user's confirmation clears it at once, and only for that touchscreen.
TEST(HIDManagerSourceRoutes, AConfirmedPairingIsNoLongerInDoubtAndAnotherTouchscreensStillIs) {
  testing::TemporaryFolder folder;
  const auto store = MonitorMappingStore::create(folder.path());
  // Pairings stored for controllers with these serial numbers but another report descriptor.
  for (const char* serial : {"TS-A", "TS-B"}) {
    const InstanceKey key{InstanceKeyTier::serialNumber, 0x1A2B, 0x00C4, serial};
    const TouchscreenModel model(0x1A2B, 0x00C4, 32767, 32767, 10, std::string(64, 'b'));
    ASSERT_TRUE(store->upsert({key, model, displayIdentity(1), SelectionProvenance::manual, {}, std::nullopt,
                               std::nullopt}));
  }
  RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)}, store);
  auto inDoubt = [&r] {
    std::vector<bool> rows;
    for (const auto& row : r.manager->status().routing.bindings) rows.push_back(row.needsReconfirmation);
    return rows;
  };
  const auto a = r.connect("TS-A");
  ASSERT_EQ(inDoubt(), std::vector<bool>{true});
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(a), displayIdentity(2), 0));
  EXPECT_EQ(inDoubt(), std::vector<bool>{false});

  r.connect("TS-B");
  EXPECT_EQ(inDoubt(), (std::vector<bool>{false, true}));
}

TEST(HIDManagerSourceRoutes, ADisplayRotatedUnderATouchEndsTheSequenceAndTheDeviceCalibration) {
  RoutedCoordinator r({screen(1, 0, 1)});
  const auto a = r.connect();
  r.connect();  // two touchscreens: each drives its own display
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(a), displayIdentity(1), 0));
  r.frame(a, touchAt(1000, 1000));
  ASSERT_EQ(Access::activeGestureSource(*r.manager), a->key());
  ASSERT_TRUE(Access::hasSourcePointerRoute(*r.manager));

  // An identical route keeps both.
  r.changeScreens({screen(1, 0, 1)});
  EXPECT_EQ(Access::activeGestureSource(*r.manager), a->key());
  r.frame(a, {});
  ASSERT_TRUE(Access::beginDeviceCalibration(*r.manager, r.token(a), r.topology()));
  (void)r.manager->refreshPointerTarget(r.topology());
  EXPECT_TRUE(Access::hasDeviceCalibration(*r.manager));

  r.manager->setCalibrating(false);
  r.frame(a, touchAt(1000, 1000));
  ASSERT_TRUE(Access::beginDeviceCalibration(*r.manager, r.token(a), r.topology()));
  r.changeScreens({screen(1, 0, 1, 90)});
  EXPECT_EQ(Access::activeGestureSource(*r.manager), std::nullopt);
  EXPECT_FALSE(Access::hasSourcePointerRoute(*r.manager));
  EXPECT_FALSE(Access::hasDeviceCalibration(*r.manager));
  EXPECT_FALSE(r.manager->status().calibration.active);
  EXPECT_EQ(injectedToken(*r.manager), std::nullopt);
}

}  // namespace
}  // namespace orvelo
