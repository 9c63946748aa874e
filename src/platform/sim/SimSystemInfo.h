#pragma once
// System facts a test or the demonstration run scripts. Without a script the build is the one
// the built-in approvals were verified on, so the demonstration can show direct touch.
// Thread-safe, like the port.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ports/SystemInfo.h"

namespace orvelo {

class SimSystemInfo final : public SystemInfo {
 public:
  std::optional<std::vector<std::uint8_t>> systemBuild() const override {
    std::lock_guard lock(mutex_);
    ++systemBuildReads_;
    return systemBuild_;
  }

  // The raw value handed out next, terminating zero included; none: unreadable.
  void setSystemBuild(std::optional<std::vector<std::uint8_t>> raw) {
    std::lock_guard lock(mutex_);
    systemBuild_ = std::move(raw);
  }
  // `text` followed by its terminating zero byte.
  void setSystemBuildText(std::string_view text) {
    std::vector<std::uint8_t> raw(text.begin(), text.end());
    raw.push_back(0);
    setSystemBuild(std::move(raw));
  }
  int systemBuildReads() const {
    std::lock_guard lock(mutex_);
    return systemBuildReads_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<std::uint8_t>> systemBuild_ = std::vector<std::uint8_t>{'2', '6', 'A', '4', '2', '8', 0};
  mutable int systemBuildReads_ = 0;
};

}  // namespace orvelo
