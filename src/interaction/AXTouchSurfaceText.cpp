// The text interfaces of a touched element and the anchor of a text-selection menu near the
// finger.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "interaction/AXTouchSurfaceCollector.h"
#include "interaction/TextSelectionGeometry.h"
#include "interaction/TouchSurfaceBounds.h"

namespace orvelo {

namespace {

using Failure = AXTouchSurfaceCollector::Failure;
using Collector = AXTouchSurfaceCollector;

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool hasFiniteCoordinates(Point point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// Whether `outer` holds all of `inner`, edges included.
bool containsRect(const Rect& outer, const Rect& inner) {
  // Shared edges count as contained, so a rectangle equal to `outer` is inside it.
  return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
         inner.maxY() <= outer.maxY();
}

// Computed from the standardized rectangle, so the result does not depend on how the rectangle's
// origin and size were stored.
Point centre(const Rect& rect) {
  const Rect r = rect.standardized();
  return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
}

// The rectangle an "AXBoundsForRange" answer holds, when it is a rectangle at all.
std::optional<Rect> rectangleOf(const std::optional<AccessibilityValue>& value) {
  if (!value) return std::nullopt;
  if (const auto* rect = value->as<Rect>()) return *rect;
  return std::nullopt;
}

}  // namespace

// Text roles qualify in any region unless a complete chain is a file-browser object. AXGroup
// qualifies only when the chain is complete and the region is scrollable content. For example, an
// AXGroup in scrollable content with `complete` false gives false, and so does a missing leaf
// role.
bool AXTouchSurfaceCollector::shouldReadTextInterfaces(std::optional<std::string_view> leafRole,
                                                       TouchInteractionRegion region, bool complete) {
  if (!leafRole) return false;
  if (complete && region == TouchInteractionRegion::fileBrowserObject) return false;
  if (*leafRole == "AXStaticText" || *leafRole == "AXTextArea" || *leafRole == "AXTextField") return true;
  if (*leafRole == "AXGroup" && complete) return region == TouchInteractionRegion::scrollableContent;
  return false;
}

// The four reads run in turn with a deadline check after each. An apiDisabled answer from any of
// them denies permission. Any other error only makes that list advertise nothing, or leaves value
// access unknown.
std::expected<TouchTextCapabilities, Failure> AXTouchSurfaceCollector::textInterfaces(
    const AXAccess& access, const AccessibilityElementRef& element, double deadline) {
  const auto checkDeadline = [&]() -> std::expected<void, Failure> {
    if (access.isPast(deadline)) return std::unexpected(Failure::timedOut);
    return {};
  };
  if (auto ok = checkDeadline(); !ok) return std::unexpected(ok.error());
  Accessibility& port = access.port();
  const auto attributes = port.attributeNames(element);
  if (auto ok = checkDeadline(); !ok) return std::unexpected(ok.error());
  const auto parameterized = port.parameterizedAttributeNames(element);
  if (auto ok = checkDeadline(); !ok) return std::unexpected(ok.error());
  const auto actions = port.actionNames(element);
  if (auto ok = checkDeadline(); !ok) return std::unexpected(ok.error());
  const auto settable = port.isAttributeSettable(element, "AXValue");
  if (auto ok = checkDeadline(); !ok) return std::unexpected(ok.error());

  // All four answers are checked for apiDisabled before any capability is derived, so a denial is
  // never mistaken for a missing capability.
  const std::array<AXError, 4> errors{attributes.error, parameterized.error, actions.error, settable.error};
  if (std::find(errors.begin(), errors.end(), AXError::apiDisabled) != errors.end()) {
    return std::unexpected(Failure::permissionDenied);
  }
  // A list that could not be read advertises nothing.
  const auto advertises = [](const Accessibility::Names& list, std::string_view name) {
    return list.error == AXError::success && contains(list.names, name);
  };
  TouchTextCapabilities capabilities;
  capabilities.selectedRange = advertises(attributes, "AXSelectedTextRange");
  capabilities.multipleSelectedRanges = advertises(attributes, "AXSelectedTextRanges");
  capabilities.rangeAtPosition = advertises(parameterized, "AXRangeForPosition");
  capabilities.boundsForRange = advertises(parameterized, "AXBoundsForRange");
  capabilities.showMenu = advertises(actions, "AXShowMenu");
  // A failed settable query gives unknown rather than notSettable.
  if (settable.error != AXError::success) {
    capabilities.valueAccess = TouchTextCapabilities::ValueAccess::unknown;
  } else {
    capabilities.valueAccess = settable.settable ? TouchTextCapabilities::ValueAccess::settable
                                                 : TouchTextCapabilities::ValueAccess::notSettable;
  }
  return capabilities;
}

std::optional<AccessibilityRange> AXTouchSurfaceCollector::range(const AccessibilityValue& value) {
  if (const auto* range = value.as<AccessibilityRange>()) return *range;
  return std::nullopt;
}

// The list must hold exactly one item, and that item must be a usable range. An empty list, a list
// of two ranges or a non-range item gives no selection.
std::optional<AccessibilityRange> AXTouchSurfaceCollector::singleRangeFromList(const AccessibilityValue& value) {
  const auto* list = value.array();
  if (!list || list->size() != 1) return std::nullopt;
  const auto only = range(list->front());
  if (!only || !TextSelectionGeometry::usable(*only)) return std::nullopt;
  return only;
}

std::expected<std::optional<AccessibilityRange>, Failure> AXTouchSurfaceCollector::selectedRange(
    const AXAccess& access, const AccessibilityElementRef& element, const TouchTextCapabilities& capabilities,
    double deadline) {
  // The list attribute is preferred. Only when it gives no value does the single-range attribute
  // decide. Errors from either read are passed on, and when neither attribute is advertised the
  // result is no selection.
  if (capabilities.multipleSelectedRanges) {
    auto ranges = attribute(access, element, "AXSelectedTextRanges", deadline);
    if (!ranges) return std::unexpected(ranges.error());
    // An element that answers with its list means it: several ranges are no single selection,
    // whatever the single-range attribute would say.
    if (*ranges) return singleRangeFromList(**ranges);
  }
  if (capabilities.selectedRange) {
    auto single = attribute(access, element, "AXSelectedTextRange", deadline);
    if (!single) return std::unexpected(single.error());
    if (*single) return range(**single);
  }
  return std::optional<AccessibilityRange>{};
}

std::expected<std::optional<AccessibilityValue>, Failure> AXTouchSurfaceCollector::parameterizedAttribute(
    const AXAccess& access, const AccessibilityElementRef& element, std::string_view name,
    const AccessibilityValue& parameter, double deadline) {
  if (access.isPast(deadline)) return std::unexpected(Failure::timedOut);
  auto read = access.port().parameterizedAttribute(element, name, parameter);
  // These errors mean "no answer", not failure; a generic failure counts as no answer only for
  // AXRangeForPosition.
  const bool nothingToGive = read.error == AXError::parameterizedAttributeUnsupported ||
                             read.error == AXError::noValue ||
                             (read.error == AXError::failure && name == "AXRangeForPosition");
  if (nothingToGive) {
    // The deadline is checked again so that a read finishing late still times out, rather than
    // reporting no answer.
    if (access.isPast(deadline)) return std::unexpected(Failure::timedOut);
    return std::nullopt;
  }
  if (auto valid = validate(access, read.error, deadline); !valid) return std::unexpected(valid.error());
  return std::move(read.value);
}

namespace {

// The ranges to measure, in order: the character under the finger, then the selection's first
// and last (`s` and `last`), each once.
std::expected<std::vector<AccessibilityRange>, Failure> anchorCandidates(const AXAccess& access,
                                                                         const AccessibilityElementRef& element,
                                                                         Point point, std::int64_t s,
                                                                         std::int64_t last, double deadline) {
  std::vector<AccessibilityRange> candidates;
  // Holds at most three ranges: the one under the finger and the two selection ends.
  candidates.reserve(3);
  const auto addCandidate = [&](const std::optional<AccessibilityValue>& value) {
    if (!value) return;
    const auto found = Collector::range(*value);
    // Duplicates are dropped. For example, a finger over the first selected character gives the
    // same range as AXRangeForIndex at `s`, so it is measured once.
    if (found && std::find(candidates.begin(), candidates.end(), *found) == candidates.end()) {
      candidates.push_back(*found);
    }
  };
  // A point value can always be made here (the port's values are plain data).
  const auto underFinger = Collector::parameterizedAttribute(access, element, "AXRangeForPosition", point, deadline);
  if (!underFinger) return std::unexpected(underFinger.error());
  addCandidate(*underFinger);
  // A one-character selection has one index.
  const std::array<std::int64_t, 2> indices{s, last};
  // For example, a selection at location 5 with length 1 has end 6 and last 5, equal to `s`, so
  // only one index is read.
  const std::size_t indexCount = last == s ? 1 : 2;
  for (std::size_t i = 0; i < indexCount; ++i) {
    const auto character = Collector::parameterizedAttribute(access, element, "AXRangeForIndex", indices[i], deadline);
    if (!character) return std::unexpected(character.error());
    addCandidate(*character);
  }
  return candidates;
}

// In the document viewer the character rectangles are often unusable; a one-line selection
// under the finger is anchored at the finger itself, when the surface holds the finger. Whether it is.
std::expected<bool, Failure> fingerAnchorsOneLineSelection(const AXAccess& access,
                                                           const AccessibilityElementRef& element, Point point,
                                                           bool surfaceHoldsFinger,
                                                           const AccessibilityRange& selection, std::int64_t last,
                                                           double deadline) {
  // Gives no line when there is no answer or the answer is not an integer.
  const auto lineOf = [&](std::int64_t index) -> std::expected<std::optional<std::int64_t>, Failure> {
    const auto answer = Collector::parameterizedAttribute(access, element, "AXLineForIndex", index, deadline);
    if (!answer) return std::unexpected(answer.error());
    if (!*answer) return std::nullopt;
    if (const auto* line = (*answer)->as<std::int64_t>()) return *line;
    return std::nullopt;
  };
  const auto firstLine = lineOf(selection.location);
  if (!firstLine) return std::unexpected(firstLine.error());
  const auto lastLine = lineOf(last);
  if (!lastLine) return std::unexpected(lastLine.error());
  // Both ends must lie on the same non-negative line and the surface must hold the finger;
  // otherwise the selection's bounds are never read.
  if (!*firstLine || !*lastLine || **firstLine != **lastLine || **firstLine < 0 || !surfaceHoldsFinger) return false;
  const auto answer = Collector::parameterizedAttribute(access, element, "AXBoundsForRange", selection, deadline);
  if (!answer) return std::unexpected(answer.error());
  const auto rect = rectangleOf(*answer);
  // The whole selection's rectangle must be valid and contain the finger.
  return rect && hasValidBounds(*rect) && rect->contains(point);
}

// Nearest to the finger; on equal distances the earlier anchor. `anchors` is not empty.
Point nearestAnchor(const std::vector<Point>& anchors, Point point) {
  // The comparison is strict, so on a tie the earlier anchor wins: the finger's character, then
  // the first, then the last selected character.
  Point best = anchors.front();
  double bestDistance = distance(best, point);
  for (std::size_t i = 1; i < anchors.size(); ++i) {
    const double d = distance(anchors[i], point);
    if (d < bestDistance) {
      best = anchors[i];
      bestDistance = d;
    }
  }
  return best;
}

}  // namespace

std::expected<std::optional<AXTouchSurfaceCollector::SelectionAnchor>, Failure>
AXTouchSurfaceCollector::selectionAnchor(const AXAccess& access, const AccessibilityElementRef& element, Point point,
                                         Rect bounds, bool preview, const TouchTextCapabilities& capabilities,
                                         double deadline) {
  using Result = std::optional<SelectionAnchor>;
  // Reads the selection, measures the candidates, optionally falls back to the finger, then reads
  // the selection again and answers only if it is unchanged.
  const auto first = selectedRange(access, element, capabilities, deadline);
  if (!first) return std::unexpected(first.error());
  if (!*first || !TextSelectionGeometry::usable(**first)) return Result{};
  const AccessibilityRange selection = **first;
  const std::int64_t s = selection.location;
  // `last` is the index of the final selected character. For example, location 10 and length 4
  // give `e` 14 and `last` 13.
  const std::int64_t e = *TextSelectionGeometry::end(selection);
  const std::int64_t last = e - 1;

  const auto candidates = anchorCandidates(access, element, point, s, last, deadline);
  if (!candidates) return std::unexpected(candidates.error());
  // Computed once. When it is false every candidate is skipped, and the one-line fallback also
  // gives false.
  const bool surfaceHoldsFinger = hasValidBounds(bounds) && hasFiniteCoordinates(point) && bounds.contains(point);
  std::vector<Point> anchors;
  anchors.reserve(candidates->size());
  for (const auto& candidate : *candidates) {
    if (!TextSelectionGeometry::usable(candidate)) continue;
    // A candidate must lie inside the selection. For example, with a selection covering characters
    // 10 to 13, a finger over character 20 yields a range that is skipped.
    if (candidate.location < s || *TextSelectionGeometry::end(candidate) > e) continue;
    const auto answer = parameterizedAttribute(access, element, "AXBoundsForRange", candidate, deadline);
    if (!answer) return std::unexpected(answer.error());
    const auto rect = rectangleOf(*answer);
    // The character rectangle must be valid and lie wholly inside the surface bounds.
    if (!rect || !hasValidBounds(*rect) || !surfaceHoldsFinger || !containsRect(bounds, *rect)) {
      continue;
    }
    const Point middle = centre(*rect);
    // A character whose centre is farther than kAnchorReach from the finger does not become an
    // anchor.
    if (distance(middle, point) <= kAnchorReach) anchors.push_back(middle);
  }
  // The finger fallback is used only in the document viewer and only when no character gave an
  // anchor.
  if (anchors.empty() && preview) {
    const auto atFinger =
        fingerAnchorsOneLineSelection(access, element, point, surfaceHoldsFinger, selection, last, deadline);
    if (!atFinger) return std::unexpected(atFinger.error());
    if (*atFinger) anchors.push_back(point);
  }

  // The selection must not have moved while it was measured.
  const auto again = selectedRange(access, element, capabilities, deadline);
  if (!again) return std::unexpected(again.error());
  // A selection that changed or vanished gives no anchor, even when anchors were found.
  if (!*again || **again != selection) return Result{};
  if (anchors.empty()) return Result{};
  return SelectionAnchor{nearestAnchor(anchors, point), selection};
}

// The element must still be the current hit. When the anchor is the contact point itself, no
// second hit test is made. Otherwise the anchor is hit-tested, an error goes through `validate`,
// and the hit must be the same element.
std::expected<bool, Failure> AXTouchSurfaceCollector::selectionAnchorStillTargetsText(
    const AXAccess& access, const AccessibilityElementRef& element, const AccessibilityElementRef& currentHit,
    Point contact, Point anchor, const std::function<Accessibility::Hit(Point)>& hitAt, double deadline) {
  if (!element || !currentHit || !sameElement(element, currentHit)) return false;
  if (anchor == contact) return true;
  const auto hit = hitAt(anchor);
  if (auto valid = validate(access, hit.error, deadline); !valid) return std::unexpected(valid.error());
  return hit.element != nullptr && sameElement(hit.element, element);
}

}  // namespace orvelo
