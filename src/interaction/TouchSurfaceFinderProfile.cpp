/*
 * Matches a leaf-first parent chain against the file-manager chain table in two passes.
 * Application-anchored rows must cover the whole chain; window-anchored rows must cover exactly
 * the roles below the trailing window roles. Within each pass the first matching row in table
 * order wins.
 */
#include "interaction/TouchSurfaceFinderProfile.h"

#include <algorithm>

#include "interaction/TouchSurfaceRoleChains.h"

namespace orvelo {

namespace {

// Whether roles[offset...] is exactly the row's elements, with the required subroles.
bool matchesAt(const TouchSurfaceFileManagerChain& chain, std::span<const std::string> roles,
               std::span<const std::optional<std::string>> subroles, std::size_t offset) {
  // match calls this only with offset 0 and a count equal to the roles it checks against, so every
  // index read is within roles and subroles.
  for (std::size_t i = 0; i < chain.count; ++i) {
    const auto& element = chain.elements[i];
    if (roles[offset + i] != element.role) return false;
    // An empty subrole in the table accepts any subrole, an absent one included.
    if (!element.subrole.empty() && subroles[offset + i] != element.subrole) return false;
  }
  return true;
}

}  // namespace

std::optional<TouchSurfaceFinderProfile::Match> TouchSurfaceFinderProfile::match(
    const TouchInteractionScope* scope, std::span<const std::string> roles,
    std::span<const std::optional<std::string>> subroles, bool inactiveListLabel) {
  using Anchor = TouchSurfaceFileManagerChain::Anchor;
  if (!scopeIsPinnedTo(scope, TouchInteractionSurfaceProfile::finderIconView)) return std::nullopt;
  // Equal sizes let matchesAt read a subrole at every role index.
  if (roles.empty() || subroles.size() != roles.size()) return std::nullopt;

  for (const auto& chain : kFileManagerChains) {
    if (chain.anchor == Anchor::application && roles.size() == chain.count && matchesAt(chain, roles, subroles, 0)) {
      return Match{chain.region, chain.profile};
    }
  }

  // The last kWindowRoles roles must equal the window roles in order; a shorter chain matches
  // nothing.
  constexpr std::size_t kWindowRoles = kFileManagerWindowRoles.size();
  if (roles.size() < kWindowRoles ||
      !std::equal(kFileManagerWindowRoles.begin(), kFileManagerWindowRoles.end(), roles.end() - kWindowRoles)) {
    return std::nullopt;
  }
  const std::size_t before = roles.size() - kWindowRoles;
  // Only the window roles were met: the touch is on the background, with no surface profile.
  if (before == 0) return Match{TouchInteractionRegion::fileBrowserBackground, std::nullopt};
  for (const auto& chain : kFileManagerChains) {
    // A window row must cover exactly the roles before the tail; if the tail had 3 roles, a 5-role
    // chain would try only 2-element rows.
    if (chain.anchor != Anchor::window || chain.count != before) continue;
    // Rows that need an inactive list label are skipped unless the caller found the touched text
    // field unfocused.
    if (chain.needsInactiveListLabel && !inactiveListLabel) continue;
    if (matchesAt(chain, roles, subroles, 0)) return Match{chain.region, chain.profile};
  }
  return std::nullopt;
}

}  // namespace orvelo
