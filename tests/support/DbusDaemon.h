#pragma once
// A private message bus for tests: a dbus-daemon of its own, listening on a socket in a fresh
// folder, where every client may own any name and send anything (so a test can stand in for a
// system service). Stopped and reaped at scope exit.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "support/ServiceProcess.h"
#include "support/TemporaryFolder.h"

namespace orvelo::testing {

class DbusDaemon {
 public:
  // The dbus-daemon program on PATH; none when it is not installed.
  static std::optional<std::filesystem::path> program();

  static Expected<std::unique_ptr<DbusDaemon>, std::string> start(
      std::chrono::seconds timeout = std::chrono::seconds(60));

  // The address clients connect to ("unix:path=…,guid=…").
  const std::string& address() const { return process_->announcement(); }

 private:
  DbusDaemon(std::unique_ptr<TemporaryFolder> folder, std::unique_ptr<ServiceProcess> process)
      : folder_(std::move(folder)), process_(std::move(process)) {}

  std::unique_ptr<TemporaryFolder> folder_;
  std::unique_ptr<ServiceProcess> process_;
};

}  // namespace orvelo::testing
