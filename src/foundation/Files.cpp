/*
 * Implements the file helpers on raw POSIX calls. Errors are built by makeError and systemError,
 * each with a message naming the path and a reason without it; only ENOENT becomes noSuchFile.
 * FdGuard and LockFile own descriptors and close them on scope exit, and interrupted open, read,
 * write and flock calls are retried. The per-user folder functions go through xdgFolder, which
 * falls back to homeDirectory. writeFileAtomically writes, flushes, sets the mode of, closes and
 * renames a temporary file, removing it on any failure up to the rename, then flushes the folder.
 */
#include "foundation/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace orvelo::files {
namespace {

constexpr std::size_t kReadChunkBytes = 64 * 1024;

std::string systemText(int error) { return std::generic_category().message(error); }

// For what "could not open" and detail "Permission denied", reason is "could not open: Permission
// denied" and message is "could not open /p: Permission denied".
FileError makeError(FileErrorKind kind, std::string_view what, const std::filesystem::path& path,
                    std::string_view detail) {
  std::string reason(what);
  reason += ": ";
  reason += detail;
  std::string message(what);
  message += ' ';
  message += path.string();
  message += ": ";
  message += detail;
  return FileError{kind, std::move(message), std::move(reason)};
}

FileError systemError(std::string_view what, const std::filesystem::path& path, int error) {
  // Only ENOENT maps to noSuchFile; ENOTDIR and the rest become other.
  const FileErrorKind kind = error == ENOENT ? FileErrorKind::noSuchFile : FileErrorKind::other;
  return makeError(kind, what, path, systemText(error));
}

// Closes a descriptor on scope exit; close errors matter only where the caller checks them.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the result (a deferred write error can surface here).
  int closeNow() {
    // The descriptor is set to -1 first, so the destructor never closes it a second time, even
    // when close fails.
    const int fd = std::exchange(fd_, -1);
    return ::close(fd);
  }

 private:
  int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A short write advances done and the loop writes the remainder.
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

std::filesystem::path homeDirectory() {
  // Only an absolute HOME is used; an empty or relative value falls through to the password
  // database.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  // If the entry does not fit this buffer, getpwuid_r fails and the fallback below is returned.
  std::vector<char> buffer(16 * 1024);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  // No home at all: the conventional home of accounts that have none, so writes fail instead of
  // landing in the working folder or in a folder shared with other users.
  return "/nonexistent";
}

namespace {

std::filesystem::path xdgFolder(const char* variable, const char* fallbackUnderHome) {
  // An empty or relative value is ignored, as for HOME.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  return homeDirectory() / fallbackUnderHome;
}

}  // namespace

Expected<std::vector<std::uint8_t>, FileError> readFileCapped(const std::filesystem::path& path,
                                                              std::size_t maxBytes, ReadOptions options) {
  // O_NONBLOCK makes opening a FIFO return at once; it changes nothing for regular files, the
  // only kind read below.
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  // With O_NOFOLLOW, a link as the last component makes open fail with ELOOP, which is mapped
  // below.
  if (!options.followLinks) flags |= O_NOFOLLOW;
  FdGuard fd(openRetrying(path.c_str(), flags));
  if (fd.get() < 0) {
    const int error = errno;
    // With links followed, ELOOP means a loop of links and is reported as a system error.
    if (error == ELOOP && !options.followLinks) {
      return std::unexpected(makeError(FileErrorKind::notRegularFile, "refused to read", path, "a symbolic link"));
    }
    return std::unexpected(systemError("could not open", path, error));
  }

  struct stat info {};
  // fstat inspects the descriptor already opened, so the checks apply to the file that will
  // actually be read.
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(systemError("could not inspect", path, errno));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(makeError(FileErrorKind::notRegularFile, "refused to read", path, "not a regular file"));
  }
  const auto tooLarge = [&] {
    return std::unexpected(makeError(FileErrorKind::tooLarge, "refused to read", path,
                                     "larger than " + std::to_string(maxBytes) + " bytes"));
  };
  // A file already too large by its recorded size is refused before any read.
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return tooLarge();

  // One byte past the cap tells a file of exactly maxBytes from one that grew since fstat.
  const std::size_t limit = maxBytes == SIZE_MAX ? SIZE_MAX : maxBytes + 1;
  std::vector<std::uint8_t> bytes;
  // A 100-byte file under a 1000-byte cap reserves 101, so the read that finds the end needs no
  // regrowth.
  bytes.reserve(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(info.st_size) + 1, limit));
  while (bytes.size() < limit) {
    // With a cap of 10, want is at most 11 - bytes.size(), so at most 11 bytes are ever read.
    const std::size_t want = std::min(kReadChunkBytes, limit - bytes.size());
    const std::size_t before = bytes.size();
    bytes.resize(before + want);
    const ssize_t got = ::read(fd.get(), bytes.data() + before, want);
    if (got < 0) {
      // Shrinks back so the vector holds only bytes actually read.
      bytes.resize(before);
      if (errno == EINTR) continue;
      return std::unexpected(systemError("could not read", path, errno));
    }
    bytes.resize(before + static_cast<std::size_t>(got));
    // A read of 0 bytes marks the end of the file.
    if (got == 0) break;
  }
  // Only a file that grew after fstat gets here: cap 10, file now 12 bytes, reading stops at 11
  // and it is refused.
  if (bytes.size() > maxBytes) return tooLarge();
  return bytes;
}

Expected<void, FileError> writeFileAtomically(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes, mode_t mode) {
  // A path ending in a separator has no file name.
  if (!path.has_filename()) {
    return std::unexpected(makeError(FileErrorKind::other, "could not write", path, "no file name"));
  }
  // A bare file name is written in the working folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  // Hidden, unique (mkostemp opens with O_EXCL) and in the target's folder so rename stays on
  // one file system and is atomic.
  std::string name = ".";
  name += path.filename().string();
  name += ".tmp-XXXXXX";
  // mkostemp rewrites the XXXXXX in place, so temporary then holds the real name used by unlink
  // and rename.
  std::string temporary = (folder / name).string();
  FdGuard fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(systemError("could not create a temporary file for", path, errno));

  // errno is passed as an argument, evaluated before unlink runs, so unlink cannot overwrite the
  // error being reported.
  auto fail = [&](std::string_view what, int error) {
    ::unlink(temporary.c_str());
    return std::unexpected(systemError(what, path, error));
  };
  if (!writeAll(fd.get(), bytes)) return fail("could not write", errno);
  if (::fsync(fd.get()) != 0) return fail("could not flush", errno);
  if (::fchmod(fd.get(), mode) != 0) return fail("could not set the mode of", errno);
  // Close can report a deferred write error; closeNow also keeps the guard from closing the
  // descriptor again.
  if (fd.closeNow() != 0) return fail("could not close", errno);
  // On failure the target keeps its old content and the temporary is removed.
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("could not replace", errno);

  // The rename is durable only once the folder entry is on disk.
  FdGuard folderFd(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // From here the new content is in place, so failures no longer remove anything.
  if (folderFd.get() < 0) return std::unexpected(systemError("replaced but could not open the folder of", path, errno));
  // Some file systems cannot flush a folder (EINVAL); the replacement itself has happened.
  if (::fsync(folderFd.get()) != 0 && errno != EINVAL) {
    return std::unexpected(systemError("replaced but could not flush the folder of", path, errno));
  }
  return {};
}

std::filesystem::path resolveLinks(const std::filesystem::path& path) {
  std::error_code ignored;
  // Errors are ignored: an empty result means failure, and the path is then used as given.
  std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  if (absolute.empty()) absolute = path;
  // weakly_canonical resolves the part of the path that exists and appends the rest lexically.
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ignored);
  return resolved.empty() ? absolute.lexically_normal() : resolved;
}

Expected<void, FileError> createDirectories(const std::filesystem::path& path, mode_t mode) {
  if (path.empty()) return std::unexpected(makeError(FileErrorKind::other, "could not create folder", path, "empty path"));
  // Walk down from the root, creating what is missing.
  std::filesystem::path current;
  // Iterating an absolute path yields the root "/" first, so current stays absolute; a relative
  // path is built from the working folder.
  for (const auto& part : path) {
    current /= part;
    // "/", "." and ".." are appended without mkdir, as is the empty part a trailing separator
    // produces.
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    if (::mkdir(current.c_str(), mode) == 0) {
      // mkdir applies the umask; the caller asked for this exact mode.
      if (::chmod(current.c_str(), mode) != 0) return std::unexpected(systemError("could not set the mode of", current, errno));
      continue;
    }
    const int error = errno;
    struct stat info {};
    // EEXIST also covers a folder another process created in the meantime; stat follows links, so
    // a link to a folder counts as a folder.
    if (error == EEXIST && ::stat(current.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    if (error == EEXIST) return std::unexpected(makeError(FileErrorKind::other, "could not create folder", current, "exists and is not a folder"));
    return std::unexpected(systemError("could not create folder", current, error));
  }
  return {};
}

std::filesystem::path configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path stateHome() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }

std::filesystem::path configDirectory() { return configHome() / "com.orvelo.driver"; }
std::filesystem::path applicationSupportDirectory() { return dataHome() / "com.orvelo.driver"; }
std::filesystem::path userProfilesDirectory() { return dataHome() / "OrveloDriver" / "profiles"; }

Expected<LockFile, FileError> LockFile::acquire(const std::filesystem::path& path) {
  // The mode applies only when the file is created.
  const int fd = openRetrying(path.c_str(), O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(systemError("could not open lock file", path, errno));
  int result;
  do {
    // LOCK_NB makes a held lock fail at once instead of waiting.
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    ::close(fd);
    // EWOULDBLOCK from a non-blocking flock means another descriptor holds the lock.
    if (error == EWOULDBLOCK) {
      return std::unexpected(makeError(FileErrorKind::locked, "could not lock", path, "held by another holder"));
    }
    return std::unexpected(systemError("could not lock", path, error));
  }
  return LockFile(fd, path);
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  // Without this check, a self-move would release its own lock and keep a closed descriptor.
  if (this != &other) {
    // The current lock is dropped before the other one is taken over, so one object never owns two
    // descriptors.
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

LockFile::~LockFile() { release(); }

void LockFile::release() noexcept {
  // Closing the only descriptor of the open file description drops the flock.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace orvelo::files
