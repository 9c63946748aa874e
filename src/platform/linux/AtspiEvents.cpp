#include "platform/linux/AtspiEvents.h"

#include <algorithm>
#include <string>

namespace orvelo {

namespace {

constexpr std::string_view kWindowEvents = "org.a11y.atspi.Event.Window";
constexpr std::string_view kObjectEvents = "org.a11y.atspi.Event.Object";

// In the order of the enumeration.
constexpr std::array<AtspiEventSignal, 11> kEventSignals{{
    {"window:activate", "", kWindowEvents, "Activate", "", 0},
    {"window:deactivate", "window:activate", kWindowEvents, "Deactivate", "", 0},
    {"window:create", "", kWindowEvents, "Create", "", 0},
    {"window:destroy", "", kWindowEvents, "Destroy", "", 0},
    {"window:minimize", "", kWindowEvents, "Minimize", "", 0},
    {"object:bounds-changed", "", kObjectEvents, "BoundsChanged", "", 0},
    {"object:children-changed", "", kObjectEvents, "ChildrenChanged", "", 0},
    {"object:state-changed:focused", "", kObjectEvents, "StateChanged", "focused", 1},
    {"object:state-changed:defunct", "", kObjectEvents, "StateChanged", "defunct", 1},
    {"object:state-changed:showing", "", kObjectEvents, "StateChanged", "showing", 0},
    {"object:text-selection-changed", "", kObjectEvents, "TextSelectionChanged", "", 0},
}};
static_assert(kEventSignals.size() == allCases<AtspiEventKind>().size());

struct NotificationEvents {
  std::string_view notification;
  std::array<AtspiEventKind, 3> kinds;
  std::size_t count;
};

using Kind = AtspiEventKind;

// AT-SPI names windows, not applications, as active: a window of the application taking or
// losing activation is the application's focused and main window changing, or it being left. A
// window that closes is deactivated and stops showing (toolkits keep the object), and an
// application that leaves the bus takes all its objects with it (the observer adds that case).
constexpr std::array<NotificationEvents, 12> kNotificationEvents{{
    {"AXFocusedWindowChanged", {Kind::windowActivated}, 1},
    {"AXMainWindowChanged", {Kind::windowActivated}, 1},
    {"AXFocusedUIElementChanged", {Kind::focused}, 1},
    {"AXLayoutChanged", {Kind::childrenChanged}, 1},
    {"AXWindowCreated", {Kind::windowCreated}, 1},
    {"AXSheetCreated", {Kind::windowCreated}, 1},
    {"AXApplicationHidden", {Kind::windowMinimized}, 1},
    {"AXApplicationDeactivated", {Kind::windowDeactivated}, 1},
    {"AXMoved", {Kind::boundsChanged}, 1},
    {"AXResized", {Kind::boundsChanged}, 1},
    {"AXUIElementDestroyed", {Kind::defunct, Kind::windowDestroyed, Kind::hidden}, 3},
    {"AXSelectedTextChanged", {Kind::textSelectionChanged}, 1},
}};

}  // namespace

const AtspiEventSignal& atspiEventSignal(AtspiEventKind kind) { return kEventSignals[static_cast<std::size_t>(kind)]; }

std::optional<AtspiEventKind> classifyAtspiSignal(std::string_view interface, std::string_view member,
                                                  std::string_view detail, std::int32_t detail1) {
  for (const auto kind : allCases<AtspiEventKind>()) {
    const auto& signal = atspiEventSignal(kind);
    if (signal.interface != interface || signal.member != member) continue;
    if (signal.state.empty()) return kind;
    if (signal.state == detail && signal.stateValue == detail1) return kind;
  }
  return std::nullopt;
}

std::span<const AtspiEventKind> atspiEventsFor(std::string_view notification) {
  for (const auto& entry : kNotificationEvents) {
    if (entry.notification == notification) return std::span(entry.kinds.data(), entry.count);
  }
  return {};
}

bool atspiEventMeans(AtspiEventKind kind, std::string_view notification) {
  const auto kinds = atspiEventsFor(notification);
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace orvelo
