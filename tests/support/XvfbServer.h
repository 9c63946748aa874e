#pragma once
// A private Xvfb for tests that need an X server: started on a free display (the server picks it
// and tells it through -displayfd), stopped and reaped at scope exit. Waits are bounded polls, so
// a slow machine only makes a start take longer, up to the time-out.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"

namespace orvelo::testing {

class XvfbServer {
 public:
  // The Xvfb program on PATH; none when it is not installed.
  static std::optional<std::filesystem::path> program();

  // Starts a server with one screen of the given size; the error says what went wrong, with the
  // server's own output.
  static Expected<std::unique_ptr<XvfbServer>, std::string> start(
      int width = 1024, int height = 768, std::chrono::seconds timeout = std::chrono::seconds(60));

  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N".
  const std::string& displayName() const { return displayName_; }
  // Ends the server now (a test of a lost connection); safe to call twice.
  void stop();

 private:
  XvfbServer(pid_t pid, std::string displayName, std::filesystem::path logFile);

  pid_t pid_;
  std::string displayName_;
  std::filesystem::path logFile_;
};

}  // namespace orvelo::testing
