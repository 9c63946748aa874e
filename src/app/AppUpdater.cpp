/*
 * Wraps an update backend for the settings panel. make() seeds the can-check mirror from the
 * backend's current value, subscribes for later changes and, if asked, starts the backend. A
 * failed start is sorted into either "no update source" or a published startup error. Each
 * can-check value reaches canCheckForUpdates_ through a main-queue post holding the updater
 * weakly. checkForUpdates consults both start results before calling the backend.
 */
#include "app/AppUpdater.h"

#include <utility>

#include "ports/UpdaterNotConfigured.h"

namespace orvelo {

AppUpdater::AppUpdater(Passkey, std::shared_ptr<UpdaterBackend> backend, std::shared_ptr<MainQueue> mainQueue)
    : backend_(std::move(backend)), mainQueue_(std::move(mainQueue)) {}

std::shared_ptr<AppUpdater> AppUpdater::make(std::shared_ptr<UpdaterBackend> backend,
                                             std::shared_ptr<MainQueue> mainQueue, bool startAutomatically) {
  auto updater = std::make_shared<AppUpdater>(Passkey{}, std::move(backend), std::move(mainQueue));
  std::weak_ptr<AppUpdater> weak = updater;
  // mirror calls weak_from_this, which works here because make_shared already owns the updater.
  updater->mirror(updater->backend_->canCheckForUpdates().get());
  updater->canCheckObservation_ = updater->backend_->canCheckForUpdates().subscribe([weak](const bool& canCheck) {
    if (const auto self = weak.lock()) self->mirror(canCheck);
  });
  if (startAutomatically) {
    if (const auto started = updater->backend_->start(); !started) {
      const auto& error = started.error();
      // The not-configured code only clears hasUpdateSource_; any other code publishes the startup
      // error. Nothing here ever resets either state.
      if (error.code == kUpdaterNotConfiguredCode) {
        updater->hasUpdateSource_.set(false);
        updater->logger_.info("No update checks: {}", pub(error.localizedDescription));
      } else {
        updater->startupErrorDescription_.set(std::string(kStartupErrorDescription));
        updater->logger_.error("Update checker startup failed ({}): {}", pub(error.code),
                               priv(error.localizedDescription));
      }
    }
  }
  return updater;
}

void AppUpdater::mirror(bool canCheck) {
  std::weak_ptr<AppUpdater> weak = weak_from_this();
  mainQueue_->post([weak, canCheck] {
    if (const auto self = weak.lock()) self->canCheckForUpdates_.set(canCheck);
  });
}

void AppUpdater::checkForUpdates() {
  if (startupErrorDescription_.get() || !hasUpdateSource_.get()) return;
  logger_.info("User requested update check");
  backend_->checkForUpdates();
}

}  // namespace orvelo
