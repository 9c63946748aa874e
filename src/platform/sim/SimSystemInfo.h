#pragma once
// System facts a test or the demonstration run scripts. Without a script the build is the one
// the built-in approvals were verified on, so the demonstration can show direct touch, and the
// machine is a fixed simulated one, so a simulated support report reads the same on every host.
// Thread-safe, like the port.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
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
  std::optional<std::vector<std::uint8_t>> machineModel() const override {
    std::lock_guard lock(mutex_);
    return machineModel_;
  }
  std::string systemVersionText() const override {
    std::lock_guard lock(mutex_);
    return systemVersionText_;
  }
  std::string architecture() const override {
    std::lock_guard lock(mutex_);
    return architecture_;
  }

  // The raw value handed out next, terminating zero included; none: unreadable.
  void setSystemBuild(std::optional<std::vector<std::uint8_t>> raw) {
    std::lock_guard lock(mutex_);
    systemBuild_ = std::move(raw);
  }
  // `text` followed by its terminating zero byte.
  void setSystemBuildText(std::string_view text) { setSystemBuild(zeroTerminated(text)); }
  void setMachineModel(std::optional<std::vector<std::uint8_t>> raw) {
    std::lock_guard lock(mutex_);
    machineModel_ = std::move(raw);
  }
  void setSystemVersionText(std::string text) {
    std::lock_guard lock(mutex_);
    systemVersionText_ = std::move(text);
  }
  void setArchitecture(std::string name) {
    std::lock_guard lock(mutex_);
    architecture_ = std::move(name);
  }
  int systemBuildReads() const {
    std::lock_guard lock(mutex_);
    return systemBuildReads_;
  }

  static std::vector<std::uint8_t> zeroTerminated(std::string_view text) {
    std::vector<std::uint8_t> raw(text.begin(), text.end());
    raw.push_back(0);
    return raw;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<std::uint8_t>> systemBuild_ = zeroTerminated("26A428");
  std::optional<std::vector<std::uint8_t>> machineModel_ = zeroTerminated("Simulated Touch Workstation");
  std::string systemVersionText_ = "Simulated Linux";
  std::string architecture_ = "x86_64";
  mutable int systemBuildReads_ = 0;
};

}  // namespace orvelo
