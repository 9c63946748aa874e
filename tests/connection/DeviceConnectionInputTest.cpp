/*
 * Drives touchscreen input through a captured DeviceConnection and checks how it is admitted,
 * counted, traced and decoded. Each test builds a CapturedTouchscreen, captures a simulated
 * two-finger device, then feeds raw reports or element values through DeviceConnectionTestAccess
 * as the HID callbacks would. The test reads the results back from the device's
 * InputStreamObservation and from the recording delegate. The helpers above the tests build a
 * one-contact report and look up HID elements. Those helpers let each case change a single input:
 * a timestamp, a status, a length or a value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connection/CapturedTouchscreen.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using Access = DeviceConnectionTestAccess;
using testsupport::CapturedTouchscreen;
using testsupport::touchScreenScript;

// Shared screen description; every test captures a device scripted from it, so report layouts and
// element sets match across cases.
const fixtures::MultiFingerTouchScreen kTwoFingerScreen{.fingers = 2};

// One touching contact with ID 1 at (x, 100), built as report ID 1; tests that count
// `reports().at(1)` rely on that ID.
std::vector<std::uint8_t> oneContact(std::int64_t x = 100) {
  return kTwoFingerScreen.report({{.tip = true, .contactId = 1, .x = x, .y = 100}}, 1);
}

// Delivers bytes the way the raw report callback would: the first byte is passed as the report ID
// and the full vector size as the length, so the buffer and the length always agree here.
void report(CapturedTouchscreen& t, const std::shared_ptr<SimHidDevice>& device, std::uint64_t timestamp,
            std::vector<std::uint8_t> bytes = oneContact(), HidStatus result = HidStatus::success) {
  Access::onInputReport(*t.layer, device->key(), result, bytes.at(0), bytes, static_cast<std::int64_t>(bytes.size()),
                        timestamp);
}

// Returns the first element on the given usage page and usage; a script without such an element
// throws, which fails the calling test rather than passing a dangling reference.
const HIDElement& elementOf(const SimHidDevice& device, std::uint32_t page, std::uint32_t usage) {
  for (const auto& element : device.elements()) {
    if (element.usagePage == page && element.usage == usage) return element;
  }
  throw std::runtime_error("no such element");
}

TEST(DeviceConnectionInput, ArrivalsAtTheEpochMinimumAreAdmittedAndOneTickEarlierRejected) {
  struct Case {
    std::uint64_t minimum;
    std::uint64_t timestamp;
    bool admitted;
  };
  // A zero minimum means no epoch is begun at all, so timestamps 0 and 1 both pass; with 5000 the
  // boundary itself passes and 4999 fails.
  const std::vector<Case> cases{{5000, 5000, true}, {5000, 4999, false}, {0, 0, true}, {0, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.minimum) + " / " + std::to_string(c.timestamp));
    CapturedTouchscreen t;
    const auto device = t.capture(touchScreenScript(kTwoFingerScreen));
    const auto observation = t.observation(device);
    if (c.minimum != 0) observation->beginInputEpoch(c.minimum, {});
    report(t, device, c.timestamp);
    const auto& tip = elementOf(*device, hid::kPageDigitizer, hid::kUsageTipSwitch);
    // Also sends an element value at the same timestamp, so the epoch gate is checked on both the
    // report path and the value path.
    Access::onInputValue(*t.layer, device->key(), HidInputValue{&tip, 1, c.timestamp});
    EXPECT_EQ(observation->reports().size(), c.admitted ? 1u : 0u);
    EXPECT_EQ(observation->valueCallbacks(), c.admitted ? 1u : 0u);
    // A rejected case counts two rejections: one for the report and one for the element value.
    EXPECT_EQ(observation->inputEpoch().rejected(), c.admitted ? 0u : 2u);
  }
}

TEST(DeviceConnectionInput, TheIngressTraceLogsTwentyFourLinesPerKindAndDisposition) {
  // The environment variable is injected through the constructor, so only this capture turns
  // tracing on.
  CapturedTouchscreen t(std::map<std::string, std::string, std::less<>>{{"ORVELO_TRACE_INPUT_INGRESS", "1"}});
  CaptureLogSink logs;
  const auto device = t.capture(touchScreenScript(kTwoFingerScreen));
  EXPECT_TRUE(logs.contains("Touch input ingress tracing enabled; first 24 samples per kind and disposition"));
  // Twenty-five admitted reports, one more than the trace limit, so the 25th must be counted but
  // not logged.
  for (int i = 0; i < 25; ++i) report(t, device, 1000 + i);
  Access::setCaptureAllowed(*t.layer, false);
  // Disabling capture gives a new disposition, and that disposition has its own 24-line budget:
  // this report is logged even though the admitted budget is spent.
  report(t, device, 2000);
  std::size_t admitted = 0;
  std::size_t disabled = 0;
  for (const auto& record : logs.records()) {
    admitted += record.message == "Touch input ingress: kind=report, disposition=admitted" ? 1 : 0;
    disabled += record.message == "Touch input ingress: kind=report, disposition=captureDisabled" ? 1 : 0;
  }
  EXPECT_EQ(admitted, 24u);
  EXPECT_EQ(disabled, 1u);
  // Tracing only watches: all 25 admitted reports were counted.
  EXPECT_EQ(t.observation(device)->reports().at(1), 25u);

  // Without the variable the same report produces no ingress lines at all.
  CapturedTouchscreen quiet;
  CaptureLogSink quietLogs;
  const auto other = quiet.capture(touchScreenScript(kTwoFingerScreen));
  report(quiet, other, 1000);
  EXPECT_FALSE(quietLogs.contains("Touch input ingress"));
}

TEST(DeviceConnectionInput, IngressDispositionsFollowTheAdmissionOrder) {
  CapturedTouchscreen t;
  const auto device = t.capture(touchScreenScript(kTwoFingerScreen));
  const auto key = device->key();
  EXPECT_EQ(Access::ingressDisposition(*t.layer, key, 10), "admitted");
  // A key that was never registered is reported as unregistered before any epoch or gate check.
  EXPECT_EQ(Access::ingressDisposition(*t.layer, HIDDeviceKey::next(), 10), "unregistered");
  t.observation(device)->beginInputEpoch(100, {.requireNewLift = true});
  // Timestamp 99 falls below the epoch minimum of 100.
  EXPECT_EQ(Access::ingressDisposition(*t.layer, key, 99), "outsideEpoch");
  t.observation(device)->reopenedElementGate().waitingForLift = true;
  // At the minimum the epoch passes, and the lift gate set by hand then holds the input.
  EXPECT_EQ(Access::ingressDisposition(*t.layer, key, 100), "awaitingLift");
  Access::setCaptureAllowed(*t.layer, false);
  // At 99 this would be outsideEpoch, so getting captureDisabled shows the capture check runs
  // before the epoch check.
  EXPECT_EQ(Access::ingressDisposition(*t.layer, key, 99), "captureDisabled");
}

TEST(DeviceConnectionInput, TheReportBufferIsSizedFromTheDeviceWithinItsBounds) {
  struct Case {
    HidProperty declared;
    std::int64_t capacity;
  };
  // A size that is no integer counts as none.
  for (const auto& c : {Case{HidProperty{std::int64_t{8}}, 64}, Case{HidProperty{std::int64_t{200000}}, 65536},
                        Case{HidProperty{std::string("unknown")}, 4096}}) {
    SCOPED_TRACE(c.capacity);
    CapturedTouchscreen t;
    auto script = touchScreenScript(kTwoFingerScreen);
    // Overrides only the declared maximum report size; the rest of the script is unchanged.
    script.properties["MaxInputReportSize"] = c.declared;
    const auto device = t.capture(std::move(script));
    EXPECT_EQ(Access::connection(*t.layer, device->key())->capture->capacity(), c.capacity);
  }
}

TEST(DeviceConnectionInput, AReportLongerThanTheBufferIsCountedButNeverDecoded) {
  CapturedTouchscreen t;
  auto script = touchScreenScript(kTwoFingerScreen);
  // Declaring 8 gives a 64-byte buffer, as in the sizing cases above.
  script.properties["MaxInputReportSize"] = HidProperty{std::int64_t{8}};
  const auto device = t.capture(std::move(script));
  auto bytes = oneContact();
  bytes.resize(100, 0);
  // Only the buffer's 64 bytes are readable; the true length is larger.
  Access::onInputReport(*t.layer, device->key(), HidStatus::success, 1, std::span(bytes).first(64), 100, 10);
  EXPECT_EQ(t.observation(device)->reports().at(1), 1u);
  // The recorded length is the reported 100, not the 64 bytes that were readable.
  EXPECT_EQ(t.observation(device)->lastReportLength(), 100);
  // No frame reaches the delegate, so an oversized report is never decoded from a truncated
  // buffer.
  EXPECT_TRUE(t.delegate->frames.empty());
}

TEST(DeviceConnectionInput, AFailedReportLeavesItsStatusInTheLastError) {
  CapturedTouchscreen t;
  const auto device = t.capture(touchScreenScript(kTwoFingerScreen));
  // The failing status is delivered with an otherwise valid one-contact report.
  report(t, device, 10, oneContact(), HidStatus::noDevice);
  const auto observation = t.observation(device);
  EXPECT_EQ(observation->lastError(),
            "Raw callback: " + DeviceConnection::ioReturnDescription(HidStatus::noDevice));
  // A failed report is still counted under its report ID.
  EXPECT_EQ(observation->reports().at(1), 1u);
  // The descriptor route was given no points.
  EXPECT_EQ(observation->descriptorInputRoute()->reports(), 0);
}

TEST(DeviceConnectionInput, ElementValuesOfAWCHConnectionAreOnlyCounted) {
  CapturedTouchscreen t;
  const auto device = t.capture(touchScreenScript(kTwoFingerScreen));
  // Swaps in an observation created with its first flag set, which marks the connection as WCH for
  // this test.
  Access::replaceObservation(*t.layer, device->key(), InputStreamObservation::create(true, 0, false));
  const auto observation = t.observation(device);
  const auto& tip = elementOf(*device, hid::kPageDigitizer, hid::kUsageTipSwitch);
  const auto& count = elementOf(*device, hid::kPageDigitizer, hid::kUsageContactCount);
  Access::onInputValue(*t.layer, device->key(), HidInputValue{&tip, 1, 10});
  Access::onInputValue(*t.layer, device->key(), HidInputValue{&count, 1, 10});
  // Both values are counted, but neither produces a frame from the element path.
  EXPECT_EQ(observation->valueCallbacks(), 2u);
  EXPECT_TRUE(t.delegate->frames.empty());
  EXPECT_EQ(observation->frames(), 0u);
}

TEST(DeviceConnectionInput, TheWizardsMouseButtonCountsOnlyBooleanPressesAndReleases) {
  CapturedTouchscreen t;
  const auto device = t.capture(touchScreenScript(kTwoFingerScreen));
  // The button only drives mouse events while this device is the wizard's target.
  t.layer->runtime().setWizardTarget(device->key());
  const auto& button = elementOf(*device, hid::kPageDigitizer, hid::kUsageTipSwitch);
  const auto observation = t.observation(device);
  Access::setWizardMouseButton(
      *t.layer, WizardMouseContact{.cookie = button.cookie, .epoch = observation->inputEpoch().generation()});
  auto value = [&](std::int64_t v, std::uint64_t at) {
    Access::onInputValue(*t.layer, device->key(), HidInputValue{&button, v, at});
  };

  // A value of 2 is not Boolean: it is recorded as an error and marks the button down without
  // counting a valid press.
  value(2, 10);
  EXPECT_EQ(observation->lastError(), "Mouse-mode button delivered a non-Boolean value");
  EXPECT_TRUE(Access::wizardMouseButton(*t.layer)->isDown);
  EXPECT_FALSE(Access::wizardMouseButton(*t.layer)->sawValidPress);
  // Because no valid press came before, this 0 sends no release.
  value(0, 20);  // follows no valid press: not a release
  EXPECT_TRUE(t.delegate->mouseButtons.empty());
  // The valid press at 30 sets the newest accepted time, so the value at 25 that follows is
  // dropped.
  value(1, 30);
  value(1, 25);  // older than the last accepted value: ignored
  value(0, 40);
  EXPECT_EQ(t.delegate->mouseButtons, (std::vector<bool>{true, false}));
  // The release time that is kept is the 40 from the matched release.
  EXPECT_EQ(Access::wizardMouseButton(*t.layer)->latestMatchedRelease, 40u);
}

// While the button is held the check's target has a contact down, as with a tip: no mode write or
// input switch may go out under it. Only the target's own button in its current epoch counts.
TEST(DeviceConnectionInput, TheWizardsHeldMouseButtonIsATouchOfTheTargetInItsEpochOnly) {
  // Each case changes one condition from the touched case: release, an earlier epoch, or no
  // target.
  struct Case {
    const char* name;
    bool target;
    bool down;
    bool currentEpoch;
    bool touched;
  };
  for (const auto& c : {Case{"held on the target", true, true, true, true},
                        Case{"released", true, false, true, false},
                        Case{"held in an earlier epoch", true, true, false, false},
                        Case{"held while the touchscreen is not the target", false, true, true, false}}) {
    SCOPED_TRACE(c.name);
    CapturedTouchscreen t;
    const auto device = t.capture(touchScreenScript(kTwoFingerScreen));
    if (c.target) t.layer->runtime().setWizardTarget(device->key());
    // A random UUID stands for any epoch other than the observation's current generation.
    const auto epoch = c.currentEpoch ? t.observation(device)->inputEpoch().generation() : Uuid::random();
    Access::setWizardMouseButton(*t.layer, WizardMouseContact{.cookie = 1, .epoch = epoch, .isDown = c.down});
    EXPECT_EQ(t.layer->hasCapturedTouch(device->key()), c.touched);
  }
}

}  // namespace
}  // namespace orvelo
