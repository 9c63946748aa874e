// Report descriptors come from the device: whatever the bytes, the parser must return a layout
// whose every field lies inside its report, or an error, without crashing or running away.
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoding/HIDFeatureLayout.h"

namespace {

void checkLayout(std::span<const std::uint8_t> bytes, std::uint8_t tag) {
  const auto reports = orvelo::HIDFeatureLayout::parse(bytes, tag);
  if (!reports) return;
  int previousId = -1;
  std::size_t fields = 0;
  for (const auto& report : *reports) {
    fields += report.fields.size();
    if (report.id <= previousId) __builtin_trap();
    previousId = report.id;
    if (report.payloadLength < 0 || report.payloadLength > 4096) __builtin_trap();
    const bool input = tag == orvelo::HIDFeatureLayout::kInputTag;
    if (report.containsUnmappedInput.has_value() != input) __builtin_trap();
    for (const auto& field : report.fields) {
      if (field.bitWidth < 1 || field.bitWidth > 32) __builtin_trap();
      if (field.bitOffset < 0 || field.bitOffset + field.bitWidth > report.payloadLength * 8) __builtin_trap();
      if (field.fingerCollection && !field.touchScreenApplication) __builtin_trap();
    }
  }
  if (fields > orvelo::HIDFeatureLayout::kMaxFieldsPerParse) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  checkLayout(bytes, orvelo::HIDFeatureLayout::kInputTag);
  checkLayout(bytes, orvelo::HIDFeatureLayout::kFeatureTag);
  return 0;
}
