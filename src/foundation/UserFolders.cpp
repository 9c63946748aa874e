#include "foundation/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <system_error>

#include "foundation/Files.h"

namespace orvelo::userfolders {
namespace {

// The account name of `uid`, or its number when the system knows no name.
std::string accountName(uid_t uid) {
  std::vector<char> buffer(16 * 1024);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
      found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// The path for a terminal: control bytes (and DEL) as \xNN, everything else as it is.
std::string shown(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path.string()) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// One shell word: single quotes, with a quote inside written '\''.
std::string shellWord(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Whether `path` lies inside `folder`, below it (by their names, once normalised).
bool liesInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::filesystem::path outer = folder.lexically_normal();
  if (!outer.has_filename()) outer = outer.parent_path();  // "/home/user/" names "/home/user"
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(outer);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

std::optional<Unwritable> checkEntry(uid_t uid, const std::filesystem::path& path, const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;  // gone meanwhile
  if (S_ISLNK(info.st_mode)) return std::nullopt;  // a link's own mode means nothing; its target is not ours to judge
  if (info.st_uid != uid) return Unwritable{path, folder, info.st_uid, true};
  if ((info.st_mode & S_IWUSR) == 0) return Unwritable{path, folder, info.st_uid, false};
  return std::nullopt;
}

// For a driver folder not made yet: the nearest existing folder it would be made in, when that
// lies inside `home` and `uid` cannot write it. A link or a file on the way ends the search: a
// link's target is not ours to judge, and the folder's creation reports a file.
std::optional<Unwritable> folderToBeMadeIn(uid_t uid, const std::filesystem::path& home,
                                           const std::filesystem::path& folder) {
  for (auto current = folder.parent_path(); liesInside(current, home); current = current.parent_path()) {
    struct stat info {};
    // Missing, or not to be seen from here (a folder above it that the user may not enter, as a
    // root run leaves one it made): what blocks the user lies further up.
    if (::lstat(current.c_str(), &info) != 0) continue;
    if (!S_ISDIR(info.st_mode)) return std::nullopt;
    return checkEntry(uid, current, current);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> driverFolders() {
  return {files::configDirectory(), files::applicationSupportDirectory()};
}

std::optional<uid_t> ownerOfNearest(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  while (!current.empty()) {
    struct stat info {};
    if (::stat(current.c_str(), &info) == 0) return info.st_uid;
    if (!current.has_relative_path()) break;  // the root itself could not be inspected
    current = current.parent_path();
  }
  return std::nullopt;
}

std::optional<std::string> refusalForRoot(uid_t uid, const std::filesystem::path& home,
                                          std::span<const std::filesystem::path> folders) {
  if (uid != 0) return std::nullopt;
  const auto refusal = [](uid_t owner, const std::filesystem::path& where) {
    const std::string name = shown(accountName(owner));
    return "orvelo-driver: refusing to run as root in the folders of " + name + " (" + shown(where) +
           "): what it wrote there would belong to root, and that user's driver could then not start. Run it as " +
           name + ", or give root its own home (sudo -H).\n";
  };
  // By the home folder itself: a root run before may have left that user's folders in it root's.
  if (const auto owner = ownerOfNearest(home); owner && *owner != 0) return refusal(*owner, home);
  for (const auto& folder : folders) {
    if (const auto owner = ownerOfNearest(folder); owner && *owner != 0) return refusal(*owner, folder);
  }
  return std::nullopt;
}

std::vector<Unwritable> unwritableEntries(uid_t uid, const std::filesystem::path& home,
                                          std::span<const std::filesystem::path> folders) {
  std::vector<Unwritable> found;
  if (uid == 0) return found;
  for (const auto& folder : folders) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder, error);
    // Not made yet, or hidden from the user in a folder it may not enter.
    if (status.type() == std::filesystem::file_type::not_found || status.type() == std::filesystem::file_type::none) {
      if (auto entry = folderToBeMadeIn(uid, home, folder)) found.push_back(std::move(*entry));
      continue;
    }
    if (!std::filesystem::is_directory(status)) continue;
    if (auto entry = checkEntry(uid, folder, folder)) found.push_back(std::move(*entry));
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     error);
    std::size_t walked = 0;
    for (; !error && it != std::filesystem::recursive_directory_iterator() && walked < kMaxEntriesWalked;
         it.increment(error), ++walked) {
      if (auto entry = checkEntry(uid, it->path(), folder)) found.push_back(std::move(*entry));
    }
  }
  return found;
}

std::string unwritableMessage(uid_t uid, const std::vector<Unwritable>& entries) {
  if (entries.empty()) return {};
  std::string message;
  std::vector<std::filesystem::path> folders;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    if (std::find(folders.begin(), folders.end(), entry.folder) == folders.end()) folders.push_back(entry.folder);
    if (i < kMaxEntriesNamed) {
      message += "orvelo-driver: cannot write " + shown(entry.path) +
                 (entry.notOwned ? " (it belongs to " + accountName(entry.owner) + ")" : " (it is read-only)") + "\n";
    }
  }
  if (entries.size() > kMaxEntriesNamed) {
    message += "orvelo-driver: and " + std::to_string(entries.size() - kMaxEntriesNamed) + " more\n";
  }
  const std::string owner = shellWord(shown(accountName(uid)));
  for (const auto& folder : folders) {
    const std::string word = shellWord(shown(folder));
    message += "orvelo-driver: to fix it, run: sudo chown -R " + owner + ": " + word + " && chmod -R u+rwX " + word +
               "\n";
  }
  return message;
}

std::optional<int> checkAtStart(std::ostream& errors) {
  const uid_t uid = ::geteuid();
  const auto home = files::homeDirectory();
  const auto folders = driverFolders();
  if (const auto refusal = refusalForRoot(uid, home, folders)) {
    errors << *refusal;
    return kRefusedExitStatus;
  }
  errors << unwritableMessage(uid, unwritableEntries(uid, home, folders));
  return std::nullopt;
}

}  // namespace orvelo::userfolders
