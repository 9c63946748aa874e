// Descriptor and report bytes both come from the device. Input: two bytes giving the descriptor
// length (little endian), the descriptor, then report bytes. Every report layout of the descriptor
// is classified both ways and decodes the report twice (the second time after its own frame), so
// release reconciliation is exercised too. A frame must always be sorted, unique and on 0...32767.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "decoding/DescriptorTouchReport.h"
#include "decoding/HIDFeatureLayout.h"

namespace {

void checkFrame(const orvelo::DescriptorTouchReport& decoder, const orvelo::TouchFrame& frame) {
  if (frame.size() > decoder.fingers().size()) __builtin_trap();
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i].x > 32767 || frame[i].y > 32767 || !frame[i].tipSwitch) __builtin_trap();
    if (i > 0 && frame[i - 1].contactID >= frame[i].contactID) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t length = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const std::span<const std::uint8_t> descriptor(data + 2, length);
  const std::span<const std::uint8_t> report(data + 2 + length, size - 2 - length);
  const auto layouts = orvelo::HIDFeatureLayout::parse(descriptor, orvelo::HIDFeatureLayout::kInputTag);
  if (!layouts) return 0;
  for (const auto& layout : *layouts) {
    for (const bool hybrid : {false, true}) {
      const auto decoder = orvelo::DescriptorTouchReport::fromReport(layout, hybrid);
      if (!decoder) continue;
      const bool lagging = (size & 1) != 0;
      const auto first = decoder->decode(report, {}, lagging);
      if (!first) continue;
      checkFrame(*decoder, *first);
      if (const auto second = decoder->decode(report, *first, lagging)) checkFrame(*decoder, *second);
    }
  }
  return 0;
}
