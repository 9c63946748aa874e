#pragma once
// One immutable snapshot of the connected displays, in the window system's order (the first is
// the primary display), and every question routing asks of it. Built only by the topology
// provider; everyone else receives snapshots. Copying is cheap (the display list is shared).
//
// Two coordinate spaces, both in points:
// - desktop ("AppKit") coordinates: origin bottom-left of the primary display, y up; display
//   frames are held in this space;
// - event coordinates: origin top-left of the primary display, y down; pointer output and touch
//   mapping work in this space.
// A point converts either way by x unchanged and y' = primaryHeight - y, where primaryHeight is
// the height of the primary display's desktop frame (0 for an empty topology); a rectangle goes
// from desktop to event space as (minX, primaryHeight - maxY, width, height). The static
// `flipped` / `appKitToCGEvent(rect, height)` are the one implementation of that rule.
//
// "First" always means the lowest index, and every event frame is computed against this
// snapshot's own primary display. Display numbers shown to the user are index + 1.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/Geometry.h"
#include "routing/DisplayInfo.h"
#include "routing/DisplayTargetSelection.h"

namespace orvelo {

class DisplayTopology {
 public:
  // Which identities are present, ignoring frames, order and names: two topologies with the
  // same identities (counting repeats) and the same number of identity-less displays are equal.
  struct TopologyToken {
    std::vector<std::string> sortedIdentityUUIDs;  // a UUID carried twice is listed twice
    std::int64_t identityLessCount = 0;
    friend bool operator==(const TopologyToken&, const TopologyToken&) = default;
  };

  // Display numbers to draw on one physical frame (mirrored displays share a frame).
  struct DisplayNumberGroup {
    Rect frame;
    std::vector<std::int64_t> numbers;
    friend bool operator==(const DisplayNumberGroup&, const DisplayNumberGroup&) = default;
  };

  DisplayTopology();
  explicit DisplayTopology(std::vector<DisplayInfo> displays);

  const std::vector<DisplayInfo>& displays() const { return *displays_; }
  // The first display, or null for an empty topology.
  const DisplayInfo* primary() const { return displays_->empty() ? nullptr : &displays_->front(); }

  // Non-empty, not infinite, width and height above 0, all four edges finite.
  static bool isUsableOutputFrame(const Rect& frame);

  // The coordinate rule, given the primary display's desktop frame height.
  static Point flipped(Point point, double primaryHeight);
  static Rect appKitToCGEvent(const Rect& rect, double primaryHeight);

  double primaryHeight() const;
  Point appKitToCGEvent(Point point) const { return flipped(point, primaryHeight()); }
  Point cgEventToAppKit(Point point) const { return flipped(point, primaryHeight()); }
  Rect appKitToCGEvent(const Rect& rect) const { return appKitToCGEvent(rect, primaryHeight()); }

  // The index when it lies within the display list.
  std::optional<std::int64_t> resolvedIndex(std::int64_t index) const;
  // The display at the index when valid, else the primary display; none when empty.
  std::optional<Rect> targetAppKitFrame(std::int64_t preferredIndex) const;
  std::optional<Rect> targetCGEventFrame(std::int64_t preferredIndex) const;

  // The frame in event coordinates when this topology has a usable primary frame and both the
  // given frame and its conversion are usable.
  std::optional<Rect> usableCGEventFrame(const Rect& appKitFrame) const;
  // Not empty, and every display's frame has a usable event frame.
  bool hasCompleteOutputGeometry() const;

  // Display numbers (index + 1) from `selectable` grouped by equal usable frame, in display
  // order. Empty when `observedTopology` is given and differs from this snapshot.
  std::vector<DisplayNumberGroup> displayNumberGroups(const std::set<std::int64_t>& selectable,
                                                      const DisplayTopology* observedTopology = nullptr) const;

  // How many displays carry `identity` (mirrored or cloned displays repeat one).
  std::size_t displaysWithIdentity(const DisplayIdentity& identity) const;
  // At least two displays carry `identity` and they are not one physical output (the first
  // carrier's frame is unusable, or a later carrier's frame differs from it).
  bool hasAmbiguousOutputFrame(const DisplayIdentity& identity) const;
  // Identities carried by exactly one display.
  std::unordered_set<DisplayIdentity> uniqueStableIdentities() const;
  // Identities a released touchscreen may wait for: unique identities of displays with a usable
  // event frame, plus the shared selection's identity when it names one mirror set.
  std::unordered_set<DisplayIdentity> recoveryDisplayIdentities(
      const std::optional<DisplayTargetSelection>& sharedSelection) const;
  // Whether the user can be asked which display an unbound touchscreen belongs to.
  bool canPromptForUnboundTouchDisplay() const;

  DisplayTargetResolution resolveTarget(const DisplayTargetSelection& selection) const;
  // The resolved display's frame; falls back to the primary display when the identity is not
  // connected (callers that must not fall back check the resolution). None when empty.
  std::optional<Rect> targetAppKitFrame(const DisplayTargetSelection& selection) const;
  std::optional<Rect> targetCGEventFrame(const DisplayTargetSelection& selection) const;
  // The correction to write back to a stored choice: the index follows an identified display,
  // and an index-only choice adopts the unique identity of the display it points at.
  std::optional<DisplayTargetSelection> eagerSelectionUpdate(const DisplayTargetSelection& current) const;

  TopologyToken topologyToken() const;

  // Element-wise (so a display with a NaN frame makes a topology unequal even to itself).
  friend bool operator==(const DisplayTopology& a, const DisplayTopology& b) { return *a.displays_ == *b.displays_; }

 private:
  std::vector<std::size_t> carriers(const DisplayIdentity& identity) const;

  std::shared_ptr<const std::vector<DisplayInfo>> displays_;
};

}  // namespace orvelo

template <>
struct std::hash<orvelo::DisplayTopology::TopologyToken> {
  std::size_t operator()(const orvelo::DisplayTopology::TopologyToken& token) const noexcept {
    std::size_t h = std::hash<std::int64_t>{}(token.identityLessCount);
    for (const auto& uuid : token.sortedIdentityUUIDs) h = h * 31 + std::hash<std::string>{}(uuid);
    return h;
  }
};
