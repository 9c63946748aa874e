#pragma once
// What the WCH controller's two fixed report formats (touch report 13 and mouse report 7) share:
// the declared axis ranges, the prefix rule and the failure value. Used by WCHRawTouchReport and
// WCHMouseFallback only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decoding/AxisRange.h"
#include "decoding/WCHRawTouchReport.h"

namespace orvelo::wch {

// Declared logical ranges of the controller's axes; frame coordinates are these scaled to
// 0...32767 by the same normalisation every decoder uses.
inline constexpr AxisRange kRangeX = AxisRange::upTo(16383);
inline constexpr AxisRange kRangeY = AxisRange::upTo(9599);
// X is 16 bits little-endian, but 16383 at most: a high byte above 0x3F is out of range.
inline constexpr std::uint8_t kMaxHighByteX = 0x3F;

inline WCHRawTouchReport::Failure failure(std::string_view reason) { return {std::string(reason)}; }

inline std::uint16_t littleEndian16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// True when X (its two bytes at `offset`) and Y (the two after) lie in the declared ranges.
inline bool coordinatesInRange(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return bytes[offset + 1] <= kMaxHighByteX && littleEndian16(bytes, offset + 2) <= kRangeY.logicalMax;
}

// The payload of a report delivered either bare (`length` bytes) or led by its report ID byte;
// nothing for any other length or leading byte.
inline std::optional<std::span<const std::uint8_t>> payload(std::span<const std::uint8_t> bytes, std::uint32_t reportID,
                                                            std::size_t length) {
  if (bytes.size() == length) return bytes;
  if (bytes.size() == length + 1 && bytes[0] == reportID) return bytes.subspan(1);
  return std::nullopt;
}

}  // namespace orvelo::wch
