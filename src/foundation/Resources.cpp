/*
 * Finds the built-in resource folders and files by trying each search root in turn and taking the
 * first path that exists. searchRoots builds the root list from the override variable, the
 * executable's location and an optional build-time source folder. The overloads without roots call
 * it afresh each time and pass its list to the overloads that take roots. A name that could leave
 * its root is refused before the file system is touched.
 */
#include "foundation/Resources.h"

#include <cstdlib>
#include <system_error>

namespace orvelo::resources {
namespace {

std::optional<std::filesystem::path> executableFolder() {
  std::error_code error;
  // On failure the error code is set rather than an exception thrown, and the two executable-based
  // roots are left out.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.has_parent_path()) return std::nullopt;
  return executable.parent_path();
}

// A name that stays inside the folder it is joined to.
bool staysInside(const std::filesystem::path& relative) {
  // An empty name would name the root itself, and one with a root path would replace the root when
  // joined with operator/, so both are refused.
  if (relative.empty() || relative.has_root_path()) return false;
  // Any ".." element refuses the name, so "a/../b" fails even though it would stay inside after
  // normalising.
  for (const auto& step : relative) {
    if (step == "..") return false;
  }
  return true;
}

std::optional<std::filesystem::path> existing(std::filesystem::path candidate) {
  std::error_code error;
  // An error from exists, such as a denied permission, counts as not found.
  if (std::filesystem::exists(candidate, error)) return candidate;
  return std::nullopt;
}

}  // namespace

std::vector<std::filesystem::path> searchRoots() {
  if (const char* override = std::getenv(kOverrideVariable); override && override[0] != '\0') {
    return {std::filesystem::path(override)};
  }
  std::vector<std::filesystem::path> roots;
  if (const auto folder = executableFolder()) {
    // lexically_normal folds the ".." step without touching the file system.
    roots.push_back((*folder / ".." / "share" / "orvelo-driver" / "resources").lexically_normal());
    roots.push_back(*folder / "resources");
  }
#ifdef ORVELO_SOURCE_RESOURCES
  roots.emplace_back(ORVELO_SOURCE_RESOURCES);
#endif
  return roots;
}

std::optional<std::filesystem::path> resourceDirectory(std::string_view name,
                                                       std::span<const std::filesystem::path> roots) {
  const std::filesystem::path relative(name);
  if (!staysInside(relative)) return std::nullopt;
  for (const auto& root : roots) {
    if (auto found = existing(root / relative)) return found;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> resourceDirectory(std::string_view name) {
  const auto roots = searchRoots();
  return resourceDirectory(name, roots);
}

std::optional<std::filesystem::path> resourceFile(std::string_view folder, std::string_view file,
                                                  std::span<const std::filesystem::path> roots) {
  const std::filesystem::path relative(file);
  if (!staysInside(relative)) return std::nullopt;
  // Only the first root holding the folder is searched for the file.
  const auto directory = resourceDirectory(folder, roots);
  if (!directory) return std::nullopt;
  return existing(*directory / relative);
}

std::optional<std::filesystem::path> resourceFile(std::string_view folder, std::string_view file) {
  const auto roots = searchRoots();
  return resourceFile(folder, file, roots);
}

}  // namespace orvelo::resources
