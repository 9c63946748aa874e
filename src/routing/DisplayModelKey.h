#pragma once
// A display model as its EDID names it: the manufacturer ID (three letters A...Z packed as 5-bit
// codes 1...26 in bits 14-10, 9-5 and 4-0, bit 15 clear) and the product code. A product code
// of 0 is a valid key; the display memory treats it as no usable model.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>

namespace orvelo {

struct DisplayModelKey {
  std::uint16_t manufacturer = 0;
  std::uint16_t product = 0;

  // Nothing unless the manufacturer is below 0x10000 with bit 15 clear and each letter field in
  // 1...26, and the product is at most 0xFFFF.
  static std::optional<DisplayModelKey> make(std::uint32_t manufacturer, std::uint32_t product);

  friend constexpr bool operator==(const DisplayModelKey&, const DisplayModelKey&) = default;
  // By manufacturer, then product: the keys of one manufacturer sort together.
  friend constexpr auto operator<=>(const DisplayModelKey&, const DisplayModelKey&) = default;
};

}  // namespace orvelo

template <>
struct std::hash<orvelo::DisplayModelKey> {
  std::size_t operator()(const orvelo::DisplayModelKey& key) const noexcept {
    return std::hash<std::uint32_t>{}((std::uint32_t{key.manufacturer} << 16) | key.product);
  }
};
