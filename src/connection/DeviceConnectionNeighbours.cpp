// Members of the device layer that the setup wizard and diagnostics specify, in the form the
// layer's own code needs them now.

#include <algorithm>

#include "connection/DeviceConnection.h"

namespace orvelo {

// Until the wizard's Device Mode and route work exists there is nothing to restore on the device
// side; the check ends by losing its target.
void DeviceConnection::cancelWizardSession() {
  if (runtime_) runtime_->clearWizardTarget();
}

void DeviceConnection::discardRawTouchSample(const std::optional<Uuid>& id, const RawTouchSampleStatus& status) {
  if (!rawSample_) return;
  if (id && *id != rawSample_->id) return;
  // Cleared before the caller hears of it, so the handler may start a new sample.
  const auto sample = std::move(rawSample_);
  if (sample->onChange) sample->onChange(status);
}

void DeviceConnection::publishRawSample(ActiveRawSample& sample) {
  if (std::holds_alternative<RawTouchSampleStatus::Empty>(sample.sample.status.value)) {
    discardRawTouchSample(sample.id, RawTouchSampleStatus::empty());
    return;
  }
  const auto* ready = std::get_if<RawTouchSampleStatus::Ready>(&sample.sample.status.value);
  if (!ready || !sample.sample.expiresAt) return;
  if (sample.timer) sample.timer->cancel();
  std::weak_ptr<DeviceConnection> weak = weak_from_this();
  const auto id = sample.id;
  const double delay = std::max(*sample.sample.expiresAt - ports_.clock->uptime(), 0.0);
  sample.timer = ports_.mainQueue->postAfter(delay, [weak, id] {
    if (auto layer = weak.lock()) layer->discardRawTouchSample(id, RawTouchSampleStatus::expired());
  });
  if (sample.onChange) sample.onChange(RawTouchSampleStatus::ready(ready->reportCount, ready->byteCount));
}

}  // namespace orvelo
