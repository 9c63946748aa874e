/*
 * Classifies a touched parent chain, leaf first, by trying rules in a fixed order: sliders and
 * scroll bars, toolbars, menus, editable text, layout areas, the file browser's chain table, then
 * controls, the document viewer profile and bare scroll areas. The first rule that hits decides,
 * so an earlier rule shadows a later one for a chain that carries roles of both. Only walks that
 * ended at a window or the application are classified, and application-rooted chains stop after
 * the file browser rules.
 */
#include "interaction/TouchSurfaceRegionRules.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "interaction/TouchSurfaceDocumentProfile.h"
#include "interaction/TouchSurfaceFinderProfile.h"
#include "interaction/TouchSurfaceRoleChains.h"

namespace orvelo {

namespace {

// True when any role, at any depth of the chain, equals one of `wanted`; an empty chain gives
// false.
bool containsAny(std::span<const std::string> roles, std::initializer_list<std::string_view> wanted) {
  return std::any_of(roles.begin(), roles.end(), [&](const std::string& role) {
    return std::find(wanted.begin(), wanted.end(), role) != wanted.end();
  });
}

bool isControl(const std::string& role) {
  return std::find(kTouchSurfaceControlRoles.begin(), kTouchSurfaceControlRoles.end(), role) !=
         kTouchSurfaceControlRoles.end();
}

}  // namespace

std::optional<TouchInteractionRegion> classifyRegion(std::span<const std::string> roles,
                                                     std::span<const std::optional<std::string>> subroles,
                                                     const TouchInteractionScope* scope, TouchSurfaceWalkRoot root,
                                                     bool inactiveListLabel) {
  using R = TouchInteractionRegion;
  if (roles.empty()) return std::nullopt;
  switch (root) {
    case TouchSurfaceWalkRoot::window:
    case TouchSurfaceWalkRoot::application:
      break;
    case TouchSurfaceWalkRoot::other:
      return std::nullopt;
  }

  if (containsAny(roles, {"AXSlider", "AXScrollBar"})) return R::slider;
  // Roles are searched along the whole chain, so a button inside a toolbar gives windowChrome
  // here, before the control rule could give unknown.
  if (containsAny(roles, {"AXToolbar"})) return R::windowChrome;
  if (containsAny(roles, {"AXMenu", "AXMenuItem"})) return R::menu;
  // A file name being shown (not edited) in a list row is a file object, not a text field.
  const auto isFileManagerListLabel = [&] {
    if (!inactiveListLabel) return false;
    // The exemption holds only when the file browser profile places this chain at a file object;
    // any other match, or none, leaves the text field editable.
    const auto finder = TouchSurfaceFinderProfile::match(scope, roles, subroles, true);
    return finder && finder->region == R::fileBrowserObject;
  };
  // AXTextArea and AXComboBox are always editable text; only AXTextField can be exempted, and only
  // through the list-label check.
  if ((containsAny(roles, {"AXTextField"}) && !isFileManagerListLabel()) || containsAny(roles, {"AXTextArea"}) ||
      containsAny(roles, {"AXComboBox"})) {
    return R::editableText;
  }
  if (containsAny(roles, {"AXLayoutArea"})) return R::canvas;
  if (const auto finder = TouchSurfaceFinderProfile::match(scope, roles, subroles, inactiveListLabel)) {
    return finder->region;
  }
  // Application-rooted chains (the desktop, window-less surfaces) get only the rules above; the
  // control and scroll rules apply inside windows.
  if (root == TouchSurfaceWalkRoot::application) return std::nullopt;
  // A control anywhere in the chain gives unknown, so a list row the file browser table did not
  // claim ends here as a region rather than none.
  if (std::any_of(roles.begin(), roles.end(), isControl)) return R::unknown;
  std::optional<std::string_view> leafSubrole;
  // The leaf's subrole is passed separately; an empty subrole list or an unread leaf subrole
  // passes none.
  if (!subroles.empty() && subroles.front()) leafSubrole = *subroles.front();
  if (TouchSurfaceDocumentProfile::matches(scope, roles, leafSubrole, subroles)) return R::scrollableContent;
  const std::string& leaf = roles.front();
  // Only a leaf that is itself the scroll area, or static text inside one, counts; an AXImage leaf
  // under AXScrollArea stays unclassified.
  if ((leaf == "AXScrollArea" || leaf == "AXStaticText") && containsAny(roles, {"AXScrollArea"})) {
    return R::scrollableContent;
  }
  return std::nullopt;
}

}  // namespace orvelo
