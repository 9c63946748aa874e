#pragma once
// The "Allow Access" window's model: for every touchscreen this user may not open, and for
// /dev/uinput where the event output needs it, the udev rule (file and lines, to copy), the
// commands that apply it as root and what to do once it is applied; an "Apply as
// Administrator…" button per rule when the system can ask for an administrator (pkexec), else a
// note to run the commands in a terminal. With nothing missing it says touch input is allowed.
//
// Values; the presenter (PermissionHelpPresenter) replaces the model as access changes.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/AccessHelp.h"

namespace orvelo {

struct PermissionHelpView {
  static constexpr std::string_view kWindowTitle = "Orvelo \u2014 Allow Access";
  static constexpr double kWidth = 760;
  static constexpr double kHeight = 480;
  static constexpr std::string_view kAllowed = "Touch input is allowed. You can close this window.";
  static constexpr std::string_view kMissing =
      "This user may not open everything Orvelo needs. Each rule below lets the user logged in at this computer "
      "open one device\u2019s own nodes, and nothing else.";
  static constexpr std::string_view kApplyNote =
      "Apply as Administrator asks for an administrator\u2019s password and installs the rule; or run the commands "
      "in a terminal.";
  // The commands end in "udevadm trigger", which applies the rule to the nodes already there.
  static constexpr std::string_view kTerminalNote = "Run the commands in a terminal as an administrator (with sudo).";
  static constexpr std::string_view kApply = "Apply as Administrator\u2026";
  static constexpr std::string_view kCopy = "Copy";
  static constexpr std::string_view kClose = "Close";

  std::string headline;
  std::vector<AccessRuleHelp> rules;
  // An Apply button per rule (pkexec and the helper are installed).
  bool canApply = false;
  std::string note;
  // The last Apply's outcome ("Installed …" or why it failed); none before any, and a failure
  // goes once its rule is no longer missing.
  std::optional<std::string> applyStatus;
  std::function<void(std::size_t)> apply;
  std::function<void()> close;
};

}  // namespace orvelo
