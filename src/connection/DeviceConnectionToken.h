#pragma once
// The routing token of one connected touch controller: display routing, screen bindings and
// calibration sessions name a touchscreen by it for as long as its connection lives. Tokens come
// from one counter per device layer that only grows; a token is never reused.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace orvelo {

struct DeviceConnectionToken {
  std::uint64_t raw = 0;
  friend bool operator==(const DeviceConnectionToken&, const DeviceConnectionToken&) = default;
  friend auto operator<=>(const DeviceConnectionToken&, const DeviceConnectionToken&) = default;
};

// The token counter. The first token is 0; the largest 64-bit value is never handed out, so once
// the counter reaches it every later connection is admitted without a token (and the delegate is
// told the tokens are exhausted) instead of wrapping onto a token that may still be in use.
struct DeviceConnectionTokenAllocator {
  std::uint64_t next = 0;

  std::optional<DeviceConnectionToken> allocate() {
    if (next == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return DeviceConnectionToken{next++};
  }

  friend bool operator==(const DeviceConnectionTokenAllocator&, const DeviceConnectionTokenAllocator&) = default;
};

}  // namespace orvelo

template <>
struct std::hash<orvelo::DeviceConnectionToken> {
  std::size_t operator()(const orvelo::DeviceConnectionToken& token) const noexcept {
    return std::hash<std::uint64_t>{}(token.raw);
  }
};
