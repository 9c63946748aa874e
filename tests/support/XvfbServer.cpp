/*
 * Starts a private Xvfb through ServiceProcess. It first locates the program on PATH, then
 * launches it with -displayfd pointing at ServiceProcess's announce descriptor. It finally turns
 * the text Xvfb writes there into the display name. Any failure comes back as the error string of
 * Expected.
 */
#include "support/XvfbServer.h"

namespace orvelo::testing {

std::optional<std::filesystem::path> XvfbServer::program() { return ServiceProcess::find("Xvfb"); }

Expected<std::unique_ptr<XvfbServer>, std::string> XvfbServer::start(int width, int height,
                                                                      std::chrono::seconds timeout) {
  const auto path = program();
  if (!path) return Unexpected(std::string("Xvfb is not installed"));
  // Width, height and a fixed depth of 24. The defaults give "1024x768x24".
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // -nolisten tcp keeps the server on local connections only. -noreset stops the server from
  // resetting when its last client disconnects.
  auto process = ServiceProcess::start(*path,
                                       {"-displayfd", std::to_string(ServiceProcess::kAnnounceFd), "-nolisten", "tcp",
                                        "-noreset", "-screen", "0", geometry},
                                       timeout);
  if (!process) return Unexpected(process.error());
  // The announcement is the display number the server chose. For example, "5" gives ":5".
  std::string displayName = ":" + (*process)->announcement();
  // Plain new is used because the constructor is private, which std::make_unique could not call.
  return std::unique_ptr<XvfbServer>(new XvfbServer(std::move(*process), std::move(displayName)));
}

}  // namespace orvelo::testing
