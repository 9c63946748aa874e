/*
 * Turns launch at login on or off through the login item service. After each attempt it
 * republishes the service's status and the last error.
 */
#include "app/LoginItemManager.h"

#include <utility>

namespace orvelo {

LoginItemManager::LoginItemManager(std::shared_ptr<LoginItemService> service)
    : service_(std::move(service)), status_(readStatus()) {}

LoginItemService::Status LoginItemManager::readStatus() const {
  return service_ ? service_->status() : LoginItemService::Status::notFound;
}

void LoginItemManager::setEnabled(bool enabled) {
  errorMessage_.set(std::nullopt);
  Expected<void, LoginItemService::Error> result =
      Unexpected(LoginItemService::Error{"Launch at login is not available on this system."});
  if (service_) result = enabled ? service_->registerItem() : service_->unregisterItem();
  if (!result) {
    errorMessage_.set(std::string(kErrorPrefix) + result.error().localizedDescription);
    logger_.error("Login item toggle failed: {}", priv(result.error().localizedDescription));
  }
  // The status is read again even after a failure.
  status_.set(readStatus());
}

}  // namespace orvelo
