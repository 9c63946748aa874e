// The passive listener's two evidence paths. The element path proves a touch by a Digitizer Tip
// Switch in the touch scope (or the controller's mouse-mode button) going down and up; the report
// path decodes the one listened input report and proves a single-finger contact from press to
// release. Both run in the device's callbacks on the main queue; both end in completePassiveTouch,
// which hands over in a later step.

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DevicePassiveListener.h"
#include "decoding/HidUsages.h"
#include "foundation/Saturating.h"

namespace orvelo {

using Progress = SupportDiagnosticPackage::PassiveTouchProgress;

namespace {

// A press that counts: noted in the progress (a completed contact stays completed) and, during a
// capture selection, in its touched set.
void notePassivePress(DiscoveredTouchscreen& t, std::optional<TouchCaptureSelection>& selection) {
  if (t.passiveTouchProgress != Progress::completedContact) t.passiveTouchProgress = Progress::waitingForLift;
  if (selection && selection->candidates.contains(t.attachmentID)) selection->touched.insert(t.attachmentID);
}

}  // namespace

void DevicePassiveListener::observeTouch(HIDDeviceKey key, const HidInputValue& value) {
  if (!layer_.state_->captureAllowed || value.element == nullptr) return;
  const auto found = layer_.state_->discoveredTouchscreens.find(key);
  if (found == layer_.state_->discoveredTouchscreens.end()) return;
  const auto t = found->second;  // kept alive across the delegate calls below
  if (!t->passiveSince || value.timestamp < *t->passiveSince) return;

  if (t->passiveTouchProgress == Progress::waitingForInput) {
    t->passiveTouchProgress = Progress::inputSeen;
    layer_.logger_.info("Passive touch listener received its first input");
  }
  const HIDElement& element = *value.element;
  const bool qualifies = (t->passiveButtonCookie && element.cookie == *t->passiveButtonCookie) ||
                         (element.usagePage == hid::kPageDigitizer && element.usage == hid::kUsageTipSwitch &&
                          DeviceFacts::isInPreferredTouchScope(t->device->elements(), element));
  if (!qualifies) return;

  if (value.integerValue == 1) {
    if (!t->pressedTips.insert(element.cookie).second) return;
    notePassivePress(*t, layer_.state_->captureSelection);
    if (t->pressedTips.size() == 1) layer_.notifyCaptureStateDidChange();
  } else if (value.integerValue == 0) {
    // A tip that was already down when listening began was never inserted: its lift proves nothing.
    if (t->pressedTips.erase(element.cookie) == 0 || !t->pressedTips.empty()) return;
    if (t->passiveTipsNeedFreshPress) {
      t->passiveTipsNeedFreshPress = false;
      t->passiveTouchProgress = Progress::waitingForInput;
      layer_.notifyCaptureStateDidChange();
    } else {
      completeTouch(t, *t->passiveSince, std::nullopt);
    }
  }
}

void DevicePassiveListener::observeDescriptorReport(HIDDeviceKey sender, const HidInputReport& report) {
  if (!layer_.state_->captureAllowed) return;
  const auto found = layer_.state_->discoveredTouchscreens.find(sender);
  if (found == layer_.state_->discoveredTouchscreens.end()) return;
  const auto t = found->second;  // kept alive across the delegate calls below
  if (!t->passiveSince || !t->passiveDescriptorInput) return;
  auto& input = *t->passiveDescriptorInput;
  if (input.decoder.reportID() != report.reportID) return;

  if (report.timestamp < *t->passiveSince || report.timestamp <= input.lastTimestamp) {
    if (t->passiveDescriptorReport) saturatingIncrement(t->passiveDescriptorReport->unorderedCallbacks);
    return;
  }
  input.lastTimestamp = report.timestamp;
  if (t->passiveTouchProgress == Progress::waitingForInput) t->passiveTouchProgress = Progress::inputSeen;

  // The payload alone, or the payload after its report ID byte; never past what was copied.
  std::optional<std::span<const std::uint8_t>> bytes;
  if (report.result == HidStatus::success) {
    const auto payload = static_cast<std::size_t>(input.decoder.payloadLength());
    const bool lengthFits = report.length == payload || (input.decoder.reportID() != 0 && report.length == payload + 1);
    if (lengthFits && report.length <= static_cast<std::size_t>(input.buffer.capacity()) &&
        report.length <= report.bytes.size()) {
      bytes = report.bytes.first(report.length);
    }
  }

  const bool hadIncompleteFrame = input.hybrid && input.hybrid->hasFrameInProgress();
  HybridTouchObservation::Output outcome;
  using Kind = HybridTouchObservation::Output::Kind;
  if (!input.hybrid) {
    if (auto frame = input.contact.decode(bytes, input.decoder)) {
      outcome = {Kind::decodedFrame, std::move(*frame)};
    } else {
      outcome.kind = Kind::rejectedReport;
    }
  } else {
    outcome = input.hybrid->observe(bytes, report.timestamp, layer_.ports_.clock->uptime(), [&] {
      // A frame broke off: contacts seen down may still be down, so wait for all up again.
      input.contact.sawValidPress = false;
      input.contact.waitingForRelease = true;
      input.contact.tracking = {};
      input.contact.verifiedSwipeRelease = false;
      input.contact.previousContacts.clear();
      t->passiveTouchProgress = Progress::inputSeen;
      if (t->passiveDescriptorReport) saturatingIncrement(t->passiveDescriptorReport->interruptedFrames);
    });
  }
  if (t->passiveDescriptorReport) t->passiveDescriptorReport->record(report.result == HidStatus::success, outcome);

  std::optional<TouchFrame> frame;
  switch (outcome.kind) {
    case Kind::ignoredReport:
    case Kind::partialFrame:
      return;
    case Kind::rejectedReport:
      if (t->passiveTouchProgress == Progress::completedContact) t->passiveTouchProgress = Progress::inputSeen;
      break;
    case Kind::decodedFrame:
      frame = std::move(outcome.points);
      break;
  }

  switch (input.contact.observe(frame, hadIncompleteFrame)) {
    case PassiveDescriptorContact::Change::unchanged:
      return;
    case PassiveDescriptorContact::Change::pressed:
      notePassivePress(*t, layer_.state_->captureSelection);
      layer_.notifyCaptureStateDidChange();
      return;
    case PassiveDescriptorContact::Change::released:
      completeTouch(t, *t->passiveSince, input.descriptor);
      return;
    case PassiveDescriptorContact::Change::allUpAfterInvalid:
      t->passiveTouchProgress = Progress::waitingForInput;
      layer_.notifyCaptureStateDidChange();
      return;
  }
}

}  // namespace orvelo
