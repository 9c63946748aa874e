#pragma once
// Writes one value into one field of a feature report payload, bit for bit, leaving every other
// bit as it was. Fields are packed as HID packs them: least significant bit first, bit 0 of the
// payload's first byte first, spanning byte boundaries as needed. Payloads never include the
// report ID byte. A pure function.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"

namespace orvelo {

struct FeatureFieldPatch {
  FeatureFieldPatch() = delete;

  static constexpr std::int64_t kMaximumPayloadLength = 4096;

  struct Field {
    std::int64_t bitOffset = 0;  // of the field's least significant bit, from bit 0 of the payload
    std::int64_t bitWidth = 0;   // 1...32
    std::int64_t logicalMinimum = 0;
    std::int64_t logicalMaximum = 0;
    friend bool operator==(const Field&, const Field&) = default;
  };

  enum class PatchError {
    invalidLayout,    // the field does not fit the payload, or its range is malformed
    invalidValue,     // the value lies outside the range or does not fit the width
    invalidSnapshot,  // the payload given is not payloadLength bytes long
  };

  // A copy of `snapshot` with `value` written into `field`. Checked in this order: the layout
  // (payloadLength 1...4096, the field inside it, 0 <= minimum <= maximum), the snapshot's length,
  // the value.
  static Expected<std::vector<std::uint8_t>, PatchError> apply(std::int64_t value, const Field& field,
                                                               std::int64_t payloadLength,
                                                               std::span<const std::uint8_t> snapshot);
};

template <>
struct EnumText<FeatureFieldPatch::PatchError> {
  using E = FeatureFieldPatch::PatchError;
  static constexpr std::array<std::pair<E, std::string_view>, 3> entries{{
      {E::invalidLayout, "invalidLayout"},
      {E::invalidValue, "invalidValue"},
      {E::invalidSnapshot, "invalidSnapshot"},
  }};
};

}  // namespace orvelo
