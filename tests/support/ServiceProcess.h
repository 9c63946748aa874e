#pragma once
// A helper service a test starts for itself (an X server, a message bus): spawned with a pipe as
// its descriptor 3, on which it announces where it listens; stopped and reaped at scope exit.
// Waits are bounded polls, so a slow machine only makes a start take longer, up to the time-out.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace orvelo::testing {

class ServiceProcess {
 public:
  // The descriptor the service announces on; name it in `arguments`.
  static constexpr int kAnnounceFd = 3;

  // The program on PATH; none when it is not installed.
  static std::optional<std::filesystem::path> find(const std::string& program);

  // Starts `program` with `arguments` and waits for the first line it writes on descriptor 3.
  // The error says what went wrong, with the service's own output.
  static Expected<std::unique_ptr<ServiceProcess>, std::string> start(const std::filesystem::path& program,
                                                                      const std::vector<std::string>& arguments,
                                                                      std::chrono::seconds timeout);

  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // The announced line, without its newline.
  const std::string& announcement() const { return announcement_; }
  // Ends the service now (a test of a lost connection); safe to call twice.
  void stop();

 private:
  ServiceProcess(pid_t pid, std::filesystem::path logFile);

  pid_t pid_;
  std::filesystem::path logFile_;
  std::string announcement_;
};

}  // namespace orvelo::testing
