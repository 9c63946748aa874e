// Element values come straight from a touchscreen's firmware: any order, any slot, any value.
// Whatever arrives, under any framing configuration and with callbacks that reset the assembler,
// every published frame must be sorted by contact id without duplicates, on 0...32767.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "decoding/HIDReportParser.h"
#include "support/ManualFlushScheduler.h"

namespace {

using orvelo::HIDReportParser;

// Cursor over the fuzz bytes: reads past the end yield zero instead of failing, so an operation
// cut off at the end still runs with zeroed arguments.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Two bytes, high first, read as a signed 16-bit value, so values span -32768...32767; for
  // example 0xFF then 0xFE gives 0xFFFE, which is -2.
  std::int64_t value() {
    const auto high = byte();
    const auto low = byte();
    return static_cast<std::int16_t>((high << 8) | low);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The low six bits of bits switch the flags. The watchdog is set only when bit 4 is on, from the
// byte read as signed and divided by 4, so it ranges -32...31; 0xF0 is -16 and gives -4.
HIDReportParser::FlushConfig configFrom(std::uint8_t bits, std::uint8_t watchdog) {
  HIDReportParser::FlushConfig config;
  config.flushOnTipPress = bits & 1;
  config.flushOnTipRelease = bits & 2;
  config.flushOnScanTime = bits & 4;
  config.flushOnContactCount = bits & 8;
  if (bits & 16) config.watchdogMs = static_cast<std::int8_t>(watchdog) / 4;
  config.usesAutomaticBoundarylessAssembly = bits & 32;
  return config;
}

// Only the low two bits count, which includes a signed range and a single-value range ({7, 7}).
orvelo::AxisRange rangeFrom(std::uint8_t choice) {
  switch (choice % 4) {
    case 0: return {0, 4095};
    case 1: return {-100, 100};
    case 2: return {7, 7};
    default: return {0, 32767};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const auto bits = in.byte();
  const auto watchdog = in.byte();
  const auto ranges = in.byte();
  auto scheduler = std::make_shared<orvelo::ManualFlushScheduler>();
  // The first axis takes bits 0-1 of ranges and the second takes bits 2-3.
  auto parser = HIDReportParser::create(rangeFrom(ranges), rangeFrom(ranges >> 2), configFrom(bits, watchdog),
                                        scheduler);
  // The callbacks reach the parser through this pointer, so with resetInCallback on,
  // resetInputState runs while the parser is still publishing.
  HIDReportParser* const raw = parser.get();
  bool resetInCallback = false;
  bool withhold = false;

  parser->setOnFrame([&](const orvelo::TouchFrame& frame) {
    for (std::size_t i = 0; i < frame.size(); ++i) {
      if (!frame[i].tipSwitch || frame[i].x > 32767 || frame[i].y > 32767) __builtin_trap();
      if (i > 0 && frame[i - 1].contactID >= frame[i].contactID) __builtin_trap();
    }
    if (resetInCallback) raw->resetInputState();
  });
  parser->setOnUnpublishedReleaseAxes([&](bool, bool) {
    if (resetInCallback) raw->resetInputState();
  });
  parser->setOnUnpublishedPressMotion([&](const orvelo::TouchPoint&, const orvelo::TouchPoint&) {
    if (resetInCallback) raw->resetInputState();
    // The callback's answer comes from withhold, which case 14 flips.
    return withhold;
  });
  parser->setOnIncompleteEarlySequence([&] {
    if (resetInCallback) raw->resetInputState();
  });

  while (!in.done()) {
    // The low nibble picks the action and bits 4-5 the slot (0-3). For example 0x31 sets x on slot
    // 3, while 0x92 reads its slot from the next byte and sets y.
    const auto op = in.byte();
    // Few slots make collisions between fingers likely; the top bit reaches the rest.
    const auto slot = static_cast<std::uint8_t>(op & 0x80 ? in.byte() : (op >> 4) & 3);
    switch (op & 0x0F) {
      case 0: raw->handleElement(0x0D, 0x42, in.byte() & 1, slot); break;
      case 1: raw->handleElement(0x01, 0x30, in.value(), slot); break;
      case 2: raw->handleElement(0x01, 0x31, in.value(), slot); break;
      case 3: raw->handleElement(0x0D, 0x54, in.value(), slot); break;
      case 4: raw->handleElement(0x0D, 0x56, in.value(), slot); break;
      // Sends an arbitrary usage page and usage, not just the four fixed pairs above.
      case 5: raw->handleElement(in.byte(), in.byte(), in.value(), slot); break;
      // Scheduled flushes run only here or through advance, never by themselves.
      case 6: scheduler->fire(); break;
      case 7: scheduler->advance(in.byte()); break;
      case 8: raw->resetInputState(); break;
      case 9: raw->beginGuidedFraming(configFrom(in.byte(), in.byte())); break;
      case 10: raw->confirmGuidedFraming(); break;
      case 11: raw->restorePreviousFraming(); break;
      case 12: raw->applyRestoredFraming(configFrom(in.byte(), in.byte())); break;
      case 13: resetInCallback = !resetInCallback; break;
      case 14: withhold = !withhold; break;
      default: break;
    }
  }
  return 0;
}
