#pragma once
// A helper process a test starts for itself (an X server, a message bus, a program under test
// driven through its standard input): spawned with a pipe as its descriptor 3, on which a service
// announces where it listens; stopped and reaped at scope exit. Waits are bounded polls on
// descriptors, so a slow machine only makes a start take longer, up to the time-out.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace orvelo::testing {

// How a ServiceProcess starts.
struct ServiceOptions {
  // The whole environment ("NAME=value" each); none: this process's own.
  std::optional<std::vector<std::string>> environment{};
  // Whether to wait for the first line on descriptor 3 (a service that announces nothing
  // signals its readiness some other way, which the caller waits for).
  bool announces = true;
  // Standard input (a socket) and output (a pipe) that the caller talks through (sendLine, readLine), instead
  // of /dev/null and the log file.
  bool talks = false;
};

class ServiceProcess {
 public:
  // The descriptor the service announces on; name it in `arguments`.
  static constexpr int kAnnounceFd = 3;

  using Options = ServiceOptions;

  // The program on PATH; none when it is not installed.
  static std::optional<std::filesystem::path> find(const std::string& program);

  // This process's environment with `overrides` applied: "NAME=value" sets NAME, a bare "NAME"
  // removes it.
  static std::vector<std::string> environmentWith(const std::vector<std::string>& overrides);

  // Starts `program` with `arguments`; when it announces, waits for the first line it writes on
  // descriptor 3. The error says what went wrong, with the process's own output.
  static Expected<std::unique_ptr<ServiceProcess>, std::string> start(const std::filesystem::path& program,
                                                                      const std::vector<std::string>& arguments,
                                                                      std::chrono::seconds timeout,
                                                                      Options options = {});

  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The announced line, without its newline.
  const std::string& announcement() const { return announcement_; }
  // What the process wrote on its standard error (and output, unless it talks) so far.
  std::string output() const;
  // Whether the process has not ended yet (reaps it when it has).
  bool running();

  // With `talks`: writes `line` and a newline to its standard input.
  Expected<void, std::string> sendLine(const std::string& line);
  // With `talks`: the next line of its standard output, without the newline; an error when none
  // comes within `timeout` or the process closed its output.
  Expected<std::string, std::string> readLine(std::chrono::milliseconds timeout);

  // Ends the process now (a test of a lost connection); safe to call twice.
  void stop();

 private:
  ServiceProcess(pid_t pid, std::filesystem::path logFile);

  pid_t pid_;
  std::filesystem::path logFile_;
  std::string announcement_;
  int input_ = -1;
  int outputPipe_ = -1;
  std::string pending_;
};

}  // namespace orvelo::testing
