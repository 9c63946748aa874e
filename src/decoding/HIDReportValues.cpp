/*
 * Turns each input report into the element values a listener needs, using a table built once per
 * device. The constructor keeps only input fields of 1 to 32 bits with a report ID up to 255 and
 * stores each as a slot. It sorts the slots so each report ID owns one contiguous run, then
 * records that run in byReport_. read() finds the run from the report's ID byte, extracts and
 * sign-extends each field, and writes the values to emit into out_. forget() clears every slot's
 * known flag.
 */
#include "decoding/HIDReportValues.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decoding/HidUsages.h"

namespace orvelo {
namespace {

bool isFrameBoundary(const HIDElement& e) {
  return e.usagePage == hid::kPageDigitizer && (e.usage == hid::kUsageContactCount || e.usage == hid::kUsageScanTime);
}

}  // namespace

HIDReportValues::HIDReportValues(std::span<const HIDElement> elements) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const HIDElement& e = elements[i];
    if (e.reportID != 0) numbered_ = true;
    // byReport_ has 256 entries, so a report ID above 255 could never be looked up.
    if (!isInputElementType(e.type) || e.isConstant || e.reportID > 255) continue;
    if (e.reportSize < 1 || e.reportSize > 32) continue;  // not a field this reader can hold
    // Example: an 8-bit field with logicalMinimum -128 gets signBit 0x80, while one with
    // logicalMinimum 0 gets 0 and stays unsigned.
    const std::uint64_t signBit = e.logicalMinimum < 0 ? std::uint64_t{1} << (e.reportSize - 1) : 0;
    slots_.push_back({.elementIndex = i,
                      .bitOffset = e.bitOffset,
                      .bitWidth = e.reportSize,
                      .mask = (std::uint64_t{1} << e.reportSize) - 1,
                      .signBit = signBit,
                      .isRelative = e.isRelative,
                      .isBoundary = isFrameBoundary(e)});
  }
  // The sort is stable, so slots with the same report ID keep descriptor order; the comparator
  // only moves boundaries behind non-boundaries.
  std::stable_sort(slots_.begin(), slots_.end(), [&](const Slot& a, const Slot& b) {
    const std::uint32_t reportA = elements[a.elementIndex].reportID;
    const std::uint32_t reportB = elements[b.elementIndex].reportID;
    return reportA != reportB ? reportA < reportB : !a.isBoundary && b.isBoundary;
  });
  for (std::uint32_t s = 0; s < slots_.size(); ++s) {
    Range& range = byReport_[elements[slots_[s].elementIndex].reportID];
    // Slots of one ID are contiguous after the sort, so the first one sets begin. An ID with no
    // slots keeps {0,0} and read() yields nothing for it.
    if (range.begin == range.end) range.begin = s;
    range.end = s + 1;
  }
  out_.resize(slots_.size());
}

std::span<const HIDReportValues::Value> HIDReportValues::read(std::span<const std::uint8_t> report) {
  std::uint8_t reportID = 0;
  if (numbered_) {
    if (report.empty()) return {};
    reportID = report.front();
    report = report.subspan(1);
  }
  const Range range = byReport_[reportID];
  const std::uint8_t* const bytes = report.data();
  const std::size_t size = report.size();
  const std::uint64_t payloadBits = static_cast<std::uint64_t>(size) * 8;
  std::size_t count = 0;
  for (std::uint32_t s = range.begin; s < range.end; ++s) {
    Slot& slot = slots_[s];
    // A field that ends past the payload is skipped, and its known and last values are left
    // unchanged.
    if (static_cast<std::uint64_t>(slot.bitOffset) + slot.bitWidth > payloadBits) continue;
    // Up to 32 bits starting anywhere in a byte: the eight bytes from the first hold them all.
    const std::size_t first = slot.bitOffset / 8;
    std::uint64_t word = 0;
    // The largest shift is 7 and the widest field is 32 bits, so 39 bits at most: the eight bytes
    // from `first` always cover the field.
    if (size - first >= sizeof word) {
      std::memcpy(&word, bytes + first, sizeof word);
      if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
    } else {
      for (std::size_t b = first; b < size; ++b) word |= static_cast<std::uint64_t>(bytes[b]) << (8 * (b - first));
    }
    const std::uint64_t raw = (word >> (slot.bitOffset % 8)) & slot.mask;
    // Sign extension without branching. Example: raw 0xFF with signBit 0x80 gives (0x7F - 0x80),
    // which wraps to -1; raw 0x7F gives 127.
    const auto value = static_cast<std::int64_t>((raw ^ slot.signBit) - slot.signBit);
    const bool changed = slot.isBoundary || !slot.known || (slot.isRelative ? value != 0 : value != slot.last);
    slot.known = true;
    slot.last = value;
    if (changed) out_[count++] = {slot.elementIndex, value};
  }
  return std::span<const Value>(out_.data(), count);
}

void HIDReportValues::forget() {
  for (Slot& slot : slots_) slot.known = false;
}

}  // namespace orvelo
