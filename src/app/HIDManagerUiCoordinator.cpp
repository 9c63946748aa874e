#include "app/HIDManagerUiCoordinator.h"

#include "coordinator/HIDManager.h"

namespace orvelo {

UiCoordinatorState HIDManagerUiCoordinator::state() const {
  const auto manager = manager_.lock();
  if (!manager) return {};
  return {
      .isConnected = manager->isConnected().get(),
      .hasDetectedTouchscreen = manager->hasDetectedTouchscreen().get(),
      .touchCapturePaused = manager->touchCapturePaused().get(),
  };
}

Subscription HIDManagerUiCoordinator::subscribeWillChange(std::function<void()> handler) const {
  const auto manager = manager_.lock();
  if (!manager) return {};
  return manager->subscribeWillChange(std::move(handler));
}

void HIDManagerUiCoordinator::setTouchCapturePaused(bool paused) {
  if (const auto manager = manager_.lock()) manager->setTouchCapturePaused(paused);
}

SupportDiagnosticPackage HIDManagerUiCoordinator::makeSupportPackage() {
  if (const auto manager = manager_.lock()) return manager->makeSupportPackage();
  return SupportDiagnosticPackage::create("", false, false, std::nullopt, {}, SystemClock());
}

std::optional<Uuid> HIDManagerUiCoordinator::startRawTouchSample(std::function<void(const RawTouchSampleStatus&)> onChange) {
  const auto manager = manager_.lock();
  if (!manager) return std::nullopt;
  return manager->startRawTouchSample(std::move(onChange));
}

void HIDManagerUiCoordinator::saveRawTouchSample(const Uuid& id, std::filesystem::path destination,
                                                 std::function<void(Expected<void, files::FileError>)> completion) {
  const auto manager = manager_.lock();
  if (!manager) {
    completion(Unexpected(files::FileError{files::FileErrorKind::noSuchFile, "No raw touch sample is ready to save"}));
    return;
  }
  manager->saveRawTouchSample(id, std::move(destination), std::move(completion));
}

void HIDManagerUiCoordinator::discardRawTouchSample(const std::optional<Uuid>& id) {
  if (const auto manager = manager_.lock()) manager->discardRawTouchSample(id);
}

}  // namespace orvelo
