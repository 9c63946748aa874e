#pragma once
// A private Xvfb for tests that need an X server: started on a free display (the server picks it
// and tells it through -displayfd), stopped and reaped at scope exit.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "support/ServiceProcess.h"

namespace orvelo::testing {

class XvfbServer {
 public:
  // The Xvfb program on PATH; none when it is not installed.
  static std::optional<std::filesystem::path> program();

  // Starts a server with one screen of the given size; the error says what went wrong, with the
  // server's own output.
  static Expected<std::unique_ptr<XvfbServer>, std::string> start(
      int width = 1024, int height = 768, std::chrono::seconds timeout = std::chrono::seconds(60));

  // ":N".
  const std::string& displayName() const { return displayName_; }
  // Ends the server now (a test of a lost connection); safe to call twice.
  void stop() { process_->stop(); }

 private:
  XvfbServer(std::unique_ptr<ServiceProcess> process, std::string displayName)
      : process_(std::move(process)), displayName_(std::move(displayName)) {}

  std::unique_ptr<ServiceProcess> process_;
  std::string displayName_;
};

}  // namespace orvelo::testing
