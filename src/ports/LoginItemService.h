#pragma once
// Launch at login as the desktop keeps it: whether this application is registered to start when
// the user logs in, and the two ways to change that. The registration lives with the desktop,
// not with us, so every status read asks afresh and a change made elsewhere (the desktop's own
// session settings) shows at the next read.
//
// Main thread only, like every caller of it.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

class LoginItemService {
 public:
  enum class Status {
    notRegistered,     // nothing starts this application at login
    enabled,           // this application starts at login
    requiresApproval,  // registered, but the desktop holds it back until the user allows it there
    notFound,          // the registration cannot be made or read for this application at all
  };

  // Why a change failed, in words the user can read after the panel's own prefix.
  struct Error {
    std::string localizedDescription;
  };

  virtual ~LoginItemService() = default;

  virtual Status status() const = 0;
  // Registers the application to start at login (replacing a registration of ours).
  virtual Expected<void, Error> registerItem() = 0;
  // Removes the registration; succeeds when there was none.
  virtual Expected<void, Error> unregisterItem() = 0;
  // Opens the desktop's own list of the applications started at login, where the user allows a
  // held-back registration; false where the desktop has no such place (an autostart folder never
  // holds a registration back).
  virtual bool openSettings() { return false; }
};

template <>
struct EnumText<LoginItemService::Status> {
  static constexpr std::array<std::pair<LoginItemService::Status, std::string_view>, 4> entries{{
      {LoginItemService::Status::notRegistered, "notRegistered"},
      {LoginItemService::Status::enabled, "enabled"},
      {LoginItemService::Status::requiresApproval, "requiresApproval"},
      {LoginItemService::Status::notFound, "notFound"},
  }};
};

}  // namespace orvelo
