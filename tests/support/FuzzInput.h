#pragma once
// Reads a fuzz target's input as a stream of small values. Reading past the end yields zeros and
// empty spans, so a target never has to check lengths to stay in bounds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orvelo::fuzzing {

struct ByteReader {
  std::span<const std::uint8_t> rest;

  std::uint8_t byte() {
    if (rest.empty()) return 0;
    const std::uint8_t b = rest.front();
    rest = rest.subspan(1);
    return b;
  }
  // At most `count` bytes: fewer when the input runs out.
  std::span<const std::uint8_t> bytes(std::size_t count) {
    count = std::min(count, rest.size());
    const auto out = rest.first(count);
    rest = rest.subspan(count);
    return out;
  }
  // Little-endian; the two reads are sequenced so every compiler takes the low byte first.
  std::uint16_t u16() {
    const unsigned low = byte();
    const unsigned high = byte();
    return static_cast<std::uint16_t>(low | (high << 8));
  }
  // A signed 16-bit value shifted left by up to 63 bits, to reach the edges of 64 bits.
  std::int64_t wide() {
    const auto value = static_cast<std::int16_t>(u16());
    const unsigned shift = byte() % 64;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)) << shift);
  }
};

}  // namespace orvelo::fuzzing
