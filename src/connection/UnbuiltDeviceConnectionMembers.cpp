// Members of the device layer that later work of this layer builds. Each answers as a layer that
// does nothing yet: no retries, no capture selection and no raw sample recording. Each piece of
// work moves its members out of this file; the last one removes it.

#include "connection/DeviceConnection.h"

namespace orvelo {

void DeviceConnection::scheduleManagerOpenRetry() {}

void DeviceConnection::finishCaptureSelection(const std::optional<Uuid>&) {}

// Without the released-capture rules, an explicit request may always try again.
bool DeviceConnection::canRetryCapture(const DiscoveredTouchscreen&) const { return true; }

void DeviceConnection::scheduleTouchscreenRetry(const std::shared_ptr<DiscoveredTouchscreen>&, std::int32_t, bool,
                                                bool) {}

void DeviceConnection::recordRawSampleReport(ActiveRawSample&, std::uint32_t, std::span<const std::uint8_t>, double) {}

}  // namespace orvelo
