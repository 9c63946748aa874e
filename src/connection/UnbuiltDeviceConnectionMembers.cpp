// Members of the device layer that later work of this layer builds. Each answers as a layer that
// does nothing yet: no companion manager, no retries, no capture selection, no descriptor-route
// or hybrid decisions, no raw sample recording and no companion endpoints. Each piece of work
// moves its members out of this file; the last one removes it.

#include "connection/DeviceConnection.h"

namespace orvelo {

void DeviceConnection::setupWCHMouseManager() {}

void DeviceConnection::scheduleManagerOpenRetry() {}

void DeviceConnection::finishCaptureSelection(const std::optional<Uuid>&) {}

// Without the released-capture rules, an explicit request may always try again.
bool DeviceConnection::canRetryCapture(const DiscoveredTouchscreen&) const { return true; }

void DeviceConnection::scheduleTouchscreenRetry(const std::shared_ptr<DiscoveredTouchscreen>&, std::int32_t, bool,
                                                bool) {}

void DeviceConnection::scheduleVerifiedHybridInput(const ConnectedDevice&, HIDDeviceKey) {}

std::optional<DeviceConnection::VerifiedHybridRelease> DeviceConnection::verifiedHybridRelease(HIDDeviceKey) const {
  return std::nullopt;
}

void DeviceConnection::observeDescriptorInput(const std::shared_ptr<DescriptorInputRoute>&, std::optional<TouchFrame>,
                                              std::uint64_t, HIDDeviceKey, const ConnectedDevice&) {}

void DeviceConnection::completeDescriptorComparison(const ConnectedDevice&, HIDDeviceKey) {}

void DeviceConnection::scheduleHybridInputSelection(const ConnectedDevice&, HIDDeviceKey, std::uint32_t,
                                                    std::uint64_t) {}

void DeviceConnection::failHybridInput(const std::shared_ptr<DiscoveredTouchscreen>&, HIDDeviceKey,
                                       const std::shared_ptr<InputStreamObservation>&, std::uint8_t,
                                       DescriptorConflict) {}

void DeviceConnection::recordRawSampleReport(ActiveRawSample&, std::uint32_t, std::span<const std::uint8_t>, double) {}

void DeviceConnection::pairWCHMouseEndpoints(bool) {}

void DeviceConnection::closeWCHMouse(const std::shared_ptr<WCHMouseEndpoint>&, bool) {}

void DeviceConnection::closeWCHMouseEndpointsForTeardown() {}

}  // namespace orvelo
