#pragma once
// Readers of the window properties the X11 workspace asks for, over the bytes Xlib hands back.
// Other clients write these properties, so every reader checks the format and length before it
// looks and refuses what does not fit:
//   - _NET_ACTIVE_WINDOW on the root window: one WINDOW (format 32); 0 means none is active;
//   - _NET_WM_PID: one CARDINAL (format 32), a process ID above 0;
//   - _NET_WM_NAME: UTF8_STRING (format 8), up to the first NUL, valid UTF-8, capped;
//   - WM_CLASS: STRING (format 8), the instance name and the class name, each NUL-terminated
//     (a missing final NUL is tolerated, as some toolkits leave it off).
//
// Xlib returns format-32 items as C longs (8 bytes each here), whatever the wire carried; the
// readers take that layout. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orvelo {

// One property as XGetWindowProperty returned it.
struct X11PropertyValue {
  int format = 0;           // 8, 16 or 32; 0 when the property does not exist
  std::size_t count = 0;    // number of items of that format
  std::span<const std::uint8_t> bytes;  // the buffer Xlib returned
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

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::span<const std::uint8_t> text);

}  // namespace orvelo
