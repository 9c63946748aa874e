#pragma once
// Whether this run may write into the driver's folders of the user (its configuration folder and
// its application support folder), checked at start by the runs that use them, before any of them
// is created or opened.
//
// Root with another user's home (a root shell that kept HOME, sudo without -H) would leave
// root-owned folders and files in that user's folders, and the user's own driver could then not
// start: such a run is refused. Anything there that this user cannot write (left by such a run,
// or by hand), or the folder in their home a missing driver folder would be made in, is named at
// start with the command that hands it back.
//
// Reads the file system only (stat, a bounded walk that follows no link); any thread.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvelo::userfolders {

// The exit status of a run refused for running as root in another user's folders.
inline constexpr int kRefusedExitStatus = 2;
// At most this many entries of one folder are looked at, and this many named.
inline constexpr std::size_t kMaxEntriesWalked = 4096;
inline constexpr std::size_t kMaxEntriesNamed = 10;

// files::configDirectory() and files::applicationSupportDirectory().
std::vector<std::filesystem::path> driverFolders();

// The owner of `path`, or of its nearest existing ancestor when it does not exist yet (the folder
// that creating it would write into); none when nothing on the path can be inspected.
std::optional<uid_t> ownerOfNearest(const std::filesystem::path& path);

// For a run as `uid` with the home folder `home`: when it is root and the home folder (or its
// nearest existing ancestor) belongs to another user, or one of `folders` (or its nearest existing
// ancestor) does, the message that refuses the run; otherwise nothing. The home folder's owner
// decides even where that user's folders inside it already belong to root.
std::optional<std::string> refusalForRoot(uid_t uid, const std::filesystem::path& home,
                                          std::span<const std::filesystem::path> folders);

struct Unwritable {
  std::filesystem::path path;
  // The folder the command gives back: the driver folder `path` lies in, or for a driver folder
  // not made yet, `path` itself (the folder it would be made in).
  std::filesystem::path folder;
  uid_t owner = 0;
  bool notOwned = true;  // false: owned by the user but without its write permission
};
// What `uid` cannot write in each existing folder of `folders`, the folder itself included: an
// entry of another owner, or one of its own without the owner's write permission (a store
// replaces its files and opens its lock files for writing). For a folder that does not exist yet,
// the nearest existing folder it would be made in, when that lies inside `home` (the home folder
// itself is never named). Nothing for root, who writes everything. Links are not followed; each
// folder's walk stops after kMaxEntriesWalked entries.
std::vector<Unwritable> unwritableEntries(uid_t uid, const std::filesystem::path& home,
                                          std::span<const std::filesystem::path> folders);

// Lines naming the entries (at most kMaxEntriesNamed) and, per folder, the command that gives it
// back to `uid`, each line starting "orvelo-driver: ". Control characters in paths and names are
// shown escaped, so a file name cannot drive the terminal; the command's account name and folder
// are each one quoted shell word.
std::string unwritableMessage(uid_t uid, const std::vector<Unwritable>& entries);

// The start check of the runs on the user's folders, as the effective user: writes the refusal
// and answers kRefusedExitStatus, or names what cannot be written (if anything) and answers
// nothing, letting the run go on.
std::optional<int> checkAtStart(std::ostream& errors);

}  // namespace orvelo::userfolders
