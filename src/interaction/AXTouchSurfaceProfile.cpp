// The surface profile of a classified chain: the region rules again, then the document viewer's
// body or the file browser's chain table.
#include <vector>

#include "interaction/AXTouchSurfaceCollector.h"
#include "interaction/TouchSurfaceDocumentProfile.h"
#include "interaction/TouchSurfaceFinderProfile.h"
#include "interaction/TouchSurfaceRegionRules.h"

namespace orvelo {

std::optional<TouchInteractionSurfaceProfile> AXTouchSurfaceCollector::profile(
    TouchInteractionRegion region, const TouchInteractionScope* scope, std::span<const std::string> roles,
    std::optional<std::string_view> leafSubrole, std::optional<std::span<const std::optional<std::string>>> subroles,
    bool inactiveListLabel) {
  using R = TouchInteractionRegion;
  if (roles.empty()) return std::nullopt;
  TouchSurfaceWalkRoot root = TouchSurfaceWalkRoot::other;
  if (roles.back() == "AXWindow") {
    root = TouchSurfaceWalkRoot::window;
  } else if (roles.back() == "AXApplication") {
    root = TouchSurfaceWalkRoot::application;
  } else {
    return std::nullopt;
  }

  // Without read subroles the leaf's own stands in front of absent entries, as the document
  // chain takes it, so the rules and the profile see the same chain.
  std::vector<std::optional<std::string>> standIn;
  std::span<const std::optional<std::string>> chainSubroles;
  if (subroles) {
    chainSubroles = *subroles;
  } else {
    standIn.resize(roles.size());
    if (leafSubrole) standIn.front() = std::string(*leafSubrole);
    chainSubroles = standIn;
  }

  if (classifyRegion(roles, chainSubroles, scope, root, inactiveListLabel) != region) return std::nullopt;
  switch (region) {
    case R::scrollableContent:
      return TouchSurfaceDocumentProfile::matches(scope, roles, leafSubrole, chainSubroles)
                 ? TouchInteractionSurfaceProfile::previewPDFBody
                 : TouchInteractionSurfaceProfile::genericScrollArea;
    case R::fileBrowserObject:
    case R::fileBrowserBackground: {
      const auto finder = TouchSurfaceFinderProfile::match(scope, roles, chainSubroles, inactiveListLabel);
      if (finder && finder->region == region) return finder->profile;
      return std::nullopt;
    }
    case R::unknown:
    case R::editableText:
    case R::selectionHandle:
    case R::slider:
    case R::windowChrome:
    case R::canvas:
    case R::draggableObject:
    case R::menu:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace orvelo
