/*
 * Exercises how the device layer handles touch frames. Each test builds a Funnel, which captures a
 * scripted two-finger touchscreen through CapturedTouchscreen. Most tests push TouchFrames
 * straight into the layer with DeviceConnectionTestAccess::onTouchFrame and count what the
 * delegate received. The cases cover withholding during mode trials, diagnostics mode,
 * first-contact and gesture logs once per epoch, lease expiry, input resets, and verification of a
 * kept Device Mode. The last three tests instead send whole reports through the device, so the
 * element path and the main queue run as well.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "connection/CapturedTouchscreen.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using Access = DeviceConnectionTestAccess;
using Origin = ObservedFrameOrigins::Origin;
using testsupport::CapturedTouchscreen;
using testsupport::touchScreenScript;

// The fixture every Funnel captures from; kScreen.report also builds the wire reports for the
// tests that send real reports.
const fixtures::MultiFingerTouchScreen kScreen{.fingers = 2};

// One active point at x with y fixed at 1000; because the id defaults to 1, successive down calls
// move the same finger rather than adding contacts.
TouchFrame down(std::uint16_t x, std::uint8_t id = 1) { return {TouchPoint(true, id, x, 1000)}; }
// A lifted point needs no position, so x and y are zero.
TouchFrame up(std::uint8_t id = 1) { return {TouchPoint(false, id, 0, 0)}; }

// Tests build a fresh Funnel each, and the looped tests build one per case, so no layer state
// carries over between cases.
struct Funnel {
  CapturedTouchscreen t;
  // Declared after t, so it is initialized after t; the capture needs t's layer to exist first.
  std::shared_ptr<SimHidDevice> device = t.capture(touchScreenScript(kScreen));
  // Origin defaults to elementInterpreter; the first-contact test passes descriptorReport because
  // that origin appears in the log line it counts.
  void frame(const TouchFrame& points, Origin origin = Origin::elementInterpreter) {
    Access::onTouchFrame(*t.layer, points, device->key(), origin);
  }
  // Counts only frames that reached the delegate, not frames the observation saw as evidence.
  std::size_t delivered() const { return t.delegate->frames.size(); }
};

TEST(DeviceConnectionFrames, FramesAreWithheldDuringATrialAndUntilTheFirstAllUpFrameAfterIt) {
  Funnel f;
  // The record is shared with the layer, so setting its trial here changes how the next frames are
  // routed.
  const auto record = f.t.record(f.device);
  record->automaticModeTrial.emplace();
  f.frame(down(1000));
  f.frame(down(1100));
  EXPECT_EQ(f.delivered(), 0u);
  EXPECT_EQ(f.t.observation(f.device)->frames(), 2u);  // still counted as evidence

  // Ending the trial does not release frames at once: the touch that began during it must first be
  // lifted.
  record->automaticModeTrial.reset();
  f.frame(down(1200));  // the touch of the trial goes on: still withheld
  f.frame(up());        // the first all-up frame ends the wait and is withheld too
  EXPECT_EQ(f.delivered(), 0u);
  f.frame(down(1300));
  // Of the three frames after the trial, only down(1300) is delivered, since it is the first frame
  // after the all-up one.
  EXPECT_EQ(f.delivered(), 1u);
}

TEST(DeviceConnectionFrames, InDiagnosticsModeFramesAreCountedButNeitherTrackedNorDelivered) {
  Funnel f;
  auto& runtime = f.t.layer->runtime();
  // The state is copied out, edited and admitted back; activate with an empty argument then makes
  // diagnostics the aggregate mode, which the ASSERT confirms.
  auto state = *runtime.state(f.device->key());
  state.mode = ConnectionMode::diagnostics;
  runtime.admit(f.device->key(), state);
  runtime.activate(f.device->key(), {});
  ASSERT_EQ(runtime.aggregateMode(), ConnectionMode::diagnostics);

  // Nine downs from x=1000 to x=9000 plus one lift make ten frames. The same sweep proves
  // single-touch tracking in the idle-input test, but here tracking stays unverified.
  for (std::uint16_t x = 1000; x <= 9000; x += 1000) f.frame(down(x));
  f.frame(up());
  const auto observation = f.t.observation(f.device);
  EXPECT_EQ(observation->frames(), 10u);
  EXPECT_FALSE(observation->singleTouchTracking().verified());
  EXPECT_EQ(f.delivered(), 0u);
}

TEST(DeviceConnectionFrames, TheFirstContactIsLoggedOncePerInputEpoch) {
  Funnel f;
  CaptureLogSink logs;
  // Counts only exact matches, so the simultaneous-contacts line further down never adds to this
  // count.
  auto firstContactLines = [&] {
    std::size_t n = 0;
    for (const auto& record : logs.records()) {
      n += record.message == "Touchscreen parser reported its first active contact: origin=descriptorReport" ? 1 : 0;
    }
    return n;
  };
  f.frame(down(1000), Origin::descriptorReport);
  f.frame(up(), Origin::descriptorReport);
  // The second down comes in the same epoch as the first, so it logs nothing new.
  f.frame(down(1000), Origin::descriptorReport);
  EXPECT_EQ(firstContactLines(), 1u);
  // The reset starts a new epoch, so the next down logs its first contact again, giving two lines.
  Access::resetDeviceInput(*f.t.layer, f.device->key());
  f.frame(down(1000), Origin::descriptorReport);
  EXPECT_EQ(firstContactLines(), 2u);
  EXPECT_FALSE(logs.contains("Touchscreen parser reported simultaneous contacts"));
  // Only a frame holding two active points at once produces the simultaneous-contacts line.
  f.frame({TouchPoint(true, 1, 1000, 1000), TouchPoint(true, 2, 3000, 1000)}, Origin::descriptorReport);
  EXPECT_TRUE(logs.contains("Touchscreen parser reported simultaneous contacts"));
}

TEST(DeviceConnectionFrames, VerifiedIdleInputNeedsAProvenTouchAtRestUnderAValidLease) {
  Funnel f;
  const auto key = f.device->key();
  const auto record = f.t.record(f.device);
  // The lease starts unverified; the verified touch below is what verifies it, as the later ASSERT
  // checks.
  record->captureLease = TouchCaptureLease::capturedAt(f.t.harness.clock->uptime());
  // One contact swept across the panel and lifted proves single-touch tracking.
  for (std::uint16_t x = 1000; x <= 9000; x += 1000) f.frame(down(x));
  EXPECT_EQ(f.t.layer->verifiedIdleInput(key), std::nullopt);  // still down, nothing proven
  f.frame(up());
  ASSERT_TRUE(f.t.observation(f.device)->singleTouchTracking().verified());
  const auto idle = f.t.layer->verifiedIdleInput(key);
  ASSERT_TRUE(idle);
  // The idle answer names the epoch it was proven in, so a later reset can be told apart from this
  // proof.
  EXPECT_EQ(idle->epoch, f.t.observation(f.device)->inputEpoch().generation());
  EXPECT_FALSE(idle->multitouch);
  EXPECT_FALSE(idle->usesHybridPreview);

  // Each missing condition answers none.
  record->modeTrialOutput.waitingForLift = true;
  EXPECT_EQ(f.t.layer->verifiedIdleInput(key), std::nullopt);
  record->modeTrialOutput.waitingForLift = false;
  // The touch verified the lease; once its display route has been gone too long it has expired.
  ASSERT_TRUE(record->captureLease->verified);
  // A deadline equal to the current uptime already counts as expired.
  record->captureLease->routeLossDeadline = f.t.harness.clock->uptime();
  EXPECT_EQ(f.t.layer->verifiedIdleInput(key), std::nullopt);
  record->captureLease->routeLossDeadline.reset();
  ASSERT_TRUE(f.t.layer->verifiedIdleInput(key));
  Access::resetDeviceInput(*f.t.layer, key);
  EXPECT_EQ(f.t.layer->verifiedIdleInput(key), std::nullopt);  // a new epoch needs new proof
}

TEST(DeviceConnectionFrames, AnExpiredLeaseOrAPendingReleaseDropsEveryFrame) {
  Funnel f;
  const auto record = f.t.record(f.device);
  const double now = f.t.harness.clock->uptime();
  // Verified by hand here, so the very first frame is delivered without any touch to prove the
  // lease.
  record->captureLease = TouchCaptureLease::capturedAt(now);
  record->captureLease->verified = true;
  f.frame(down(1000));
  EXPECT_EQ(f.delivered(), 1u);  // verified, no route loss: never expires
  // A deadline one second in the past expires the lease, so down(1100) is dropped.
  record->captureLease->routeLossDeadline = now - 1;
  f.frame(down(1100));
  record->captureLease->routeLossDeadline.reset();
  // A pending release drops down(1200) in the same way.
  record->modeTrialOutput.releasePending = true;
  f.frame(down(1200));
  EXPECT_EQ(f.delivered(), 1u);
  // Unlike frames withheld during a trial, dropped frames are not counted as evidence, so only
  // down(1000) shows up.
  EXPECT_EQ(f.t.observation(f.device)->frames(), 1u);
}

TEST(DeviceConnectionFrames, TheFirstScrollAndZoomUpdatesAreLoggedOncePerEpoch) {
  Funnel f;
  CaptureLogSink logs;
  auto lines = [&](std::string_view kind) {
    const std::string text = "First touchscreen " + std::string(kind) + " update posted to the desktop";
    std::size_t n = 0;
    for (const auto& record : logs.records()) n += record.message == text ? 1 : 0;
    return n;
  };
  const auto key = f.device->key();
  // Recorded before the gestures, so the check below counts only the announcements these calls
  // cause.
  const int changesBefore = f.t.delegate->captureStateChanges;
  f.t.layer->noteGestureOutput(TouchGestureOutput::scroll, key);
  f.t.layer->noteGestureOutput(TouchGestureOutput::scroll, key);
  f.t.layer->noteGestureOutput(TouchGestureOutput::zoom, key);
  EXPECT_EQ(lines("scroll"), 1u);
  EXPECT_EQ(lines("zoom"), 1u);
  // One announcement for each first of its kind: the first scroll and the first zoom give +2, and
  // the repeated scroll adds nothing.
  EXPECT_EQ(f.t.delegate->captureStateChanges, changesBefore + 2);
  Access::resetDeviceInput(*f.t.layer, key);
  f.t.layer->noteGestureOutput(TouchGestureOutput::scroll, key);
  EXPECT_EQ(lines("scroll"), 2u);
  // Nothing is counted for an unknown key.
  f.t.layer->noteGestureOutput(TouchGestureOutput::zoom, HIDDeviceKey::next());
  EXPECT_EQ(lines("zoom"), 1u);
}

TEST(DeviceConnectionFrames, AResetStartsANewEpochAndTellsTheDelegate) {
  Funnel f;
  const auto key = f.device->key();
  f.frame(down(1000));
  // The down frame leaves a contact marked down, which the reset then has to clear.
  ASSERT_TRUE(f.t.record(f.device)->contactDown);
  const auto before = f.t.observation(f.device)->inputEpoch().generation();
  const int switches = f.t.delegate->sourceSwitches;
  // Unlike the other tests, requireNewLift is true here, which is why the observation ends up
  // waiting for a lift.
  Access::resetDeviceInput(*f.t.layer, key, /*requireNewLift=*/true);
  EXPECT_NE(f.t.observation(f.device)->inputEpoch().generation(), before);
  EXPECT_EQ(f.t.delegate->sourceSwitches, switches + 1);
  EXPECT_FALSE(f.t.record(f.device)->contactDown);
  EXPECT_TRUE(f.t.observation(f.device)->isAwaitingLift());
}

// A kept Device Mode is confirmed once independent contacts show and its report reads back as
// written; only for a candidate with a proof of its own, outside the wizard's hands, and while
// the display route is there.
TEST(DeviceConnectionFrames, AKeptModeIsVerifiedByIndependentContactsAndItsReadBack) {
  using Source = ActivationCandidate::Source;
  // The screen's one feature report (two bytes on the wire) stands in for a Device Mode report.
  constexpr std::uint8_t kModeReport = 2;
  // The report ID followed by payload 2; it equals the plan's updatedWireReport, so only a
  // read-back of exactly these bytes matches.
  const std::vector<std::uint8_t> kSwitched{kModeReport, 2};
  // Fields left out of a case keep these defaults, so only the first case expects verification.
  struct Case {
    const char* name;
    Source source = Source::knownProfile;
    std::vector<std::uint8_t> readBack;
    bool wizardOwns = false;
    bool routeLost = false;
    bool verified = false;
  };
  const std::vector<Case> cases{
      {"a profile's mode reads back as written", Source::knownProfile, kSwitched, false, false, true},
      {"the mode reads back otherwise", Source::knownProfile, {kModeReport, 1}},
      {"a descriptor field never proven before", Source::descriptorField, kSwitched},
      {"the wizard owns the change", Source::knownProfile, kSwitched, true},
      {"the display route is lost", Source::knownProfile, kSwitched, false, true},
  };
  // Two contacts that each move while the other holds still.
  const std::vector<TouchFrame> independent{TouchFrame{},
                                            TouchFrame{{true, 1, 1000, 1000}, {true, 2, 20000, 20000}},
                                            TouchFrame{{true, 1, 2000, 1000}, {true, 2, 20000, 20000}},
                                            TouchFrame{{true, 1, 2000, 1000}, {true, 2, 21000, 20000}},
                                            TouchFrame{{true, 1, 2000, 1000}, {true, 2, 21000, 20000}},
                                            TouchFrame{}};
  // Each case gets a fresh Funnel and log sink, so one case's logs and verification cannot leak
  // into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Funnel f;
    CaptureLogSink logs;
    const auto key = f.device->key();
    const auto record = f.t.record(f.device);
    // The lease starts unverified; the independent contacts below are what may verify it.
    record->captureLease = TouchCaptureLease::capturedAt(f.t.harness.clock->uptime());
    // The plan says the mode was moved from payload 0 to payload 2; the source decides whether the
    // candidate counts as proven on its own.
    record->appliedModePlan = FeatureModePlan{.candidate = {.reportID = kModeReport, .payload = {2}, .source = c.source},
                                              .originalWireReport = {kModeReport, 0},
                                              .updatedWireReport = kSwitched};
    record->wizardOwnsModeChange = c.wizardOwns;
    // An empty token set means no output route. The deadline is 20 seconds ahead, so frames are
    // still delivered while verification is refused.
    if (c.routeLost) {
      Access::setOutputRoutes(*f.t.layer, std::set<DeviceConnectionToken>{});
      record->captureLease->routeLossDeadline = f.t.harness.clock->uptime() + 20;
    }
    // The device answers the mode's feature-report read with the case's bytes, which the layer
    // compares with kSwitched.
    f.device->setFeatureAnswer(kModeReport, {.bytes = c.readBack});
    for (const auto& frame : independent) f.frame(frame);
    ASSERT_TRUE(f.t.observation(f.device)->independentTouchVerified());
    // The frames neither set nor clear the deadline; only the route-lost case has one.
    EXPECT_EQ(record->captureLease->routeLossDeadline.has_value(), c.routeLost);

    EXPECT_EQ(f.t.observation(f.device)->modeTrialVerified(), c.verified);
    EXPECT_EQ(logs.contains("Retained touch mode verified by natural touch and readback"), c.verified);
    const auto* state = f.t.layer->runtime().state(key);
    // The diagnostic state must exist before its modeVerification can be checked.
    ASSERT_TRUE(state && state->diagnostic);
    EXPECT_EQ(state->diagnostic->modeVerification.has_value(), c.verified);
  }
}

// Reports still queued when an input reset starts a new epoch were sent before it.
TEST(DeviceConnectionFrames, ReportsQueuedBeforeAResetAreNotAdmitted) {
  Funnel f;
  // Both reports wait on the main queue; nothing reaches the layer until runUntilIdle.
  for (const std::uint16_t x : {1000, 1100}) f.device->sendReport(kScreen.report({{true, 1, x, 1000}}, 1));
  Access::resetDeviceInput(*f.t.layer, f.device->key());
  f.t.harness.mainQueue->runUntilIdle();
  // Running the queue after the reset delivers the two stale reports, yet neither produces a value
  // callback nor a frame.
  EXPECT_EQ(f.t.observation(f.device)->valueCallbacks(), 0u);
  EXPECT_EQ(f.delivered(), 0u);
  // A report sent after the reset belongs to the new epoch and is delivered.
  f.device->sendReport(kScreen.report({{true, 1, 1200, 1000}}, 1));
  f.t.harness.mainQueue->runUntilIdle();
  EXPECT_GT(f.delivered(), 0u);
}

// The element path borrows the layer, the connection's parser and its observation. A delegate
// that ends the capture inside a frame an element value completed releases the last two, and one
// that lets go of the layer releases all three: they must outlive that value.
TEST(DeviceConnectionFrames, ADelegateMayEndTheCaptureOrTheLayerInsideAFrameOfTheElementPath) {
  // Each delivered frame turns capture off and, when owner is set, resets the test's only strong
  // reference to the layer from inside the callback.
  struct EndingDelegate final : testsupport::QuietDelegate {
    void deviceConnectionDidReceivePoints(DeviceConnection& layer, const TouchFrame&, HIDDeviceKey) override {
      ++frames;
      layer.setCaptureAllowed(false);
      if (owner) owner->reset();
    }
    int frames = 0;
    std::shared_ptr<DeviceConnection>* owner = nullptr;
  };
  // The same single report is sent twice: once ending only the capture, once also dropping the
  // layer.
  for (const bool dropsLayer : {false, true}) {
    SCOPED_TRACE(dropsLayer ? "the layer goes" : "the capture ends");
    Funnel f;
    const auto delegate = std::make_shared<EndingDelegate>();
    f.t.layer->setDelegate(delegate);
    if (dropsLayer) delegate->owner = &f.t.layer;
    // A weak pointer lets the test observe whether the layer was destroyed without keeping it
    // alive.
    const std::weak_ptr<DeviceConnection> layer = f.t.layer;
    f.t.send(f.device, kScreen.report({{true, 1, 1000, 1000}}, 1));
    EXPECT_EQ(delegate->frames, 1);
    EXPECT_EQ(layer.expired(), dropsLayer);
    if (!dropsLayer) {
      // Ending the capture removes the connection's observation, so the lookup returns null.
      EXPECT_EQ(f.t.observation(f.device), nullptr);
    }
  }
}

// The same for the announcement a reopened touchscreen's first lift makes from the element path.
TEST(DeviceConnectionFrames, ADelegateMayLetGoOfTheLayerWhenALiftEndsTheReopenedWait) {
  // Drops the layer from inside the capture-state announcement once owner is set.
  struct DroppingDelegate final : testsupport::QuietDelegate {
    void deviceConnectionCaptureStateDidChange(DeviceConnection&) override {
      ++announced;
      if (owner) owner->reset();
    }
    int announced = 0;
    std::shared_ptr<DeviceConnection>* owner = nullptr;
  };
  Funnel f;
  const auto delegate = std::make_shared<DroppingDelegate>();
  f.t.layer->setDelegate(delegate);
  // Forces the reopened gate to wait for a lift before the first report is sent.
  f.t.observation(f.device)->reopenedElementGate().waitingForLift = true;
  f.t.send(f.device, kScreen.report({{true, 1, 1000, 1000}}, 1));
  f.t.send(f.device, kScreen.report({{false, 1, 1000, 1000}}, 0));
  // A lift alone does not open the gate; it opens on the next value, as the comment on the send
  // below says.
  ASSERT_TRUE(f.t.observation(f.device)->reopenedElementGate().waitingForLift);
  const int before = delegate->announced;
  // Owner is set only now, so announcements from the earlier sends did not drop the layer.
  delegate->owner = &f.t.layer;
  const std::weak_ptr<DeviceConnection> layer = f.t.layer;
  f.t.send(f.device, kScreen.report({{true, 1, 1100, 1000}}, 1));  // the first value after the lift opens the gate
  EXPECT_EQ(delegate->announced, before + 1);
  EXPECT_TRUE(layer.expired());
}

}  // namespace
}  // namespace orvelo
