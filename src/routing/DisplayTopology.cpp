/*
 * Holds a fixed list of displays and answers geometry and identity questions about it: which
 * frames are usable, how AppKit frames map to CGEvent coordinates by flipping against the primary
 * display's height, and which display a stored selection points at. resolveTarget is the hub that
 * frame lookups, the eager selection rewrite and recovery identities build on. Identities are
 * counted by scanning, since several displays may carry one identity.
 */
#include "routing/DisplayTopology.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace orvelo {

// The list sits behind a shared pointer to const, so it is not modified after construction.
DisplayTopology::DisplayTopology() : displays_(std::make_shared<const std::vector<DisplayInfo>>()) {}

DisplayTopology::DisplayTopology(std::vector<DisplayInfo> displays)
    : displays_(std::make_shared<const std::vector<DisplayInfo>>(std::move(displays))) {}

bool DisplayTopology::isUsableOutputFrame(const Rect& frame) {
  // Width and height above 0 (NaN fails) rules out empty frames; finite edges rule out infinite
  // and null ones.
  return frame.width() > 0 && frame.height() > 0 && std::isfinite(frame.minX()) && std::isfinite(frame.minY()) &&
         std::isfinite(frame.maxX()) && std::isfinite(frame.maxY());
}

// Mirrors y about primaryHeight; e.g. with height 1080, y 100 becomes 980.
Point DisplayTopology::flipped(Point point, double primaryHeight) { return {point.x, primaryHeight - point.y}; }

Rect DisplayTopology::appKitToCGEvent(const Rect& rect, double primaryHeight) {
  // The new origin is the distance from the primary's top to the rect's top: a 900-high rect at y
  // 1080 over a 1080-high primary ends at 1980 and moves to y -900.
  return Rect(rect.minX(), primaryHeight - rect.maxY(), rect.width(), rect.height());
}

double DisplayTopology::primaryHeight() const {
  const DisplayInfo* p = primary();
  return p ? p->appKitFrame.height() : 0;
}

std::optional<std::int64_t> DisplayTopology::resolvedIndex(std::int64_t index) const {
  // Valid indices run from 0 to size-1; with two displays, -1 and 2 give none and 1 gives 1.
  if (index < 0 || index >= static_cast<std::int64_t>(displays_->size())) return std::nullopt;
  return index;
}

std::optional<Rect> DisplayTopology::targetAppKitFrame(std::int64_t preferredIndex) const {
  if (displays_->empty()) return std::nullopt;
  const auto index = resolvedIndex(preferredIndex);
  // An out-of-range index falls back to display 0; only an empty list gives none.
  return (*displays_)[index ? static_cast<std::size_t>(*index) : 0].appKitFrame;
}

std::optional<Rect> DisplayTopology::targetCGEventFrame(std::int64_t preferredIndex) const {
  const auto frame = targetAppKitFrame(preferredIndex);
  if (!frame) return std::nullopt;
  return usableCGEventFrame(*frame);
}

std::optional<Rect> DisplayTopology::usableCGEventFrame(const Rect& appKitFrame) const {
  const DisplayInfo* p = primary();
  // Conversion needs a primary with a usable frame, since its height sets the flip, and the result
  // is checked again after conversion.
  if (!p || !isUsableOutputFrame(p->appKitFrame) || !isUsableOutputFrame(appKitFrame)) return std::nullopt;
  const Rect converted = appKitToCGEvent(appKitFrame);
  if (!isUsableOutputFrame(converted)) return std::nullopt;
  return converted;
}

bool DisplayTopology::hasCompleteOutputGeometry() const {
  // An empty topology never counts as complete, though all_of would say true.
  if (displays_->empty()) return false;
  return std::all_of(displays_->begin(), displays_->end(),
                     [&](const DisplayInfo& d) { return usableCGEventFrame(d.appKitFrame).has_value(); });
}

std::vector<DisplayTopology::DisplayNumberGroup> DisplayTopology::displayNumberGroups(
    const std::set<std::int64_t>& selectable, const DisplayTopology* observedTopology) const {
  std::vector<DisplayNumberGroup> groups;
  // A differing observed topology yields no groups at all.
  if (observedTopology && !(*observedTopology == *this)) return groups;
  for (std::size_t i = 0; i < displays_->size(); ++i) {
    // Numbers are 1-based, so selectable holds numbers, not indices.
    const std::int64_t number = static_cast<std::int64_t>(i) + 1;
    const Rect& frame = (*displays_)[i].appKitFrame;
    if (!selectable.contains(number) || !isUsableOutputFrame(frame)) continue;
    // Displays with exactly equal frames share a group in first-seen order; e.g. displays 0 and 2
    // on one frame give one group with numbers 1 and 3.
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.frame == frame; });
    if (group != groups.end()) {
      group->numbers.push_back(number);
    } else {
      groups.push_back({frame, {number}});
    }
  }
  return groups;
}

std::vector<std::size_t> DisplayTopology::carriers(const DisplayIdentity& identity) const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < displays_->size(); ++i) {
    if ((*displays_)[i].identity == identity) out.push_back(i);
  }
  return out;
}

std::size_t DisplayTopology::displaysWithIdentity(const DisplayIdentity& identity) const {
  return static_cast<std::size_t>(std::count_if(displays_->begin(), displays_->end(),
                                                [&](const DisplayInfo& d) { return d.identity == identity; }));
}

// Asked on every frame of shared routing: a walk over the displays, without a list of carriers.
bool DisplayTopology::hasAmbiguousOutputFrame(const DisplayIdentity& identity) const {
  const Rect* first = nullptr;
  bool differs = false;
  std::size_t count = 0;
  for (const auto& d : *displays_) {
    if (d.identity != identity) continue;
    ++count;
    if (!first) {
      first = &d.appKitFrame;
    } else if (!(d.appKitFrame == *first)) {
      differs = true;
    }
  }
  // Fewer than two carriers are never ambiguous; two or more are when frames differ or the shared
  // frame is unusable, while equal usable frames (a mirror) are not.
  if (count < 2) return false;
  return !isUsableOutputFrame(*first) || differs;
}

std::unordered_set<DisplayIdentity> DisplayTopology::uniqueStableIdentities() const {
  std::unordered_map<DisplayIdentity, int> counts;
  for (const auto& d : *displays_) {
    if (d.identity) ++counts[*d.identity];
  }
  std::unordered_set<DisplayIdentity> out;
  for (const auto& [identity, count] : counts) {
    // Identities on more than one display are left out.
    if (count == 1) out.insert(identity);
  }
  return out;
}

std::unordered_set<DisplayIdentity> DisplayTopology::recoveryDisplayIdentities(
    const std::optional<DisplayTargetSelection>& sharedSelection) const {
  std::unordered_set<DisplayIdentity> withUsableFrame;
  for (const auto& d : *displays_) {
    if (d.identity && usableCGEventFrame(d.appKitFrame)) withUsableFrame.insert(*d.identity);
  }
  const auto unique = uniqueStableIdentities();
  std::unordered_set<DisplayIdentity> out;
  for (const auto& identity : withUsableFrame) {
    if (unique.contains(identity)) out.insert(identity);
  }
  // A mirror set (one identity, one frame) counts as one display when it is the shared choice.
  if (sharedSelection && sharedSelection->identity) {
    const DisplayIdentity& shared = *sharedSelection->identity;
    // The shared identity is added only when several displays carry it, one has a convertible
    // frame and all their frames agree.
    if (resolveTarget(*sharedSelection).as<DisplayTargetResolution::AmbiguousIdentity>() &&
        withUsableFrame.contains(shared) && !hasAmbiguousOutputFrame(shared)) {
      out.insert(shared);
    }
  }
  return out;
}

bool DisplayTopology::canPromptForUnboundTouchDisplay() const {
  if (!hasCompleteOutputGeometry()) return false;
  // Complete geometry implies a non-empty list, so front below is valid.
  if (displays_->size() >= 2) return true;
  const DisplayInfo& only = displays_->front();
  // A single display qualifies only with no identity, a non-zero runtimeID and isBuiltin not true.
  return !only.identity && only.runtimeID.value_or(0) != 0 && only.isBuiltin != true;
}

DisplayTargetResolution DisplayTopology::resolveTarget(const DisplayTargetSelection& selection) const {
  if (displays_->empty()) return DisplayTargetResolution::none();
  if (selection.identity) {
    // The first carrier and how many there are, without a list (resolved on every frame).
    std::optional<std::size_t> first;
    std::size_t count = 0;
    for (std::size_t i = 0; i < displays_->size(); ++i) {
      if ((*displays_)[i].identity != *selection.identity) continue;
      if (!first) first = i;
      ++count;
    }
    // With an identity the compatibility index is ignored: one carrier matches, several give the
    // first carrier and the count, none falls back to display 0.
    if (count == 1) return DisplayTargetResolution::matchedIdentity(static_cast<std::int64_t>(*first));
    if (count > 1) {
      return DisplayTargetResolution::ambiguousIdentity(static_cast<std::int64_t>(*first), static_cast<std::int64_t>(count));
    }
    return DisplayTargetResolution::identityAbsentPrimaryFallback(0);
  }
  if (const auto index = resolvedIndex(selection.compatibilityIndex)) {
    // The display's identity, if any, becomes migrateTo so eagerSelectionUpdate can attach it.
    return DisplayTargetResolution::legacyIndex(*index, (*displays_)[static_cast<std::size_t>(*index)].identity);
  }
  return DisplayTargetResolution::identityAbsentPrimaryFallback(0);
}

std::optional<Rect> DisplayTopology::targetAppKitFrame(const DisplayTargetSelection& selection) const {
  const auto index = resolveTarget(selection).index();
  // None gives no index; the range check guards the subscript.
  if (!index || !resolvedIndex(*index)) return std::nullopt;
  return (*displays_)[static_cast<std::size_t>(*index)].appKitFrame;
}

std::optional<Rect> DisplayTopology::targetCGEventFrame(const DisplayTargetSelection& selection) const {
  const auto frame = targetAppKitFrame(selection);
  if (!frame) return std::nullopt;
  return usableCGEventFrame(*frame);
}

std::optional<DisplayTargetSelection> DisplayTopology::eagerSelectionUpdate(const DisplayTargetSelection& current) const {
  // Nothing is rewritten while any display lacks usable geometry.
  if (!hasCompleteOutputGeometry()) return std::nullopt;
  const DisplayTargetResolution resolution = resolveTarget(current);
  if (const auto* matched = resolution.as<DisplayTargetResolution::MatchedIdentity>()) {
    // Only the index is refreshed; e.g. stored index 2 for a display now at 0 gives the same
    // identity with index 0.
    if (current.compatibilityIndex != matched->index) return DisplayTargetSelection{current.identity, matched->index};
    return std::nullopt;
  }
  if (const auto* legacy = resolution.as<DisplayTargetResolution::LegacyIndex>()) {
    // An index-only selection gains the identity only if exactly one display carries it; ambiguous
    // and fallback results change nothing.
    if (legacy->migrateTo && displaysWithIdentity(*legacy->migrateTo) == 1) {
      return DisplayTargetSelection{legacy->migrateTo, legacy->index};
    }
  }
  return std::nullopt;
}

DisplayTopology::TopologyToken DisplayTopology::topologyToken() const {
  TopologyToken token;
  for (const auto& d : *displays_) {
    if (d.identity) {
      token.sortedIdentityUUIDs.push_back(d.identity->uuidString());
    } else {
      ++token.identityLessCount;
    }
  }
  // Sorting makes the token independent of display order.
  std::sort(token.sortedIdentityUUIDs.begin(), token.sortedIdentityUUIDs.end());
  return token;
}

}  // namespace orvelo
