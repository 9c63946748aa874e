/*
 * Copies the snapshot and rewrites only the field's bits in the copy. It first rejects a bad
 * layout, then a snapshot of the wrong length, then a value that does not fit. The snapshot itself
 * is never changed.
 */
#include "activation/FeatureFieldPatch.h"

namespace orvelo {

Expected<std::vector<std::uint8_t>, FeatureFieldPatch::PatchError> FeatureFieldPatch::apply(
    std::int64_t value, const Field& field, std::int64_t payloadLength, std::span<const std::uint8_t> snapshot) {
  if (payloadLength < 1 || payloadLength > kMaximumPayloadLength) return Unexpected(PatchError::invalidLayout);
  if (field.bitOffset < 0 || field.bitWidth < 1 || field.bitWidth > 32) return Unexpected(PatchError::invalidLayout);
  // Compared as offset <= bits - width so that a huge offset cannot wrap the sum.
  if (field.bitOffset > 8 * payloadLength - field.bitWidth) return Unexpected(PatchError::invalidLayout);
  if (field.logicalMinimum < 0 || field.logicalMaximum < field.logicalMinimum) {
    return Unexpected(PatchError::invalidLayout);
  }
  if (static_cast<std::int64_t>(snapshot.size()) != payloadLength) return Unexpected(PatchError::invalidSnapshot);
  // The minimum is at least 0, so the value is non-negative here, and the shift tests that it fits
  // in bitWidth bits.
  if (value < field.logicalMinimum || value > field.logicalMaximum || (value >> field.bitWidth) != 0) {
    return Unexpected(PatchError::invalidValue);
  }

  std::vector<std::uint8_t> patched(snapshot.begin(), snapshot.end());
  // Bit i of the value goes to payload bit offset+i. With offset 6, width 4 and value 0b1011, bits
  // 6 and 7 of byte 0 are set, bit 0 of byte 1 is cleared and bit 1 of byte 1 is set.
  for (std::int64_t i = 0; i < field.bitWidth; ++i) {
    const std::int64_t position = field.bitOffset + i;
    auto& byte = patched[static_cast<std::size_t>(position / 8)];
    const auto mask = static_cast<std::uint8_t>(1u << (position % 8));
    if ((value >> i) & 1) {
      byte = static_cast<std::uint8_t>(byte | mask);
    } else {
      byte = static_cast<std::uint8_t>(byte & ~mask);
    }
  }
  return patched;
}

}  // namespace orvelo
