/*
 * Runs the touch coordinator against a simulated system: its published starting status, when the
 * device layer may capture, what runs only with system input, use of a supplied mouse sink, the
 * scroll-boundary announcement, the gesture and calibration observers, change-announcement order,
 * weak ownership by the recognizer, pointer targeting and topology reading. Each test builds a
 * fresh Coordinator, whose simulated services feed HIDManager::make, then drives the manager
 * directly or through the test-access hooks. The last test checks the free function choosing which
 * permission the touch setup asks for next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerHarness.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Logger.h"
#include "gestures/GestureHarness.h"
#include "platform/sim/SimSystemServices.h"
#include "routing/DisplayTopologyProvider.h"
#include "support/TemporaryFolder.h"

namespace orvelo {

namespace {

using testsupport::Coordinator;
using Access = HIDManagerTestAccess;

// Prefixes of the log lines searched for: the capture policy written when it is applied, and the
// interaction decision written when one is recorded.
constexpr const char* kPolicyLine = "Touch capture policy:";
constexpr const char* kDecisionLine = "Touch interaction selected:";

// Records what the coordinator's injector hands a supplied sink.
class RecordingSink final : public MouseEventSink {
 public:
  // Only type and position are kept; the button and the integer argument are dropped.
  void post(SynthEvent::Type type, Point position, MouseButton, std::int64_t) override {
    posted.push_back({type, position});
  }
  void warp(Point position) override { cursor = position; }
  Point currentCursor() override { return cursor; }

  std::vector<std::pair<SynthEvent::Type, Point>> posted;
  Point cursor{};
};

// The screen rectangle passed to the recognizer with each frame.
const Rect kScreen{0, 0, 1920, 1080};

// One-point frames for contact 1: down touching and up lifted, at the given coordinates.
TouchFrame down(std::uint16_t x, std::uint16_t y) { return {TouchPoint(true, 1, x, y)}; }
TouchFrame up(std::uint16_t x, std::uint16_t y) { return {TouchPoint(false, 1, x, y)}; }

TEST(HIDManager, StartsWithThePublishedDefaults) {
  Coordinator c;
  // The 0.8 set before make shows the interval is read from the desktop preferences when the
  // manager is built.
  c.sim.inputPreferences->setDoubleClickInterval(0.8);
  const auto manager = c.make(false);
  // The desktop's double-click interval times object clicks.
  EXPECT_DOUBLE_EQ(manager->gestureRecognizer()->context().objectDoubleClickInterval, 0.8);
  EXPECT_EQ(manager->gestureStatus().get(), "Idle");
  EXPECT_EQ(manager->status().connection.mode, ConnectionMode::singlePointMouse);
  EXPECT_FALSE(manager->status().connection.isConnected);
  EXPECT_TRUE(manager->status().connection.rows.empty());
  EXPECT_EQ(manager->status().permissions.required, std::nullopt);
  EXPECT_FALSE(manager->status().routing.identify.pendingAvailable);
  EXPECT_EQ(manager->deviceConnection()->delegate().get(), manager.get());
}

// Capture needs system input, trust and gestures together; without system input trust reads false
// even though the simulator reports it trusted.
TEST(HIDManager, TheDeviceLayerMayCaptureOnlyWithSystemInputGesturesAndTrust) {
  struct Case {
    const char* name;
    bool usesSystemInput;
    bool trusted;
    bool gesturesEnabled;
    bool expectTrusted;
    bool expectCaptureAllowed;
  };
  const std::vector<Case> cases = {
      {"everything on", true, true, true, true, true},
      {"gestures off, though trusted", true, true, false, true, false},
      {"not trusted", true, false, true, false, false},
      {"no system input: trust is never read", false, true, true, false, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Coordinator c;
    c.sim.permissions->setAccessibilityTrusted(test.trusted);
    const auto manager = c.make(test.usesSystemInput, test.gesturesEnabled);
    EXPECT_EQ(manager->status().permissions.accessibilityTrusted, test.expectTrusted);
    EXPECT_EQ(manager->deviceConnection()->captureAllowed(), test.expectCaptureAllowed);
    EXPECT_EQ(manager->gesturesEnabled(), test.gesturesEnabled);
  }
}

TEST(HIDManager, WithoutSystemInputNothingRunsOnItsOwnAndNoFrontApplicationIsRead) {
  struct Case {
    bool usesSystemInput;
    bool timedStepQueued;          // the recognizer has an action scheduler on the main queue
    bool twoFingerNavigation;      // the front application (the music player) was not consulted
    bool selectedDisplayIdentity;  // the first display resolution ran
  };
  // With system input a timed step is queued, two-finger navigation is not permitted because the
  // front application was read, and the index-only selection gains an identity; without system
  // input all three are reversed.
  for (const auto& test : {Case{true, true, false, true}, Case{false, false, true, false}}) {
    SCOPED_TRACE(test.usesSystemInput ? "system input" : "no system input");
    Coordinator c;
    // The user chose the first display before it reported an identity.
    ASSERT_TRUE(c.settings->setTargetSelection(std::nullopt, 0, SelectionProvenance::manual, std::nullopt));
    c.sim.workspace->setFrontmostApplication(
        Workspace::Application{.bundleIdentifier = "com.apple.Music", .processIdentifier = 42, .localizedName = "Music"});
    const auto manager = c.make(test.usesSystemInput);
    ASSERT_NE(manager->selectionMenuScheduler(), nullptr);  // exists either way
    c.sim.mainQueue->runUntilIdle();
    // With system input only the permission poll waits on the queue.
    const std::size_t pendingBefore = c.sim.mainQueue->pendingCount();
    // The count taken here is the baseline, so a timed step shows as any growth beyond it.
    ASSERT_EQ(pendingBefore, test.usesSystemInput ? 1u : 0u);

    auto& recognizer = *manager->gestureRecognizer();
    recognizer.process(down(100, 100), kScreen);
    EXPECT_EQ(recognizer.context().permitsTwoFingerNavigation, test.twoFingerNavigation);
    recognizer.process(up(100, 100), kScreen);

    // A released direct tap waits out the double-tap window: a timed step.
    GestureRecognizerTestAccess::setState(recognizer, DirectAfterTapState{.at = Point{100, 100}, .time = 0});
    // Forcing the after-tap state and asking to schedule shows whether an action scheduler exists;
    // the queue grows only when one does.
    GestureRecognizerTestAccess::scheduleActionIfNeeded(recognizer);
    EXPECT_EQ(c.sim.mainQueue->pendingCount() > pendingBefore, test.timedStepQueued);

    // An index-only stored choice adopts the unique identity of the display it points at.
    EXPECT_EQ(c.settings->targetSelection().identity.has_value(), test.selectedDisplayIdentity);
  }
}

// A tap at 200,300 must reach the supplied sink as a left-button press at the same point, while
// the simulator's own event output posts nothing.
TEST(HIDManager, ASuppliedSinkIsUsedUnchanged) {
  Coordinator c;
  auto parameters = c.parameters(true);
  const auto sink = std::make_shared<RecordingSink>();
  parameters.mouseSink = sink;
  const auto manager = HIDManager::make(parameters, c.sim.services);

  manager->eventInjector()->inject(GestureEvent::tap(Point{200, 300}));
  const auto press = std::find_if(sink->posted.begin(), sink->posted.end(),
                                  [](const auto& event) { return event.first == SynthEvent::Type::leftMouseDown; });
  ASSERT_NE(press, sink->posted.end());
  EXPECT_EQ(press->second, (Point{200, 300}));
  EXPECT_TRUE(c.sim.eventOutput->posted().empty());  // nothing went around the sink
}

// For each behavior a scroll with velocity is injected first, so the next contact would announce a
// boundary; the records are then cleared so only the contact's own output is checked. Suppressed
// mode must announce nothing, record no own pointer position and post nothing.
TEST(HIDManager, ASuppressedFirstContactAnnouncesNoScrollBoundary) {
  for (const bool suppressed : {false, true}) {
    SCOPED_TRACE(suppressed ? "suppressed" : "classic");
    Coordinator c;
    const auto manager = c.make(true);
    const auto& injector = manager->eventInjector();
    // A scroll that ended with velocity: the next contact would announce a boundary.
    injector->inject(GestureEvent::scrollBegan(Point{500, 500}));
    injector->inject(GestureEvent::scrollChanged(Point{500, 520}, 0, 20));
    injector->inject(GestureEvent::scrollEnded(Point{500, 520}));
    c.sim.eventOutput->clearRecords();

    auto& recognizer = *manager->gestureRecognizer();
    GestureRecognizerTestAccess::context(recognizer).singleFingerBehavior =
        suppressed ? GestureContext::Behavior::suppressed : GestureContext::Behavior::classic;
    recognizer.onContactSequenceBegan(Point{600, 600});

    // Exactly one may-begin submission counts as an announcement.
    const bool announced = injector->scrollContactBoundaryEvidence().mayBeginSubmissions == 1;
    EXPECT_EQ(announced, !suppressed);
    EXPECT_EQ(Access::ownPointerEventPosition(*manager).has_value(), !suppressed);
    if (suppressed) {
      EXPECT_TRUE(c.sim.eventOutput->posted().empty());
    }
  }
}

// Gestures are already on after make, so enabling them again writes no policy; turning them off
// writes exactly one policy line, with allowed=false.
TEST(HIDManager, GesturesEnabledAppliesThePolicyOnlyWhenItChanges) {
  Coordinator c;
  const auto manager = c.make(true);
  CaptureLogSink logs(LogLevel::info);

  manager->setGesturesEnabled(true);
  EXPECT_FALSE(logs.contains(kPolicyLine));

  manager->setGesturesEnabled(false);
  ASSERT_EQ(testsupport::countLogLines(logs, kPolicyLine), 1u);
  EXPECT_TRUE(logs.contains("Touch capture policy: allowed=false, accessibility=true, gestures=false, paused=false, "
                            "inputBlocked=false",
                            "HIDManager"));
}

TEST(HIDManager, EveryWriteOfIsCalibratingRunsItsObserver) {
  Coordinator c;
  const auto manager = c.make(false);

  // True keeps the sessions a calibration is opening.
  Access::openBothCalibrationSessions(*manager);
  // Opening both sessions first and then writing true keeps them; the later false writes clear
  // both, also when no calibration was active.
  manager->setCalibrating(true);
  EXPECT_TRUE(Access::hasSharedCalibration(*manager));
  EXPECT_TRUE(Access::hasDeviceCalibration(*manager));

  // False clears both, also when no calibration was running.
  manager->setCalibrating(false);
  EXPECT_FALSE(Access::hasSharedCalibration(*manager));
  EXPECT_FALSE(Access::hasDeviceCalibration(*manager));
  Access::openBothCalibrationSessions(*manager);
  manager->setCalibrating(false);
  EXPECT_FALSE(Access::hasSharedCalibration(*manager) || Access::hasDeviceCalibration(*manager));

  // Ending the open session by its id ends the calibration.
  Access::openBothCalibrationSessions(*manager);
  manager->setCalibrating(true);
  // A random ID matches no open session, so the calibration stays active.
  manager->calibration().endShared(Uuid::random());  // not the open session
  EXPECT_TRUE(manager->status().calibration.active);
  manager->calibration().endShared(*Access::sharedCalibrationID(*manager));
  EXPECT_FALSE(manager->status().calibration.active);
  EXPECT_FALSE(Access::hasDeviceCalibration(*manager));
}

// The will-change announcement runs before every set and still reads the old value; the second
// write of an equal value is announced and delivered again, giving four entries.
TEST(HIDManager, TheChangeAnnouncementComesBeforeEachWriteAlsoOfAnEqualValue) {
  Coordinator c;
  const auto manager = c.make(false);
  std::vector<std::string> seen;
  const auto announcement =
      manager->subscribeWillChange([&] { seen.push_back("will:" + manager->gestureStatus().get()); });
  const auto delivery = manager->gestureStatus().subscribe([&](const std::string& value) { seen.push_back(value); });

  manager->gestureStatus().set("Scrolling");
  manager->gestureStatus().set("Scrolling");
  EXPECT_EQ(seen, (std::vector<std::string>{"will:Idle", "Scrolling", "will:Scrolling", "Scrolling"}));
}

TEST(HIDManager, RecognizerCallbacksHoldTheCoordinatorWeakly) {
  Coordinator c;
  auto manager = c.make(true);
  const std::shared_ptr<GestureRecognizer> recognizer = manager->gestureRecognizer();
  const std::weak_ptr<HIDManager> weak = manager;
  manager.reset();
  // Had any callback held a strong reference, the manager would outlive the reset.
  ASSERT_TRUE(weak.expired());  // no callback kept it alive

  // Each call below must run with the owner gone, answering false where it answers at all.
  EXPECT_FALSE(recognizer->validateScheduledInteraction());
  EXPECT_FALSE(recognizer->context().fileClickSubmissionSucceeded());
  recognizer->onContactSequenceBegan(Point{1, 1});
  recognizer->onContactSequenceEnded();
  recognizer->onDeferredInteractionAbandoned();
  recognizer->process(down(100, 100), kScreen);  // the whole pipeline with its owner gone
}

TEST(HIDManager, AnAbandonedDeferralRecordsAClassicDecisionOnlyWhenOneWasPending) {
  Coordinator c;
  const auto manager = c.make(true);
  CaptureLogSink logs(LogLevel::info);

  manager->gestureRecognizer()->onDeferredInteractionAbandoned();
  EXPECT_FALSE(logs.contains(kDecisionLine));

  // With a pending interaction, abandonment clears it and logs a classic decision with no surface
  // evidence.
  Access::setPendingInteraction(*manager);
  manager->gestureRecognizer()->onDeferredInteractionAbandoned();
  EXPECT_FALSE(Access::hasPendingInteraction(*manager));
  EXPECT_TRUE(logs.contains(
      "Touch interaction selected: scene=unclassified, region=unknown, effective=classic, rule=none, "
      "reason=noSurfaceEvidence, collection=unavailable, route=1",
      "HIDManager"));
}

TEST(HIDManager, PointerOutputTargetsTheSelectedDisplayWhileItIsThere) {
  Coordinator c;
  const auto manager = c.make(true);

  // The simulated screen is 1920 by 1080 at the origin, so the target bounds equal that rectangle
  // and the injector aims at the same bounds.
  const auto bounds = manager->refreshPointerTarget(manager->currentTopology());
  EXPECT_EQ(bounds, (Rect{0, 0, 1920, 1080}));
  EXPECT_FALSE(manager->status().routing.targetDisplayUnavailable);
  ASSERT_TRUE(manager->eventInjector()->interactionPointerTarget().has_value());
  EXPECT_EQ(manager->eventInjector()->interactionPointerTarget()->bounds, *bounds);

  // The display goes away during a calibration: no target, and the calibration ends.
  manager->setCalibrating(true);
  // Removing every screen while calibrating leaves no target, sets targetDisplayUnavailable and
  // ends the calibration.
  c.sim.displays->setScreens({});
  EXPECT_EQ(manager->refreshPointerTarget(manager->currentTopology()), std::nullopt);
  EXPECT_TRUE(manager->status().routing.targetDisplayUnavailable);
  EXPECT_FALSE(manager->status().calibration.active);
}

TEST(HIDManager, ReadsTheDisplaysThroughTheGivenTopologyProvider) {
  Coordinator c;
  const auto uuid = DisplayIdentity::fromString("6F1C2B3A-0000-4000-8000-00000000AAAA");
  // The UUID was confirmed for product 1 of maker "ABC"; the display now shows product 2.
  constexpr std::uint16_t kMaker = (1 << 10) | (2 << 5) | 3;
  c.sim.displays->setScreens({SimDisplayServices::SimScreen{
      .frame = Rect{0, 0, 1920, 1080}, .displayID = 1, .vendorNumber = kMaker, .modelNumber = 2,
      .uuid = uuid->uuidString()}});
  KeyValueStore defaults = KeyValueStore::inMemory();
  // Records maker and product 1 as confirmed for this UUID while the screen reports product 2, so
  // a provider that uses confirmations drops the identity but keeps it as the reported one.
  ASSERT_TRUE(defaults.set(DisplayIdentityContinuity::preferenceKey(*uuid), PlistArray{PlistValue(kMaker), PlistValue(1)}));

  // Without one the coordinator reads through a provider of its own, which knows no confirmations.
  EXPECT_EQ(c.make(true)->currentTopology().displays()[0].identity, uuid);

  auto provider = std::make_shared<DisplayTopologyProvider>(c.sim.displays);
  provider->useConfirmedTouchDisplayModels(defaults);
  auto parameters = c.parameters(true);
  parameters.topologyProvider = provider;
  // The supplied provider replaces the coordinator's own, which is why the identity is now absent.
  const auto manager = HIDManager::make(parameters, c.sim.services);
  const auto topology = manager->currentTopology();
  EXPECT_EQ(topology.displays()[0].identity, std::nullopt);
  EXPECT_EQ(topology.displays()[0].reportedIdentity, uuid);
}

// Input Monitoring is asked first whenever it is denied, detected or not; Accessibility only once
// a touchscreen is detected and trust is missing; otherwise nothing is asked.
TEST(TouchSetupPermission, InputMonitoringFirstThenAccessibilityOnceATouchscreenIsDetected) {
  struct Case {
    bool detected;
    bool inputDenied;
    bool trusted;
    std::optional<TouchSetupPermission> expected;
  };
  const std::vector<Case> cases = {
      {true, true, false, TouchSetupPermission::inputMonitoring},
      {false, true, true, TouchSetupPermission::inputMonitoring},
      {true, false, false, TouchSetupPermission::accessibility},
      {false, false, false, std::nullopt},  // nothing to use Accessibility for yet
      {true, false, true, std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(::testing::Message() << test.detected << test.inputDenied << test.trusted);
    EXPECT_EQ(requiredTouchSetupPermission(test.detected, test.inputDenied, test.trusted), test.expected);
  }
}

}  // namespace
}  // namespace orvelo
