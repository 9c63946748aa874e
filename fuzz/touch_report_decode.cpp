// Descriptor and report bytes both come from the device. Input: two bytes giving the descriptor
// length (little endian), the descriptor, then report bytes. Every report layout of the descriptor
// is classified both ways and decodes the report twice (the second time after its own frame), so
// release reconciliation is exercised too; a single-slot hybrid layout also assembles the report
// bytes, cut into reports of its length, into frames. A frame must always be sorted, unique and on
// 0...32767.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "decoding/DescriptorTouchReport.h"
#include "decoding/HIDFeatureLayout.h"
#include "decoding/HybridTouchObservation.h"

namespace {

void checkFrame(const orvelo::DescriptorTouchReport& decoder, const orvelo::TouchFrame& frame) {
  if (frame.size() > decoder.fingers().size()) __builtin_trap();
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i].x > 32767 || frame[i].y > 32767 || !frame[i].tipSwitch) __builtin_trap();
    if (i > 0 && frame[i - 1].contactID >= frame[i].contactID) __builtin_trap();
  }
}

void observeHybrid(const orvelo::DescriptorTouchReport& decoder, std::span<const std::uint8_t> bytes, bool passive) {
  orvelo::HybridTouchObservation observation(decoder, orvelo::HostTimebase{1, 1});
  const auto length = static_cast<std::size_t>(decoder.payloadLength()) + (decoder.reportID() != 0 ? 1 : 0);
  std::uint64_t ticks = 1'000'000;
  double uptime = 1.0;
  for (std::size_t at = 0; length > 0 && at + length <= bytes.size(); at += length) {
    // Report spacing from the bytes themselves: sometimes inside the window, sometimes past it.
    const std::uint64_t step = 1'000'000ULL * (1 + bytes[at] % 150);
    ticks += step;
    uptime += static_cast<double>(step) / 1e9;
    const auto out = observation.observe(bytes.subspan(at, length), ticks, uptime,
                                         passive ? std::function<void()>([] {}) : std::function<void()>());
    if (out.kind == orvelo::HybridTouchObservation::Output::Kind::decodedFrame) {
      for (std::size_t i = 0; i < out.points.size(); ++i) {
        if (out.points[i].x > 32767 || out.points[i].y > 32767) __builtin_trap();
        if (i > 0 && out.points[i - 1].contactID >= out.points[i].contactID) __builtin_trap();
      }
      if (out.points.size() > 40) __builtin_trap();
    }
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
      if (hybrid) observeHybrid(*decoder, report, (size & 2) != 0);
      const bool lagging = (size & 1) != 0;
      const auto first = decoder->decode(report, {}, lagging);
      if (!first) continue;
      checkFrame(*decoder, *first);
      if (const auto second = decoder->decode(report, *first, lagging)) checkFrame(*decoder, *second);
    }
  }
  return 0;
}
