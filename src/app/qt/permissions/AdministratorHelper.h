#pragma once
// The "Allow Access" window's Apply on this desktop: orvelo-udev-helper run as root through
// pkexec, the rule's arguments passed as separate arguments (no shell). pkexec asks the desktop's
// authentication agent for an administrator's password and ends with 126 when that was refused
// or dismissed, with 127 when it could not ask at all (no agent, polkit unreachable) or could not
// run the helper, its reason on standard error, and otherwise with the helper's own status.
//
// Main thread only; a run reports on the main loop, once.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/permissions/PermissionHelpPresenter.h"

namespace orvelo {

struct AdministratorHelperPlaces {
  // The folders pkexec is looked for in, as PATH lists them; an empty entry (the current
  // folder) is never searched.
  std::string searchPath;
  // The running program's folder: the helper is installed beside it, or in
  // ../libexec/orvelo from it.
  std::filesystem::path programFolder;
};

// Null where pkexec or the helper is not installed: the window then offers no Apply button and
// says to use a terminal.
PermissionHelpPresenter::Apply administratorHelper(const AdministratorHelperPlaces& places);

// What a run that ended with `status` means for the user: none for success, else why the rule
// was not installed. `standardError` is what pkexec or the helper last wrote there.
std::optional<std::string> administratorHelperFailure(int status, std::string_view standardError);

}  // namespace orvelo
