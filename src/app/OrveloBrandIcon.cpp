/*
 * Locates the icon file by handing its fixed folder and name to the resource lookup, over default
 * or caller-given roots.
 */
#include "app/OrveloBrandIcon.h"

#include "foundation/Resources.h"

namespace orvelo {

std::optional<std::filesystem::path> OrveloBrandIcon::file() { return resources::resourceFile(kResourceFolder, kResourceFile); }

std::optional<std::filesystem::path> OrveloBrandIcon::file(std::span<const std::filesystem::path> roots) {
  return resources::resourceFile(kResourceFolder, kResourceFile, roots);
}

}  // namespace orvelo
