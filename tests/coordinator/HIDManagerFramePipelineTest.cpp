// Frames, device callbacks and gesture output of the coordinator, over touchscreens connected in
// its own device layer (sim HID devices), the sim event output and the manual main queue's time.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/DeviceConnectionHarness.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerHarness.h"
#include "foundation/Logger.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using testsupport::Coordinator;
using Access = HIDManagerTestAccess;

// Drives the coordinator's frame pipeline, device-layer callbacks and gesture handling end to end
// over sim touchscreens. Pipeline builds a coordinator allowed to capture, connects touchscreens
// into its own device connection and feeds frames straight into deviceConnectionDidReceivePoints.
// A frame's publication waits in the manual main queue until a test drains it, so tests of
// publication, epochs or status writes use frameAndPublish or runUntilIdle. Tests of sequence
// ownership check private state at once through HIDManagerTestAccess. Gesture-output tests skip
// frames and pass GestureEvents to handleGesture; contact builds a one-finger frame whose finger
// id is 1 unless given.
TouchFrame contact(std::uint16_t x, std::uint16_t y, std::uint8_t id = 1) { return {TouchPoint(true, id, x, y)}; }
// An empty frame means every finger of that touchscreen lifted; only such a frame clears its
// counted contacts and lets a new sequence start.
const TouchFrame kLifted{};

// A coordinator allowed to capture, with touchscreens connected in its device layer.
struct Pipeline {
  // Declared before manager, so it is built first and destroyed after it; manager depends on its
  // sim services, settings and stores.
  Coordinator c;
  std::shared_ptr<HIDManager> manager;

  // Accessibility trust is set before make so the coordinator starts with capture allowed;
  // draining afterwards runs whatever it queued while being built, before the test begins.
  Pipeline() {
    c.sim.permissions->setAccessibilityTrusted(true);
    manager = c.make(true);
    c.sim.mainQueue->runUntilIdle();
  }
  // The manager's own device connection; tests pass it back as the callback's sender, as the layer
  // itself would.
  DeviceConnection& layer() { return *manager->deviceConnection(); }

  // Plugs in a sim touchscreen, seizes it and hands it to the device layer as connected, draining
  // the queue after the plug and after the connect. The seize result is only EXPECTed, so a
  // failure is reported but connect goes on and still returns the device.
  std::shared_ptr<SimHidDevice> connect() {
    SimHidDevice::Script script;
    script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
    script.properties = {{"VendorID", HidProperty{std::int64_t{0x1A2B}}},
                         {"ProductID", HidProperty{std::int64_t{0x00C4}}}};
    auto device = c.sim.hid->plug(std::move(script));
    c.sim.mainQueue->runUntilIdle();
    EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
    DeviceConnectionTestAccess::connect(layer(), device);
    c.sim.mainQueue->runUntilIdle();
    return device;
  }
  // Unlike connect this does not drain the queue, so tests can check state before the disconnect's
  // queued publication runs.
  void disconnect(const std::shared_ptr<SimHidDevice>& device) {
    DeviceConnectionTestAccess::disconnect(layer(), device);
  }
  // With two touchscreens connected each drives the display it is bound to: here, the one screen.
  void bind(std::initializer_list<HIDDeviceKey> keys) {
    // The first display of the current topology; with the one sim screen every key is bound to it.
    // ASSERT_* inside this void helper returns only from the helper, so a failed bind leaves the
    // calling test running.
    const auto identity = manager->currentTopology().displays().front().identity;
    ASSERT_TRUE(identity.has_value());
    // Each key must already have a routing token, since it is dereferenced without a check.
    for (const auto key : keys) ASSERT_TRUE(manager->setScreenBinding(*layer().routingToken(key), *identity, 0));
  }
  // One frame of a touchscreen as the device layer delivers it; the publication is left queued.
  void frame(HIDDeviceKey key, const TouchFrame& points) { manager->deviceConnectionDidReceivePoints(layer(), points, key); }
  // Drains the queue so the frame's queued publication (points, summary, status) is visible on
  // return.
  void frameAndPublish(HIDDeviceKey key, const TouchFrame& points) {
    frame(key, points);
    c.sim.mainQueue->runUntilIdle();
  }
};

// A owns the sequence after its first frame. B's out-of-range point is counted for B only. A's own
// out-of-range frame ends A's sequence, clears its last source and never reaches the recognizer.
// Contacts stay counted for both until each sends kLifted.
TEST(HIDManagerFrames, AnOutOfRangeFrameIsCountedButResetsOnlyItsOwnSequence) {
  Pipeline p;
  const auto a = p.connect()->key();
  const auto b = p.connect()->key();
  p.bind({a, b});
  p.frame(a, contact(1000, 1000));
  ASSERT_EQ(Access::activeGestureSource(*p.manager), a);

  // Another touchscreen's misread report: counted, but A's sequence goes on.
  p.frame(b, {TouchPoint(true, 1, 32768, 100)});
  // B's bad frame neither took the sequence nor ended A's.
  EXPECT_EQ(Access::activeGestureSource(*p.manager), a);
  EXPECT_EQ(p.manager->gestureRecognizer()->currentContactCount(), 1u);

  // The owner's own misread report ends its sequence and never reaches the recognizer.
  p.frame(a, {TouchPoint(true, 1, 32768, 100), TouchPoint(true, 2, 100, 100)});
  EXPECT_EQ(Access::activeGestureSource(*p.manager), std::nullopt);
  EXPECT_EQ(Access::lastGestureSource(*p.manager), std::nullopt);
  EXPECT_EQ(p.manager->gestureRecognizer()->currentContactCount(), 0u);
  // Still true: the rejected frames' fingers are counted though they never reached the recognizer.
  EXPECT_TRUE(Access::hasActiveTouchContacts(*p.manager));

  // Counted for both: once they lift, nothing is down.
  p.frame(a, kLifted);
  // A lifted, but B's counted finger is still down.
  EXPECT_TRUE(Access::hasActiveTouchContacts(*p.manager));
  p.frame(b, kLifted);
  EXPECT_FALSE(Access::hasActiveTouchContacts(*p.manager));
}

// Each step advances the sim clock, sends a frame with that many fingers, publishes it, and checks
// the summary text and the published point count. Points are published on every frame, but the
// summary only when more than 0.1 s has passed since the last summary. Trace: t=0 writes "[1
// pts]"; t=0.05 and t=0.1 (not more than 0.1) keep it; t=0.101 writes "[2 pts]".
TEST(HIDManagerFrames, TheReportSummaryIsPublishedAtMostEveryTenthOfASecond) {
  struct Step {
    double after;       // seconds since the previous frame
    std::size_t points;
    // The summary expected after this step's frame is published.
    std::optional<std::string> expected;
  };
  const std::vector<Step> steps = {
      {0, 1, "[1 pts]"},      // the first frame: the last summary lies in the distant past
      {0.05, 2, "[1 pts]"},   // 50 ms later: the previous summary stays
      {0.05, 2, "[1 pts]"},   // exactly 0.1 s after the summary: not more than the interval
      {0.001, 2, "[2 pts]"},  // past it
  };
  Pipeline p;
  const auto key = p.connect()->key();
  // Frames between summaries leave the summary alone rather than writing the last one again.
  std::size_t summaryWrites = 0;
  // Held in `counting` for the whole test, so every summary write during the loop is seen.
  const auto counting = p.manager->rawReportData().subscribe([&](const auto&) { ++summaryWrites; });
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    p.c.sim.mainQueue->advance(steps[i].after);
    TouchFrame points;
    for (std::size_t n = 0; n < steps[i].points; ++n) {
      // Fingers get distinct ids from 1 at one position, so only the count changes between steps.
      points.push_back(TouchPoint(true, static_cast<std::uint8_t>(n + 1), 1000, 1000));
    }
    p.frameAndPublish(key, points);
    EXPECT_EQ(p.manager->rawReportData().get(), steps[i].expected);
    EXPECT_EQ(p.manager->touchPoints().get().size(), steps[i].points);
  }
  // Two writes: the first frame and the one 0.101 s after it; the frames at 0.05 s and 0.1 s left
  // the summary untouched.
  EXPECT_EQ(summaryWrites, 2u);
}

// The frame's publication is queued under the capture epoch current when it arrived. Withdrawing
// capture before the queue runs makes that epoch outdated, so the publication is dropped: no
// points, no summary, and status stays "Idle".
TEST(HIDManagerFrames, APublicationForAnOutdatedCaptureEpochIsDropped) {
  Pipeline p;
  const auto key = p.connect()->key();
  p.frame(key, contact(1000, 1000));
  // Capture was withdrawn before the next turn: the touchscreen has no input epoch any more.
  p.layer().setCaptureAllowed(false);
  p.c.sim.mainQueue->runUntilIdle();
  EXPECT_TRUE(p.manager->touchPoints().get().empty());
  EXPECT_EQ(p.manager->rawReportData().get(), std::nullopt);
  EXPECT_EQ(p.manager->gestureStatus().get(), "Idle");
}

// In diagnostics mode a frame still publishes its points but skips the summary, the recognizer,
// the gesture status and contact counting.
TEST(HIDManagerFrames, DiagnosticsModePublishesThePointsOnly) {
  Pipeline p;
  const auto key = p.connect()->key();
  p.manager->setConnectionMode(ConnectionMode::diagnostics);
  p.frameAndPublish(key, contact(1000, 1000));
  EXPECT_EQ(p.manager->touchPoints().get().size(), 1u);
  EXPECT_EQ(p.manager->rawReportData().get(), std::nullopt);
  EXPECT_EQ(p.manager->gestureStatus().get(), "Idle");
  EXPECT_EQ(p.manager->gestureRecognizer()->currentContactCount(), 0u);
  EXPECT_FALSE(Access::hasActiveTouchContacts(*p.manager));
}

// A pointer-mode contact and lift come first, so the switch to diagnostics happens after the
// recognizer has been used. The 1 s advance puts the later frame past the summary interval; that
// diagnostics frame must still publish only its points and write no gesture status.
TEST(HIDManagerFrames, DiagnosticsFramesAfterPointerFramesStillPublishThePointsOnly) {
  Pipeline p;
  const auto key = p.connect()->key();
  p.frameAndPublish(key, contact(1000, 1000));
  p.frameAndPublish(key, {});
  p.manager->setConnectionMode(ConnectionMode::diagnostics);
  // Lets the mode change settle before counting starts, so only writes caused by the diagnostics
  // frame are counted.
  p.c.sim.mainQueue->runUntilIdle();
  std::size_t statusWrites = 0;
  const auto counting = p.manager->gestureStatus().subscribe([&](const auto&) { ++statusWrites; });
  p.c.sim.mainQueue->advance(1.0);
  p.frameAndPublish(key, contact(2000, 2000));
  EXPECT_EQ(p.manager->touchPoints().get().size(), 1u);
  EXPECT_EQ(statusWrites, 0u);
}

// The first touchscreen with a contact owns the sequence. Another's frames are counted but not fed
// to the recognizer, so the contact count stays 1. The other touchscreen can start a sequence only
// after its own lift.
TEST(HIDManagerFrames, OneTouchscreenOwnsTheSequenceAndASecondStartsOnlyAfterLifting) {
  Pipeline p;
  const auto a = p.connect()->key();
  const auto b = p.connect()->key();
  p.bind({a, b});

  p.frame(a, contact(1000, 1000));
  p.frame(b, contact(2000, 2000));  // counted, ignored
  EXPECT_EQ(Access::activeGestureSource(*p.manager), a);
  EXPECT_EQ(p.manager->gestureRecognizer()->currentContactCount(), 1u);

  // The owner's lift ends the sequence and frees ownership.
  p.frame(a, kLifted);
  EXPECT_EQ(Access::activeGestureSource(*p.manager), std::nullopt);

  // B's fingers were already counted: the same run cannot start a sequence.
  p.frame(b, contact(2100, 2000));
  EXPECT_EQ(Access::activeGestureSource(*p.manager), std::nullopt);
  p.frame(b, kLifted);
  // After B lifted, its new contact starts a sequence, making B both the active and the last
  // source.
  p.frame(b, contact(2100, 2000));
  EXPECT_EQ(Access::activeGestureSource(*p.manager), b);
  EXPECT_EQ(Access::lastGestureSource(*p.manager), b);
}

// Clearing the scripted screens while a finger is down ends the sequence. Restoring them does not
// revive it, because the fingers counted since the loss are still down. Only a full lift followed
// by a new contact starts a sequence again.
TEST(HIDManagerFrames, FingersDownWhenTheDisplayIsLostAreIgnoredUntilAllLift) {
  Pipeline p;
  const auto key = p.connect()->key();
  // Saved so the same screens can be restored after the loss.
  const auto screens = p.c.sim.displays->scriptedScreens();
  p.frame(key, contact(1000, 1000));
  ASSERT_EQ(p.manager->gestureRecognizer()->currentContactCount(), 1u);

  p.c.sim.displays->setScreens({});
  p.frame(key, contact(1100, 1000));
  p.c.sim.displays->setScreens(screens);
  // Back, but the fingers still down belong to the lost display.
  p.frame(key, contact(1200, 1000));
  p.frame(key, TouchFrame{TouchPoint(true, 1, 1200, 1000), TouchPoint(true, 2, 3000, 1000)});
  // The restored screens make the target display available again in the routing status.
  EXPECT_TRUE(p.manager->status().routing.targetDisplayUnavailable == false);
  // Losing the display ended the sequence, and nothing new reached the recognizer.
  EXPECT_EQ(p.manager->gestureRecognizer()->currentContactCount(), 0u);
  EXPECT_EQ(Access::activeGestureSource(*p.manager), std::nullopt);

  p.frame(key, kLifted);
  p.frame(key, contact(1000, 1000));
  EXPECT_EQ(Access::activeGestureSource(*p.manager), key);
}

// The display is lost with a finger down, as in the test above, but disconnecting the touchscreen
// drops its counted fingers. The wait for a lift then ends without one, and a newly connected
// touchscreen's first contact owns a sequence.
TEST(HIDManagerFrames, ADisconnectEndsTheWaitForFingersOfALostDisplay) {
  Pipeline p;
  const auto device = p.connect();
  const auto screens = p.c.sim.displays->scriptedScreens();
  p.frame(device->key(), contact(1000, 1000));
  p.c.sim.displays->setScreens({});
  p.frame(device->key(), contact(1100, 1000));
  // Establishes the waiting state the disconnect must end.
  ASSERT_TRUE(Access::waitsForContactsToLift(*p.manager));
  // Screens come back first, so the next contact has a display to start a sequence on.
  p.c.sim.displays->setScreens(screens);

  // The fingers left with their touchscreen: the next one starts a sequence at once.
  p.disconnect(device);
  EXPECT_FALSE(Access::waitsForContactsToLift(*p.manager));
  const auto next = p.connect()->key();
  p.frame(next, contact(1000, 1000));
  EXPECT_EQ(Access::activeGestureSource(*p.manager), next);
}

// Two scopes, each with its own Pipeline. A shared calibration ends when another touchscreen
// connects. A per-touchscreen calibration of A, begun after both touchscreens are bound, survives
// a third connection.
TEST(HIDManagerDeviceCallbacks, ASecondTouchscreenEndsASharedCalibrationButNotAPerTouchscreenOne) {
  {
    SCOPED_TRACE("shared");
    Pipeline p;
    p.connect();
    p.manager->setCalibrating(true);
    p.connect();
    EXPECT_FALSE(p.manager->status().calibration.active);
  }
  {
    SCOPED_TRACE("per touchscreen");
    Pipeline p;
    const auto a = p.connect()->key();
    // The second touchscreen is connected inline so both keys are bound before A's calibration
    // begins.
    p.bind({a, p.connect()->key()});
    // Fails when A has no route, which the binding just made must prevent.
    ASSERT_TRUE(Access::beginDeviceCalibration(*p.manager, *p.layer().routingToken(a), p.manager->currentTopology()));
    p.connect();
    EXPECT_TRUE(p.manager->status().calibration.active);
    EXPECT_TRUE(Access::hasDeviceCalibration(*p.manager));
  }
}

// Connecting another touchscreen while the setup check runs ends the check.
TEST(HIDManagerDeviceCallbacks, ASecondTouchscreenEndsTheSetupCheck) {
  Pipeline p;
  p.connect();
  p.manager->setupCheck().wizardActive().set(true);
  p.connect();
  EXPECT_FALSE(p.manager->setupCheck().wizardActive().get());
}

// The last disconnect clears points and summary in the same turn as it publishes the disconnected
// state. The subscriber records the connection flag it sees when points turn empty, and that flag
// must already be false.
TEST(HIDManagerDeviceCallbacks, TheLastDisconnectClearsPointsAndSummaryWithTheConnectionState) {
  Pipeline p;
  const auto device = p.connect();
  EXPECT_TRUE(p.manager->status().connection.isConnected);
  p.frameAndPublish(device->key(), contact(1000, 1000));
  ASSERT_TRUE(p.manager->rawReportData().get().has_value());

  std::optional<bool> connectedWhenCleared;
  const auto watch = p.manager->touchPoints().subscribe(
      [&](const TouchFrame& points) { if (points.empty()) connectedWhenCleared = p.manager->status().connection.isConnected; });
  p.disconnect(device);
  EXPECT_TRUE(p.manager->status().connection.isConnected);  // published one turn later
  p.c.sim.mainQueue->runUntilIdle();
  EXPECT_EQ(connectedWhenCleared, false);
  EXPECT_EQ(p.manager->rawReportData().get(), std::nullopt);
  EXPECT_FALSE(Access::hasActiveTouchContacts(*p.manager));
}

// Each case marks the check active on a step, disconnects the only touchscreen, and checks whether
// the check stays active and whether it marks its capture as ended.
TEST(HIDManagerDeviceCallbacks, TheSetupCheckReactsToADisconnectByItsStep) {
  struct Case {
    const char* name;
    std::optional<TouchSetupWizardStep> step;
    bool expectActive;
    bool expectCaptureEnded;
  };
  const std::vector<Case> cases = {
      {"no step", std::nullopt, false, false},
      {"success", TouchSetupWizardStep::singleTouchSuccess(), false, false},
      {"intro only marks the capture as ended", TouchSetupWizardStep::intro(false), true, true},
      {"a failure step stays", TouchSetupWizardStep::submissionFailed(), true, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Pipeline p;
    const auto device = p.connect();
    p.manager->setupCheck().wizardActive().set(true);
    p.manager->setupCheck().wizardStep().set(test.step);
    p.disconnect(device);
    EXPECT_EQ(p.manager->setupCheck().wizardActive().get(), test.expectActive);
    EXPECT_EQ(p.manager->setupCheck().wizardCaptureEnded().get(), test.expectCaptureEnded);
  }

  // A touchscreen gone for good while the check waits for touch: the target is unavailable.
  Pipeline p;
  const auto device = p.connect();
  p.manager->setupCheck().wizardActive().set(true);
  p.manager->setupCheck().wizardStep().set(TouchSetupWizardStep::confirmSingle());
  // The precondition: the layer does not list this touchscreen as discovered, which makes its
  // disconnect count as gone for good.
  ASSERT_FALSE(p.layer().isDiscovered(device->key()));
  p.disconnect(device);
  EXPECT_EQ(p.manager->setupCheck().wizardStep().get(), TouchSetupWizardStep::targetDisplayUnavailable());
}

TEST(HIDManagerDeviceCallbacks, AnInputSourceSwitchEndsASharedCalibration) {
  Pipeline p;
  const auto key = p.connect()->key();
  // Begins a shared calibration directly, with a default target selection and a touch rotation of
  // 0.
  Access::beginSharedCalibration(*p.manager, p.manager->currentTopology(), DisplayTargetSelection{}, 0);
  // The new decoder's contact counts start over: corners touched so far no longer line up.
  p.manager->deviceConnectionDidSwitchInputSource(p.layer(), key);
  EXPECT_FALSE(Access::hasSharedCalibration(*p.manager));
}

// A disconnect with an empty DeviceInfo and no routing token must still change the identify
// revision, so the identify state is republished.
TEST(HIDManagerDeviceCallbacks, ADisconnectWithoutARoutingTokenStillRepublishesIdentify) {
  Pipeline p;
  const auto device = p.connect();
  // Copied before the callback so the change can be compared.
  const Uuid before = p.manager->status().routing.identify.revision;
  p.manager->deviceConnectionDidDisconnect(p.layer(), DeviceInfo{}, device->key(), std::nullopt);
  EXPECT_NE(p.manager->status().routing.identify.revision, before);
}

// Selecting an input source is allowed by default and refused while calibrating or while the setup
// check runs. Calibration is switched off before the second check so each condition is tested
// alone.
TEST(HIDManagerDeviceCallbacks, InputSourcesMayNotBeSwappedDuringCalibrationOrTheSetupCheck) {
  Pipeline p;
  EXPECT_TRUE(p.manager->deviceConnectionCanSelectInputSource(p.layer()));
  p.manager->setCalibrating(true);
  EXPECT_FALSE(p.manager->deviceConnectionCanSelectInputSource(p.layer()));
  p.manager->setCalibrating(false);
  p.manager->setupCheck().wizardActive().set(true);
  EXPECT_FALSE(p.manager->deviceConnectionCanSelectInputSource(p.layer()));
}

// B's incomplete-sequence report and unpublished motion leave A's sequence alone, and the motion
// callback returns false. The same motion from A ends the sequence and returns true. After a lift
// and a new contact, an incomplete-sequence report from A ends that sequence too.
TEST(HIDManagerDeviceCallbacks, OnlyTheSequenceOwnersIncompleteSequenceOrMotionEndsIt) {
  Pipeline p;
  const auto a = p.connect()->key();
  const auto b = p.connect()->key();
  p.bind({a, b});
  p.frame(a, contact(1000, 1000));
  p.manager->deviceConnectionDidObserveIncompleteSequence(p.layer(), b);
  EXPECT_EQ(Access::activeGestureSource(*p.manager), a);
  // Motion the layer did not publish: another touchscreen's is not the owner's concern.
  const TouchPoint from(true, 1, 1000, 1000);
  // The same finger id moved far across the surface, used for both touchscreens so only the source
  // differs.
  const TouchPoint far(true, 1, 20000, 20000);
  EXPECT_FALSE(p.manager->deviceConnectionDidObserveUnpublishedMotion(p.layer(), from, far, b));
  EXPECT_EQ(Access::activeGestureSource(*p.manager), a);
  EXPECT_TRUE(p.manager->deviceConnectionDidObserveUnpublishedMotion(p.layer(), from, far, a));
  EXPECT_EQ(Access::activeGestureSource(*p.manager), std::nullopt);

  // A lift and a fresh contact give A a new sequence for the incomplete-sequence case.
  p.frame(a, kLifted);
  p.frame(a, contact(1000, 1000));
  p.manager->deviceConnectionDidObserveIncompleteSequence(p.layer(), a);
  EXPECT_EQ(Access::activeGestureSource(*p.manager), std::nullopt);
}

// The mode-change callback does not change status at once: the starting singlePointMouse mode
// stays until the queue is drained.
TEST(HIDManagerDeviceCallbacks, ModeChangesArePublishedOneTurnLater) {
  Pipeline p;
  p.manager->deviceConnectionModeDidChange(p.layer(), ConnectionMode::diagnostics);
  EXPECT_EQ(p.manager->status().connection.mode, ConnectionMode::singlePointMouse);
  p.c.sim.mainQueue->runUntilIdle();
  EXPECT_EQ(p.manager->status().connection.mode, ConnectionMode::diagnostics);
}

// A Finder file-object snapshot decided as contact 7, then nine object clicks with count 3, which
// the injector never posts. No failed count is kept in the evidence, the snapshot still accepts
// activation, and only eight of the nine failures are logged.
TEST(HIDManagerGestureOutput, FileClicksAreCountedAndLoggedWithinTheirBudgets) {
  Pipeline p;
  CaptureLogSink logs(LogLevel::notice);
  // Also records evidence entries up to sequence 7, so entry 7 exists for the checks below.
  Access::setFileSnapshot(*p.manager, true, TouchInteractionRegion::fileBrowserObject, 7);
  // A count the injector never posts: a failed click, also past the log budget. The evidence
  // keeps only single and double clicks.
  for (int i = 0; i < 9; ++i) Access::handleGesture(*p.manager, GestureEvent::objectClick(Point{100, 100}, 3));
  const auto entry = Access::evidenceEntry(*p.manager, 7);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->failedFileClickCount, std::nullopt);
  EXPECT_TRUE(Access::acceptsTargetActivation(*p.manager));
  const auto records = logs.records();
  // Eight logged, not nine: the ninth failure is past the log budget.
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const LogRecord& r) {
                            return r.message == "File click submission failed: count=3, route=7";
                          }),
            8);
  // A single click is noted on its decision's entry.
  Access::handleGesture(*p.manager, GestureEvent::objectClick(Point{100, 100}, 1));
  EXPECT_EQ(Access::evidenceEntry(*p.manager, 7)->submittedFileClickCount, 1);
}

// Each case builds its own pipeline, sets a snapshot only when `finder` has a value, sends one
// gesture and checks whether entry 7 recorded any file click. Only a double tap on a Finder
// file-browser region counts; a double tap outside Finder or on scrollable content, or an object
// click without a snapshot, counts none.
TEST(HIDManagerGestureOutput, OnlyFileRequestsAndObjectClicksWithASnapshotCountAsFileClicks) {
  struct Case {
    const char* name;
    std::optional<bool> finder;  // none: no snapshot
    TouchInteractionRegion region;
    GestureEvent event;
    std::int64_t expectedClicks;
  };
  const std::vector<Case> cases = {
      {"double tap outside Finder", false, TouchInteractionRegion::fileBrowserObject,
       GestureEvent::doubleTap(Point{10, 10}), 0},
      {"double tap on a Finder non-file region", true, TouchInteractionRegion::scrollableContent,
       GestureEvent::doubleTap(Point{10, 10}), 0},
      {"double tap on a Finder file", true, TouchInteractionRegion::fileBrowserBackground,
       GestureEvent::doubleTap(Point{10, 10}), 1},
      {"object click without a snapshot", std::nullopt, TouchInteractionRegion::fileBrowserObject,
       GestureEvent::objectClick(Point{10, 10}, 1), 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Pipeline p;
    // Without a snapshot no evidence is recorded either, so entry 7 is absent and the case counts
    // 0.
    if (test.finder) Access::setFileSnapshot(*p.manager, *test.finder, test.region);
    Access::handleGesture(*p.manager, test.event);
    const auto entry = Access::evidenceEntry(*p.manager, 7);
    // Collapses either count into a yes/no, since the cases only ask whether a file click was
    // noted.
    const std::int64_t clicks = entry && (entry->failedFileClickCount || entry->submittedFileClickCount) ? 1 : 0;
    EXPECT_EQ(clicks, test.expectedClicks);
  }
}

// A three-finger swipe drops the file snapshot and republishes gesture status from the
// recognizer's description, replacing the stale value set first.
TEST(HIDManagerGestureOutput, ASwipeEndsADirectInteractionAndTheStatusFollowsTheRecognizer) {
  Pipeline p;
  Access::setFileSnapshot(*p.manager, true, TouchInteractionRegion::fileBrowserObject);
  p.manager->gestureStatus().set("stale");
  Access::handleGesture(*p.manager, GestureEvent::threeFingerSwipeLeft());
  EXPECT_FALSE(Access::hasSnapshot(*p.manager));
  EXPECT_EQ(p.manager->gestureStatus().get(), std::string(p.manager->gestureRecognizer()->statusDescription()));
}

// A selection drag begins on a full-screen pointer target, then a swipe follows. Without a
// snapshot the drag stays active. With a snapshot set after the drag began, the swipe ends the
// direct interaction and releases the drag.
TEST(HIDManagerGestureOutput, ASwipeTakingOverADirectInteractionReleasesItsDrag) {
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "over a direct interaction" : "without one");
    Pipeline p;
    p.manager->eventInjector()->updatePointerTarget(Rect{0, 0, 1920, 1080}, PointerTargetToken::empty());
    Access::handleGesture(*p.manager, GestureEvent::selectionDragBegan(Point{300, 300}));
    ASSERT_TRUE(p.manager->eventInjector()->hasActiveSelectionDrag());
    if (direct) Access::setFileSnapshot(*p.manager, true, TouchInteractionRegion::fileBrowserObject);
    Access::handleGesture(*p.manager, GestureEvent::threeFingerSwipeLeft());
    EXPECT_EQ(p.manager->eventInjector()->hasActiveSelectionDrag(), !direct);
  }
}

// Scroll output is counted in the device layer's observation of the touchscreen only while that
// touchscreen is the active gesture source.
TEST(HIDManagerGestureOutput, OutputIsReportedToTheDeviceLayerOnlyForAnActiveSource) {
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active ? "active source" : "no active source");
    Pipeline p;
    const auto key = p.connect()->key();
    // As a scheduled action would fire after the source was cleared, or within its sequence.
    Access::setActiveGestureSource(*p.manager, active ? std::optional(key) : std::nullopt);
    p.manager->eventInjector()->updatePointerTarget(Rect{0, 0, 1920, 1080}, PointerTargetToken::empty());
    Access::handleGesture(*p.manager, GestureEvent::scrollBegan(Point{500, 500}));
    Access::handleGesture(*p.manager, GestureEvent::scrollChanged(Point{500, 540}, 0, 40));
    // Read from the touchscreen's own observation; it must exist once the touchscreen is
    // connected.
    const auto submissions = DeviceConnectionTestAccess::observation(p.layer(), key)->gestureOutputSubmissions();
    EXPECT_EQ(submissions.scrollUpdates > 0, active);
  }
}

// A drag end checks for the selection menu only when no contact is counted anywhere. The
// out-of-range frame counts a finger without reaching the recognizer, and that alone suppresses
// the check.
TEST(HIDManagerGestureOutput, ASelectionDragEndChecksForAMenuOnlyWithNoFingerDown) {
  for (const bool fingerDown : {false, true}) {
    SCOPED_TRACE(fingerDown ? "a finger still down elsewhere" : "all lifted");
    Pipeline p;
    // A finger resting on another touchscreen is counted without reaching the recognizer.
    if (fingerDown) p.frame(p.connect()->key(), {TouchPoint(true, 1, 32768, 100)});
    p.manager->eventInjector()->updatePointerTarget(Rect{0, 0, 1920, 1080}, PointerTargetToken::empty());
    Access::handleGesture(*p.manager, GestureEvent::selectionDragBegan(Point{300, 300}));
    ASSERT_TRUE(p.manager->eventInjector()->hasActiveSelectionDrag());
    Access::handleGesture(*p.manager, GestureEvent::dragEnded(Point{400, 300}));
    EXPECT_EQ(p.manager->selectionMenuEvidence().selectionEnds, fingerDown ? 0 : 1);
  }
}

}  // namespace
}  // namespace orvelo
