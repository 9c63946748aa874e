// Hit tests of the AT-SPI accessibility port, and finding an application by its process.
//
// AT-SPI has no system-wide hit test: an application only answers for its own objects, and does
// not know which of its windows another application's window covers. The X11 window list does,
// so it picks the application (the owner of the topmost window at the point); the application
// then picks its top-level at the point and walks down with GetAccessibleAtPoint.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiElement.h"
#include "platform/linux/AtspiRoles.h"
#include "platform/linux/X11WindowList.h"

namespace orvelo {

namespace {

bool atspiStateSet(std::uint32_t bits, std::uint32_t state) { return (bits >> state) & 1u; }

}  // namespace

AtspiAccessibility::HitBudget::HitBudget(const Clock& clock, double budget, double timeout)
    : clock_(clock), endsAt_(clock.uptime() + budget), timeout_(timeout) {}

std::optional<double> AtspiAccessibility::HitBudget::next() const {
  // An unlimited budget ends at infinity, which is never reached.
  const double left = endsAt_ - clock_.uptime();
  if (!(left > 0)) return std::nullopt;
  return std::min(timeout_, left);
}

AtspiAccessibility::Answer<std::shared_ptr<const AtspiElement>> AtspiAccessibility::applicationOf(
    std::int32_t pid, const HitBudget& budget) {
  auto timeout = budget.next();
  if (!timeout) return Unexpected(AXError::cannotComplete);
  auto reply = bus_->call(atspi::kRegistryService, std::string(atspi::kRootPath), atspi::kAccessibleInterface,
                          "GetChildren", *timeout, "a(so)", "");
  if (!reply) return Unexpected(axErrorForAtspiFailure(reply.error()));
  auto applications = atspiread::objectRefs(reply->get());
  if (!applications) return Unexpected(axErrorForAtspiFailure(applications.error()));
  for (auto& application : *applications) {
    timeout = budget.next();
    if (!timeout) return Unexpected(AXError::cannotComplete);
    // An application that left since the registry listed it is simply not the one.
    const auto owner = bus_->processId(application.busName, *timeout);
    if (!owner || *owner != pid) continue;
    return AtspiElement::make(std::move(application.busName), std::string(atspi::kRootPath));
  }
  return std::shared_ptr<const AtspiElement>();
}

Accessibility::Hit AtspiAccessibility::elementAtPosition(const AccessibilityElementRef& handle, Point point) {
  return elementAtPositionWithin(handle, point, HitLimits{.budget = kUnlimitedBudget});
}

Accessibility::Hit AtspiAccessibility::elementAtPositionWithin(const AccessibilityElementRef& handle, Point point,
                                                               const HitLimits& limits) {
  const auto* element = AtspiElement::from(handle);
  if (element == nullptr || !std::isfinite(point.x) || !std::isfinite(point.y) || std::isnan(limits.budget)) {
    return {AXError::illegalArgument, {}};
  }
  const HitBudget budget(*clock_, limits.budget, timeoutFor(*element));
  if (element->isSystemWide()) return hitTestDesktop(point, budget, limits.windows);
  if (element->isApplicationRoot()) return hitTestApplication(*element, point, budget);
  const Point from = origin();
  return descend(AtspiElement::make(element->busName(), element->path()), Point{point.x + from.x, point.y + from.y},
                 budget);
}

Accessibility::Hit AtspiAccessibility::hitTestDesktop(Point point, const HitBudget& budget,
                                                      const std::optional<std::vector<Window>>& given) {
  std::optional<std::vector<Window>> read;
  if (!given) {
    if (!windows_) return {AXError::failure, {}};
    read = windows_->onScreenWindows();
    if (!read) return {AXError::failure, {}};
  }
  for (const auto& window : given ? *given : *read) {
    if (!window.bounds.contains(point)) continue;
    // The topmost window at the point decides the application; what lies below it is covered.
    const auto application = applicationOf(window.ownerPid, budget);
    if (!application) return {application.error(), {}};
    if (!*application) return {AXError::success, {}};
    return hitTestApplication(**application, point, budget);
  }
  return {AXError::success, {}};
}

Accessibility::Hit AtspiAccessibility::hitTestApplication(const AtspiElement& application, Point point,
                                                          const HitBudget& budget) {
  auto timeout = budget.next();
  if (!timeout) return {AXError::cannotComplete, {}};
  const auto topLevels = children(application, *timeout);
  if (!topLevels) return {topLevels.error(), {}};
  // Showing top-levels containing the point, the active one first: an application's windows may
  // overlap, and the one the user works in is in front.
  std::vector<std::shared_ptr<const AtspiElement>> active;
  std::vector<std::shared_ptr<const AtspiElement>> others;
  for (const auto& topLevel : *topLevels) {
    timeout = budget.next();
    if (!timeout) return {AXError::cannotComplete, {}};
    const auto bits = stateBits(*topLevel, *timeout);
    if (!bits) {
      if (bits.error() == AXError::cannotComplete) return {bits.error(), {}};
      continue;  // closed since the list was read
    }
    if (!atspiStateSet(*bits, atspi::kStateShowing)) continue;
    timeout = budget.next();
    if (!timeout) return {AXError::cannotComplete, {}};
    const auto frame = bounds(*topLevel, *timeout);
    if (!frame) {
      if (frame.error() == AXError::cannotComplete) return {frame.error(), {}};
      continue;
    }
    if (!frame->contains(point)) continue;
    (atspiStateSet(*bits, atspi::kStateActive) ? active : others).push_back(topLevel);
  }
  active.insert(active.end(), others.begin(), others.end());
  if (active.empty()) return {AXError::success, {}};
  const Point from = origin();
  return descend(active.front(), Point{point.x + from.x, point.y + from.y}, budget);
}

Accessibility::Hit AtspiAccessibility::descend(std::shared_ptr<const AtspiElement> start, Point screenPoint,
                                               const HitBudget& budget) {
  const double x = std::floor(screenPoint.x);
  const double y = std::floor(screenPoint.y);
  if (!(x >= std::numeric_limits<std::int32_t>::min() && x <= std::numeric_limits<std::int32_t>::max() &&
        y >= std::numeric_limits<std::int32_t>::min() && y <= std::numeric_limits<std::int32_t>::max())) {
    return {AXError::illegalArgument, {}};
  }
  auto current = std::move(start);
  for (int step = 0; step < kMaxHitSteps; ++step) {
    // A walk that cannot finish in time gives no element: the one reached so far need not be
    // what lies under the point.
    const auto timeout = budget.next();
    if (!timeout) return {AXError::cannotComplete, {}};
    auto reply = bus_->call(current->busName(), current->path(), atspi::kComponentInterface, "GetAccessibleAtPoint",
                            *timeout, "(so)", "iiu", static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                            atspi::kScreenCoordinates);
    if (!reply) {
      // Below the first step a child without the Component interface ends the walk where it is
      // (some toolkits answer "no such object" for a missing interface); a frozen or vanished
      // application fails the hit test.
      if (step == 0 || reply.error() == AtspiFailure::noReply || reply.error() == AtspiFailure::noBus) {
        return {axErrorForAtspiFailure(reply.error()), {}};
      }
      break;
    }
    auto ref = atspiread::objectRef(reply->get());
    if (!ref) return {AXError::failure, {}};
    if (ref->busName != current->busName()) break;
    auto next = AtspiElement::make(std::move(ref->busName), std::move(ref->path));
    if (!next || next->isSameElement(*current)) break;
    current = std::move(next);
  }
  return {AXError::success, std::move(current)};
}

}  // namespace orvelo
