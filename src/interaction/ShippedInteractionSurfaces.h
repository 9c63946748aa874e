#pragma once
// The application surfaces on which direct touch was verified, compiled in: one row per approval,
// for the navigation and file-object list and for the text-selection menu list. The surface
// classifier pins each recognised profile to the application, version and build of its row here,
// so an approval and the profile it names can never drift apart.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "interaction/TouchInteractionRegion.h"
#include "interaction/TouchInteractionSurfaceProfile.h"

namespace orvelo {

struct ShippedInteractionSurface {
  enum class List {
    navigation,     // direct navigation and direct object handling
    selectionMenu,  // where the text-selection menu may open after a selection gesture
  };

  List list;
  std::string_view applicationID;
  std::string_view applicationVersion;
  std::string_view systemBuild;
  TouchInteractionRegion region;
  std::int64_t policyRevision;
  TouchInteractionSurfaceProfile surfaceProfile;
};

inline constexpr std::string_view kFileBrowserApplicationID = "com.apple.finder";
inline constexpr std::string_view kDocumentViewerApplicationID = "com.apple.Preview";

// In list order. There is deliberately no row for the file browser's background: a touch there
// stays classic.
inline constexpr std::array<ShippedInteractionSurface, 5> kShippedInteractionSurfaces{{
    {ShippedInteractionSurface::List::navigation, kDocumentViewerApplicationID, "11.0+1147", "26A428",
     TouchInteractionRegion::scrollableContent, 1, TouchInteractionSurfaceProfile::previewPDFBody},
    {ShippedInteractionSurface::List::navigation, kFileBrowserApplicationID, "27.0+1865", "26A428",
     TouchInteractionRegion::fileBrowserObject, 1, TouchInteractionSurfaceProfile::finderIconView},
    {ShippedInteractionSurface::List::navigation, kFileBrowserApplicationID, "27.0+1865", "26A428",
     TouchInteractionRegion::fileBrowserObject, 1, TouchInteractionSurfaceProfile::finderListView},
    {ShippedInteractionSurface::List::navigation, kFileBrowserApplicationID, "27.0+1865", "26A428",
     TouchInteractionRegion::fileBrowserObject, 1, TouchInteractionSurfaceProfile::finderDesktop},
    {ShippedInteractionSurface::List::selectionMenu, kDocumentViewerApplicationID, "11.0+1147", "26A428",
     TouchInteractionRegion::scrollableContent, 1, TouchInteractionSurfaceProfile::previewPDFBody},
}};

// The application, version and build a recognised profile is pinned to: those of its first
// navigation row. None for a profile no row names (the generic scroll area).
struct PinnedApplicationSurface {
  std::string_view applicationID;
  std::string_view applicationVersion;
  std::string_view systemBuild;
};
constexpr std::optional<PinnedApplicationSurface> pinnedApplicationSurface(TouchInteractionSurfaceProfile profile) {
  for (const auto& row : kShippedInteractionSurfaces) {
    if (row.list == ShippedInteractionSurface::List::navigation && row.surfaceProfile == profile) {
      return PinnedApplicationSurface{row.applicationID, row.applicationVersion, row.systemBuild};
    }
  }
  return std::nullopt;
}

}  // namespace orvelo
