/*
 * Decides, as a pinch starts, what in the touched application receives it: plain wheel events,
 * nothing, page zoom of a document, or wheel events of a mode on one element or map. It reads the
 * accessibility tree at the point under short time budgets. Probe bounds every read, and classify
 * walks parents up from the hit element to the web area. resolve fills a Captured record that the
 * returned status function shares, so later calls can tell whether the same receiver is still
 * under the point. prepare and prepareHit warm the application's answers on a serial queue ahead
 * of resolve.
 */
#include "output/ChromePageZoomTarget.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "interaction/AXTouchSurfaceCollector.h"

namespace orvelo {

namespace {

using ReceiverStatus = ChromePageZoomTarget::ReceiverStatus;
using WheelMode = ChromePageZoomTarget::WheelMode;

// Messaging timeout set on each element before it is read, in seconds.
constexpr double kElementTimeout = 0.02;
// Budget of one whole resolve, counted from its start.
constexpr double kResolveBudget = 0.09;
// Budget of one status check; each status function starts its own.
constexpr double kStatusBudget = 0.04;
// Budget of one bounds read, counted from when it starts rather than from any caller's deadline.
constexpr double kBoundsBudget = 0.02;

// The pinch policy of a map canvas: wheel events of a mode, or nothing at all.
struct MapPinch {
  // True when the map handles no pinch; resolve then suppresses the target.
  bool disabled = false;
  WheelMode mode = WheelMode::ordinary;
  friend bool operator==(const MapPinch&, const MapPinch&) = default;
};

// What lies under the finger.
struct DocumentReceiver {
  // The page's web area, reached with text passed on the way up.
  AccessibilityElementRef webArea;
  // The web area's child on the path from the touched element.
  AccessibilityElementRef pathChild;
};
// One element that takes the pinch as ordinary wheel events.
struct ElementReceiver {
  AccessibilityElementRef element;
};
// A map canvas or container and the way it takes the pinch.
struct MapReceiver {
  AccessibilityElementRef element;
  MapPinch pinch;
};
using Receiver = std::variant<DocumentReceiver, ElementReceiver, MapReceiver>;

// Exact, case-sensitive membership test on a DOM class list.
bool contains(const std::vector<std::string>& classes, std::string_view name) {
  return std::find(classes.begin(), classes.end(), name) != classes.end();
}

// The accessibility reads of one probe, each bounded by the element timeout and a deadline on
// the injected clock.
class Probe {
 public:
  // Dereferences both the accessibility port and the clock, so it is only built from an
  // environment already checked for them, as resolve does first.
  Probe(const ChromePageZoomTarget::Environment& environment, std::int32_t pid)
      : access_(environment.accessibility, environment.clock),
        ax_(*environment.accessibility),
        clock_(*environment.clock),
        pid_(pid) {}

  double now() const { return clock_.uptime(); }
  // A deadline equal to now already counts as passed.
  bool expired(double deadline) const { return now() >= deadline; }

  // Null fails; otherwise this sets the element's messaging timeout, so each later read of an
  // accepted element is bounded by kElementTimeout.
  bool accepts(const AccessibilityElementRef& element) const {
    return element && ax_.setMessagingTimeout(element, kElementTimeout) == AXError::success;
  }

  // A read whose deadline has passed is not attempted and counts as missing.
  std::optional<Accessibility::Read> value(const AccessibilityElementRef& element, std::string_view name,
                                           double deadline) const {
    // Only the start of a read is gated: a read begun just before the deadline may still run up to
    // the element timeout past it.
    if (expired(deadline)) return std::nullopt;
    return ax_.attribute(element, name);
  }

  std::optional<std::string> text(const AccessibilityElementRef& element, std::string_view name,
                                  double deadline) const {
    const auto read = value(element, name, deadline);
    // A value that is not text reads as missing.
    if (!read || !read->text()) return std::nullopt;
    return *read->text();
  }

  AccessibilityElementRef elementValue(const AccessibilityElementRef& element, std::string_view name,
                                       double deadline) const {
    const auto read = value(element, name, deadline);
    return read ? read->element() : nullptr;
  }

  // Not bounded by a deadline. One entry that is not text discards the whole list rather than
  // returning part of it.
  std::optional<std::vector<std::string>> classes(const AccessibilityElementRef& element) const {
    const auto read = ax_.attribute(element, "AXDOMClassList");
    const auto* list = read.hasValue() ? read.value->array() : nullptr;
    if (!list) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(list->size());
    for (const auto& entry : *list) {
      const auto* name = entry.text();
      if (!name) return std::nullopt;
      names.push_back(*name);
    }
    return names;
  }

  AccessibilityElementRef child(const AccessibilityElementRef& element, std::int64_t index) const {
    // Reads just the one child at index through a ranged read, not the whole child list.
    const auto children = ax_.values(element, "AXChildren", index, 1);
    if (!children || children->empty()) return nullptr;
    const auto* found = std::get_if<AccessibilityElementRef>(&children->front());
    return found ? *found : nullptr;
  }

  AccessibilityElementRef lastChild(const AccessibilityElementRef& element) const {
    const auto count = ax_.valueCount(element, "AXChildren");
    // Example: a count of 3 reads index 2; a zero, negative or unreadable count gives null.
    if (!count || *count <= 0) return nullptr;
    return child(element, *count - 1);
  }

  // A throw of the bounds read counts as unknown bounds.
  std::optional<Rect> bounds(const AccessibilityElementRef& element) const {
    // The outer empty optional stands for a thrown read and the inner one for an unknown frame;
    // both give none.
    const auto frame = AXTouchSurfaceCollector::elementBounds(access_, element, now() + kBoundsBudget);
    return frame ? *frame : std::nullopt;
  }

  bool hasPopup() const {
    // A pop-up menu of this process is any visible window of pid at the pop-up menu window level.
    const std::int64_t level = ax_.popUpMenuWindowLevel();
    const auto windows = AXTouchSurfaceCollector::visibleWindows(ax_);
    return std::any_of(windows.begin(), windows.end(),
                       [&](const auto& window) { return window.pid == pid_ && window.layer == level; });
  }

  AccessibilityElementRef hit(const AccessibilityElementRef& root, Point point) const {
    // A null root gives null without a hit test.
    return root ? ax_.elementAtPosition(root, point).element : nullptr;
  }

  std::optional<std::int32_t> owner(const AccessibilityElementRef& element) const { return ax_.pid(element); }

  // Recognises a MapLibre canvas by its class chain: the canvas, its parent container and that
  // container's parent must each carry their class, else none. Example: a container without
  // maplibregl-touch-zoom-rotate gives a disabled pinch; with it and
  // maplibregl-cooperative-gestures, command-mode wheel events; with it alone, ordinary ones.
  std::optional<MapPinch> mapLibrePinchPolicy(const AccessibilityElementRef& canvas, double deadline) const {
    const auto own = classes(canvas);
    if (!own || !contains(*own, "maplibregl-canvas")) return std::nullopt;
    const auto container = elementValue(canvas, "AXParent", deadline);
    if (!accepts(container)) return std::nullopt;
    const auto containerClasses = classes(container);
    if (!containerClasses || !contains(*containerClasses, "maplibregl-canvas-container")) return std::nullopt;
    const auto map = elementValue(container, "AXParent", deadline);
    if (!map) return std::nullopt;
    const auto mapClasses = classes(map);
    if (!mapClasses || !contains(*mapClasses, "maplibregl-map")) return std::nullopt;
    if (!contains(*containerClasses, "maplibregl-touch-zoom-rotate")) return MapPinch{.disabled = true};
    return MapPinch{.mode = contains(*containerClasses, "maplibregl-cooperative-gestures") ? WheelMode::command
                                                                                           : WheelMode::ordinary};
  }

  // A Leaflet container (its own class, and a pane seen below or another Leaflet class), with
  // touch zoom switched off when it supports touch but not touch zoom.
  static std::optional<MapPinch> leafletPinch(const std::vector<std::string>& classes, bool paneSeen) {
    // Example: leaflet-container with leaflet-touch and no pane seen; the second class proves
    // Leaflet, and touch without leaflet-touch-zoom disables the pinch.
    if (!contains(classes, "leaflet-container")) return std::nullopt;
    const bool otherLeafletClass = std::any_of(classes.begin(), classes.end(), [](const std::string& name) {
      return name != "leaflet-container" && name.starts_with("leaflet-");
    });
    if (!paneSeen && !otherLeafletClass) return std::nullopt;
    if (contains(classes, "leaflet-touch") && !contains(classes, "leaflet-touch-zoom")) {
      return MapPinch{.disabled = true};
    }
    return MapPinch{.mode = WheelMode::leaflet};
  }

  // Walks from the touched element up to the page's web area and says what receives the pinch.
  Receiver classify(const AccessibilityElementRef& touched, double deadline) const {
    // Static text, headings, paragraphs, articles, links, content lists, main, content-info and
    // navigation landmarks, and plain groups are walked through. Any other role, or a group with
    // another subrole, stops the walk at that element. textSeen and paneSeen carry what was passed
    // up to the web-area decision.
    AccessibilityElementRef current = touched;
    AccessibilityElementRef previous;
    // Steps taken up from the touched element; 0 is the touched element itself.
    std::int64_t depth = 0;
    bool textSeen = false;
    bool paneSeen = false;
    // Timeouts, refused elements, unreadable roles and missing parents all end at the touched
    // element itself.
    const ElementReceiver fallback{touched};
    while (true) {
      if (expired(deadline) || !accepts(current)) return fallback;
      const auto role = text(current, "AXRole", deadline);
      if (!role) return fallback;

      if (*role == "AXWebArea") {
        // A Leaflet pane passed below with no Leaflet container found on the way falls back to the
        // touched element.
        if (paneSeen) return fallback;
        // previous is the web area's child on the path; status checks use it to tell that child
        // from new content.
        if (textSeen) return DocumentReceiver{current, previous};
        return ElementReceiver{current};
      }
      if (*role == "AXStaticText" || *role == "AXHeading" || *role == "AXParagraph") {
        textSeen = true;
      } else if (*role == "AXGroup") {
        const auto subrole = value(current, "AXSubrole", deadline);
        // A subrole read that failed, rather than one reported absent, ends the walk at the
        // fallback.
        if (!subrole || !(subrole->hasValue() || subrole->isAbsent())) return fallback;
        // An empty subrole names nothing: the group is read as one without a subrole, so the
        // walk goes on up instead of stopping at the first plain group that reports one.
        const bool emptySubrole = subrole->text() != nullptr && subrole->text()->empty();
        if (subrole->hasValue() && !emptySubrole) {
          if (const auto* name = subrole->text()) {
            if (*name == "AXEmptyGroup") {
              const auto own = classes(current);
              // Only a Leaflet pane lets the walk pass an empty group; any other empty group takes
              // the pinch itself.
              if (!own || !contains(*own, "leaflet-pane")) return ElementReceiver{current};
              paneSeen = true;
            } else if (*name == "AXLandmarkRegion" && depth == 0) {
              const auto policy = mapLibrePinchPolicy(current, deadline);
              // A region that is not a MapLibre canvas takes the pinch as a plain element.
              if (!policy) return ElementReceiver{current};
              return MapReceiver{current, *policy};
            } else if (*name == "AXDocumentArticle") {
              textSeen = true;
            } else if (*name != "AXLandmarkMain" && *name != "AXLandmarkContentInfo" &&
                       *name != "AXLandmarkNavigation") {
              return ElementReceiver{current};
            }
          }
          // A subrole that reads without being text says nothing: go on up.
        } else {
          // No subrole at all: a plain group, perhaps a Leaflet map container.
          const auto own = classes(current);
          if (own) {
            // A Leaflet container ends the walk as a map, also when its touch zoom is off.
            if (const auto pinch = leafletPinch(*own, paneSeen)) return MapReceiver{current, *pinch};
          }
          // A touched plain group whose first child is static text counts as text, so a text block
          // wrapped in a group can still lead to the document.
          if (depth == 0) {
            const auto first = child(current, 0);
            textSeen = first && text(first, "AXRole", deadline) == "AXStaticText";
          }
        }
      } else if (*role == "AXList") {
        // Only a content list is walked through; a deadline passed here stops at the list, not at
        // the fallback.
        if (expired(deadline) || text(current, "AXSubrole", deadline) != "AXContentList") {
          return ElementReceiver{current};
        }
      } else if (*role != "AXLink") {
        // Any role not handled above stops the walk at that element.
        return ElementReceiver{current};
      }

      if (expired(deadline)) return fallback;
      // A refused parent is not caught here but by the accepts check at the top of the next turn.
      auto parent = elementValue(current, "AXParent", deadline);
      if (!parent) return fallback;
      previous = std::move(current);
      current = std::move(parent);
      ++depth;
    }
  }

 private:
  AXAccess access_;
  Accessibility& ax_;
  const Clock& clock_;
  std::int32_t pid_;
};

// What every status function keeps from resolve time.
struct Captured {
  // Shared through one shared_ptr by resolve and every status function it returns. Status calls
  // update lastChild and retainedContacts, so each answer depends on the calls before it.
  ChromePageZoomTarget::Environment environment;
  std::int32_t pid = 0;
  Point point;
  AccessibilityElementRef application;
  AccessibilityElementRef systemWide;
  AccessibilityElementRef focusedWindow;
  Receiver receiver;
  // The receiver's last child as last seen (a new one over the point is new content).
  AccessibilityElementRef lastChild;
  // Map bounds at resolve time; later status checks compare against them exactly.
  std::optional<Rect> bounds;
  // Contact positions still to confirm on the receiver, oldest first.
  std::vector<Point> retainedContacts;
};

// Pop-up open, focused window changed, or nothing at the point: the hit element otherwise.
AccessibilityElementRef stillFocusedHit(const Probe& probe, const Captured& c) {
  if (probe.hasPopup()) return nullptr;
  // The focused-window read gets its own status budget, separate from the caller's deadline.
  const auto focused = probe.elementValue(c.application, "AXFocusedWindow", probe.now() + kStatusBudget);
  if (!focused || !sameElement(focused, c.focusedWindow)) return nullptr;
  return probe.hit(c.systemWide, c.point);
}

// Current when the receiver is the element now at the point or one of its ancestors. Example: the
// hit is text inside the receiver link, so one parent step finds it. A refused element, a missing
// parent or a spent budget gives changed.
ReceiverStatus stillAtStatus(Captured& c, const AccessibilityElementRef& receiver) {
  const Probe probe(c.environment, c.pid);
  auto element = stillFocusedHit(probe, c);
  if (!element) return ReceiverStatus::changed;
  const double deadline = probe.now() + kStatusBudget;
  while (true) {
    if (sameElement(element, receiver)) return ReceiverStatus::current;
    if (probe.expired(deadline) || !probe.accepts(element)) return ReceiverStatus::changed;
    element = probe.elementValue(element, "AXParent", deadline);
    if (!element) return ReceiverStatus::changed;
  }
}

bool isDocumentOf(const Receiver& receiver, const AccessibilityElementRef& webArea) {
  const auto* document = std::get_if<DocumentReceiver>(&receiver);
  return document && sameElement(document->webArea, webArea);
}

ReceiverStatus documentStatus(Captured& c) {
  const Probe probe(c.environment, c.pid);
  const double deadline = probe.now() + kStatusBudget;
  const auto& webArea = std::get<DocumentReceiver>(c.receiver).webArea;
  // The point must still classify to a document of the same web area.
  const auto hit = stillFocusedHit(probe, c);
  if (!hit) return ReceiverStatus::changed;
  const Receiver found = probe.classify(hit, deadline);
  if (!isDocumentOf(found, webArea)) return ReceiverStatus::changed;

  // A last child that differs both from the one last seen and from the path child, and whose
  // bounds contain the point, is taken as new content.
  auto last = probe.lastChild(webArea);
  if (last && c.lastChild && !sameElement(last, c.lastChild) &&
      !sameElement(last, std::get<DocumentReceiver>(found).pathChild)) {
    const auto frame = probe.bounds(last);
    if (frame && frame->contains(c.point)) {
      // New content (an overlay) has appeared over the point: hold off once.
      c.lastChild = std::move(last);
      // lastChild is updated before this answer, so the same overlay gives no second recheck on
      // the next call.
      return ReceiverStatus::recheck;
    }
  }
  c.lastChild = std::move(last);
  // A second hit test after these reads catches the content at the point changing while they ran.
  // A different element still counts when it classifies to the same document.
  const auto again = probe.hit(c.systemWide, c.point);
  if (!again) return ReceiverStatus::changed;
  if (sameElement(again, hit)) return ReceiverStatus::current;
  return isDocumentOf(probe.classify(again, deadline), webArea) ? ReceiverStatus::current : ReceiverStatus::changed;
}

// Requires a MapReceiver, which resolve installs this function for. Retained contacts are
// confirmed one per call, oldest first, with the application as hit-test root. With two contacts,
// the first call confirms one and answers recheck; the second confirms the other and goes on to
// the full check in the same call.
ReceiverStatus elementStatus(Captured& c) {
  const Probe probe(c.environment, c.pid);
  const auto& map = std::get<MapReceiver>(c.receiver);
  if (!c.retainedContacts.empty()) {
    const auto atContact = probe.hit(c.application, c.retainedContacts.front());
    if (!atContact || !sameElement(atContact, map.element)) return ReceiverStatus::changed;
    c.retainedContacts.erase(c.retainedContacts.begin());
    if (!c.retainedContacts.empty()) {
      // Warms the page's answer for the next contact; the answer itself is not needed.
      (void)probe.hit(c.application, c.retainedContacts.front());
      return ReceiverStatus::recheck;
    }
  }
  const auto hit = stillFocusedHit(probe, c);
  if (!hit) return ReceiverStatus::changed;
  const Receiver found = probe.classify(hit, probe.now() + kStatusBudget);
  const auto* sameMap = std::get_if<MapReceiver>(&found);
  // Both the same map element and the same pinch policy are required; a policy change on the same
  // canvas counts as changed.
  if (!sameMap || !sameElement(sameMap->element, map.element) || sameMap->pinch != map.pinch) {
    return ReceiverStatus::changed;
  }
  if (c.bounds) {
    const auto frame = probe.bounds(map.element);
    // Known bounds must match exactly; a move, a resize or a failed read is changed.
    if (!frame || *frame != *c.bounds) return ReceiverStatus::changed;
  }
  auto last = probe.lastChild(map.element);
  // No last child, or the one already seen, means nothing new has appeared over the map.
  if (!last || sameElement(last, c.lastChild)) return ReceiverStatus::current;
  const auto frame = probe.bounds(last);
  // The new last child is remembered either way, so it causes at most one recheck.
  c.lastChild = std::move(last);
  return frame && frame->contains(c.point) ? ReceiverStatus::recheck : ReceiverStatus::current;
}

bool isFinite(Point point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// Process-wide flag that lets only one early hit test be queued at a time.
std::atomic<bool> earlyHitInFlight{false};

}  // namespace

ChromePageZoomTarget ChromePageZoomTarget::resolve(const Environment& environment, Point point, std::int32_t pid,
                                                   std::span<const Point> contacts) {
  // Without the ports the pinch goes out as plain wheel events; Probe needs both.
  if (!environment.accessibility || !environment.clock) return {Wheel{}};
  const Probe probe(environment, pid);
  // An open pop-up menu of the process suppresses the pinch before any other read.
  if (probe.hasPopup()) return {Suppressed{}};

  const double deadline = probe.now() + kResolveBudget;
  auto captured = std::make_shared<Captured>();
  Captured& c = *captured;
  c.environment = environment;
  c.pid = pid;
  c.point = point;
  c.systemWide = environment.accessibility->systemWideElement();
  c.application = environment.accessibility->applicationElement(pid);
  // A non-finite point, or a refused system-wide or application element, also falls back to plain
  // wheel events.
  if (!isFinite(point) || !probe.accepts(c.systemWide) || !probe.accepts(c.application)) return {Wheel{}};

  // An unreadable role compares unequal and falls back as well.
  if (probe.text(c.application, "AXRole", deadline) != "AXApplication") return {Wheel{}};
  c.focusedWindow = probe.elementValue(c.application, "AXFocusedWindow", deadline);
  if (!probe.accepts(c.focusedWindow)) return {Wheel{}};
  // A sheet or dialog in front suppresses the pinch rather than zooming the content behind it.
  if (probe.text(c.focusedWindow, "AXRole", deadline) == "AXSheet") return {Suppressed{}};
  const auto windowSubrole = probe.text(c.focusedWindow, "AXSubrole", deadline);
  if (windowSubrole == "AXDialog" || windowSubrole == "AXSystemDialog") return {Suppressed{}};

  const auto hit = probe.hit(c.systemWide, point);
  // The element at the point must belong to pid; an unreadable owner falls back too.
  if (!probe.accepts(hit) || probe.owner(hit) != pid) return {Wheel{}};

  // Builds a status function that keeps captured alive and checks for receiver by ancestry.
  const auto stillAt = [captured](AccessibilityElementRef receiver) -> StatusFunction {
    return [captured, receiver] { return stillAtStatus(*captured, receiver); };
  };

  const auto window = probe.elementValue(hit, "AXWindow", deadline);
  // A hit outside the focused window goes to the hit element as ordinary wheel events, without
  // classification.
  if (!window || !sameElement(window, c.focusedWindow)) {
    return {WheelOnElement{WheelMode::ordinary, std::nullopt, stillAt(hit)}};
  }

  c.receiver = probe.classify(hit, deadline);
  if (const auto* document = std::get_if<DocumentReceiver>(&c.receiver)) {
    // Baseline for the new-content check in documentStatus.
    c.lastChild = probe.lastChild(document->webArea);
    return {Document{[captured] { return documentStatus(*captured); }}};
  }
  if (const auto* element = std::get_if<ElementReceiver>(&c.receiver)) {
    return {WheelOnElement{WheelMode::ordinary, std::nullopt, stillAt(element->element)}};
  }
  const auto& map = std::get<MapReceiver>(c.receiver);
  if (map.pinch.disabled) return {Suppressed{}};
  const WheelMode mode = map.pinch.mode;
  // Every later status call compares against these bounds; only non-Leaflet maps also use them to
  // screen the initial contacts.
  c.bounds = probe.bounds(map.element);
  if (mode != WheelMode::leaflet) {
    // Non-Leaflet maps keep at most the first two contacts for confirmation. Example: three
    // contacts keep the first two; none keep none.
    c.retainedContacts.assign(contacts.begin(), contacts.begin() + std::min<std::size_t>(contacts.size(), 2));
  }
  // Asks once ahead, so the page's answer for the first contact is warm when the status call
  // hit-tests it.
  if (!c.retainedContacts.empty()) (void)probe.hit(c.application, c.retainedContacts.front());
  c.lastChild = probe.lastChild(map.element);
  std::optional<Rect> contactBounds = mode == WheelMode::leaflet ? std::nullopt : c.bounds;
  return {WheelOnElement{mode, contactBounds, [captured] { return elementStatus(*captured); }}};
}

// Only a wheel-on-element target with contact bounds is screened. One contact outside them
// suppresses it; an empty list keeps it, since all_of holds on nothing.
ChromePageZoomTarget ChromePageZoomTarget::acceptingInitialContacts(std::span<const Point> contacts) const {
  const auto* element = std::get_if<WheelOnElement>(&value);
  if (!element || !element->contactBounds) return *this;
  const Rect& bounds = *element->contactBounds;
  const bool allInside =
      std::all_of(contacts.begin(), contacts.end(), [&](Point contact) { return bounds.contains(contact); });
  return allInside ? *this : ChromePageZoomTarget{Suppressed{}};
}

void ChromePageZoomTarget::prepare(const Environment& environment, SerialQueue& queue, std::int32_t pid) {
  if (!environment.accessibility || !environment.isForegroundChrome || !environment.isForegroundChrome(pid)) return;
  // Warms the connection off the caller's thread by setting the timeout and reading the
  // application's role, with the answer discarded.
  queue.async([accessibility = environment.accessibility, pid] {
    const auto application = accessibility->applicationElement(pid);
    if (!application || accessibility->setMessagingTimeout(application, kElementTimeout) != AXError::success) return;
    (void)accessibility->attribute(application, "AXRole");
  });
}

void ChromePageZoomTarget::prepareHit(const Environment& environment, SerialQueue& queue, Point point,
                                      std::int32_t pid) {
  if (!isFinite(point) || !environment.accessibility) return;
  // One early hit test at a time, process-wide; later requests are dropped, never queued.
  if (earlyHitInFlight.exchange(true)) return;
  // The foreground check runs now, on the caller's thread; the queued block only sees its answer.
  const bool chrome = environment.isForegroundChrome && environment.isForegroundChrome(pid);
  queue.async([accessibility = environment.accessibility, pid, point, chrome] {
    if (chrome) {
      const auto application = accessibility->applicationElement(pid);
      if (application && accessibility->setMessagingTimeout(application, kElementTimeout) == AXError::success) {
        (void)accessibility->elementAtPosition(application, point);
      }
    }
    // Cleared after every queued run, whether or not a hit test was made, so the next request can
    // go out.
    earlyHitInFlight.store(false);
  });
}

}  // namespace orvelo
