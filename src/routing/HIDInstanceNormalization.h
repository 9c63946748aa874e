#pragma once
// Cleaning of the device properties that can identify one physical touch controller, so that
// the same controller gives the same text every time it is seen and placeholder values (an
// empty serial, "None", all zeros) never count as identity.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/Result.h"

namespace orvelo {

// The device properties that can identify a controller.
enum class HIDInstanceProperty { physicalDeviceUniqueID, serialNumber, locationID, transport };

template <>
struct EnumText<HIDInstanceProperty> {
  static constexpr std::array<std::pair<HIDInstanceProperty, std::string_view>, 4> entries{{
      {HIDInstanceProperty::physicalDeviceUniqueID, "physicalDeviceUniqueID"},
      {HIDInstanceProperty::serialNumber, "serialNumber"},
      {HIDInstanceProperty::locationID, "locationID"},
      {HIDInstanceProperty::transport, "transport"},
  }};
};

// One property value as read from the device: text, an unsigned number, or bytes.
using HIDPropertyValue = std::variant<std::string, std::uint64_t, std::vector<std::uint8_t>>;

class HIDInstanceNormalization {
 public:
  HIDInstanceNormalization() = delete;

  static std::optional<std::string> normalized(const HIDPropertyValue& value);

  // NFC, ends trimmed, interior white-space runs collapsed to one space, letter case kept;
  // nothing when empty or a placeholder.
  static std::optional<std::string> normalizedString(std::string_view text);

  // Eight lower-case hex digits; nothing for 0 or anything above 0xFFFFFFFF.
  static std::optional<std::string> normalizedNumber(std::uint64_t value);

  // Two lower-case hex digits per byte in order; nothing for empty or all-zero data.
  static std::optional<std::string> normalizedData(const std::vector<std::uint8_t>& bytes);

  // "none" in any letter case, or a non-empty run of "0" characters.
  static bool isPlaceholder(std::string_view text);
};

}  // namespace orvelo
