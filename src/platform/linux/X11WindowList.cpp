/*
 * Builds the list of on-screen windows, front to back, from one X connection. The constructor
 * interns every atom in one round trip. onScreenWindows takes the origin before the lock, then
 * calls readWindows with the lock held. readWindows reads the stacking list and the root's
 * children, then passes each candidate to readWindow, which drops any window without an owner, not
 * viewable, fully transparent or already gone. A missing stacking list means the root's children
 * are taken as they stand. A list that is present but does not decode gives no list at all.
 */
#include "platform/linux/X11WindowList.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "platform/linux/X11PropertyRead.h"

// Xlib last: it defines macros (None, True, Bool...) that must not reach our own headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvelo {

namespace {

// Interned together in one request with the window types below.
constexpr std::array<const char*, 4> kWindowListPropertyNames{
    "_NET_CLIENT_LIST_STACKING", "_NET_WM_PID", "_NET_WM_WINDOW_OPACITY", "_NET_WM_WINDOW_TYPE"};

enum class WindowTypeLayer { ordinary, desktopIcon, popUpMenu };

// Every window type the desktop standard defines, so a list that starts with one of another
// desktop's own types is read from its first standard entry on.
constexpr std::array<std::pair<const char*, WindowTypeLayer>, 14> kWindowTypeLayers{{
    {"_NET_WM_WINDOW_TYPE_DESKTOP", WindowTypeLayer::desktopIcon},
    {"_NET_WM_WINDOW_TYPE_POPUP_MENU", WindowTypeLayer::popUpMenu},
    {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", WindowTypeLayer::popUpMenu},
    {"_NET_WM_WINDOW_TYPE_DOCK", WindowTypeLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_TOOLBAR", WindowTypeLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_MENU", WindowTypeLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_UTILITY", WindowTypeLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_SPLASH", WindowTypeLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_DIALOG", WindowTypeLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_TOOLTIP", WindowTypeLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_NOTIFICATION", WindowTypeLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_COMBO", WindowTypeLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_DND", WindowTypeLayer::ordinary},
    {"_NET_WM_WINDOW_TYPE_NORMAL", WindowTypeLayer::ordinary},
}};

// Turns a layer into the level a window of that type is reported at. Ordinary windows are level 0.
std::int64_t levelOf(WindowTypeLayer layer) {
  switch (layer) {
    case WindowTypeLayer::ordinary:
      return 0;
    case WindowTypeLayer::desktopIcon:
      return NullAccessibility::kDesktopIconLevel;
    case WindowTypeLayer::popUpMenu:
      return NullAccessibility::kPopUpMenuLevel;
  }
  // Reached only with a value outside the three enumerators.
  return 0;
}

// Read lengths in 32-bit units: one more item than a reader accepts, so an over-long property
// is seen as such instead of arriving cut.
constexpr long kStackingReadLongs = static_cast<long>(kMaxStackedWindows) + 1;
// One more than the single item the pid and opacity readers accept: a property holding two items
// comes back with count 2, and decodeWindowProperty with maxItems 1 refuses it.
constexpr long kSingleItemReadLongs = 2;
// For example, a window naming 70 types arrives cut at 65. That is still above 64, so the type
// list is refused and the layer is 0.
constexpr long kWindowTypeReadLongs = static_cast<long>(kMaxWindowTypes) + 1;

}  // namespace

Expected<std::shared_ptr<X11WindowList>, std::string> X11WindowList::connect(
    const std::optional<std::string>& displayName, PrimaryRootOrigin primaryRootOrigin) {
  auto connection = XConnection::open(displayName);
  if (!connection) return Unexpected(connection.error());
  return std::make_shared<X11WindowList>(Private{}, std::move(*connection), std::move(primaryRootOrigin));
}

X11WindowList::X11WindowList(Private, std::unique_ptr<XConnection> connection, PrimaryRootOrigin primaryRootOrigin)
    : connection_(std::move(connection)), primaryRootOrigin_(std::move(primaryRootOrigin)) {
  // The names go in a fixed order, the four property names and then the 14 types, so atoms[4 + i]
  // is the atom of kWindowTypeLayers[i].
  std::vector<char*> names;
  for (const char* name : kWindowListPropertyNames) names.push_back(const_cast<char*>(name));
  for (const auto& [name, layer] : kWindowTypeLayers) names.push_back(const_cast<char*>(name));
  std::vector<::Atom> atoms(names.size(), 0);
  // False creates any atom the server does not know yet, so every slot gets an atom.
  XInternAtoms(connection_->display(), names.data(), static_cast<int>(names.size()), False, atoms.data());
  stackingAtom_ = atoms[0];
  pidAtom_ = atoms[1];
  opacityAtom_ = atoms[2];
  typeAtom_ = atoms[3];
  for (std::size_t i = 0; i < kWindowTypeLayers.size(); ++i) {
    // Atoms are 32-bit values on the wire, so the cast keeps the whole atom.
    typeLevels_.push_back({static_cast<std::uint32_t>(atoms[kWindowListPropertyNames.size() + i]),
                           levelOf(kWindowTypeLayers[i].second)});
  }
}

std::optional<std::vector<Accessibility::Window>> X11WindowList::onScreenWindows() const {
  // Called outside the lock, as the header requires, so the origin function never runs while the
  // connection is held.
  const Point origin = primaryRootOrigin_ ? primaryRootOrigin_() : Point{};
  const std::lock_guard lock(xlib_);
  if (connection_->lost()) return std::nullopt;
  auto windows = readWindows(origin);
  // The reads can lose the connection part way through, and a half-read list is dropped. The error
  // is logged once for the object's lifetime.
  if (connection_->lost()) {
    if (!lostLogged_) log_.error("X connection lost: no window list");
    lostLogged_ = true;
    return std::nullopt;
  }
  return windows;
}

std::optional<std::vector<Accessibility::Window>> X11WindowList::readWindows(Point origin) const {
  Display* display = connection_->display();
  const Window root = DefaultRootWindow(display);
  // Read for any type, so format 0 here means the root has no stacking list (no window manager). A
  // list of the wrong type still has a format, and decodeStackingList refuses it.
  const X11PropertyRead stackingRead(display, root, stackingAtom_, X11PropertyRead::kAnyPropertyType,
                                     kStackingReadLongs);
  const X11PropertyValue stacking = stackingRead.value();
  // Asked even with a window manager, because override-redirect pop-ups and tooltips appear only
  // among the root's children.
  const auto children = rootChildrenTopmostFirst();
  if (!children) return std::nullopt;

  std::vector<Accessibility::Window> windows;
  if (stacking.format == 0) {
    for (const unsigned long child : *children) {
      if (auto window = readWindow(child, Listing::rootChild, origin)) windows.push_back(*window);
    }
    return windows;
  }
  // XA_WINDOW is the type the list must carry.
  const auto clients = decodeStackingList(stacking, XA_WINDOW);
  if (!clients) {
    if (!malformedLogged_) {
      log_.notice("The window manager's stacking list is malformed (type {}, format {}, {} item(s)): no window list",
                  stacking.type, stacking.format, stacking.count);
    }
    // Set on every failure, so the notice appears once for the object's lifetime.
    malformedLogged_ = true;
    return std::nullopt;
  }
  // Clients that are themselves root children are skipped here, so they are read once, as managed
  // clients, in stacking order.
  const std::unordered_set<unsigned long> managed(clients->begin(), clients->end());
  for (const unsigned long child : *children) {
    if (managed.contains(child)) continue;
    // Pushed before any client, so override-redirect windows come out in front of every managed
    // window.
    if (auto window = readWindow(child, Listing::overrideRedirectChild, origin)) windows.push_back(*window);
  }
  // The list runs bottom to top, so walking it backwards gives topmost first.
  for (auto client = clients->rbegin(); client != clients->rend(); ++client) {
    if (auto window = readWindow(*client, Listing::managedClient, origin)) windows.push_back(*window);
  }
  return windows;
}

std::optional<std::vector<unsigned long>> X11WindowList::rootChildrenTopmostFirst() const {
  Display* display = connection_->display();
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // Zero means the request failed, and then no list can be built.
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return std::nullopt;
  // X lists children bottom to top.
  std::vector<unsigned long> topmostFirst(std::make_reverse_iterator(children + count),
                                          std::make_reverse_iterator(children));
  // Freed after the copy. When there are no children, Xlib may hand back null, and XFree is
  // skipped.
  if (children != nullptr) XFree(children);
  return topmostFirst;
}

std::optional<Accessibility::Window> X11WindowList::readWindow(unsigned long window, Listing listing,
                                                               Point origin) const {
  Display* display = connection_->display();
  // The owner first: most windows without one (window-manager frames) cost one request.
  const auto pid = decodeWindowPid(
      X11PropertyRead(display, window, pidAtom_, X11PropertyRead::kAnyPropertyType, kSingleItemReadLongs).value(),
      XA_CARDINAL);
  // A window without a valid pid is dropped before any other request, so a frame costs one round
  // trip.
  if (!pid) return std::nullopt;
  XWindowAttributes attributes{};
  // Zero here is the usual result when the window vanished after it was listed.
  if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
  if (attributes.map_state != IsViewable || attributes.c_class != InputOutput) return std::nullopt;
  // A root child that is not override-redirect is a window-manager frame or another unmanaged
  // window; only the managed client inside it counts.
  if (listing == Listing::overrideRedirectChild && !attributes.override_redirect) return std::nullopt;

  const auto opacity = decodeWindowOpacity(
      X11PropertyRead(display, window, opacityAtom_, X11PropertyRead::kAnyPropertyType, kSingleItemReadLongs)
          .value(),
      XA_CARDINAL);
  // An absent or malformed opacity counts as opaque. For example, 0x7FFFFFFF gives about 0.5, and
  // 0 gives 0, which leaves the window out.
  const double alpha = opacity.value_or(1.0);
  if (!(alpha > 0)) return std::nullopt;
  const std::int64_t layer = decodeWindowLayer(
      X11PropertyRead(display, window, typeAtom_, X11PropertyRead::kAnyPropertyType, kWindowTypeReadLongs).value(),
      XA_ATOM, typeLevels_);

  // The inside area's corner in root pixels. A root child's position is its border's corner.
  int rootX = attributes.x + attributes.border_width;
  // For a root child, attributes.x and .y are relative to the root. Example: x = 100 with a
  // 2-pixel border puts the inside corner at 102.
  int rootY = attributes.y + attributes.border_width;
  // A managed client usually sits inside a frame, so its x and y are frame-relative. Translating
  // its own (0, 0) to the root gives the root position instead.
  if (listing == Listing::managedClient) {
    Window child = 0;
    if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child) == 0) {
      return std::nullopt;
    }
  }
  // With an origin of (1920, 0), a root x of 2000 becomes 80 in global coordinates.
  return Accessibility::Window{
      .number = static_cast<std::int64_t>(window),
      .ownerPid = *pid,
      .bounds = Rect(rootX - origin.x, rootY - origin.y, attributes.width, attributes.height),
      .layer = layer,
      .alpha = alpha,
  };
}

}  // namespace orvelo
