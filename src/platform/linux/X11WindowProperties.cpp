/*
 * Decodes the properties Xlib returns into plain values, with no X calls, so every check can run
 * on hand-made bytes. Format-32 readers step through the buffer one C long at a time and keep only
 * the low 32 bits of each item. Text readers take format-8 bytes clamped to the reported count,
 * then cut, validate and cap them. decodeWindowProperty is the shared gate for typed lists: the
 * stacking list, pid, opacity and layer readers refuse whatever it refuses.
 */
#include "platform/linux/X11WindowProperties.h"

#include <algorithm>
#include <limits>

namespace orvelo {

namespace {

// The first format-32 item, in Xlib's in-memory layout (a long each); the wire value is 32 bits.
std::optional<std::uint32_t> firstLongItem(const X11PropertyValue& value) {
  // Requires a buffer that holds one whole long. A count of 1 alone is not enough.
  if (value.format != 32 || value.count < 1 || value.bytes.size() < sizeof(long)) return std::nullopt;
  long item = 0;
  std::copy_n(value.bytes.begin(), sizeof(long), reinterpret_cast<std::uint8_t*>(&item));
  // Keeps the wire's 32 bits, whatever the long's upper bytes hold.
  return static_cast<std::uint32_t>(static_cast<unsigned long>(item) & 0xFFFFFFFFu);
}

// The format-8 bytes the property holds (count clamped to the buffer).
std::span<const std::uint8_t> textBytes(const X11PropertyValue& value) {
  if (value.format != 8) return {};
  // Bounded by both the count and the buffer, so a count larger than the buffer cannot read past
  // it.
  return value.bytes.first(std::min(value.count, value.bytes.size()));
}

// Length of the longest prefix of valid UTF-8 `text` that fits in `limit` bytes.
std::size_t utf8PrefixWithin(std::span<const std::uint8_t> text, std::size_t limit) {
  // The caller passes validated UTF-8, so a byte with the 10xxxxxx pattern is always a
  // continuation byte.
  if (text.size() <= limit) return text.size();
  std::size_t end = limit;
  while (end > 0 && (text[end] & 0xC0) == 0x80) --end;  // step back off a continuation byte
  return end;
}

}  // namespace

std::optional<std::uint32_t> parseActiveWindow(const X11PropertyValue& value) {
  const auto window = firstLongItem(value);
  // 0 is the property's own way of saying no window is active.
  if (!window || *window == 0) return std::nullopt;
  return window;
}

std::optional<std::int32_t> parseWmPid(const X11PropertyValue& value) {
  const auto pid = firstLongItem(value);
  // For example, 0x80000000 does not fit an int32_t pid and is refused.
  if (!pid || *pid == 0 || *pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*pid);
}

std::optional<std::string> parseNetWmName(const X11PropertyValue& value) {
  auto bytes = textBytes(value);
  const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  // The name ends at the first NUL, and only that part is validated and kept.
  bytes = bytes.first(static_cast<std::size_t>(nul - bytes.begin()));
  if (bytes.empty() || !isValidUtf8(bytes)) return std::nullopt;
  // The cap comes after validation, so the cut always lands on a character boundary.
  bytes = bytes.first(utf8PrefixWithin(bytes, kMaxWindowNameBytes));
  return std::string(bytes.begin(), bytes.end());
}

std::optional<WmClass> parseWmClass(const X11PropertyValue& value) {
  const auto bytes = textBytes(value);
  const auto firstNul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (firstNul == bytes.end()) return std::nullopt;  // no class name after the instance
  const auto instance = bytes.first(static_cast<std::size_t>(firstNul - bytes.begin()));
  // firstNul is inside the buffer, so instance.size() + 1 never exceeds bytes.size().
  auto rest = bytes.subspan(instance.size() + 1);
  const auto secondNul = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  // With no second NUL the class runs to the buffer's end, which is how a missing final NUL is
  // tolerated. For example, "xterm\0XTerm" gives instance "xterm" and class "XTerm".
  const auto className = rest.first(static_cast<std::size_t>(secondNul - rest.begin()));
  if (className.empty() || className.size() > kMaxWindowNameBytes || instance.size() > kMaxWindowNameBytes ||
      !isValidUtf8(className) || !isValidUtf8(instance)) {
    return std::nullopt;
  }
  return WmClass{std::string(instance.begin(), instance.end()), std::string(className.begin(), className.end())};
}

std::optional<std::vector<std::uint32_t>> decodeWindowProperty(const X11PropertyValue& value, std::uint32_t type,
                                                               std::size_t maxItems) {
  if (value.type != type || value.format != 32 || value.count > maxItems) return std::nullopt;
  // Each item takes sizeof(long) bytes in Xlib's layout, so 3 items need 24 bytes when a long is 8
  // bytes.
  if (value.count > value.bytes.size() / sizeof(long)) return std::nullopt;  // a count the buffer lacks
  std::vector<std::uint32_t> items;
  items.reserve(value.count);
  for (std::size_t i = 0; i < value.count; ++i) {
    unsigned long item = 0;
    std::copy_n(value.bytes.begin() + static_cast<std::ptrdiff_t>(i * sizeof(long)), sizeof(long),
                reinterpret_cast<std::uint8_t*>(&item));
    items.push_back(static_cast<std::uint32_t>(item & 0xFFFFFFFFu));
  }
  return items;
}

std::optional<std::vector<std::uint32_t>> decodeStackingList(const X11PropertyValue& value,
                                                             std::uint32_t windowType) {
  auto windows = decodeWindowProperty(value, windowType, kMaxStackedWindows);
  // A list naming window 0 is refused whole rather than filtered.
  if (!windows || std::find(windows->begin(), windows->end(), 0u) != windows->end()) return std::nullopt;
  return windows;
}

std::optional<std::int32_t> decodeWindowPid(const X11PropertyValue& value, std::uint32_t cardinalType) {
  const auto items = decodeWindowProperty(value, cardinalType, 1);
  if (!items || items->size() != 1) return std::nullopt;
  const std::uint32_t pid = items->front();
  // Same range as parseWmPid, reached here through the typed list decoder.
  if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  return static_cast<std::int32_t>(pid);
}

std::optional<double> decodeWindowOpacity(const X11PropertyValue& value, std::uint32_t cardinalType) {
  const auto items = decodeWindowProperty(value, cardinalType, 1);
  if (!items || items->size() != 1) return std::nullopt;
  // 0xFFFFFFFF gives 1.0 and 0 gives 0.0.
  return static_cast<double>(items->front()) / static_cast<double>(std::numeric_limits<std::uint32_t>::max());
}

std::int64_t decodeWindowLayer(const X11PropertyValue& value, std::uint32_t atomType,
                               std::span<const X11WindowTypeLevel> known) {
  const auto types = decodeWindowProperty(value, atomType, kMaxWindowTypes);
  // An absent or malformed list counts as ordinary rather than failing the window.
  if (!types) return 0;
  // The window's own order wins. For [a vendor type, DIALOG, DESKTOP] the vendor type is not
  // found, DIALOG matches first, and the level is 0.
  for (const std::uint32_t type : *types) {
    const auto found = std::find_if(known.begin(), known.end(),
                                    [type](const X11WindowTypeLevel& entry) { return entry.type == type; });
    if (found != known.end()) return found->level;
  }
  return 0;
}

}  // namespace orvelo
