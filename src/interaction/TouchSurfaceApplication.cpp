/*
 * Builds a touch application from the workspace's front application, moving its identifier and
 * bundle location out of the local result.
 */
#include "interaction/TouchSurfaceApplication.h"

namespace orvelo {

std::optional<TouchSurfaceApplication> TouchSurfaceApplication::frontmost(const Workspace& workspace) {
  auto front = workspace.frontmostApplication();
  if (!front || !front->bundleIdentifier || !front->processIdentifier) return std::nullopt;
  return TouchSurfaceApplication{std::move(*front->bundleIdentifier), *front->processIdentifier,
                                 std::move(front->bundleURL)};
}

}  // namespace orvelo
