#pragma once
// A stored file that cannot be read now (as a file with no read permission meets its store),
// while its folder stays writable: a store that wrongly replaced, removed or moved the file could
// do so, and the test sees it. For the store tables' "unreadable" row.
//
// For the object's lifetime the file has mode 0000 and this thread's file access is checked as
// for an unprivileged user (root reads anything), in a folder that user may write. Everything
// the store does must run on this thread meanwhile (a manual queue, a flush on the caller).

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "support/UnprivilegedFileAccess.h"

namespace orvelo::testing {

class UnreadableFile {
 public:
  // `root` is the test's temporary folder, `path` a file inside it; every folder from `root` down
  // to the file's is opened to everyone, so the unprivileged user can get at (and replace) it.
  UnreadableFile(const std::filesystem::path& root, const std::filesystem::path& path) : path_(path) {
    for (auto folder = path.parent_path();; folder = folder.parent_path()) {
      ::chmod(folder.c_str(), 0777);
      if (folder == root || !folder.has_relative_path()) break;
    }
    ::chmod(path.c_str(), 0);
    access_.emplace();
  }
  ~UnreadableFile() { end(); }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

  // False when this process could not take an unprivileged user's view (the caller skips).
  bool effective() const { return access_ && access_->effective(); }
  // Back to the test's own access and a readable file, before the file is read to check it.
  void end() {
    if (!access_) return;
    access_.reset();
    ::chmod(path_.c_str(), 0600);
  }

 private:
  std::filesystem::path path_;
  std::optional<UnprivilegedFileAccess> access_;
};

}  // namespace orvelo::testing
