/*
 * Decides whether a leaf-first parent chain is the document viewer's PDF body by finding the
 * single document container in it and checking what lies on either side. From the container up,
 * the chain must equal the container chain exactly; below it the leaf must be a group or static
 * text, then only groups, then a page just under the container.
 */
#include "interaction/TouchSurfaceDocumentProfile.h"

#include <algorithm>

#include "interaction/TouchSurfaceRoleChains.h"

namespace orvelo {

bool TouchSurfaceDocumentProfile::matches(const TouchInteractionScope* scope, std::span<const std::string> roles,
                                          std::optional<std::string_view> leafSubrole,
                                          std::optional<std::span<const std::optional<std::string>>> subroles) {
  if (!scopeIsPinnedTo(scope, TouchInteractionSurfaceProfile::previewPDFBody)) return false;
  if (roles.empty() || roles.size() > kDocumentMaxRoles) return false;
  // Equal lengths let subroleAt index the list at every role position.
  if (subroles && subroles->size() != roles.size()) return false;
  // The subrole at position i, from the list or from the leaf alone.
  const auto subroleAt = [&](std::size_t i) -> std::optional<std::string_view> {
    if (subroles) {
      const auto& entry = (*subroles)[i];
      return entry ? std::optional<std::string_view>(*entry) : std::nullopt;
    }
    return i == 0 ? leafSubrole : std::nullopt;
  };

  std::optional<std::size_t> container;
  for (std::size_t i = 0; i < roles.size(); ++i) {
    // Only an element with the container's role and the container subrole counts; the same role
    // without it is ignored.
    if (roles[i] != kDocumentContainerChain.front() || subroleAt(i) != kDocumentContainerSubrole) continue;
    if (container) return false;  // two containers: not one document
    container = i;
  }
  if (!container) return false;
  const std::size_t n = *container;
  // The container must be followed by exactly the rest of the chain: a container at index 1 with a
  // 4-role chain needs 5 roles.
  if (roles.size() - n != kDocumentContainerChain.size() ||
      !std::equal(kDocumentContainerChain.begin(), kDocumentContainerChain.end(), roles.begin() + n)) {
    return false;
  }
  // The container itself was touched, so nothing lies below it to check.
  if (n == 0) return true;

  // n < 2 rejects a leaf directly on the container; n = 2 reads leaf, page, and n = 3 reads leaf,
  // group, page.
  if (n < 2 || roles[n - 1] != kDocumentPageRole) return false;
  if (roles[0] != "AXGroup" && roles[0] != "AXStaticText") return false;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    if (roles[i] != "AXGroup") return false;
  }
  // Every element below the container, the page included, may carry only the body subrole or none.
  for (std::size_t i = 0; i < n; ++i) {
    const auto subrole = subroleAt(i);
    if (subrole && *subrole != kDocumentBodySubrole) return false;
  }
  return true;
}

}  // namespace orvelo
