#pragma once
// Recognises the file browser's surfaces from a parent chain: the desktop, the icon view, the
// list view and their backgrounds, by the chain table of TouchSurfaceRoleChains.h. Only for the
// application, version and build the file-browser approvals are pinned to. Pure: any thread.

#include <optional>
#include <span>
#include <string>

#include "interaction/TouchInteractionRegion.h"
#include "interaction/TouchInteractionScope.h"
#include "interaction/TouchInteractionSurfaceProfile.h"

namespace orvelo {

struct TouchSurfaceFinderProfile {
  struct Match {
    TouchInteractionRegion region;  // fileBrowserObject or fileBrowserBackground
    std::optional<TouchInteractionSurfaceProfile> profile;
    friend bool operator==(const Match&, const Match&) = default;
  };

  // The first chain row that `roles` (leaf first) matches, reading each subrole at its role's
  // position; none unless the scope is the pinned one and there is one subrole per role.
  // `inactiveListLabel`: the touched element is an unfocused text field in a list row.
  static std::optional<Match> match(const TouchInteractionScope* scope, std::span<const std::string> roles,
                                    std::span<const std::optional<std::string>> subroles, bool inactiveListLabel);
};

}  // namespace orvelo
