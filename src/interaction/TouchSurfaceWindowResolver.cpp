/*
 * Ties accessibility frames to entries of the window server's list using exact comparisons only.
 * Each entry point first checks that the owners agree and the geometry is sound, then filters the
 * list to the expected process and layer, and reports a match only when exactly one entry fits.
 * indexByNumber collapses repeated listings of a number and rejects a number listed with two
 * different entries. Every outcome is a value of the result variant.
 */
#include "interaction/TouchSurfaceWindowResolver.h"

#include <cmath>
#include <vector>

namespace orvelo {

namespace {

using Resolver = TouchSurfaceWindowResolver;

// Non-finite coordinates fail every check that uses this.
bool finite(Point point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// The windows with distinct numbers, the first entry of each number kept; false when a later
// entry with a number already seen differs from the first.
bool indexByNumber(const std::vector<const TouchSurfaceWindow*>& windows,
                   std::vector<const TouchSurfaceWindow*>& indexed) {
  // Whole entries are compared, layer and native identity included: two identical entries numbered
  // 7 collapse to one, but if their bounds differ the whole list is rejected.
  for (const auto* window : windows) {
    bool seen = false;
    for (const auto* first : indexed) {
      if (first->id != window->id) continue;
      if (!(*first == *window)) return false;
      seen = true;
      break;
    }
    if (!seen) indexed.push_back(window);
  }
  return true;
}

}  // namespace

Resolver::Result TouchSurfaceWindowResolver::resolve(Point point, std::int32_t expectedPID, std::int32_t hitPID,
                                                     const Rect& accessibilityBounds,
                                                     std::span<const TouchSurfaceWindow> windows) {
  // A pid below 1 means no process was expected; a hit on another process's element ends the
  // search before any geometry is looked at.
  if (expectedPID < 1 || expectedPID != hitPID) return OwnerMismatch{};
  // The point must lie inside the accessibility frame itself, not merely inside some window.
  if (!finite(point) || !hasValidBounds(accessibilityBounds) || !accessibilityBounds.contains(point)) {
    return GeometryMismatch{};
  }
  std::vector<const TouchSurfaceWindow*> candidates;
  for (const auto& window : windows) {
    // Number-less (accessibility-only) entries and entries at any non-zero layer are never
    // candidates.
    if (window.id != 0 && window.pid == expectedPID && window.layer == 0 && hasValidBounds(window.bounds) &&
        window.bounds.contains(point)) {
      candidates.push_back(&window);
    }
  }
  if (candidates.empty()) return Unavailable{};
  std::vector<const TouchSurfaceWindow*> indexed;
  // A number listed with two different entries gives Ambiguous rather than either entry.
  if (!indexByNumber(candidates, indexed)) return Ambiguous{};
  const TouchSurfaceWindow* match = nullptr;
  for (const auto* window : indexed) {
    // Exact equality with no tolerance: a width of 200 and a width of 200.5 are different frames.
    if (window->bounds != accessibilityBounds) continue;
    // Two distinct numbers with the same frame covering the point are ambiguous.
    if (match) return Ambiguous{};
    match = window;
  }
  // Windows of the process cover the point, but none has the accessibility frame.
  if (!match) return GeometryMismatch{};
  return Matched{*match};
}

Resolver::Result TouchSurfaceWindowResolver::resolveDesktop(Point point, std::int32_t expectedPID,
                                                            std::int32_t hitPID, const Rect& surfaceBounds,
                                                            const Rect& targetBounds,
                                                            std::span<const TouchSurfaceWindow> windows,
                                                            std::int64_t desktopIconLevel) {
  if (expectedPID < 1 || expectedPID != hitPID) return OwnerMismatch{};
  // The target must lie wholly inside the surface, and edges may coincide: a surface from (0,0) to
  // (1920,1080) holds an identical target.
  const bool surfaceHoldsTarget = hasValidBounds(surfaceBounds) && hasValidBounds(targetBounds) &&
                                  surfaceBounds.minX() <= targetBounds.minX() &&
                                  surfaceBounds.minY() <= targetBounds.minY() &&
                                  targetBounds.maxX() <= surfaceBounds.maxX() &&
                                  targetBounds.maxY() <= surfaceBounds.maxY();
  // The point is tested against the target; since a match must equal the target frame, it also
  // lies in the matched window.
  if (!surfaceHoldsTarget || !targetBounds.contains(point)) return GeometryMismatch{};
  const TouchSurfaceWindow* match = nullptr;
  for (const auto& window : windows) {
    // Entries are not collapsed here, so two identical listings of the desktop window count as
    // ambiguous.
    if (window.id == 0 || window.pid != expectedPID || window.layer != desktopIconLevel ||
        window.bounds != targetBounds) {
      continue;
    }
    if (match) return Ambiguous{};
    match = &window;
  }
  // Unavailable here also covers a desktop window of the process whose frame differs from the
  // target.
  if (!match) return Unavailable{};
  return Matched{*match};
}

bool TouchSurfaceWindowResolver::hasConsistentFrame(Point point, std::int32_t expectedPID, std::int32_t hitPID,
                                                    const Rect& accessibilityBounds,
                                                    std::span<const TouchSurfaceWindow> windows) {
  if (expectedPID < 1 || expectedPID != hitPID || !finite(point) || !hasValidBounds(accessibilityBounds) ||
      !accessibilityBounds.contains(point)) {
    return false;
  }
  std::vector<const TouchSurfaceWindow*> own;
  for (const auto& window : windows) {
    // Other processes' windows and other layers are skipped, and the point need not lie in any of
    // the process's windows.
    if (window.pid != expectedPID || window.layer != 0) continue;
    // A single number-less, accessibility-tied or malformed layer-0 entry of the process rejects
    // the whole list, not just that entry.
    if (window.id == 0 || window.nativeIdentity || !hasValidBounds(window.bounds)) return false;
    own.push_back(&window);
  }
  std::vector<const TouchSurfaceWindow*> indexed;
  if (!indexByNumber(own, indexed)) return false;
  for (const auto* window : indexed) {
    // Any one numbered window with the exact frame is enough; unlike resolve, two such windows are
    // not ambiguous.
    if (window->bounds == accessibilityBounds) return true;
  }
  return false;
}

}  // namespace orvelo
