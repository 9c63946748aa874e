/*
 * Starts a throwaway dbus-daemon. A configuration written into a new temporary folder makes it
 * listen on a socket inside that folder and lets any client own any name. The daemon then runs in
 * the foreground, and the address it prints counts as its readiness. The folder is handed to the
 * DbusDaemon with the process, so the socket and configuration outlive this call.
 */
#include "support/DbusDaemon.h"

#include <fstream>

namespace orvelo::testing {

std::optional<std::filesystem::path> DbusDaemon::program() { return ServiceProcess::find("dbus-daemon"); }

Expected<std::unique_ptr<DbusDaemon>, std::string> DbusDaemon::start(std::chrono::seconds timeout) {
  const auto path = program();
  if (!path) return Unexpected(std::string("dbus-daemon is not installed"));
  auto folder = std::make_unique<TemporaryFolder>();
  const auto config = *folder / "bus.conf";
  std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>custom</type>
  <listen>unix:path=)" << (*folder / "bus").string()
                        << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  // --print-address writes the bus address to the announce descriptor that ServiceProcess waits
  // on. --nofork keeps the daemon as the started child, so it can be stopped and reaped.
  auto process = ServiceProcess::start(*path,
                                       {"--config-file=" + config.string(), "--nofork", "--nopidfile",
                                        "--print-address=" + std::to_string(ServiceProcess::kAnnounceFd)},
                                       timeout);
  if (!process) return Unexpected(process.error());
  return std::unique_ptr<DbusDaemon>(new DbusDaemon(std::move(folder), std::move(*process)));
}

}  // namespace orvelo::testing
