#pragma once
// Recognises the document viewer's PDF body from a parent chain: the page content (text or
// groups on a page) or the shared document container itself, directly inside the viewer's split
// view. Only for the application, version and build the document approval is pinned to. Pure:
// any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interaction/TouchInteractionScope.h"

namespace orvelo {

struct TouchSurfaceDocumentProfile {
  // `roles` leaf first. The subroles are `subroles` when given (one per role), else
  // `leafSubrole` followed by absent entries.
  static bool matches(const TouchInteractionScope* scope, std::span<const std::string> roles,
                      std::optional<std::string_view> leafSubrole,
                      std::optional<std::span<const std::optional<std::string>>> subroles);
};

}  // namespace orvelo
