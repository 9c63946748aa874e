// The coordinator's raw touch sample operations, as the user interface calls them. The refusals
// here come before the device layer's own: a sample must not record the setup check's or a
// calibration's touches, nor start in the middle of a touch. Main thread only.

#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"

namespace orvelo {

std::optional<Uuid> HIDManager::startRawTouchSample(ActiveRawSample::ChangeHandler onChange) {
  if (setupCheck_->wizardActive().get() || status_.calibration.active || hasActiveTouchSequence()) return std::nullopt;
  return deviceConnection_->startRawTouchSample(std::move(onChange));
}

Expected<void, files::FileError> HIDManager::saveRawTouchSample(const Uuid& id, const std::filesystem::path& path) {
  return deviceConnection_->saveRawTouchSample(id, path);
}

void HIDManager::saveRawTouchSample(const Uuid& id, std::filesystem::path destination,
                                    std::function<void(Expected<void, files::FileError>)> completion) {
  using Result = Expected<void, files::FileError>;
  auto json = deviceConnection_->rawTouchSampleJson(id);
  const auto queue = services_.mainQueue;
  if (!json) {
    queue->post([completion = std::move(completion), error = json.error()] { completion(Unexpected(error)); });
    return;
  }
  std::weak_ptr<DeviceConnection> layer = deviceConnection_;
  // The worker holds the bytes only; the layer is touched again on the main queue alone.
  services_.fileWriteQueue->async([queue, layer, id, destination = std::move(destination), bytes = std::move(*json),
                                   completion = std::move(completion)]() mutable {
    Result written = files::writeFileAtomically(destination, bytes);
    queue->post([layer, id, written = std::move(written), completion = std::move(completion)] {
      if (const auto locked = layer.lock(); locked && written) locked->endSavedRawTouchSample(id);
      completion(written);
    });
  });
}

void HIDManager::discardRawTouchSample(const std::optional<Uuid>& id) {
  deviceConnection_->discardRawTouchSample(id, RawTouchSampleStatus::discarded());
}

}  // namespace orvelo
