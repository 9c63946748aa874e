// The coordinator's raw touch sample operations, as the user interface calls them. The refusals
// here come before the device layer's own: a sample must not record the setup check's or a
// calibration's touches, nor start in the middle of a touch. Main thread only.

#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"

namespace orvelo {

std::optional<Uuid> HIDManager::startRawTouchSample(ActiveRawSample::ChangeHandler onChange) {
  if (setupCheck_->wizardActive().get() || isCalibrating_.get() || hasActiveTouchSequence()) return std::nullopt;
  return deviceConnection_->startRawTouchSample(std::move(onChange));
}

Expected<void, files::FileError> HIDManager::saveRawTouchSample(const Uuid& id, const std::filesystem::path& path) {
  return deviceConnection_->saveRawTouchSample(id, path);
}

void HIDManager::discardRawTouchSample(const std::optional<Uuid>& id) {
  deviceConnection_->discardRawTouchSample(id, RawTouchSampleStatus::discarded());
}

}  // namespace orvelo
