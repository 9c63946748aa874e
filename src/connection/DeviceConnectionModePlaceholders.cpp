// The Device Mode write, restore and automatic trial members that the device layer's own code
// calls, answering as a layer that never wrote a Device Mode: every restore confirmed, no trial,
// and a transport that refuses every write. The mode write work replaces them.

#include "connection/DeviceConnection.h"

namespace orvelo {

std::shared_ptr<DeviceConnection::Runtime> DeviceConnection::makeRuntime() {
  std::weak_ptr<DeviceConnection> weak = weak_from_this();
  return Runtime::create(
      ActivationSessionRegistry<HIDDeviceKey>::onMainQueue(ports_.mainQueue),
      [](const HIDDeviceKey&, std::span<const std::uint8_t>) {
        return ActivationSendResult::failed(statusCode(HidStatus::unsupported));
      },
      [](std::int64_t, std::int64_t, std::span<const std::uint8_t>) {},
      [](std::int32_t status) { return ioReturnDescription(status); },
      [weak](ConnectionMode mode) {
        const auto layer = weak.lock();
        if (!layer) return;
        if (auto delegate = layer->delegate()) delegate->deviceConnectionModeDidChange(*layer, mode);
      });
}

bool DeviceConnection::restoreMode(DiscoveredTouchscreen&, HIDDeviceKey) { return true; }

void DeviceConnection::submitAutomaticMode(DiscoveredTouchscreen&, HIDDeviceKey, bool) {}

bool DeviceConnection::observeAutomaticMode(DiscoveredTouchscreen&, const ConnectedDevice&, HIDDeviceKey,
                                            const TouchFrame&, double) {
  return false;
}

void DeviceConnection::finishInconclusiveMode(DiscoveredTouchscreen&, HIDDeviceKey) {}

}  // namespace orvelo
