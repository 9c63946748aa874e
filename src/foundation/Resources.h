#pragma once
// The application's built-in resource folders ("Compatibility", "DeviceProfiles").
//
// Search roots, in order:
//   1. the folder named by $ORVELO_RESOURCES_DIR when it is set and not empty; it then is the
//      only root, so tests see exactly the resources they lay out (including none);
//   2. the installed data folder: <executable folder>/../share/orvelo-driver/resources;
//   3. <executable folder>/resources (a relocatable unpacked build);
//   4. the source tree's resources/ folder (development builds run from the build folder).
// A resource is found in the first root where something exists under its name. Nothing is
// cached: the environment and the file system are consulted on every call. Thread-safe.

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvelo::resources {

inline constexpr std::string_view kCompatibilityFolder = "Compatibility";
inline constexpr std::string_view kDeviceProfilesFolder = "DeviceProfiles";
inline constexpr const char* kOverrideVariable = "ORVELO_RESOURCES_DIR";

// The roots above, in search order.
std::vector<std::filesystem::path> searchRoots();

// Names are relative paths inside a root; an absolute name or one with a ".." step finds nothing.

// The first root's `name` entry that exists (an existence test only: whatever is there counts).
std::optional<std::filesystem::path> resourceDirectory(std::string_view name);
std::optional<std::filesystem::path> resourceDirectory(std::string_view name,
                                                       std::span<const std::filesystem::path> roots);

// `file` inside the folder resourceDirectory(folder) finds, when it exists there. Later roots
// are not searched for the file: a folder shadows the same folder further down the list.
std::optional<std::filesystem::path> resourceFile(std::string_view folder, std::string_view file);
std::optional<std::filesystem::path> resourceFile(std::string_view folder, std::string_view file,
                                                  std::span<const std::filesystem::path> roots);

}  // namespace orvelo::resources
