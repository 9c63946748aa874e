// The bounded element reads of the collector: validation, attributes, bounds, role and parent,
// the system-wide hit test and the file-click anchor checks.
#include "interaction/AXTouchSurfaceCollector.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace orvelo {

namespace {

using Failure = AXTouchSurfaceCollector::Failure;

// Order matters: elementBounds reads the answer as values[0] for the position and values[1] for
// the size.
constexpr std::array<std::string_view, 2> kBoundsAttributes{"AXPosition", "AXSize"};
// Order matters: hierarchyNode reads values[0] as the role and values[1] as the parent.
constexpr std::array<std::string_view, 2> kNodeAttributes{"AXRole", "AXParent"};

// An unsupported attribute and an attribute with no value both count as nothing to read. Callers
// return an empty result for these instead of a Failure. They must test this before validate,
// which maps both codes to unavailable.
bool isAbsent(AXError error) { return error == AXError::attributeUnsupported || error == AXError::noValue; }

// Window and application roles end the parent walk. hierarchyNode returns them with no parent,
// even when the element reports one.
bool endsWalk(const std::string& role) { return role == "AXWindow" || role == "AXApplication"; }

// Sets the element's messaging timeout, refusing the call once the deadline has passed.
std::expected<void, Failure> prepare(const AXAccess& access, const AccessibilityElementRef& element, double deadline) {
  // Checked before the port is touched, so no element is given a timeout once the deadline has
  // passed.
  if (access.isPast(deadline)) return std::unexpected(Failure::timedOut);
  // If the element refuses its timeout, that refusal becomes a Failure, so the read that follows
  // never runs without the kElementTimeout bound.
  return AXTouchSurfaceCollector::validate(
      access, access.port().setMessagingTimeout(element, AXTouchSurfaceCollector::kElementTimeout), deadline);
}

// A point and a size that make a frame: finite, with a positive size.
std::optional<Rect> frameOf(const AccessibilityValue& position, const AccessibilityValue& size) {
  const auto* origin = position.as<Point>();
  const auto* extent = size.as<Size>();
  // A slot of another kind, such as an error placeholder in a multiple answer, gives no frame.
  if (!origin || !extent) return std::nullopt;
  // A zero or negative extent is rejected, so a size of 0 by 20 gives none.
  if (!std::isfinite(origin->x) || !std::isfinite(origin->y) || !std::isfinite(extent->width) ||
      !std::isfinite(extent->height) || !(extent->width > 0) || !(extent->height > 0)) {
    return std::nullopt;
  }
  return Rect(*origin, *extent);
}

}  // namespace

std::expected<void, Failure> AXTouchSurfaceCollector::validate(const AXAccess& access, AXError error,
                                                               double deadline) {
  // The deadline wins over the code: even success becomes timedOut when the answer arrives at or
  // after the deadline.
  if (access.isPast(deadline)) return std::unexpected(Failure::timedOut);
  switch (error) {
    case AXError::success:
      return {};
    case AXError::apiDisabled:
      return std::unexpected(Failure::permissionDenied);
    case AXError::cannotComplete:
      return std::unexpected(Failure::cannotComplete);
    case AXError::invalidUIElement:
      return std::unexpected(Failure::invalidElement);
    // Every code not listed lands here, including attributeUnsupported, noValue and
    // notImplemented.
    default:
      return std::unexpected(Failure::unavailable);
  }
}

std::expected<std::optional<AccessibilityValue>, Failure> AXTouchSurfaceCollector::attribute(
    const AXAccess& access, const AccessibilityElementRef& element, std::string_view name, double deadline) {
  if (auto ready = prepare(access, element, deadline); !ready) return std::unexpected(ready.error());
  auto read = access.port().attribute(element, name);
  // An absent answer is still checked against the deadline, so a late empty answer raises timedOut
  // rather than giving none.
  if (isAbsent(read.error)) {
    if (access.isPast(deadline)) return std::unexpected(Failure::timedOut);
    return std::nullopt;
  }
  if (auto valid = validate(access, read.error, deadline); !valid) return std::unexpected(valid.error());
  return std::move(read.value);
}

std::expected<std::optional<Rect>, Failure> AXTouchSurfaceCollector::elementBounds(
    const AXAccess& access, const AccessibilityElementRef& element, double deadline) {
  if (auto ready = prepare(access, element, deadline); !ready) return std::unexpected(ready.error());
  // Both attributes are asked for in one request. The answer's error decides between using its
  // values and falling back to single reads.
  const auto answer = access.port().multipleAttributes(element, kBoundsAttributes, true);
  // Each single read prepares the element again, so each read gets its own deadline check and
  // timeout.
  if (answer.error == AXError::notImplemented) {
    // The application answers no multiple requests: two single reads.
    const auto position = attribute(access, element, "AXPosition", deadline);
    if (!position) return std::unexpected(position.error());
    const auto size = attribute(access, element, "AXSize", deadline);
    if (!size) return std::unexpected(size.error());
    // If either attribute is absent there is simply no frame, not a failure.
    if (!*position || !*size) return std::optional<Rect>{};
    return frameOf(**position, **size);
  }
  // Checked before the answer is interpreted, so a late answer of any kind, absent ones included,
  // becomes timedOut.
  if (access.isPast(deadline)) return std::unexpected(Failure::timedOut);
  if (isAbsent(answer.error)) return std::optional<Rect>{};
  if (auto valid = validate(access, answer.error, deadline); !valid) return std::unexpected(valid.error());
  // An answer without exactly two values gives no frame rather than a failure.
  if (answer.values.size() != 2) return std::optional<Rect>{};
  return frameOf(answer.values[0], answer.values[1]);
}

std::expected<AXTouchSurfaceCollector::HierarchyNode, Failure> AXTouchSurfaceCollector::hierarchyNode(
    const AXAccess& access, const AccessibilityElementRef& element, double deadline) {
  if (auto ready = prepare(access, element, deadline); !ready) return std::unexpected(ready.error());
  auto answer = access.port().multipleAttributes(element, kNodeAttributes, false);
  // One deadline check covers every branch below, so a late answer is never interpreted.
  if (access.isPast(deadline)) return std::unexpected(Failure::timedOut);
  // On success the node returns at once only when the role is text and the parent slot holds an
  // element. Any other shape falls through to the single reads.
  if (answer.error == AXError::success) {
    if (answer.values.size() == 2) {
      if (auto* role = std::get_if<std::string>(&answer.values[0])) {
        if (endsWalk(*role)) return HierarchyNode{std::move(*role), std::nullopt};
        if (auto parent = answer.values[1].element()) return HierarchyNode{std::move(*role), std::move(parent)};
      }
    }
  } else if (answer.error != AXError::notImplemented && answer.error != AXError::attributeUnsupported) {
    if (auto valid = validate(access, answer.error, deadline); !valid) return std::unexpected(valid.error());
  }
  // Single reads: the application cannot answer multiple requests, or its answer was not usable
  // (a parent slot holding an error placeholder is read again alone).
  const auto role = attribute(access, element, "AXRole", deadline);
  if (!role) return std::unexpected(role.error());
  // A role that is absent or not text gives an empty node, not a failure.
  const auto* text = *role ? (*role)->text() : nullptr;
  if (!text) return HierarchyNode{};
  // A window or application returns before its parent is read, which saves one call.
  if (endsWalk(*text)) return HierarchyNode{*text, std::nullopt};
  const auto parent = attribute(access, element, "AXParent", deadline);
  if (!parent) return std::unexpected(parent.error());
  auto parentElement = *parent ? (*parent)->element() : nullptr;
  // A parent that is absent or not an element leaves the node with its role and no parent.
  if (!parentElement) return HierarchyNode{*text, std::nullopt};
  return HierarchyNode{*text, std::move(parentElement)};
}

AccessibilityElementRef AXTouchSurfaceCollector::systemWideElement(const AXAccess& access) {
  return access.systemWide().element;
}

AXError AXTouchSurfaceCollector::systemWideTimeout(const AXAccess& access) { return access.systemWide().timeout; }

Accessibility::Hit AXTouchSurfaceCollector::hitAt(const AXAccess& access, Point point, double deadline,
                                                  std::span<const TouchSurfaceWindow> windows) {
  const auto& systemWide = access.systemWide();
  // When the system-wide element refused its timeout, no hit test is made; the stored error is
  // returned with no element.
  if (systemWide.timeout != AXError::success) return {systemWide.timeout, nullptr};
  // Only an infinite deadline with no windows takes the unbounded call. Any finite deadline or
  // window list goes through the bounded variant.
  if (deadline == std::numeric_limits<double>::infinity() && windows.empty()) {
    return access.port().elementAtPosition(systemWide.element, point);
  }
  // Example: a deadline of 10.075 with uptime at 10.080 gives -0.005, so the answer is
  // cannotComplete without asking the port. Zero and NaN are refused the same way.
  const double budget = deadline - access.uptime();
  if (!(budget > 0)) return {AXError::cannotComplete, nullptr};
  Accessibility::HitLimits limits{.budget = budget};
  if (!windows.empty()) {
    // The list is set only when windows were given. An empty span leaves it unset, so the port
    // reads the window list itself.
    limits.windows.emplace();
    limits.windows->reserve(windows.size());
    for (const auto& window : windows) {
      // Each window is handed over with alpha 1, whatever it showed on screen.
      limits.windows->push_back(Accessibility::Window{
          .number = window.id, .ownerPid = window.pid, .bounds = window.bounds, .layer = window.layer, .alpha = 1});
    }
  }
  return access.port().elementAtPositionWithin(systemWide.element, point, limits);
}

std::expected<AccessibilityElementRef, Failure> AXTouchSurfaceCollector::fileAnchorHit(const AXAccess& access,
                                                                                      const Accessibility::Hit& hit,
                                                                                      double deadline) {
  // At an anchor, these two codes mean nothing was found: a null element, unless the deadline has
  // passed.
  if (hit.error == AXError::invalidUIElement || hit.error == AXError::noValue) {
    if (access.isPast(deadline)) return std::unexpected(Failure::timedOut);
    return AccessibilityElementRef{};
  }
  // Any other error raises as validate maps it. Success returns the hit's element, which may still
  // be null.
  if (auto valid = validate(access, hit.error, deadline); !valid) return std::unexpected(valid.error());
  return hit.element;
}

std::expected<bool, Failure> AXTouchSurfaceCollector::verifiesFileAnchor(
    Point anchor, Point currentPosition, const std::function<std::expected<bool, Failure>()>& rehit) {
  // Equal points need no second hit test, so rehit is never called.
  if (anchor == currentPosition) return true;
  auto answer = rehit();
  // invalidElement from rehit means the object is gone, which counts as not verified. Every other
  // failure passes through unchanged.
  if (!answer && answer.error() == Failure::invalidElement) return false;
  return answer;
}

std::expected<AXTouchSurfaceCollector::HierarchySnapshot, Failure> AXTouchSurfaceCollector::readHierarchy(
    const AXAccess& access, const AccessibilityElementRef& from, std::int32_t pid, double deadline) {
  // The callbacks capture access and deadline by reference, so they are valid only during this
  // call. All element reads in the walk share the one deadline.
  return TouchSurfaceHierarchy::collect(
      from, pid, [&](const AccessibilityElementRef& element) { return access.port().pid(element); },
      [&](const AccessibilityElementRef& element) { return hierarchyNode(access, element, deadline); },
      [&](const AccessibilityElementRef& element) -> std::expected<std::optional<std::string>, Failure> {
        auto subrole = attribute(access, element, "AXSubrole", deadline);
        if (!subrole) return std::unexpected(subrole.error());
        const auto* text = *subrole ? (*subrole)->text() : nullptr;
        // A subrole that is absent or not text gives none rather than a failure.
        if (!text) return std::nullopt;
        return *text;
      },
      [](const AccessibilityElementRef& a, const AccessibilityElementRef& b) { return sameElement(a, b); });
}

}  // namespace orvelo
