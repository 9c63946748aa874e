#pragma once
// One running driver per user. Every store rewrites its file from what it holds in memory, so a
// second instance (the login item plus a manual start) would drop what the first one wrote. The
// entry points call claimSingleInstance() first, before any store opens, and keep what it
// returns until they exit.

#include <filesystem>
#include <iosfwd>
#include <string_view>

#include "foundation/Files.h"
#include "foundation/Result.h"

namespace orvelo {

inline constexpr std::string_view kInstanceLockFileName = "instance.lock";
inline constexpr std::string_view kAlreadyRunningMessage = "Orvelo Driver is already running.";
// The exit status of an instance that may not run.
inline constexpr int kSingleInstanceExitStatus = 1;

// Takes the exclusive lock file kInstanceLockFileName in `configFolder` (created private when
// missing) and returns it: the instance holds it for its lifetime, and the system releases it
// when the process ends however it ends. When another process holds it, writes
// kAlreadyRunningMessage (a line) to `messages` and returns kSingleInstanceExitStatus without
// touching any other file; when the lock cannot be taken at all, says why, and refuses too,
// since running unlocked is what loses data.
Expected<files::LockFile, int> claimSingleInstance(std::ostream& messages,
                                                   const std::filesystem::path& configFolder);
// The same, in files::configDirectory().
Expected<files::LockFile, int> claimSingleInstance(std::ostream& messages);

}  // namespace orvelo
