// The companion mouse endpoints of WCH touch controllers (DeviceCompanionMice.h) and the device
// facts that recognise them. Main thread only.

#include "connection/DeviceCompanionMice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/USBHIDRegistry.h"
#include "decoding/HidUsages.h"
#include "decoding/WCHMouseFallback.h"

namespace orvelo {

namespace {

// Both the companion manager's match filter in setUp and the first test of isSupportedWCHMouse use
// this vendor and product pair, so a device must carry both IDs.
constexpr std::uint32_t kCompanionVendorID = 0x27C0;
constexpr std::uint32_t kCompanionProductID = 0x0859;
// The X and Y elements of the report must declare exactly these logical maxima, a logical minimum
// of 0 and a 16-bit size; an element that differs in any of these is not counted as the axis.
constexpr std::int64_t kMaximumX = 0x3FFF;
constexpr std::int64_t kMaximumY = 0x257F;
constexpr std::uint32_t kAxisBits = 16;

// Gives the parent recorded in the device's USB registry scope. It gives nothing when there is no
// registry, no scope or a parent of 0. pair hands this to WCHMouseFallback::target for endpoints
// and touchscreens alike.
std::optional<std::uint64_t> usbParent(const UsbRegistryTree* registry, const HidDevice& device) {
  if (!registry) return std::nullopt;
  const auto scope = USBHIDRegistry::scope(*registry, device.registryEntry());
  if (!scope || scope->parent == 0) return std::nullopt;
  return scope->parent;
}

// Undoes the pairing's open: no more reports, the seize released.
void closeEndpointDevice(WCHMouseEndpoint& endpoint) {
  // The report callback is cleared before unscheduling and closing. Resetting opened and target
  // afterwards makes pair see the endpoint as unpaired, so a later pass may open it again.
  endpoint.device->setInputReportCallback(endpoint.buffer.bytes(), {});
  endpoint.device->unschedule();
  endpoint.device->close(HidOpenMode::seize);
  endpoint.opened = false;
  endpoint.target.reset();
}

// Clears both the paired flag and the open status on the touchscreen's observation, so it no
// longer shows a companion.
void recordUnpaired(InputStreamObservation& input) {
  input.setMousePaired(false);
  input.setMouseOpenStatus(std::nullopt);
}

// True when at least one point has its tip switch set; an empty frame gives false.
bool hasContact(const TouchFrame& frame) {
  return std::any_of(frame.begin(), frame.end(), [](const TouchPoint& point) { return point.tipSwitch; });
}

}  // namespace

void DeviceCompanionMice::setUp() {
  // Without a HID port or a manager, nothing is ever matched and managerOpenStatus_ stays empty.
  manager_ = layer_.ports_.hid ? layer_.ports_.hid->makeManager() : nullptr;
  if (!manager_) return;
  manager_->setMatching(HidMatching{.vendorID = kCompanionVendorID,
                                    .productID = kCompanionProductID,
                                    .usagePairs = {{hid::kPageGenericDesktop, hid::kUsageMouse}}});
  // The callbacks hold the layer weakly, so a match or removal that arrives after the layer is
  // gone does nothing.
  std::weak_ptr<DeviceConnection> weak = layer_.weak_from_this();
  manager_->setMatchingCallback([weak](const std::shared_ptr<HidDevice>& device) {
    if (auto layer = weak.lock()) layer->companionMice_->matched(device);
  });
  manager_->setRemovalCallback([weak](const std::shared_ptr<HidDevice>& device) {
    if (auto layer = weak.lock()) layer->companionMice_->removed(device);
  });
  // The open status is kept so that reopenManagerIfRefused can retry only after a notPermitted
  // refusal.
  managerOpenStatus_ = statusCode(manager_->open());
}

void DeviceCompanionMice::matched(const std::shared_ptr<HidDevice>& device) {
  // A null device, a key already in the table or a device whose report layout fails the check is
  // ignored, so a repeated match never adds a second endpoint.
  if (!device || endpoints_.contains(device->key()) || !DeviceFacts::isSupportedWCHMouse(*device)) return;
  endpoints_.emplace(device->key(), std::make_shared<WCHMouseEndpoint>(device));
  pair(false);
  layer_.notifyCaptureStateDidChange();
}

void DeviceCompanionMice::removed(const std::shared_ptr<HidDevice>& device) {
  if (!device) return;
  const auto found = endpoints_.find(device->key());
  if (found == endpoints_.end()) return;
  // The endpoint is copied out and erased before it is closed, so the close works on an endpoint
  // no longer in the table. Then pair runs over the rest: a location shared with the removed mouse
  // may now be unique and pairable.
  const auto endpoint = found->second;
  endpoints_.erase(found);
  close(endpoint, true);
  pair(false);
  layer_.notifyCaptureStateDidChange();
}

bool DeviceFacts::isSupportedWCHMouse(const HidDevice& device) {
  const auto identity = rawDeviceIdentity(device);
  if (!identity || identity->vendorID != kCompanionVendorID || identity->productID != kCompanionProductID) return false;

  // The decoder reads fixed offsets of report 7; any other layout would be misread.
  const auto axis = [](const HIDElement& element, std::uint32_t usage, std::int64_t maximum) {
    return element.usagePage == hid::kPageGenericDesktop && element.usage == usage && element.reportSize == kAxisBits &&
           element.logicalMinimum == 0 && element.logicalMaximum == maximum;
  };
  bool x = false;
  bool y = false;
  bool button = false;
  for (const auto& element : device.elements()) {
    // Only absolute input elements of the fallback's report ID are considered. Each flag latches
    // once any element matches, so the order of the elements does not matter.
    if (!isInputElementType(element.type) || element.isRelative || element.reportID != WCHMouseFallback::kReportID) {
      continue;
    }
    x = x || axis(element, hid::kUsageX, kMaximumX);
    y = y || axis(element, hid::kUsageY, kMaximumY);
    // The button must be usage 1 on the button page.
    button = button || (element.usagePage == hid::kPageButton && element.usage == 1);
  }
  return x && y && button;
}

std::optional<std::uint32_t> DeviceFacts::usbLocation(const HidDevice& device) {
  const auto property = device.property("LocationID");
  if (!property) return std::nullopt;
  // Accepted values run from 1 to 2^32−1. For example, an integer 0 and a double 4294967296.0 both
  // give nothing, while a double 3.5 fails the whole-number test below.
  constexpr double kLimit = 4294967296.0;  // 2^32
  if (const auto* value = std::get_if<std::int64_t>(&property->value)) {
    if (*value <= 0 || *value >= static_cast<std::int64_t>(kLimit)) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
  }
  if (const auto* value = std::get_if<double>(&property->value)) {
    // NaN fails the range test; a fraction fails the whole-number test.
    if (!(*value > 0 && *value < kLimit) || std::trunc(*value) != *value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
  }
  return std::nullopt;
}

void DeviceCompanionMice::pair(bool retryDeniedOnly) {
  // While capture is not allowed, pair neither opens nor closes anything.
  if (!layer_.state_->captureAllowed) return;
  const UsbRegistryTree* registry = layer_.ports_.registry.get();

  // Every connected device that has a device object becomes a candidate. Each candidate records
  // its location, whether its observation uses raw reports, and its USB parent.
  std::vector<WCHMouseFallback::Candidate<HIDDeviceKey>> candidates;
  for (const auto& [key, connection] : layer_.state_->connectedDevices) {
    if (!connection.device) continue;
    candidates.push_back(
        {.key = key,
         .location = DeviceFacts::usbLocation(*connection.device),
         .exactDigitizer = connection.inputObservation && connection.inputObservation->usesWCHRawReports(),
         .usbParent = usbParent(registry, *connection.device)});
  }
  // Closing calls out to the delegate, which may change the endpoint table: walk a copy.
  std::vector<std::shared_ptr<WCHMouseEndpoint>> endpoints;
  for (const auto& [key, endpoint] : endpoints_) endpoints.push_back(endpoint);

  const auto target = [&](const WCHMouseEndpoint& endpoint) -> std::optional<HIDDeviceKey> {
    const auto location = DeviceFacts::usbLocation(*endpoint.device);
    if (!location) return std::nullopt;
    // Two mice at one location cannot be told apart; neither is paired.
    const auto sharing = std::count_if(endpoints_.begin(), endpoints_.end(), [&](const auto& entry) {
      return DeviceFacts::usbLocation(*entry.second->device) == location;
    });
    if (sharing != 1) return std::nullopt;
    return WCHMouseFallback::target(location, usbParent(registry, *endpoint.device), candidates);
  };

  // Closing comes first, and closing clears opened, so an endpoint closed here is reconsidered by
  // the opening loop in the same call.
  for (const auto& endpoint : endpoints) {
    if (endpoint->opened && target(*endpoint) != endpoint->target) close(endpoint, true);
  }
  for (const auto& endpoint : endpoints) {
    if (endpoint->opened) continue;
    // With retryDeniedOnly, only endpoints whose last open returned notPermitted are tried again.
    if (retryDeniedOnly && endpoint->openStatus != statusCode(HidStatus::notPermitted)) continue;
    const auto key = target(*endpoint);
    if (!key) continue;
    const auto connection = layer_.state_->connectedDevices.find(*key);
    // The target must still be connected and have an observation; otherwise the endpoint stays
    // unopened, with its status unchanged.
    if (connection == layer_.state_->connectedDevices.end() || !connection->second.inputObservation) continue;
    const auto& input = connection->second.inputObservation;

    // The status is stored on the endpoint and on the touchscreen's observation before it is
    // checked, so a refusal shows in that touchscreen's state.
    const auto status = statusCode(endpoint->device->open(HidOpenMode::seize));
    endpoint->openStatus = status;
    input->setMouseOpenStatus(status);
    // A refusal stays as it is: the next pairing tries again.
    if (status != 0) continue;
    endpoint->target = *key;
    endpoint->opened = true;
    input->setMousePaired(true);
    std::weak_ptr<DeviceConnection> weak = layer_.weak_from_this();
    // The callback captures the endpoint's key, not the endpoint itself, and onReport looks that
    // key up. A report that arrives after removal therefore finds nothing.
    const HIDDeviceKey endpointKey = endpoint->device->key();
    endpoint->device->setInputReportCallback(endpoint->buffer.bytes(),
                                             [weak, endpointKey](const HidInputReport& report) {
                                               if (auto layer = weak.lock())
                                                 layer->companionMice_->onReport(endpointKey, report);
                                             });
    endpoint->device->schedule();
  }
}

void DeviceCompanionMice::onReport(HIDDeviceKey endpointKey, const HidInputReport& report) {
  // Non-input reports, and reports that arrive while capture is disallowed, are dropped before
  // anything is counted.
  if (report.type != HidReportType::input || !layer_.state_->captureAllowed) return;
  const auto found = endpoints_.find(endpointKey);
  if (found == endpoints_.end()) return;
  const auto endpoint = found->second;
  // An endpoint still in the table but closed or without a target delivers nothing.
  if (!endpoint->opened || !endpoint->target) return;
  const HIDDeviceKey key = *endpoint->target;
  const auto connection = layer_.state_->connectedDevices.find(key);
  if (connection == layer_.state_->connectedDevices.end() || !connection->second.inputObservation) return;
  const auto input = connection->second.inputObservation;

  // A report from before the touchscreen's last reset belongs to the old input source.
  if (!input->inputEpoch().admit(report.timestamp)) return;
  // The count stops at the uint64 maximum instead of wrapping to zero.
  if (endpoint->reportCount != std::numeric_limits<std::uint64_t>::max()) ++endpoint->reportCount;
  // Clamping to the int64 maximum keeps the cast from turning a huge size_t into a negative
  // length.
  const auto length =
      static_cast<std::int64_t>(std::min<std::size_t>(report.length, std::numeric_limits<std::int64_t>::max()));
  // The report is observed before its status is checked, so failed reads also appear in the
  // counts.
  input->observeReport(report.reportID, length);
  // On a failed read, or a length beyond the buffer's capacity, the numeric status becomes the
  // last error and nothing is decoded.
  if (report.result != HidStatus::success || length > endpoint->buffer.capacity()) {
    input->setLastError("WCH mouse input error: " + std::to_string(statusCode(report.result)));
    return;
  }

  // The decoder sees at most the reported length, and never more than the bytes actually present.
  const auto bytes = report.bytes.first(std::min(report.bytes.size(), report.length));
  auto decoded = WCHMouseFallback::decode(report.reportID, bytes);
  // A decode failure records its reason; a result that is neither a failure nor contacts is
  // ignored without an error.
  if (const auto* failure = std::get_if<WCHRawTouchReport::Failure>(&decoded)) {
    input->setLastError(failure->reason);
    return;
  }
  auto* contacts = std::get_if<WCHRawTouchReport::Contacts>(&decoded);
  if (!contacts) return;

  // The awaiting-lift state is sampled before the source policy sees the contact. A change from
  // awaiting to not awaiting tells capture-state listeners.
  const bool wasAwaitingLift = input->isAwaitingLift();
  const auto frames = input->wchSource().mouse(std::move(contacts->frame));
  if (wasAwaitingLift && !input->isAwaitingLift()) layer_.notifyCaptureStateDidChange();
  for (const auto& frame : frames) {
    // Only frames with a contact down are noted as single touches, but every frame is delivered
    // with the mouse-report origin.
    if (hasContact(frame)) layer_.runtime().noteWCHSingleTouch(key);
    layer_.onTouchFrame(frame, key, ObservedFrameOrigins::Origin::wchMouseReport);
  }
}

void DeviceCompanionMice::close(const std::shared_ptr<WCHMouseEndpoint>& endpoint, bool notify) {
  if (!endpoint) return;
  // Only an endpoint with a target touches an observation. A lift is produced only with notify
  // set, a mouse contact down and a policy that does not prefer the digitizer. In that case the
  // delegate hears of the source switch first, and then an empty mouse input yields the lift
  // frames.
  if (endpoint->target) {
    const HIDDeviceKey key = *endpoint->target;
    const auto connection = layer_.state_->connectedDevices.find(key);
    if (connection != layer_.state_->connectedDevices.end() && connection->second.inputObservation) {
      const auto input = connection->second.inputObservation;
      auto& policy = input->wchSource();
      if (notify && policy.mouseContactDown() && !policy.prefersDigitizer()) {
        // The mouse goes away with its contact down: lift it, or the pointer stays pressed.
        if (auto delegate = layer_.state_->delegate.lock()) delegate->deviceConnectionDidSwitchInputSource(layer_, key);
        for (const auto& frame : input->wchSource().mouse({})) {
          layer_.onTouchFrame(frame, key, ObservedFrameOrigins::Origin::sourceTransition);
        }
      }
      recordUnpaired(*input);
    }
  }
  // An endpoint that never opened has only its touchscreen's flags cleared.
  if (endpoint->opened) closeEndpointDevice(*endpoint);
}

void DeviceCompanionMice::closeTargeting(HIDDeviceKey key) {
  // Closing calls out to the delegate, which may change the endpoint table: walk a copy.
  std::vector<std::shared_ptr<WCHMouseEndpoint>> companions;
  // Null entries are skipped, and only endpoints paired with exactly this key are collected.
  for (const auto& [endpointKey, endpoint] : endpoints_) {
    if (endpoint && endpoint->target == key) companions.push_back(endpoint);
  }
  for (const auto& endpoint : companions) close(endpoint, true);
}

void DeviceCompanionMice::reopenManagerIfRefused() {
  // Only a notPermitted refusal triggers a reopen; success and other failures are left as they
  // are.
  if (manager_ && managerOpenStatus_ == statusCode(HidStatus::notPermitted)) {
    managerOpenStatus_ = statusCode(manager_->open());
  }
}

void DeviceCompanionMice::closeForTeardown() {
  // Walks the live table directly. Unlike close, it calls no delegate and emits no lift frames.
  // Entries are not erased.
  for (const auto& [endpointKey, endpoint] : endpoints_) {
    if (endpoint->target) {
      const auto connection = layer_.state_->connectedDevices.find(*endpoint->target);
      if (connection != layer_.state_->connectedDevices.end() && connection->second.inputObservation) {
        recordUnpaired(*connection->second.inputObservation);
      }
    }
    if (endpoint->opened) closeEndpointDevice(*endpoint);
  }
}

}  // namespace orvelo
