#pragma once
// File operations every store uses: capped reads with typed errors, atomic replacement, folder
// creation with a mode, the per-user XDG folders and an exclusive lock file.
//
// All functions are thread-safe (they share no state); the folder lookups read the environment
// on every call so tests can point them at a temporary folder.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Result.h"

namespace orvelo::files {

enum class FileErrorKind {
  noSuchFile,  // the path (or a folder on it) does not exist
  tooLarge,    // the file holds more bytes than the caller's cap
  other,       // any other failure; the message carries the system's text
  notRegularFile,  // a folder, FIFO, socket or device node (or, when links are not followed, a link)
  locked,          // a lock file another holder has locked
};

struct FileError {
  FileErrorKind kind;
  std::string message;  // names the path and the system's error text
  // The same failure without the path ("could not open: Permission denied"): what a log line may
  // show by default, since paths carry the user's name and folders.
  std::string reason{};
};

struct ReadOptions {
  // False: a symbolic link in the last component of the path is refused (notRegularFile)
  // instead of read through, for files a hostile link must not redirect.
  bool followLinks = true;
};

// Reads the whole regular file, refusing one larger than `maxBytes`. Never reads more than
// maxBytes + 1 bytes, so a file that grows while it is read costs no more than the cap.
// Anything but a regular file is refused with notRegularFile before a byte is read: the open
// never blocks (a FIFO with no writer would otherwise hang the caller) and never makes a
// terminal the controlling one.
Expected<std::vector<std::uint8_t>, FileError> readFileCapped(const std::filesystem::path& path,
                                                              std::size_t maxBytes,
                                                              ReadOptions options = {});

// One policy for the user's data: folders only the user may enter, files only the user may read.
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Replaces `path` with `bytes` so that readers see either the old or the new content, never a
// mix: a uniquely named temporary file in the same folder is written, flushed to disk, given
// `mode` (exactly, the umask does not apply) and renamed over the target, then the folder is
// flushed. The temporary file is removed on any failure. The folder must exist.
Expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes,
                                              mode_t mode = kPrivateFileMode);

// Where a write to `path` lands: `path` made absolute with every symbolic link on it followed as
// far as the path exists (the system bounds a chain of links), so that replacing that file keeps
// a link at `path` a link to it. A link to nothing stays itself, and a write puts a file in its
// place; a loop, or a chain longer than the system follows, leaves `path` itself (normalised).
std::filesystem::path resolveLinks(const std::filesystem::path& path);

// Creates `path` and any missing parents; folders created here get exactly `mode`, existing
// ones are left as they are. Succeeds when the folder already exists.
Expected<void, FileError> createDirectories(const std::filesystem::path& path,
                                            mode_t mode = kPrivateFolderMode);

// Per-user base folders: the XDG variable when it holds an absolute path (a relative value is
// ignored), else the default under the home folder ($HOME, or the password database entry when
// HOME is unset or not absolute).
std::filesystem::path homeDirectory();  // $HOME, else the password database's, else /nonexistent
std::filesystem::path configHome();  // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path dataHome();    // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path stateHome();   // $XDG_STATE_HOME or ~/.local/state

std::filesystem::path configDirectory();              // configHome()/com.orvelo.driver
std::filesystem::path applicationSupportDirectory();  // dataHome()/com.orvelo.driver
std::filesystem::path userProfilesDirectory();        // dataHome()/OrveloDriver/profiles

// An exclusive advisory lock held on a file for the lifetime of this object. The file is opened
// without following a symbolic link, closed on exec, created 0600 when missing, and locked with
// a non-blocking flock; a second holder, in this process or another, fails to acquire it with
// FileErrorKind::locked until this one is destroyed. The file itself is never deleted (deleting
// it would let two holders lock different files under one name).
class LockFile {
 public:
  static Expected<LockFile, FileError> acquire(const std::filesystem::path& path);

  LockFile(LockFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  const std::filesystem::path& path() const { return path_; }

 private:
  LockFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void release() noexcept;

  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace orvelo::files

namespace orvelo {
template <>
struct EnumText<files::FileErrorKind> {
  static constexpr std::array<std::pair<files::FileErrorKind, std::string_view>, 5> entries{{
      {files::FileErrorKind::noSuchFile, "noSuchFile"},
      {files::FileErrorKind::tooLarge, "tooLarge"},
      {files::FileErrorKind::other, "other"},
      {files::FileErrorKind::notRegularFile, "notRegularFile"},
      {files::FileErrorKind::locked, "locked"},
  }};
};
}  // namespace orvelo
