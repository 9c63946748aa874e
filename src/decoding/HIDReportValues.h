#pragma once
// The element values of input reports, as the HID port delivers them after each report: one
// value per input element of the report whose value changed since the report before (every
// element the first time and the first time after forget(); a relative element whenever it is not
// zero), in descriptor order; then the values of the report's frame boundaries (Digitizer Contact
// Count and Scan Time), on every report, changed or not. The element assembler closes a frame at
// a boundary value, so each report that carries one closes a frame after all its other values,
// also while a finger rests and its count stays the same.
//
// Built once per device from its elements; then read() runs for every input report (up to a
// thousand a second), so the per-report work is a table lookup and, per element of that report,
// one unaligned eight-byte load (a byte loop only near the report's end) and a comparison,
// without allocation.
// Constant (padding) elements carry no values. An array element reports its first selector.
// A report shorter than its declaration gives values only for the elements it fully holds.
//
// Main thread only (it keeps the last value of each element).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ports/HIDElement.h"

namespace orvelo {

class HIDReportValues {
 public:
  struct Value {
    std::size_t elementIndex = 0;  // into the element list given at construction
    std::int64_t value = 0;
    friend bool operator==(const Value&, const Value&) = default;
  };

  // Reports are numbered (their first byte is the report ID) when any element has a report ID.
  explicit HIDReportValues(std::span<const HIDElement> elements);

  // The values of one input report as the device sent it (report ID byte first when numbered),
  // as said above. The result is valid until the next call.
  std::span<const Value> read(std::span<const std::uint8_t> report);

  // The next report of each report ID gives all its values, as the first one did: for a listener
  // that dropped what it had received (a reset assembler must learn where a resting finger is).
  void forget();

 private:
  struct Slot {
    std::size_t elementIndex;
    std::uint32_t bitOffset;
    std::uint32_t bitWidth;
    std::uint64_t mask;     // the field's width in low bits
    std::uint64_t signBit;  // the field's top bit when it is signed, else 0
    bool isRelative;
    bool isBoundary;
    // What the port delivered last for this element.
    bool known = false;  // a value was delivered before
    std::int64_t last = 0;
  };
  struct Range {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };

  bool numbered_ = false;
  // Grouped by report ID; within each, descriptor order with the frame boundaries last.
  std::vector<Slot> slots_;
  std::array<Range, 256> byReport_{};
  std::vector<Value> out_;  // one place per slot; a read fills the first ones
};

}  // namespace orvelo
