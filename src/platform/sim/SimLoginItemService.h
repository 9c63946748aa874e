#pragma once
// A login item a test scripts: the status the desktop would report, and failures for the next
// register or unregister. A successful register enables (or waits for approval, when the test
// asks the desktop to hold it back); a successful unregister clears. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "ports/LoginItemService.h"

namespace orvelo {

class SimLoginItemService final : public LoginItemService {
 public:
  Status status() const override { return status_; }
  Expected<void, Error> registerItem() override {
    ++registerCalls_;
    if (auto failure = std::exchange(nextFailure_, std::nullopt)) return Unexpected(Error{std::move(*failure)});
    status_ = holdsForApproval_ ? Status::requiresApproval : Status::enabled;
    return {};
  }
  Expected<void, Error> unregisterItem() override {
    ++unregisterCalls_;
    if (auto failure = std::exchange(nextFailure_, std::nullopt)) return Unexpected(Error{std::move(*failure)});
    status_ = Status::notRegistered;
    return {};
  }

  bool openSettings() override {
    ++openSettingsCalls_;
    return true;
  }

  void setStatus(Status status) { status_ = status; }
  // The next register or unregister fails with this description and changes nothing.
  void failNext(std::string description) { nextFailure_ = std::move(description); }
  void setHoldsForApproval(bool holds) { holdsForApproval_ = holds; }
  std::int64_t registerCalls() const { return registerCalls_; }
  std::int64_t unregisterCalls() const { return unregisterCalls_; }
  std::int64_t openSettingsCalls() const { return openSettingsCalls_; }

 private:
  Status status_ = Status::notRegistered;
  std::int64_t openSettingsCalls_ = 0;
  std::optional<std::string> nextFailure_;
  bool holdsForApproval_ = false;
  std::int64_t registerCalls_ = 0;
  std::int64_t unregisterCalls_ = 0;
};

}  // namespace orvelo
