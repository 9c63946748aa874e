#pragma once
// Update checks for the settings panel: starts the update service once, mirrors whether a
// user-initiated check can run, and runs one on request. A failed start is final for the process:
// it publishes a message pointing to Help and turns checks off. A build without an update source
// (its updates come with the system's packages) is no failure: it publishes no message and
// says there is no update source, so the panel offers no check at all.
//
// Created once by the application delegate through make(), which the main-queue deliveries of
// the can-check mirror hold weakly. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Logger.h"
#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "ports/UpdaterBackend.h"

namespace orvelo {

class AppUpdater : public std::enable_shared_from_this<AppUpdater> {
 public:
  static constexpr std::string_view kStartupErrorDescription =
      "The update checker couldn’t start. Open Help for support.";

  // Mirrors the backend's can-check state (its current value, then every change), each value
  // delivered on a later turn of `mainQueue`; with `startAutomatically`, starts the backend.
  static std::shared_ptr<AppUpdater> make(std::shared_ptr<UpdaterBackend> backend, std::shared_ptr<MainQueue> mainQueue,
                                          bool startAutomatically);

  const Published<bool>& canCheckForUpdates() const { return canCheckForUpdates_; }
  const Published<std::optional<std::string>>& startupErrorDescription() const { return startupErrorDescription_; }
  // False once the backend said it has no update source.
  const Published<bool>& hasUpdateSource() const { return hasUpdateSource_; }

  // Asks the backend to check on the user's behalf; nothing after a failed start or without an
  // update source.
  void checkForUpdates();

  struct Passkey {};
  AppUpdater(Passkey, std::shared_ptr<UpdaterBackend> backend, std::shared_ptr<MainQueue> mainQueue);

 private:
  void mirror(bool canCheck);

  std::shared_ptr<UpdaterBackend> backend_;
  std::shared_ptr<MainQueue> mainQueue_;
  Published<bool> canCheckForUpdates_{false};
  Published<std::optional<std::string>> startupErrorDescription_{};
  Published<bool> hasUpdateSource_{true};
  Subscription canCheckObservation_;
  Logger logger_{"Updater"};
};

}  // namespace orvelo
