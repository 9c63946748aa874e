/*
 * Checks what the connection layer does around system sleep and wake. On wake, reactivateAll
 * retries a failed manager open and keeps or releases each captured controller depending on its
 * mode read-back and input kind. It also resets passive listeners. Before sleep,
 * prepareForSystemSleep ends a capture selection. Each test builds its own CaptureControlHarness
 * and sets record fields directly. It then calls one of the two entry points and checks the
 * records, the runtime activation log and the delegate's captureStateChanges counter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "connection/CaptureControlHarness.h"

namespace orvelo {
namespace {

using testsupport::CaptureControlHarness;
using Access = DeviceConnectionTestAccess;
using Progress = SupportDiagnosticPackage::PassiveTouchProgress;

// Both wire reports below begin with this ID byte and differ only in their second byte, so a
// read-back can tell the switched mode from the default one.
constexpr std::uint8_t kModeReport = 3;
const std::vector<std::uint8_t> kOriginal{0x03, 0x00, 0x00};
const std::vector<std::uint8_t> kSwitched{0x03, 0x02, 0x00};

// True only when the device has runtime state and its activationLog holds exactly this line; a
// device without state reads as not logged.
bool logged(DeviceConnection& layer, HIDDeviceKey key, const std::string& line) {
  const auto* state = layer.runtime().state(key);
  return state && std::find(state->activationLog.begin(), state->activationLog.end(), line) != state->activationLog.end();
}

TEST(SleepAndWake, WakeWithCaptureNotAllowedOnlyRetriesTheManager) {
  // The first open and its three retries fail and spend the budget; wake asks again, and succeeds.
  CaptureControlHarness h({HidStatus::busy, HidStatus::busy, HidStatus::busy, HidStatus::busy});
  // The harness scripts four busy answers, and by seven seconds of queue time they have all been
  // returned.
  h.mainQueue->advance(7.0);
  ASSERT_EQ(h.layer->managerOpenStatus(), statusCode(HidStatus::busy));
  // Cleared so the check after the wake counts only changes that the wake itself causes.
  h.delegate->captureStateChanges = 0;
  // A further minute passes with the status unchanged, which shows that no further attempt is made
  // on its own once the budget is spent.
  h.mainQueue->advance(60.0);
  ASSERT_EQ(h.layer->managerOpenStatus(), statusCode(HidStatus::busy)) << "the budget is spent";

  // Wake must start a new manager attempt without reporting any capture-state change; one second
  // of queue time later that attempt returns status 0.
  h.layer->reactivateAll();
  EXPECT_EQ(h.delegate->captureStateChanges, 0);
  h.mainQueue->advance(1.0);
  EXPECT_EQ(h.layer->managerOpenStatus(), 0);
}

TEST(SleepAndWake, ASwitchedControllerKeepsItsCaptureOnlyWhileItsModeReadsBack) {
  // kept says whether the connection survives the wake; released is the reason expected only when
  // it does not.
  struct Case {
    const char* name;
    SimHidDevice::FeatureAnswer answer;
    bool kept;
    // A controller that no longer answers cannot be confirmed restored either.
    CaptureReleaseReason released = CaptureReleaseReason::modeCouldNotBeRevalidated;
  };
  // A read-back of kSwitched keeps the capture, kOriginal releases it with the default reason, and
  // a failed read releases it with modeWriteUnconfirmed.
  const std::vector<Case> cases{
      {"still switched", {.bytes = kSwitched}, true},
      {"fell back to its default mode", {.bytes = kOriginal}, false},
      {"the read fails", {.status = HidStatus::error}, false, CaptureReleaseReason::modeWriteUnconfirmed},
  };
  for (const auto& c : cases) {
    // A fresh harness per case keeps one case's connection and records from leaking into the next.
    CaptureControlHarness h;
    const auto device = h.plug({.descriptor = fixtures::touchScreenWithDeviceConfiguration()});
    h.openGate();
    h.capture(device);
    // Admitting the key gives it runtime state, which the activation-log check needs.
    h.layer->runtime().admit(device->key(), {});
    const auto record = h.record(device);
    // Pretends a mode write already moved the controller from kOriginal to kSwitched, so wake must
    // compare its feature read against updatedWireReport.
    record->appliedModePlan = FeatureModePlan{
        .candidate = {.reportID = kModeReport, .payload = {0x02, 0x00}, .source = ActivationCandidate::Source::descriptorField},
        .originalWireReport = kOriginal,
        .updatedWireReport = kSwitched};
    // The wake's read of report 3 gets this case's bytes, or its error status.
    device->setFeatureAnswer(kModeReport, c.answer);
    // When the capture is kept, wake must move the input epoch to a new generation so that input
    // from before the sleep no longer counts.
    const auto epochBefore = h.observation(device)->inputEpoch().generation();
    const auto observation = h.observation(device);

    h.layer->reactivateAll();
    EXPECT_EQ(Access::isConnected(*h.layer, device->key()), c.kept) << c.name;
    EXPECT_EQ(logged(*h.layer, device->key(), "Wake: Device Mode unchanged; fresh input evidence required"), c.kept)
        << c.name;
    if (c.kept) {
      EXPECT_NE(observation->inputEpoch().generation(), epochBefore) << c.name;
    } else {
      // A released controller keeps its reason and is not put back into passive listening.
      EXPECT_EQ(record->lastReleaseReason, c.released) << c.name;
      EXPECT_FALSE(record->passiveSince) << c.name << ": no return to listening";
    }
    // Whether kept or released, the delegate hears about the capture change at least once.
    EXPECT_GE(h.delegate->captureStateChanges, 1) << c.name;
  }
}

TEST(SleepAndWake, AnUnswitchedCaptureDemandsFreshInputAndALiftWhenAFingerWasDown) {
  CaptureControlHarness h;
  const auto device = h.plug();
  h.openGate();
  h.capture(device);
  h.layer->runtime().admit(device->key(), {});
  // Marks a finger as down at sleep, which is why wake must wait for a lift as well as fresh
  // input.
  h.record(device)->contactDown = true;

  h.layer->reactivateAll();
  EXPECT_TRUE(Access::isConnected(*h.layer, device->key()));
  EXPECT_TRUE(logged(*h.layer, device->key(), "Wake: fresh touch input evidence required"));
  EXPECT_TRUE(h.observation(device)->isAwaitingLift());
}

TEST(SleepAndWake, HybridInputIsAlwaysReleasedForFreshVerification) {
  CaptureControlHarness h;
  const auto device = h.plug();
  h.openGate();
  h.capture(device);
  const fixtures::MultiFingerTouchScreen screen;
  const auto decoder = DescriptorTouchReport::fromDescriptor(screen.descriptor(), screen.reportId);
  ASSERT_TRUE(decoder);
  // Switches the observation to hybrid decoding built from the multi-finger descriptor; wake must
  // then release the device whatever else holds.
  h.observation(device)->selectHybridInput(HybridTouchObservation(*decoder, h.clock->timebase()), screen.reportId, 0);

  h.layer->reactivateAll();
  EXPECT_FALSE(Access::isConnected(*h.layer, device->key()));
  EXPECT_EQ(h.record(device)->lastReleaseReason, CaptureReleaseReason::descriptorNeedsWakeVerification);
}

TEST(SleepAndWake, AFingerHeldAcrossTheSleepMustLiftAndPressAgain) {
  CaptureControlHarness h;
  const auto held = h.plug();
  const auto idle = h.plug();
  h.openGate();
  for (const auto& device : {held, idle}) {
    // Both devices listen passively with input already seen and the recovery check done; only the
    // held one gets a pressed tip (9).
    h.record(device)->passiveSince = h.clock->hostTicks();
    h.record(device)->passiveTouchProgress = Progress::inputSeen;
    h.record(device)->checkedRecoveryOnPassiveTouch = true;
  }
  h.record(held)->pressedTips.insert(9);
  // An hour passes, so the wake's timestamp differs from the one set before the sleep.
  h.clock->advance(3600);

  h.layer->reactivateAll();
  for (const auto& device : {held, idle}) {
    EXPECT_EQ(h.record(device)->passiveSince, h.clock->hostTicks()) << "reports from before the wake do not count";
    EXPECT_FALSE(h.record(device)->checkedRecoveryOnPassiveTouch);
  }
  // Only a device with a tip still pressed must wait for a lift and a fresh press; the idle one
  // goes back to waiting for any input.
  EXPECT_TRUE(h.record(held)->passiveTipsNeedFreshPress);
  EXPECT_EQ(h.record(held)->passiveTouchProgress, Progress::waitingForLift);
  EXPECT_FALSE(h.record(idle)->passiveTipsNeedFreshPress);
  EXPECT_EQ(h.record(idle)->passiveTouchProgress, Progress::waitingForInput);
}

TEST(SleepAndWake, SleepEndsTheChoiceAndTheWaitsForADisplay) {
  CaptureControlHarness h;
  const auto first = h.plug();
  const auto second = h.plug();
  h.openGate();
  // Both attachments are marked released so requestCapture has devices to choose from and starts a
  // selection.
  h.record(first)->captureReleased = true;
  h.record(second)->captureReleased = true;
  h.layer->requestCapture();
  ASSERT_TRUE(h.layer->captureSelection());
  h.record(first)->modeTrialWaitingForDisplay = true;
  h.delegate->captureStateChanges = 0;

  h.layer->prepareForSystemSleep();
  EXPECT_FALSE(h.layer->captureSelection());
  EXPECT_FALSE(first->isOpen());
  EXPECT_FALSE(second->isOpen());
  EXPECT_FALSE(h.record(first)->modeTrialWaitingForDisplay);
  // The whole sleep preparation reports exactly one capture-state change, even though it ends the
  // selection and closes two devices.
  EXPECT_EQ(h.delegate->captureStateChanges, 1);
}

}  // namespace
}  // namespace orvelo
