// The input callbacks' registration, the ingress trace, and the element path with the setup
// wizard's mouse-mode button watch (DeviceCapturedInput.h). Main thread only.

#include "connection/DeviceCapturedInput.h"

#include <memory>
#include <string>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceSetupCheck.h"
#include "decoding/HidUsages.h"
#include "foundation/Saturating.h"

namespace orvelo {

namespace {

// The contact slot an element feeds, and whether it feeds the parser at all. Without contact
// collections the device is one contact, slot 0. With them, a Tip Switch, X or Y outside every one
// (a pen's, a mouse collection's) is not a finger's and must not move one.
struct ElementSlot {
  std::uint8_t slot = 0;
  bool feedsParser = true;
};
ElementSlot elementSlot(const ElementCookieIndex::Entry* entry, const ElementCookieIndex& index, const HIDElement& element,
                        bool isTipSwitch) {
  if (entry && entry->slot) return {*entry->slot, true};
  if (!index.hasSlots()) return {};
  return {0, !isTipSwitch && !(element.usagePage == hid::kPageGenericDesktop &&
                               (element.usage == hid::kUsageX || element.usage == hid::kUsageY))};
}

// Counts one element value in handling for its scope; the last one out lets go of what the
// connection released meanwhile.
class HandlingValue {
  // Out of line: the destructor runs for every value and almost never has anything to let go of.
  [[gnu::noinline]] static void letGo(std::vector<std::shared_ptr<const void>>& held) {
    // Let go of outside the handler's storage: the layer itself may be among them.
    std::vector<std::shared_ptr<const void>> released;
    released.swap(held);
  }

 public:
  HandlingValue(int& depth, std::vector<std::shared_ptr<const void>>& released) : depth_(depth), released_(released) {
    ++depth_;
  }
  HandlingValue(const HandlingValue&) = delete;
  HandlingValue& operator=(const HandlingValue&) = delete;
  ~HandlingValue() {
    if (--depth_ > 0 || released_.empty()) return;
    letGo(released_);
  }

 private:
  int& depth_;
  std::vector<std::shared_ptr<const void>>& released_;
};

}  // namespace

void DeviceCapturedInput::start(const ConnectedDevice& connection) {
  if (!connection.device || !connection.capture) return;
  if (traceInputIngress_) {
    layer_.logger_.notice("Touch input ingress tracing enabled; first 24 samples per kind and disposition");
  }
  std::weak_ptr<DeviceConnection> weak = layer_.weak_from_this();
  const HIDDeviceKey key = connection.device->key();
  // Not held for every value, as holding cost more than most values' work: the delegate calls a
  // value makes keep the layer until it is handled (keepWhileHandlingValue), and the layer owns
  // this handler for its whole life.
  connection.device->setInputValueCallback([weak, key, input = this](HidStatus result, const HidInputValue& value) {
    if (weak.expired()) return;
    if (result != HidStatus::success) {
      input->traceIngress("element", "ioError");
      return;
    }
    input->onInputValue(key, value);
  });
  connection.device->setInputReportCallback(connection.capture->bytes(), [weak, key](const HidInputReport& report) {
    const auto layer = weak.lock();
    if (!layer) return;
    if (report.type != HidReportType::input) {
      layer->capturedInput_->traceIngress("report", "invalidSenderOrType");
      return;
    }
    if (!layer->state_->connectedDevices.contains(key)) {
      layer->capturedInput_->traceIngress("report", "unregistered");
      return;
    }
    layer->capturedInput_->onInputReport(key, statusCode(report.result), report.reportID, report.bytes,
                                         static_cast<std::int64_t>(report.length), report.timestamp);
  });
  connection.device->schedule();
}

std::string DeviceCapturedInput::ingressDisposition(HIDDeviceKey deviceKey, std::uint64_t timestamp) const {
  if (!layer_.state_->captureAllowed) return "captureDisabled";
  const auto found = layer_.state_->connectedDevices.find(deviceKey);
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation) return "unregistered";
  const auto& observation = *found->second.inputObservation;
  const auto minimum = observation.inputEpoch().minimumTimestamp();
  if (minimum != 0 && timestamp < minimum) return "outsideEpoch";
  if (observation.isAwaitingLift()) return "awaitingLift";
  return "admitted";
}

void DeviceCapturedInput::traceIngress(std::string_view kind, std::string_view disposition) {
  if (!traceInputIngress_) return;
  std::string key;
  key.reserve(kind.size() + 1 + disposition.size());
  key.append(kind).append("/").append(disposition);
  auto& count = ingressSamples_[key];
  if (count >= kIngressTraceLinesPerKey) return;
  ++count;
  layer_.logger_.notice("Touch input ingress: kind={}, disposition={}", pub(kind), pub(disposition));
}

void DeviceCapturedInput::keepWhileHandlingValue(std::shared_ptr<const void> released) {
  if (handlingValues_ > 0 && released) releasedWhileHandling_.push_back(std::move(released));
}

void DeviceCapturedInput::holdConnection(HIDDeviceKey deviceKey) {
  keepWhileHandlingValue(layer_.shared_from_this());
  if (const auto found = layer_.state_->connectedDevices.find(deviceKey); found != layer_.state_->connectedDevices.end()) {
    keepWhileHandlingValue(found->second.inputObservation);
    keepWhileHandlingValue(found->second.parser);
  }
}

ConnectedDevice* DeviceCapturedInput::elementValueConnection(HIDDeviceKey deviceKey, const HidInputValue& value,
                                                            bool isTipSwitch) {
  if (traceInputIngress_) {
    traceIngress(isTipSwitch ? (value.integerValue != 0 ? "tipDown" : "tipUp") : "element",
                 ingressDisposition(deviceKey, value.timestamp));
  }
  if (!layer_.state_->captureAllowed) return nullptr;
  const auto found = layer_.state_->connectedDevices.find(deviceKey);
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation || !found->second.parser)
    return nullptr;
  InputStreamObservation& observation = *found->second.inputObservation;
  if (!observation.inputEpoch().admit(value.timestamp)) return nullptr;
  if (observation.valueCallbacks() == 0)
    layer_.logger_.info("Captured touchscreen delivered its first HID element value");
  observation.noteValueCallback();

  // A WCH connection reads its raw reports; a hybrid report or an active descriptor route is the
  // input while it runs. Their element values are only counted.
  if (observation.usesWCHRawReports() || observation.activeHybridReportID()) return nullptr;
  if (const auto& route = observation.descriptorInputRoute(); route && route->suppressesElements()) return nullptr;
  return &found->second;
}

void DeviceCapturedInput::onInputValue(HIDDeviceKey deviceKey, const HidInputValue& value) {
  if (value.element == nullptr) return;
  const HIDElement& element = *value.element;
  const std::uint64_t timestamp = value.timestamp;
  const bool isTipSwitch = element.usagePage == hid::kPageDigitizer && element.usage == hid::kUsageTipSwitch;
  ConnectedDevice* const connection = elementValueConnection(deviceKey, value, isTipSwitch);
  if (!connection) return;
  // Borrowed, as holding them cost as much as the rest of this path: the parser's callbacks keep
  // what their delegate calls release (keepWhileHandlingValue); the rarer calls below hold first.
  InputStreamObservation* observation = connection->inputObservation.get();
  ReportDescriptorInterpreter* parser = connection->parser.get();
  const HidDevice* device = connection->device.get();
  const HandlingValue handling(handlingValues_, releasedWhileHandling_);

  const std::int64_t integerValue = value.integerValue;
  const ElementCookieIndex::Entry* const entry = connection->elementsByCookie.find(element.cookie);
  const auto [slot, feedsParser] = elementSlot(entry, connection->elementsByCookie, element, isTipSwitch);
  const bool isTipValue = isTipSwitch && (integerValue == 0 || integerValue == 1);
  const bool gateWasWaiting = observation->reopenedElementGate().waitingForLift;
  // `device` and `record` are only read before the first delegate call. `entry` stays valid
  // after one as long as the connection holds `observation`: each connection gets a fresh
  // observation, and its cookie index is built once, when it connects.
  DiscoveredTouchscreen* record = nullptr;
  const bool tracksMouseButton = layer_.setupCheck_->tracksWizardMouseButton();
  if (isTipValue || gateWasWaiting || tracksMouseButton) {
    const auto known = layer_.state_->discoveredTouchscreens.find(deviceKey);
    if (known != layer_.state_->discoveredTouchscreens.end()) record = known->second.get();
  }
  bool inScope = false;
  if (isTipValue || gateWasWaiting) {
    inScope = device && DeviceFacts::isInPreferredTouchScope(device->elements(), element);
    if (isTipValue && inScope && record && record->tracksSerialIdle() && record->serialModeIdle) {
      record->serialModeIdle->observeTip(element.cookie, integerValue == 1, observation->inputEpoch().generation());
    }
  }

  if (tracksMouseButton) {
    holdConnection(deviceKey);
    if (layer_.setupCheck_->watchMouseButton(deviceKey, element, integerValue, timestamp, record, *observation) &&
        !layer_.holdsObservation(deviceKey, *observation)) {
      return;
    }
  }

  if (inScope) {
    auto& gate = observation->reopenedElementGate();
    const auto statusBefore = observation->connectionStatus();
    std::optional<ReopenedElementGate::Tip> tip;
    if (isTipValue) tip = ReopenedElementGate::Tip{element.cookie, integerValue == 1};
    gate.observe(timestamp, tip);
    if (gateWasWaiting && observation->connectionStatus() != statusBefore) {
      holdConnection(deviceKey);
      layer_.notifyCaptureStateDidChange();
      if (!layer_.holdsObservation(deviceKey, *observation)) return;
    }
  }

  if (entry && entry->comparisonField && !observation->isAwaitingLift() && observation->parserComparison()) {
    observation->parserComparison()->observe(*entry->comparisonField, integerValue);
  }
  if (const auto& route = observation->descriptorInputRoute();
      route && element.reportID == route->decoder().reportID()) {
    observation->setElementTimestamp(timestamp);
  }
  if (feedsParser) parser->handleElement(element.usagePage, element.usage, integerValue, slot);
  observation->setElementTimestamp(std::nullopt);
}

}  // namespace orvelo
