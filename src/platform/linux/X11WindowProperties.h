#pragma once
// Readers of the window properties the X11 workspace asks for, over the bytes Xlib hands back.
// Other clients write these properties, so every reader checks the format and length before it
// looks and refuses what does not fit:
//   - _NET_ACTIVE_WINDOW on the root window: one WINDOW (format 32); 0 means none is active;
//   - _NET_WM_PID: one CARDINAL (format 32), a process ID above 0;
//   - _NET_WM_NAME: UTF8_STRING (format 8), up to the first NUL, valid UTF-8, capped;
//   - WM_CLASS: STRING (format 8), the instance name and the class name, each NUL-terminated
//     (a missing final NUL is tolerated, as some toolkits leave it off).
// And those the window list asks for, read for any type so the type is checked here too:
//   - _NET_CLIENT_LIST_STACKING on the root window: WINDOW items (format 32), bottom to top;
//   - _NET_WM_PID: one CARDINAL, as above;
//   - _NET_WM_WINDOW_OPACITY: one CARDINAL, 0 (transparent) to 0xFFFFFFFF (opaque);
//   - _NET_WM_WINDOW_TYPE: ATOM items, most preferred first.
//
// Xlib returns format-32 items as C longs (8 bytes each here), whatever the wire carried; the
// readers take that layout. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/Utf8.h"

namespace orvelo {

// One property as XGetWindowProperty returned it.
struct X11PropertyValue {
  int format = 0;           // 8, 16 or 32; 0 when the property does not exist
  std::size_t count = 0;    // number of items of that format
  std::span<const std::uint8_t> bytes;  // the buffer Xlib returned
  std::uint32_t type = 0;   // the property's actual type atom; 0 when it does not exist
};

struct WmClass {
  std::string instance;
  std::string className;
  friend bool operator==(const WmClass&, const WmClass&) = default;
};

// Longest window name kept, in bytes (a longer one is cut at a character boundary).
inline constexpr std::size_t kMaxWindowNameBytes = 1024;

std::optional<std::uint32_t> parseActiveWindow(const X11PropertyValue& value);
std::optional<std::int32_t> parseWmPid(const X11PropertyValue& value);
std::optional<std::string> parseNetWmName(const X11PropertyValue& value);
// None unless the class name is present and non-empty, and both names are valid UTF-8.
std::optional<WmClass> parseWmClass(const X11PropertyValue& value);

// Most windows a stacking list may name; a longer list is refused whole rather than cut, since
// the cut would lose the frontmost windows.
inline constexpr std::size_t kMaxStackedWindows = 8192;

// The format-32 items of a property of type `type`, as 32-bit values: none unless the property
// has that type, format 32, at most `maxItems` items and a buffer that holds every one of them.
std::optional<std::vector<std::uint32_t>> decodeWindowProperty(const X11PropertyValue& value, std::uint32_t type,
                                                               std::size_t maxItems);
// The windows of a stacking list, bottom to top (possibly none); none when it is malformed,
// too long or names window 0.
std::optional<std::vector<std::uint32_t>> decodeStackingList(const X11PropertyValue& value,
                                                             std::uint32_t windowType);
// The owner's process ID: exactly one CARDINAL between 1 and the largest signed 32-bit value.
std::optional<std::int32_t> decodeWindowPid(const X11PropertyValue& value, std::uint32_t cardinalType);
// The opacity as an alpha from 0 to 1; none when the property is absent or malformed.
std::optional<double> decodeWindowOpacity(const X11PropertyValue& value, std::uint32_t cardinalType);

// Most types a window may list; windows name a handful, so a longer list is malformed.
inline constexpr std::size_t kMaxWindowTypes = 64;

// A window type the window list knows, with the layer it puts a window of that type on.
struct X11WindowTypeLevel {
  std::uint32_t type = 0;  // the type's atom
  std::int64_t level = 0;
};
// The layer of a window: that of the first type in its list that `known` holds (types of other
// desktops' extensions are passed over, as a window manager passes over what it does not know);
// 0 when none is known or the property is absent or malformed.
std::int64_t decodeWindowLayer(const X11PropertyValue& value, std::uint32_t atomType,
                               std::span<const X11WindowTypeLevel> known);

}  // namespace orvelo
