/*
 * Claims the per-user instance lock by making the configuration folder and then taking the lock
 * file in it. It either hands the held lock to the caller, or writes one line to `messages` and
 * answers kSingleInstanceExitStatus. A failure to make the folder ends the claim before any lock
 * is tried.
 */
#include "foundation/SingleInstance.h"

#include <ostream>

namespace orvelo {

Expected<files::LockFile, int> claimSingleInstance(std::ostream& messages, const std::filesystem::path& configFolder) {
  if (auto made = files::createDirectories(configFolder); !made) {
    messages << "Cannot start: " << made.error().message << '\n';
    return Unexpected(kSingleInstanceExitStatus);
  }
  auto lock = files::LockFile::acquire(configFolder / kInstanceLockFileName);
  if (lock) return std::move(*lock);
  // A lock held by another process gets the plain already-running line. Every other failure kind
  // prints the file error's own message instead, and all of them refuse alike.
  switch (lock.error().kind) {
    case files::FileErrorKind::locked:
      messages << kAlreadyRunningMessage << '\n';
      break;
    case files::FileErrorKind::noSuchFile:
    case files::FileErrorKind::tooLarge:
    case files::FileErrorKind::other:
    case files::FileErrorKind::notRegularFile:
      messages << "Cannot start: " << lock.error().message << '\n';
      break;
  }
  return Unexpected(kSingleInstanceExitStatus);
}

Expected<files::LockFile, int> claimSingleInstance(std::ostream& messages) {
  return claimSingleInstance(messages, files::configDirectory());
}

}  // namespace orvelo
