// The calibration sessions alone, over a fake coordinator: which of the coordinator's conditions
// refuse which begin, what a save does when the refresh inside it or the store step goes against
// it, where each frame's contacts are counted and which frames reach the overlay, and which
// session each of the coordinator's end calls touches.

#include "coordinator/CalibrationSessions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/KeyValueStore.h"
#include "settings/TouchSettings.h"
#include "support/DisplayFixtures.h"

namespace orvelo {
namespace {

using Corners = CalibrationSessions::Corners;
using testing::display;
using testing::displayIdentity;

// kRawMax is the largest raw coordinate in kSquareCorners.
constexpr double kRawMax = 32767;
const Rect kScreen{0, 0, 1920, 1080};
// Each corner pairs a raw extreme with a point inset 80 from the edges of kScreen: 1920 − 80 =
// 1840 and 1080 − 80 = 1000.
const Corners kSquareCorners = {
    {0, 0, 80, 80}, {kRawMax, 0, 1840, 80}, {0, kRawMax, 80, 1000}, {kRawMax, kRawMax, 1840, 1000}};
// sourceRoute answers only for kToken, so kOtherToken and kOtherKey stand for a second touchscreen
// that has no route.
const DeviceConnectionToken kToken{1};
const DeviceConnectionToken kOtherToken{2};
const HIDDeviceKey kKey{10};
const HIDDeviceKey kOtherKey{11};

// A route that covers all of kScreen with a known rotation of 0. A display number of 1 matches the
// default selection and topology; 2 does not.
SourcePointerRoute routeTo(unsigned displayNumber) {
  return SourcePointerRoute{.bounds = kScreen,
                            .appKitFrame = kScreen,
                            .target = TouchscreenDisplayTarget::stable(displayIdentity(displayNumber)),
                            .displayRotation = 0};
}

// What the coordinator answers, and a count of what the sessions asked it to do.
struct FakeCoordinator {
  // With these defaults, both a shared begin and a device begin succeed; each refusal case changes
  // exactly one of them.
  bool connected = true;
  bool setupCheck = false;
  bool paused = false;
  bool modeTrial = false;
  bool trustedInput = true;
  bool diagnostics = false;
  bool fingerDown = false;
  bool sourceRouting = true;
  std::optional<SourcePointerRoute> route = routeTo(1);
  std::optional<Rect> sharedBounds = kScreen;
  std::optional<DisplayTargetSelection> selection = DisplayTargetSelection{displayIdentity(1), 0};
  DisplayTopology topology = testing::topology({display(kScreen, displayIdentity(1), 1)});
  // The value returned by the fake store step, so a save can be made to fail after its other
  // checks pass.
  bool storeSucceeds = true;
  // Runs inside every pointer-target refresh, as the coordinator's own checks would.
  std::function<void()> duringRefresh;

  // These count the sessions' calls into the host, for the tests to compare.
  int refreshes = 0;
  int identifyPublications = 0;
  int pointerResets = 0;
  int contactDrops = 0;
  int stores = 0;
  std::vector<std::pair<HIDDeviceKey, std::int64_t>> counted;
};

struct Rig {
  FakeCoordinator c;
  // This flag is read and written only through the Host callbacks and the observer below.
  Published<bool> isCalibrating{false};
  std::shared_ptr<TouchSettings> settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
  // settings must stay declared above sessions, because it is passed in at construction and
  // members initialize in declaration order.
  CalibrationSessions sessions{host(), settings};
  // As the owner's observer of the flag.
  Subscription observer = isCalibrating.subscribe([this](const bool& on) {
    // When the flag drops to false, the sessions are reset, so anything that clears the flag also
    // discards the session.
    if (!on) sessions.reset();
  });
  std::vector<CalibrationTouch> touches;
  // Collects each touch the sessions publish, in order, for the overlay assertions.
  Subscription overlay = sessions.subscribeTouches([this](const CalibrationTouch& t) { touches.push_back(t); });

  Rig() = default;
  // The Host lambdas and subscriptions capture `this`, so a copy would keep calling back into the
  // original rig.
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  std::optional<CalibrationBegin> beginShared() {
    // Per-touchscreen routing is switched off first, so every shared begin in these tests runs
    // with it off.
    c.sourceRouting = false;
    return sessions.beginShared(c.topology);
  }
  std::optional<CalibrationBegin> beginDevice() {
    // Uses kToken and display 1, which the default route matches.
    return sessions.beginDevice(kToken, TouchscreenDisplayTarget::stable(displayIdentity(1)), c.topology);
  }
  bool hasSession() const { return sessions.hasSharedSession() || sessions.hasDeviceSession(); }

 private:
  CalibrationSessions::Host host() {
    return CalibrationSessions::Host{
        .assertOnMainThread = [] {},
        .calibrating = [this] { return isCalibrating.get(); },
        .setCalibrating = [this](bool on) { isCalibrating.set(on); },
        .touchscreenConnected = [this] { return c.connected; },
        .setupCheckRunning = [this] { return c.setupCheck; },
        .capturePaused = [this] { return c.paused; },
        .modeTrialInProgress = [this] { return c.modeTrial; },
        .trustedInputAllowed = [this] { return c.trustedInput; },
        .inDiagnosticsMode = [this] { return c.diagnostics; },
        .touchSequenceActive = [this] { return c.fingerDown; },
        .sourceRoutingEnabled = [this] { return c.sourceRouting; },
        .sourceRoute = [this](DeviceConnectionToken token,
                              const DisplayTopology&) { return token == kToken ? c.route : std::nullopt; },
        .refreshPointerTarget =
            [this](const DisplayTopology&) {
              // Every pointer-target refresh is counted and runs the hook before returning
              // sharedBounds. This lets a test end the session from inside a save.
              ++c.refreshes;
              if (c.duringRefresh) c.duringRefresh();
              return c.sharedBounds;
            },
        .usableSharedSelection = [this](const DisplayTopology&) { return c.selection; },
        .currentTopology = [this] { return c.topology; },
        // No routing coordinator here: the store step answers as told.
        .withRouting =
            [this](const std::function<bool(MonitorRoutingCoordinator&)>&) {
              // Each store attempt is counted, whether or not it is told to succeed.
              ++c.stores;
              return c.storeSucceeds;
            },
        .publishIdentifyState = [this] { ++c.identifyPublications; },
        .resetPointerInteraction = [this] { ++c.pointerResets; },
        .countContacts = [this](HIDDeviceKey key, std::int64_t contacts) { c.counted.emplace_back(key, contacts); },
        .dropAllContacts = [this] { ++c.contactDrops; },
    };
  }
};

TEST(CalibrationSessions, EachConditionRefusesTheBeginsItNames) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> setUp;
    bool refusesShared;
    bool refusesDevice;
  };
  const std::vector<Case> cases = {
      {"nothing in the way", [](Rig&) {}, false, false},
      {"already calibrating", [](Rig& r) { r.isCalibrating.set(true); }, true, true},
      {"no touchscreen connected", [](Rig& r) { r.c.connected = false; }, true, false},
      {"setup check", [](Rig& r) { r.c.setupCheck = true; }, true, true},
      {"capture paused", [](Rig& r) { r.c.paused = true; }, true, true},
      {"touch-mode trial", [](Rig& r) { r.c.modeTrial = true; }, true, true},
      {"no trusted input", [](Rig& r) { r.c.trustedInput = false; }, true, false},
      {"diagnostics", [](Rig& r) { r.c.diagnostics = true; }, true, true},
      {"finger down", [](Rig& r) { r.c.fingerDown = true; }, true, true},
      {"no shared output", [](Rig& r) { r.c.sharedBounds = std::nullopt; }, true, false},
      {"shared output too small", [](Rig& r) { r.c.sharedBounds = Rect{0, 0, 160, 1080}; }, true, false},
      {"no usable shared selection", [](Rig& r) { r.c.selection = std::nullopt; }, true, false},
      {"no route", [](Rig& r) { r.c.route = std::nullopt; }, false, true},
      {"route to another display", [](Rig& r) { r.c.route = routeTo(2); }, false, true},
      {"display rotation unknown", [](Rig& r) { r.c.route->displayRotation = std::nullopt; }, false, true},
      {"route too small", [](Rig& r) { r.c.route->bounds = Rect{0, 0, 1920, 160}; }, false, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Each condition is tried against both begins on a fresh rig, so one begin cannot affect the
    // other.
    for (const bool shared : {true, false}) {
      SCOPED_TRACE(shared ? "shared" : "device");
      Rig r;
      test.setUp(r);
      // Recorded beforehand because the "already calibrating" case starts with the flag true; a
      // refusal must leave the flag as it was.
      const bool wasCalibrating = r.isCalibrating.get();
      const auto begun = shared ? r.beginShared() : r.beginDevice();
      if (shared ? test.refusesShared : test.refusesDevice) {
        EXPECT_EQ(begun, std::nullopt);
        EXPECT_FALSE(r.hasSession());
        EXPECT_EQ(r.isCalibrating.get(), wasCalibrating);
        // A refused begin resets no pointer interaction; a successful one resets it exactly once.
        EXPECT_EQ(r.c.pointerResets, 0);
      } else {
        ASSERT_TRUE(begun.has_value());
        // Both begins report kScreen as the event frame: the shared one through sharedBounds, the
        // device one through the route's bounds.
        EXPECT_EQ(begun->cgEventFrame, kScreen);
        EXPECT_TRUE(r.isCalibrating.get());
        EXPECT_EQ(shared ? r.sessions.hasSharedSession() : r.sessions.hasDeviceSession(), true);
        EXPECT_EQ(r.c.pointerResets, 1);
      }
    }
  }
  Rig shared;  // a per-touchscreen calibration needs per-touchscreen routing
  // The default rig has routing on. Here it is turned off to show that a device begin is refused
  // without it.
  shared.c.sourceRouting = false;
  EXPECT_EQ(shared.beginDevice(), std::nullopt);
}

TEST(CalibrationSessions, ASharedSaveEndedByItsOwnRefreshStoresNothing) {
  Rig r;
  const auto begun = r.beginShared();
  ASSERT_TRUE(begun);
  // The hook ends the shared session with no output frame in the middle of the save's own refresh.
  // The save must then fail without storing anything, and the flag ends up false.
  r.c.duringRefresh = [&r] { r.sessions.endSharedSessionUnlessItFits(false, r.c.topology, r.c.selection); };
  EXPECT_FALSE(r.sessions.saveShared(begun->id, kSquareCorners));
  EXPECT_FALSE(r.settings->hasCalibration());
  EXPECT_FALSE(r.isCalibrating.get());
}

TEST(CalibrationSessions, ASharedSaveRefusedForAFingerDownKeepsTheSession) {
  Rig r;
  const auto begun = r.beginShared();
  ASSERT_TRUE(begun);
  // A finger down refuses the save but keeps the session, so the same id saves once the finger
  // lifts.
  r.c.fingerDown = true;
  EXPECT_FALSE(r.sessions.saveShared(begun->id, kSquareCorners));
  EXPECT_TRUE(r.sessions.hasSharedSession());
  r.c.fingerDown = false;
  EXPECT_TRUE(r.sessions.saveShared(begun->id, kSquareCorners));
  EXPECT_TRUE(r.settings->hasCalibration());
  EXPECT_FALSE(r.isCalibrating.get());
}

TEST(CalibrationSessions, ADeviceSaveEndsOnAMovedRouteAndKeepsTheSessionWhenTheStoreRefuses) {
  {
    SCOPED_TRACE("route moved");
    Rig r;
    const auto begun = r.beginDevice();
    ASSERT_TRUE(begun);
    // Changing the route's rotation after the begin makes the save end the session without
    // reaching the store step.
    r.c.route->rotation = 90;
    EXPECT_FALSE(r.sessions.saveDevice(begun->id, kSquareCorners));
    EXPECT_FALSE(r.isCalibrating.get());
    EXPECT_EQ(r.c.stores, 0);
  }
  Rig r;
  const auto begun = r.beginDevice();
  ASSERT_TRUE(begun);
  // A refused store keeps the session open and publishes no identify state, so the same id can be
  // saved again.
  r.c.storeSucceeds = false;
  EXPECT_FALSE(r.sessions.saveDevice(begun->id, kSquareCorners));
  EXPECT_TRUE(r.sessions.hasDeviceSession());
  EXPECT_EQ(r.c.identifyPublications, 0);

  r.c.storeSucceeds = true;
  // An id that is not this session's is refused.
  EXPECT_FALSE(r.sessions.saveDevice(Uuid::random(), kSquareCorners));  // not this session's id
  EXPECT_TRUE(r.sessions.saveDevice(begun->id, kSquareCorners));
  EXPECT_FALSE(r.isCalibrating.get());
  // Two store attempts: the refused one and the successful one. The random-id save never reaches
  // the store. The single refresh is counted across the begin and all three saves.
  EXPECT_EQ(r.c.stores, 2);
  EXPECT_EQ(r.c.refreshes, 1);
  EXPECT_EQ(r.c.identifyPublications, 1);
}

TEST(CalibrationSessions, FramesAreCountedWhereTheSessionSaysAndOnlyItsOwnReachTheOverlay) {
  const TouchFrame one{TouchPoint(true, 1, 100, 200)};
  const TouchFrame two{TouchPoint(true, 1, 100, 200), TouchPoint(true, 2, 300, 400)};
  {
    SCOPED_TRACE("per-touchscreen");
    Rig r;
    ASSERT_TRUE(r.beginDevice());
    // Frames are counted under the key they came from, whatever their token. Only frames carrying
    // this session's token reach the overlay.
    r.sessions.receiveFrame(two, kOtherKey, kOtherToken);
    r.sessions.receiveFrame(one, kOtherKey, std::nullopt);
    r.sessions.receiveFrame(one, kKey, kToken);
    r.sessions.receiveFrame(two, kKey, kToken);
    using Counted = std::vector<std::pair<HIDDeviceKey, std::int64_t>>;
    EXPECT_EQ(r.c.counted, (Counted{{kOtherKey, 2}, {kOtherKey, 1}, {kKey, 1}, {kKey, 2}}));
    // The one-contact frame carries its raw x and y; the two-contact frame carries only its
    // contact count.
    EXPECT_EQ(r.touches, (std::vector<CalibrationTouch>{{1, 100, 200}, {2, std::nullopt, std::nullopt}}));
    EXPECT_EQ(r.touches.front().userInfo(), (std::map<std::string, std::int64_t>{
                                                 {"contacts", 1}, {"rawX", 100}, {"rawY", 200}}));
  }
  {
    SCOPED_TRACE("flag raised without a session");
    Rig r;
    // The flag is raised with no session behind it. The frame is not counted, every contact is
    // dropped once, and one touch is still published.
    r.isCalibrating.set(true);
    r.sessions.receiveFrame(one, kKey, kToken);
    EXPECT_TRUE(r.c.counted.empty());
    EXPECT_EQ(r.c.contactDrops, 1);
    EXPECT_EQ(r.touches.size(), 1U);
  }
  Rig r;
  // While not calibrating, a frame is neither counted, published nor made to drop contacts.
  r.sessions.receiveFrame(one, kKey, kToken);  // not calibrating
  EXPECT_TRUE(r.c.counted.empty() && r.touches.empty());
  EXPECT_EQ(r.c.contactDrops, 0);
}

TEST(CalibrationSessions, TheCoordinatorsEndCallsTouchOnlyTheSessionTheyFit) {
  {
    SCOPED_TRACE("per-touchscreen");
    Rig r;
    ASSERT_TRUE(r.beginDevice());
    // Ends that do not name this session's token, and the shared and route-based ends, leave a
    // device session whose route still holds.
    EXPECT_FALSE(r.sessions.endDeviceSessionOf(kOtherToken));
    EXPECT_FALSE(r.sessions.endDeviceSessionOf(std::nullopt));
    r.sessions.endSharedSession();
    r.sessions.endDeviceSessionUnlessRouteHolds(r.c.topology);
    EXPECT_TRUE(r.isCalibrating.get());
    EXPECT_TRUE(r.sessions.endDeviceSessionOf(kToken));
    EXPECT_FALSE(r.isCalibrating.get());
  }
  struct Case {
    const char* name;
    std::function<void(Rig&, bool& hasFrame, DisplayTopology&, std::optional<DisplayTargetSelection>&)> change;
  };
  const std::vector<Case> changes = {
      {"no output frame", [](Rig&, bool& frame, DisplayTopology&, auto&) { frame = false; }},
      {"other displays",
       [](Rig&, bool&, DisplayTopology& topology, auto&) {
         topology = testing::topology({display(kScreen, displayIdentity(2), 2)});
       }},
      {"no shared choice", [](Rig&, bool&, DisplayTopology&, auto& selection) { selection = std::nullopt; }},
      {"other shared choice",
       [](Rig&, bool&, DisplayTopology&, auto& selection) { selection = DisplayTargetSelection{displayIdentity(2), 0}; }},
      {"touch turned", [](Rig& r, bool&, DisplayTopology&, auto&) { r.settings->touchRotation.set(180); }},
  };
  for (const auto& test : changes) {
    SCOPED_TRACE(test.name);
    Rig r;
    ASSERT_TRUE(r.beginShared());
    // With unchanged inputs, the shared session fits and stays. A device end for kToken finds no
    // device session and returns false.
    r.sessions.endSharedSessionUnlessItFits(true, r.c.topology, r.c.selection);
    EXPECT_FALSE(r.sessions.endDeviceSessionOf(kToken));
    ASSERT_TRUE(r.sessions.hasSharedSession());
    bool hasFrame = true;
    DisplayTopology topology = r.c.topology;
    auto selection = r.c.selection;
    // Each case changes exactly one input: the frame flag, the topology, the selection, or the
    // touch rotation in settings. Any one of them is enough to end the shared session.
    test.change(r, hasFrame, topology, selection);
    r.sessions.endSharedSessionUnlessItFits(hasFrame, topology, selection);
    EXPECT_FALSE(r.isCalibrating.get());
  }
}

}  // namespace
}  // namespace orvelo
