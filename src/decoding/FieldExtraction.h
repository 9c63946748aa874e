#pragma once
// How to read one field of an input report, worked out once when the report's layout is
// classified: every read is then one unaligned eight-byte load, a shift, a mask and a sign fold,
// with no loop over bytes and no branch on the field's shape. Reads run tens of times per report
// on the report path, so everything here is inline and allocation-free. Immutable values, usable
// from any thread.
//
// A field is read from the eight payload bytes that hold it, moved back to end at the payload's
// last byte where fewer than eight follow. A payload shorter than eight bytes is read through a
// ReadablePayload, which copies it into eight zeroed bytes first, so no load leaves the buffer.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace orvelo {

// The payload of one report as FieldExtraction reads it: the bytes themselves when there are at
// least eight of them, else a zero-padded copy. Holds a pointer into itself, so it never moves.
class ReadablePayload {
 public:
  static constexpr std::size_t kLoadBytes = 8;

  explicit ReadablePayload(std::span<const std::uint8_t> payload) : data_(payload.data()) {
    if (payload.size() < kLoadBytes) {
      std::copy(payload.begin(), payload.end(), padded_.begin());
      data_ = padded_.data();
    }
  }
  ReadablePayload(const ReadablePayload&) = delete;
  ReadablePayload& operator=(const ReadablePayload&) = delete;

  const std::uint8_t* data() const { return data_; }

 private:
  std::array<std::uint8_t, kLoadBytes> padded_{};
  const std::uint8_t* data_;
};

class FieldExtraction {
 public:
  FieldExtraction() = default;
  // A field of 1...32 bits at `bitOffset` of a payload of `payloadLength` bytes, which it must
  // lie inside, with its logical range (minimum ≤ maximum; a negative minimum makes the field
  // two's complement).
  FieldExtraction(std::int64_t bitOffset, std::int64_t bitWidth, std::int64_t logicalMinimum,
                  std::int64_t logicalMaximum, std::int64_t payloadLength) {
    const std::int64_t lastLoad = std::max<std::int64_t>(payloadLength, ReadablePayload::kLoadBytes) -
                                  static_cast<std::int64_t>(ReadablePayload::kLoadBytes);
    const std::int64_t byteIndex = std::min(bitOffset / 8, lastLoad);
    byteIndex_ = static_cast<std::uint16_t>(byteIndex);
    shift_ = static_cast<std::uint8_t>(bitOffset - 8 * byteIndex);
    mask_ = static_cast<std::uint32_t>((std::uint64_t{1} << bitWidth) - 1);
    signBit_ = logicalMinimum < 0 ? std::uint32_t{1} << (bitWidth - 1) : 0;
    minimum_ = logicalMinimum;
    span_ = static_cast<std::uint64_t>(logicalMaximum) - static_cast<std::uint64_t>(logicalMinimum);
  }

  // The field's bits as a number, sign-extended for a signed field, whatever its logical range.
  [[gnu::always_inline]] std::int64_t raw(const std::uint8_t* payload) const {
    std::uint64_t word = 0;
    std::memcpy(&word, payload + byteIndex_, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    const std::uint64_t bits = (word >> shift_) & mask_;
    return static_cast<std::int64_t>((bits ^ signBit_) - signBit_);
  }

  // Whether `value` lies in the logical range (one comparison: below the minimum wraps above
  // the span).
  bool accepts(std::int64_t value) const {
    return static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(minimum_) <= span_;
  }

  // The field's value, or nothing when it lies outside its logical range.
  [[gnu::always_inline]] std::optional<std::int64_t> read(const std::uint8_t* payload) const {
    const std::int64_t value = raw(payload);
    if (!accepts(value)) return std::nullopt;
    return value;
  }

 private:
  std::uint16_t byteIndex_ = 0;  // first of the eight payload bytes loaded; a payload is ≤ 4096 bytes
  std::uint8_t shift_ = 0;       // bit of the loaded word where the field starts, 0...63
  std::uint32_t mask_ = 0;       // the field's width in low bits
  std::uint32_t signBit_ = 0;    // the field's top bit when it is signed, else 0
  std::int64_t minimum_ = 0;
  std::uint64_t span_ = 0;  // maximum - minimum
};

}  // namespace orvelo
