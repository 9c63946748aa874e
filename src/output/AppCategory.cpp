/*
 * Maps an application's bundle identifier to its category by exact lookups in the four fixed
 * lists, and reads the front application's identifier and name from the workspace.
 */
#include "output/AppCategory.h"

#include <algorithm>

#include "ports/Workspace.h"

namespace orvelo {

namespace {

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& identifiers, std::string_view bundleIdentifier) {
  // A linear, case-sensitive comparison against every entry.
  return std::find(identifiers.begin(), identifiers.end(), bundleIdentifier) != identifiers.end();
}

}  // namespace

AppCategory AppCategoryDetector::category(std::string_view bundleIdentifier) {
  if (listed(kBrowsers, bundleIdentifier)) return AppCategory::browser;
  if (listed(kPhotoApplications, bundleIdentifier)) return AppCategory::photo;
  if (listed(kMapApplications, bundleIdentifier)) return AppCategory::map;
  if (listed(kVideoApplications, bundleIdentifier)) return AppCategory::video;
  return AppCategory::other;
}

AppCategory AppCategoryDetector::current(const Workspace& workspace) {
  const auto application = workspace.frontmostApplication();
  // Without an application or identifier, the lookup gets an empty identifier, which no list
  // holds, so the answer is other.
  return category(application && application->bundleIdentifier ? *application->bundleIdentifier : "");
}

std::string AppCategoryDetector::currentAppName(const Workspace& workspace) {
  const auto application = workspace.frontmostApplication();
  return application && application->localizedName ? *application->localizedName : "Unknown";
}

}  // namespace orvelo
