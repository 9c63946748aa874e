// The coordinator's corner calibration sessions: when a begin is refused, what a shared and a
// per-touchscreen save store (and refuse), where each calibration frame goes, and that nothing
// is cleared while a calibration runs. Over sim touchscreens and sim screens, with a real routing
// coordinator on a mapping file in the test's folder.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/RoutedCoordinator.h"
#include "support/DisplayFixtures.h"

namespace orvelo {
namespace {

using Access = HIDManagerTestAccess;
using Corners = std::vector<std::vector<double>>;
using Touch = CalibrationTouch;
using testing::display;
using testing::displayIdentity;
using testsupport::RoutedCoordinator;
using testsupport::screen;
using testsupport::touchAt;

// The top of the raw touch range: the calibration corners use raw 0 and `M` on each axis.
constexpr double M = 32767;
// Used to make one corner coordinate non-finite so the save must refuse it.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Display 1's frame as a begin reports it in both rigs: the first screen, at the origin and
// 1920×1080.
const Rect kLeft{0, 0, 1920, 1080};

// Corners [rawX, rawY, targetX, targetY] of a surface read upright, and of one turned a quarter
// (its top edge runs down the raw y axis).
const Corners kUpright = {{0, 0, 80, 80}, {M, 0, 1840, 80}, {0, M, 80, 1000}, {M, M, 1840, 1000}};
// The two top targets (80,80) and (1840,80) share raw x = M and differ in raw y, so moving across
// the target changes raw y. These are swapped axes, which a shared save accepts only at touch
// rotation 90 or 270.
const Corners kQuarterTurn = {{M, 0, 80, 80}, {M, M, 1840, 80}, {0, 0, 80, 1000}, {0, M, 1840, 1000}};

// The key under which A's pairing is stored when `DeviceRig` is given the serial "TS-1"; the tests
// read and rewrite the pairing through it.
const InstanceKey kStoredKey{InstanceKeyTier::serialNumber, 0x1A2B, 0x00C4, "TS-1"};

// Reads one stored corner from the settings' defaults. An empty vector means that no corner is
// stored under the key.
std::vector<double> storedCorner(const TouchSettings& settings, std::string_view key) {
  return TouchSettings::loadCal(settings.defaults(), key);
}

// One touchscreen on one display, the shared choice stored.
struct SharedRig {
  // One screen (display 1) and one touchscreen, with the manual shared choice stored in the
  // constructor, so a shared begin has a target.
  RoutedCoordinator r{std::vector{screen(1, 0, 1)}};
  std::shared_ptr<SimHidDevice> device = r.connect();
  SharedRig() { r.storeSharedChoice({displayIdentity(1), 0}, SelectionProvenance::manual); }
  HIDManager& manager() { return *r.manager; }
};

// Touchscreen A bound to display 1 beside a second touchscreen B, so each drives its own display.
// With a serial number A's pairing is stored; without, it lives in memory for the session.
struct DeviceRig {
  RoutedCoordinator r;
  std::shared_ptr<SimHidDevice> a;
  std::shared_ptr<SimHidDevice> b;

  // Two screens side by side, the second at x 1920. An injected store replaces the mapping file
  // when given.
  explicit DeviceRig(std::optional<std::string> serial, std::shared_ptr<MappingStore> store = nullptr)
      : r({screen(1, 0, 1), screen(2, 1920, 2)}, std::move(store)) {
    a = r.connect(std::move(serial));
    b = r.connect();
    // Binding A to display 1 at index 0 turns on per-touchscreen routing, which
    // `ASessionOnlyBindingTakes…` asserts.
    EXPECT_TRUE(r.manager->setScreenBinding(r.token(a), displayIdentity(1), 0));
  }
  HIDManager& manager() { return *r.manager; }
  DeviceConnectionToken token() { return r.token(a); }
  // The device begin the tests use: A toward display 1 in the current topology.
  std::optional<CalibrationBegin> begin() {
    return manager().calibration().beginDevice(token(), TouchscreenDisplayTarget::stable(displayIdentity(1)),
                                               r.topology());
  }
};

// The mapping file, with a hook that runs between the routing code's read and its write, as a
// second writer of the file would.
class InterposedMappingStore final : public MappingStore {
 public:
  explicit InterposedMappingStore(std::shared_ptr<MonitorMappingStore> inner) : inner_(std::move(inner)) {}
  Expected<StoredRecord, StoreError> read(const InstanceKey& key) const override { return inner_->read(key); }
  Expected<std::uint64_t, StoreError> conditionalReplace(const InstanceKey& key, std::uint64_t expected,
                                                         const StoredMonitorMapping& newMapping) override {
    // `std::exchange` clears the hook before running it, so it fires only once. It also writes
    // through `inner_` directly and so bumps the revision that the coming replace expects.
    if (auto hook = std::exchange(beforeReplace, nullptr)) hook(*inner_);
    return inner_->conditionalReplace(key, expected, newMapping);
  }
  Expected<bool, StoreError> conditionalRollback(const InstanceKey& key, std::uint64_t ifRevision,
                                                 const std::optional<StoredMonitorMapping>& restoreTo) override {
    return inner_->conditionalRollback(key, ifRevision, restoreTo);
  }
  // Runs once, before the next replace.
  std::function<void(MonitorMappingStore&)> beforeReplace;

 private:
  std::shared_ptr<MonitorMappingStore> inner_;
};

// ---- Begin ----

TEST(HIDManagerCalibration, ASharedBeginIsRefusedWhileAnythingStandsInTheWay) {
  struct Case {
    const char* name;
    std::function<void(SharedRig&)> setUp;
    // The displays the begin is asked for; none: the current ones.
    std::optional<DisplayTopology> topology = std::nullopt;
  };
  // Each case uses a fresh rig with one obstacle. The last two cases keep the rig as it is and
  // pass a topology that the begin must refuse: two separate displays both claiming identity 1, or
  // a display 160 wide.
  const std::vector<Case> cases = {
      {"no touchscreen", [](SharedRig& s) { s.r.disconnect(s.device); }},
      {"setup check", [](SharedRig& s) { s.manager().setupCheck().wizardActive().set(true); }},
      {"capture paused", [](SharedRig& s) { s.manager().setTouchCapturePaused(true); }},
      {"diagnostics", [](SharedRig& s) { s.manager().setConnectionMode(ConnectionMode::diagnostics); }},
      {"finger down", [](SharedRig& s) { s.r.frame(s.device, touchAt(1000, 1000)); }},
      {"touch-mode trial output held",
       [](SharedRig& s) {
         // A second discovered touchscreen is attached directly to the connection layer with its
         // mode-trial output waiting for a lift; that hold alone refuses the begin.
         SimHidDevice::Script script;
         script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
         auto record = std::make_shared<DiscoveredTouchscreen>(s.r.c.sim.hid->plug(std::move(script)), 0.0);
         record->modeTrialOutput.waitingForLift = true;
         DeviceConnectionTestAccess::addAttachment(s.r.layer(), record);
       }},
      {"no Accessibility trust", [](SharedRig& s) { (void)s.manager().refreshPermissions(false, std::nullopt); }},
      {"input permission withdrawn after a grant",
       [](SharedRig& s) {
         (void)s.manager().refreshPermissions(true, InputPermissionRetry::Access::granted);
         (void)s.manager().refreshPermissions(true, InputPermissionRetry::Access::denied);
       }},
      {"two separate displays claim the shared identity", [](SharedRig&) {},
       DisplayTopology({display(kLeft, displayIdentity(1), 1),
                        display(Rect{1920, 0, 1920, 1080}, displayIdentity(1), 2)})},
      {"a display too small for the targets", [](SharedRig&) {},
       DisplayTopology({display(Rect{0, 0, 160, 1080}, displayIdentity(1), 1)})},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SharedRig s;
    test.setUp(s);
    // A refusal gives nullopt, leaves the status inactive and records no shared session.
    EXPECT_EQ(s.manager().calibration().beginShared(test.topology.value_or(s.r.topology())), std::nullopt);
    EXPECT_FALSE(s.manager().status().calibration.active);
    EXPECT_FALSE(Access::hasSharedCalibration(s.manager()));
  }

  // The first session holds; a second begin changes nothing.
  SharedRig s;
  // The begin succeeds only after no obstacle is set up, and the frames it reports are display
  // 1's.
  const auto first = s.manager().calibration().beginShared(s.r.topology());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->appKitFrame, kLeft);
  EXPECT_EQ(first->cgEventFrame, kLeft);
  // While the first session holds, another shared begin is refused, and so is a device begin (no
  // per-touchscreen route in this rig). The held session keeps the first id.
  EXPECT_EQ(s.manager().calibration().beginShared(s.r.topology()), std::nullopt);
  const auto display1 = TouchscreenDisplayTarget::stable(displayIdentity(1));
  EXPECT_EQ(s.manager().calibration().beginDevice(s.r.token(s.device), display1, s.r.topology()), std::nullopt);
  EXPECT_EQ(Access::sharedCalibrationID(s.manager()), first->id);
  EXPECT_TRUE(s.manager().status().calibration.active);
}

// A device begin needs the touchscreen's own binding to the named display, no finger down on any
// touchscreen and no setup check. Once one session runs, every further begin of either kind is
// refused.
TEST(HIDManagerCalibration, ADeviceBeginNeedsTheTouchscreensOwnRouteToTheGivenDisplay) {
  {
    SCOPED_TRACE("shared routing");
    SharedRig s;
    // Under shared routing the touchscreen has no route of its own, so even its display is
    // refused.
    EXPECT_EQ(s.manager().calibration().beginDevice(
                  s.r.token(s.device), TouchscreenDisplayTarget::stable(displayIdentity(1)), s.r.topology()),
              std::nullopt);
  }
  DeviceRig d(std::nullopt);
  const auto elsewhere = TouchscreenDisplayTarget::stable(displayIdentity(2));
  // A is bound to display 1, not display 2; B has no binding at all.
  EXPECT_EQ(d.manager().calibration().beginDevice(d.token(), elsewhere, d.r.topology()), std::nullopt);
  EXPECT_EQ(d.manager().calibration().beginDevice(d.r.token(d.b), elsewhere, d.r.topology()), std::nullopt);  // unbound
  // A finger on B refuses A's begin until the empty frame lifts it.
  d.r.frame(d.b, touchAt(10, 10));  // a finger on the other touchscreen is a finger down
  EXPECT_EQ(d.begin(), std::nullopt);
  d.r.frame(d.b, {});
  d.manager().setupCheck().wizardActive().set(true);
  EXPECT_EQ(d.begin(), std::nullopt);
  d.manager().setupCheck().wizardActive().set(false);
  EXPECT_FALSE(d.manager().status().calibration.active);

  const auto begun = d.begin();
  ASSERT_TRUE(begun);
  EXPECT_EQ(begun->appKitFrame, kLeft);
  EXPECT_EQ(begun->cgEventFrame, kLeft);
  EXPECT_TRUE(d.manager().status().calibration.active);
  EXPECT_EQ(d.begin(), std::nullopt);
  EXPECT_EQ(d.manager().calibration().beginShared(d.r.topology()), std::nullopt);
}

// ---- Shared saves ----

TEST(HIDManagerCalibration, ASharedSaveStoresValidCornersAndEndsTheSession) {
  SharedRig s;
  auto& settings = *s.r.c.settings;
  std::vector<Touch> touches;
  // The subscription is held for the whole test so that overlay touches keep arriving in
  // `touches`.
  const auto subscription =
      s.manager().calibration().subscribeTouches([&](const Touch& touch) { touches.push_back(touch); });
  const auto begun = s.manager().calibration().beginShared(s.r.topology());
  ASSERT_TRUE(begun);
  // At touch rotation 0 the shared session does not accept swapped axes.
  EXPECT_FALSE(s.manager().calibration().sharedAllowsSwappedAxes());

  // A finger down (its frame goes to the overlay, not the pointer) holds the save back.
  s.r.frame(s.device, touchAt(1000, 2000));
  // The frame becomes an overlay touch {1, 1000, 2000}, and the pointer gets no gesture source.
  EXPECT_EQ(touches, (std::vector<Touch>{{1, 1000, 2000}}));
  EXPECT_EQ(Access::activeGestureSource(s.manager()), std::nullopt);
  // The save is refused while the finger is down, and the session stays for a later save.
  EXPECT_FALSE(s.manager().calibration().saveShared(begun->id, kUpright));
  s.r.frame(s.device, {});

  // Refused corners keep the session for another capture; nothing is stored.
  Corners infinite = kUpright;
  // A non-finite corner, swapped axes at rotation 0 and only three corners are each refused,
  // without ending the session.
  infinite[3][1] = kInfinity;
  EXPECT_FALSE(s.manager().calibration().saveShared(begun->id, infinite));
  EXPECT_FALSE(s.manager().calibration().saveShared(begun->id, kQuarterTurn));
  EXPECT_FALSE(s.manager().calibration().saveShared(begun->id, {kUpright[0], kUpright[1], kUpright[2]}));
  // An end with another id is ignored: the session stays active and nothing is stored.
  s.manager().calibration().endShared(Uuid::random());  // not this session's id
  EXPECT_TRUE(s.manager().status().calibration.active);
  EXPECT_TRUE(storedCorner(settings, "calTL").empty());

  // A valid save ends the session and writes every corner under its calXX key, the bottom-right
  // corner also showing in `calibrationBottomRight`.
  ASSERT_TRUE(s.manager().calibration().saveShared(begun->id, kUpright));
  EXPECT_FALSE(s.manager().status().calibration.active);
  EXPECT_TRUE(settings.hasCalibration());
  EXPECT_EQ(settings.calibrationBottomRight.get(), kUpright[3]);
  EXPECT_EQ(storedCorner(settings, "calTL"), kUpright[0]);
  EXPECT_EQ(storedCorner(settings, "calBR"), kUpright[3]);

  // The session is over: its id saves nothing more.
  ASSERT_TRUE(s.manager().calibration().clearShared());
  // After the save the session id is spent, so a save with it stores nothing; the earlier clear
  // left no calibration behind.
  EXPECT_FALSE(s.manager().calibration().saveShared(begun->id, kUpright));
  EXPECT_FALSE(settings.hasCalibration());
  EXPECT_TRUE(storedCorner(settings, "calTR").empty());
}

TEST(HIDManagerCalibration, SwappedAxesAreAcceptedOnlyWithTheTouchTurnedAQuarter) {
  struct Case {
    std::int64_t touchRotation;
    bool swappedAccepted;
  };
  // Quarter turns (90 and 270) accept the swapped corners, and the save ends the session. At 0 and
  // 180 the save is refused, the session stays and an upright save then succeeds.
  for (const auto test : {Case{0, false}, Case{90, true}, Case{180, false}, Case{270, true}}) {
    SCOPED_TRACE(test.touchRotation);
    SharedRig s;
    s.r.c.settings->touchRotation.set(test.touchRotation);
    const auto begun = s.manager().calibration().beginShared(s.r.topology());
    ASSERT_TRUE(begun);
    EXPECT_EQ(s.manager().calibration().sharedAllowsSwappedAxes(), test.swappedAccepted);
    EXPECT_EQ(s.manager().calibration().saveShared(begun->id, kQuarterTurn), test.swappedAccepted);
    EXPECT_EQ(s.manager().status().calibration.active, !test.swappedAccepted);
    if (!test.swappedAccepted) {
      EXPECT_TRUE(s.manager().calibration().saveShared(begun->id, kUpright));
    }
  }
}

TEST(HIDManagerCalibration, ASharedSaveEndsWhenTheRotationChangedSinceTheBegin) {
  SharedRig s;
  const auto begun = s.manager().calibration().beginShared(s.r.topology());
  ASSERT_TRUE(begun);
  // Written behind the coordinator's back: the save's refresh finds the session no longer fits.
  s.r.c.settings->touchRotation.set(180);
  // The save refreshes the rotation, finds 180 instead of the begin's value, refuses the save and
  // ends the session without storing anything.
  EXPECT_FALSE(s.manager().calibration().saveShared(begun->id, kUpright));
  EXPECT_FALSE(s.manager().status().calibration.active);
  EXPECT_FALSE(s.r.c.settings->hasCalibration());
}

// ---- Per-touchscreen saves ----

TEST(HIDManagerCalibration, ASessionOnlyBindingTakesTheCalibrationAndTheFileStaysUntouched) {
  // With no serial, A's binding lives only in memory, and the calibration is kept on that binding;
  // the mapping file neither appears nor changes.
  DeviceRig d(std::nullopt);
  ASSERT_TRUE(d.manager().sourceRoutingEnabled());
  const auto file = d.r.c.mappings->fileURL();
  // The file's existence is sampled before the save and compared after the save and after the
  // clear.
  const bool fileExisted = std::filesystem::exists(file);
  const auto begun = d.begin();
  ASSERT_TRUE(begun);
  // A begun session is not yet an active calibration; only a successful save makes one.
  EXPECT_FALSE(d.manager().calibration().hasActiveDeviceCalibration(d.token(), d.r.topology()));

  ASSERT_TRUE(d.manager().calibration().saveDevice(begun->id, kUpright));
  EXPECT_FALSE(d.manager().status().calibration.active);
  EXPECT_TRUE(d.manager().calibration().hasActiveDeviceCalibration(d.token(), d.r.topology()));
  EXPECT_EQ(std::filesystem::exists(file), fileExisted);
  const auto& bindings = d.manager().status().routing.bindings;
  ASSERT_FALSE(bindings.empty());
  // The status reports A's binding as session-only and as carrying a saved calibration.
  EXPECT_TRUE(bindings.front().isSessionOnly);
  EXPECT_TRUE(bindings.front().hasSavedCalibration);

  // Clearing succeeds once no session runs and removes the active calibration.
  ASSERT_TRUE(d.manager().calibration().clearDevice(d.token()));
  EXPECT_FALSE(d.manager().calibration().hasActiveDeviceCalibration(d.token(), d.r.topology()));
  EXPECT_EQ(std::filesystem::exists(file), fileExisted);
}

TEST(HIDManagerCalibration, AStoredPairingIsRewrittenWithTheCalibrationAndWithoutIt) {
  DeviceRig d("TS-1");
  const auto before = d.r.c.mappings->read(kStoredKey);
  ASSERT_TRUE(before && before->mapping);
  // The stored pairing starts without a calibration.
  EXPECT_EQ(before->mapping->touchCalibration, std::nullopt);
  const auto begun = d.begin();
  ASSERT_TRUE(begun);

  ASSERT_TRUE(d.manager().calibration().saveDevice(begun->id, kUpright, d.r.topology()));
  EXPECT_FALSE(d.manager().status().calibration.active);
  const auto saved = d.r.c.mappings->read(kStoredKey);
  ASSERT_TRUE(saved && saved->mapping);
  // Each write adds one to the stored revision: the save is +1, and the clear below makes +2.
  EXPECT_EQ(saved->revision, before->revision + 1);
  EXPECT_EQ(saved->mapping->provenance, SelectionProvenance::manual);
  EXPECT_EQ(saved->mapping->displayIdentity, displayIdentity(1));
  EXPECT_EQ(saved->mapping->touchRotation, 0);
  // The stored calibration keeps the display's rotation and size with the raw pair of each corner
  // in kUpright's order, without the target points.
  const DeviceTouchCalibration expected{.displayRotation = 0,
                                        .displaySize = Size{1920, 1080},
                                        .rawCorners = {{0, 0}, {M, 0}, {0, M}, {M, M}}};
  EXPECT_EQ(saved->mapping->touchCalibration, expected);
  EXPECT_TRUE(d.manager().calibration().hasActiveDeviceCalibration(d.token(), d.r.topology()));

  ASSERT_TRUE(d.manager().calibration().clearDevice(d.token()));
  const auto cleared = d.r.c.mappings->read(kStoredKey);
  ASSERT_TRUE(cleared && cleared->mapping);
  EXPECT_EQ(cleared->revision, before->revision + 2);
  // The clear removes only the calibration; the rotation and the rest of the pairing stay.
  EXPECT_EQ(cleared->mapping->touchCalibration, std::nullopt);
  EXPECT_EQ(cleared->mapping->touchRotation, 0);
  EXPECT_FALSE(d.manager().calibration().hasActiveDeviceCalibration(d.token(), d.r.topology()));
}

// The save reads the pairing, then replaces it only if the revision is unchanged. A rewrite in
// between makes the save fail, and the session stays for a retry.
TEST(HIDManagerCalibration, AStoreThatMovedOnRefusesTheSaveAndKeepsTheSession) {
  testing::TemporaryFolder folder;
  const auto file = MonitorMappingStore::create(folder.path());
  const auto store = std::make_shared<InterposedMappingStore>(file);
  DeviceRig d("TS-1", store);
  const auto begun = d.begin();
  ASSERT_TRUE(begun);

  // Another writer rewrites the pairing between the save's read and its write.
  store->beforeReplace = [](MonitorMappingStore& inner) {
    // Rewrites the same mapping, which changes only the revision.
    const auto current = inner.read(kStoredKey);
    ASSERT_TRUE(current && current->mapping);
    ASSERT_TRUE(inner.conditionalReplace(kStoredKey, current->revision, *current->mapping));
  };
  const auto revision = file->read(kStoredKey)->revision;
  // The conditional replace sees a revision that moved, so the save fails and the session stays
  // active. The file shows only the hook's write (+1) and no calibration.
  EXPECT_FALSE(d.manager().calibration().saveDevice(begun->id, kUpright));
  EXPECT_TRUE(d.manager().status().calibration.active);
  EXPECT_EQ(file->read(kStoredKey)->revision, revision + 1);
  EXPECT_EQ(file->read(kStoredKey)->mapping->touchCalibration, std::nullopt);

  // The next try reads the moved revision.
  EXPECT_TRUE(d.manager().calibration().saveDevice(begun->id, kUpright));
  // The retry reads the new revision, and its replace goes through.
  EXPECT_NE(file->read(kStoredKey)->mapping->touchCalibration, std::nullopt);
}

TEST(HIDManagerCalibration, ADeviceSaveEndsTheSessionWhenItsDisplayMoved) {
  DeviceRig d("TS-1");
  const auto begun = d.begin();
  ASSERT_TRUE(begun);
  // Refused corners keep the session.
  EXPECT_FALSE(d.manager().calibration().saveDevice(begun->id, {kUpright[0], kUpright[0], kUpright[2], kUpright[3]}));
  EXPECT_TRUE(d.manager().status().calibration.active);

  // Display 1 now lies at x 1920 and display 2 at the origin, so the display bound at begin has
  // moved.
  const DisplayTopology moved({display(Rect{1920, 0, 1920, 1080}, displayIdentity(1), 1),
                               display(Rect{0, 0, 1920, 1080}, displayIdentity(2), 2)});
  // A save against the moved topology fails and ends the session, leaving the stored pairing
  // without a calibration.
  EXPECT_FALSE(d.manager().calibration().saveDevice(begun->id, kUpright, moved));
  EXPECT_FALSE(d.manager().status().calibration.active);
  EXPECT_EQ(d.r.c.mappings->read(kStoredKey)->mapping->touchCalibration, std::nullopt);
}

// ---- Frames and clearing ----

TEST(HIDManagerCalibration, OnlyTheCalibratedTouchscreenReachesTheOverlay) {
  // During a device session only A's frames become overlay touches, while B's fingers still count
  // as contacts.
  DeviceRig d(std::nullopt);
  std::vector<Touch> touches;
  const auto subscription =
      d.manager().calibration().subscribeTouches([&](const Touch& touch) { touches.push_back(touch); });
  const auto begun = d.begin();
  ASSERT_TRUE(begun);

  // The other touchscreen's finger is counted as down (and holds the save back), never posted.
  d.r.frame(d.b, touchAt(100, 200));
  // B's frame is not posted, but its finger counts as down.
  EXPECT_TRUE(touches.empty());
  EXPECT_TRUE(Access::hasActiveTouchContacts(d.manager()));
  EXPECT_FALSE(d.manager().calibration().saveDevice(begun->id, kUpright));
  d.r.frame(d.b, {});
  EXPECT_FALSE(Access::hasActiveTouchContacts(d.manager()));

  // Three frames give three touches: a two-finger frame posts only its contact count, one finger
  // adds that finger's raw x and y, and the lift posts zero contacts.
  d.r.frame(d.a, {TouchPoint(true, 1, 100, 200), TouchPoint(true, 2, 300, 400)});
  d.r.frame(d.a, touchAt(32767, 5));
  d.r.frame(d.a, {});
  ASSERT_EQ(touches.size(), 3u);
  EXPECT_EQ(touches[0].userInfo(), (std::map<std::string, std::int64_t>{{"contacts", 2}}));
  EXPECT_EQ(touches[1].userInfo(),
            (std::map<std::string, std::int64_t>{{"contacts", 1}, {"rawX", 32767}, {"rawY", 5}}));
  EXPECT_EQ(touches[2].userInfo(), (std::map<std::string, std::int64_t>{{"contacts", 0}}));
  EXPECT_EQ(Access::activeGestureSource(d.manager()), std::nullopt);
  // The name under which calibration touches are posted.
  EXPECT_EQ(CalibrationSessions::touchNotification, "HIDCalibrationTouch");

  // Nothing is cleared while the calibration runs.
  EXPECT_FALSE(d.manager().calibration().clearDevice(d.token()));
  // Both kinds of clear are refused while a device calibration runs; once `endDevice` ends the
  // session with its own id, the device clear succeeds.
  EXPECT_FALSE(d.manager().calibration().clearShared());
  d.manager().calibration().endDevice(begun->id);
  EXPECT_FALSE(d.manager().status().calibration.active);
  EXPECT_TRUE(d.manager().calibration().clearDevice(d.token()));
}

TEST(HIDManagerCalibration, FramesWithoutASessionCountNoFingerDown) {
  SharedRig s;
  std::vector<Touch> touches;
  const auto subscription =
      s.manager().calibration().subscribeTouches([&](const Touch& touch) { touches.push_back(touch); });
  // The user interface raised the flag itself: frames go to the overlay, no finger counts as down.
  s.manager().setCalibrating(true);
  // With the flag raised and no session begun, the frame still becomes an overlay touch.
  s.r.frame(s.device, touchAt(7, 9));
  EXPECT_EQ(touches, (std::vector<Touch>{{1, 7, 9}}));
  // Neither a contact nor a touch sequence is left behind, so this finger holds nothing back.
  EXPECT_FALSE(Access::hasActiveTouchContacts(s.manager()));
  EXPECT_FALSE(s.manager().hasActiveTouchSequence());
}

}  // namespace
}  // namespace orvelo
