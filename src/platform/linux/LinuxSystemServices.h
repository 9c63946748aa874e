#pragma once
// The real ports of a Linux desktop session wired into one SystemServices bundle: touchscreens
// from hidraw, input posted through XTest or uinput, displays from XRandR, the front window from
// X11 with sleep and wake from logind, the user's own input from XInput 2 raw events, the
// permissions as Linux has them, launch at login through an XDG autostart entry, the catalog
// download over libcurl, other applications' accessibility trees over AT-SPI with the window list
// from X11, and no update source (the null one).
//
// Building it never fails. What the session lacks (no X display, no system bus) takes away only
// what needs it, as each adapter says, and is logged and listed in `limitations` as a sentence
// the program can show: without X there are no displays (so touch has no screen to drive), no
// front window, no window list, no watch on the user's own input (so every touch stays classic),
// and input goes through uinput if its node may be written.
//
// Main thread only, like the ports it builds.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MainQueue.h"
#include "ports/SystemServices.h"

namespace orvelo {

struct LinuxSystemServicesOptions {
  // The X display; none: $DISPLAY.
  std::optional<std::string> displayName{};
  // The system bus for logind ("unix:path=…"); none: the system bus.
  std::optional<std::string> systemBusAddress{};
  // The accessibility (AT-SPI) bus; none: $AT_SPI_BUS_ADDRESS, else the session bus's answer.
  std::optional<std::string> accessibilityBusAddress{};
  std::filesystem::path sysfsRoot = "/sys";
  std::filesystem::path devRoot = "/dev";
  std::string uinputPath = "/dev/uinput";
};

struct LinuxSystemServices {
  SystemServices services;
  // What this session cannot do, one sentence each ("No X display (…): …"); empty when
  // every service was reached.
  std::vector<std::string> limitations;
};

// Builds the bundle on `mainQueue`, the loop the whole application runs on.
LinuxSystemServices makeLinuxSystemServices(std::shared_ptr<MainQueue> mainQueue,
                                            const LinuxSystemServicesOptions& options = {});

}  // namespace orvelo
