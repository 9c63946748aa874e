#pragma once
// An updater a test scripts: whether it starts, whether it can check, and how often it was
// asked to start and to check. Main thread only.

#include <cstdint>
#include <optional>
#include <utility>

#include "ports/UpdaterBackend.h"

namespace orvelo {

class SimUpdaterBackend final : public UpdaterBackend {
 public:
  Expected<void, StartError> start() override {
    ++startCalls_;
    if (startError_) return Unexpected(*startError_);
    return {};
  }
  const Published<bool>& canCheckForUpdates() const override { return canCheck_; }
  void checkForUpdates() override { ++checks_; }

  void failStart(StartError error) { startError_ = std::move(error); }
  void setCanCheckForUpdates(bool canCheck) { canCheck_.set(canCheck); }
  std::int64_t startCalls() const { return startCalls_; }
  std::int64_t checks() const { return checks_; }

 private:
  std::optional<StartError> startError_;
  Published<bool> canCheck_{false};
  std::int64_t startCalls_ = 0;
  std::int64_t checks_ = 0;
};

}  // namespace orvelo
