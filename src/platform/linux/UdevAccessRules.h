#pragma once
// The udev rules that let the logged-in user open one touchscreen controller's own hidraw and
// input nodes (and, where the event output needs it, /dev/uinput), as files of their own under
// /etc/udev/rules.d: one file per controller, so a second touchscreen's rule never replaces the
// first's. "uaccess" hands the nodes to whoever is logged in at the seat, and only to them.
//
// A rule is built only from the numbers here (bus type, vendor and product IDs, USB interface),
// never from a device's strings: a product name is the device's to choose. The same numbers,
// written as strict hexadecimal, are the administrator helper's arguments (helperArguments), and
// parseHelperArguments() accepts nothing else. Pure; safe on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "ports/AccessHelp.h"
#include "platform/linux/SysfsHidInfo.h"

namespace orvelo {

inline constexpr std::string_view kUdevRulesFolder = "/etc/udev/rules.d";
inline constexpr std::string_view kUinputRuleFileName = "70-orvelo-uinput.rules";

struct UdevTouchscreen {
  std::uint16_t busType = 0;
  std::uint16_t vendorID = 0;
  std::uint16_t productID = 0;
  // USB only: the interface the HID device sits on (bInterfaceNumber); none when sysfs did not say.
  std::optional<std::uint8_t> usbInterface{};
  friend bool operator==(const UdevTouchscreen&, const UdevTouchscreen&) = default;
};

struct UdevRuleFile {
  std::string fileName;  // in kUdevRulesFolder
  std::string text;      // the lines, each ending in a newline
  friend bool operator==(const UdevRuleFile&, const UdevRuleFile&) = default;
};

// The numbers of the controller whose facts sysfs gave (the USB interface read beside them).
UdevTouchscreen udevTouchscreenOf(const SysfsHidInfo& info);

// The rule for one controller. On USB it matches the interface's modalias (vendor, product and
// interface number on the same device, as one udev rule must), so the controller's other
// interfaces (a keyboard, a pen) stay as they are; on I2C and Bluetooth the HID device's kernel
// name ("BUS:VVVV:PPPP.*", the sequence left open as it changes with each enumeration).
UdevRuleFile touchscreenRule(const UdevTouchscreen& touchscreen);
// Write access to /dev/uinput for the logged-in user, for the event output that needs it.
UdevRuleFile uinputRule();

// The shell lines that apply `rule` as root (shown to the user, to copy into a terminal).
std::string applyCommands(const UdevRuleFile& rule);

// What the administrator helper is asked to install: a touchscreen's rule or the uinput rule.
struct UdevHelperRequest {
  std::optional<UdevTouchscreen> touchscreen{};  // none: the uinput rule
  friend bool operator==(const UdevHelperRequest&, const UdevHelperRequest&) = default;
};
// "touchscreen BBBB VVVV PPPP [II]" (lower-case hex, exactly four and two digits) or "uinput".
std::vector<std::string> helperArguments(const UdevHelperRequest& request);
// The reverse; anything else is refused whole, the error naming what was wrong.
Expected<UdevHelperRequest, std::string> parseHelperArguments(std::span<const std::string_view> arguments);
UdevRuleFile ruleFor(const UdevHelperRequest& request);

// The window's description of one rule. `name` (the device's own text) goes into the heading
// only: never into the rule, the commands or the helper's arguments.
AccessRuleHelp touchscreenRuleHelp(const std::string& name, const UdevTouchscreen& touchscreen);
AccessRuleHelp uinputRuleHelp();

}  // namespace orvelo
