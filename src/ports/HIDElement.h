#pragma once
// One element of a HID device as the HID port hands it out: a collection, or an Input, Output or
// Feature item of its report descriptor (one element per field of a variable item, one per array
// or constant item). Elements are plain values; they name their enclosing collection by cookie,
// so a walk up the tree goes through the device's element list and a malformed list (a parent
// that is missing, or a chain that loops) is something callers must bound, never trust.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

// The platform's element type numbers, kept so that logs and support reports read as users of
// HID tools expect. The four input kinds split input items by what they carry.
enum class HidElementType : std::uint32_t {
  inputMisc = 1,       // any other input field
  inputButton = 2,     // a field on the Button page
  inputAxis = 3,       // a Generic Desktop axis (X, Y, Z, Rx, Ry, Rz, Slider, Dial, Wheel)
  inputScanCodes = 4,  // an array of key codes (Keyboard page)
  output = 129,
  feature = 257,
  collection = 513,
};

template <>
struct EnumText<HidElementType> {
  using T = HidElementType;
  static constexpr std::array<std::pair<T, std::string_view>, 7> entries{{
      {T::inputMisc, "inputMisc"},
      {T::inputButton, "inputButton"},
      {T::inputAxis, "inputAxis"},
      {T::inputScanCodes, "inputScanCodes"},
      {T::output, "output"},
      {T::feature, "feature"},
      {T::collection, "collection"},
  }};
};

constexpr bool isInputElementType(HidElementType type) {
  return type == HidElementType::inputMisc || type == HidElementType::inputButton ||
         type == HidElementType::inputAxis || type == HidElementType::inputScanCodes;
}

struct HIDElement {
  HidElementType type = HidElementType::inputMisc;
  std::uint32_t usagePage = 0;
  std::uint32_t usage = 0;
  // 1, 2, … in descriptor order; unique within one device.
  std::uint32_t cookie = 0;
  // The enclosing collection's cookie; 0 for a top-level element.
  std::uint32_t parentCookie = 0;
  // 0 for an unnumbered report (and for collections).
  std::uint32_t reportID = 0;
  // Bits per field and fields: count is 1 for each field of a variable item, the item's Report
  // Count for an array or constant item. Both 0 for a collection.
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  // Where the element's bits start in its report's payload (report ID byte excluded).
  std::uint32_t bitOffset = 0;
  std::int64_t logicalMinimum = 0;
  std::int64_t logicalMaximum = 0;
  bool isRelative = false;
  bool isArray = false;
  bool isConstant = false;
  // A collection's type byte (0 Physical, 1 Application, 2 Logical, …); 0 for other elements.
  std::uint8_t collectionType = 0;

  friend bool operator==(const HIDElement&, const HIDElement&) = default;
};

}  // namespace orvelo
