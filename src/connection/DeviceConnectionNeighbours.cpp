// Members of the device layer that the setup wizard and diagnostics specify, in the form the
// layer's own code needs them now.

#include "connection/DeviceConnection.h"

namespace orvelo {

void DeviceConnection::cancelWizardSession() {}

bool DeviceConnection::isWizardTarget(HIDDeviceKey) const { return false; }

// Until the wizard's Device Mode checks exist, a check never runs before the display is confirmed.
bool DeviceConnection::canCheckModeWithoutDisplay(HIDDeviceKey, bool) const { return false; }

std::optional<DiagnosticSnapshot> DeviceConnection::liveDiagnosticSnapshot(HIDDeviceKey) const { return std::nullopt; }

void DeviceConnection::discardRawTouchSample(const std::optional<Uuid>& id, const RawTouchSampleStatus& status) {
  if (!rawSample_) return;
  if (id && *id != rawSample_->id) return;
  // Cleared before the caller hears of it, so the handler may start a new sample.
  const auto sample = std::move(rawSample_);
  if (sample->onChange) sample->onChange(status);
}

void DeviceConnection::publishRawSample(ActiveRawSample&) {}

void DeviceConnection::forgetAmbiguousPendingObservations(const DiscoveredTouchscreen&) {}

void DeviceConnection::reportAttachmentRemoved(const DiscoveredTouchscreen&) {}

void DeviceConnection::dropRawParserComparisons() {}

bool DeviceConnection::primaryDeviceIsMultiTouch() const { return false; }

bool DeviceConnection::primaryDeviceIsSingleTouchFallback() const { return false; }

}  // namespace orvelo
