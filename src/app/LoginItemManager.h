#pragma once
// Launch at login for the settings panel: publishes whether the application is registered and
// the last failure, and turns the registration on or off through the login item service. The
// status is always the service's own reading, taken again after every attempt, so the panel's
// toggle follows the desktop even when a change fails or waits for the user's approval.
//
// Created once by the application delegate; main thread only.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Logger.h"
#include "foundation/Published.h"
#include "ports/LoginItemService.h"

namespace orvelo {

class LoginItemManager {
 public:
  // Put before the service's description of a failed change (with a typographic apostrophe).
  static constexpr std::string_view kErrorPrefix = "Launch at Login couldn’t be changed. ";

  // Reads the current status. Without a service the status is `notFound` and every change fails.
  explicit LoginItemManager(std::shared_ptr<LoginItemService> service);

  const Published<LoginItemService::Status>& status() const { return status_; }
  const Published<std::optional<std::string>>& errorMessage() const { return errorMessage_; }

  // Registers (true) or unregisters (false); clears the previous error first.
  void setEnabled(bool enabled);
  // Takes the service's status again (the user may have changed it on the desktop meanwhile).
  void refreshStatus() { status_.set(readStatus()); }
  // Opens the desktop's list of login items; nothing where it has none.
  void openSettings() {
    if (service_) (void)service_->openSettings();
  }

 private:
  LoginItemService::Status readStatus() const;

  std::shared_ptr<LoginItemService> service_;
  Published<LoginItemService::Status> status_;
  Published<std::optional<std::string>> errorMessage_{};
  Logger logger_{"LoginItem"};
};

}  // namespace orvelo
