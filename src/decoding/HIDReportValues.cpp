#include "decoding/HIDReportValues.h"

#include <algorithm>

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
    if (!isInputElementType(e.type) || e.isConstant || e.reportID > 255) continue;
    if (e.reportSize < 1 || e.reportSize > 32) continue;  // not a field this reader can hold
    slots_.push_back({i, e.bitOffset, e.reportSize, e.logicalMinimum < 0, e.isRelative, isFrameBoundary(e)});
  }
  std::stable_sort(slots_.begin(), slots_.end(), [&](const Slot& a, const Slot& b) {
    const std::uint32_t reportA = elements[a.elementIndex].reportID;
    const std::uint32_t reportB = elements[b.elementIndex].reportID;
    return reportA != reportB ? reportA < reportB : !a.isBoundary && b.isBoundary;
  });
  for (std::uint32_t s = 0; s < slots_.size(); ++s) {
    Range& range = byReport_[elements[slots_[s].elementIndex].reportID];
    if (range.begin == range.end) range.begin = s;
    range.end = s + 1;
  }
  last_.assign(slots_.size(), 0);
  known_.assign(slots_.size(), false);
  out_.reserve(slots_.size());
}

std::span<const HIDReportValues::Value> HIDReportValues::read(std::span<const std::uint8_t> report) {
  out_.clear();
  std::uint8_t reportID = 0;
  if (numbered_) {
    if (report.empty()) return {};
    reportID = report.front();
    report = report.subspan(1);
  }
  const Range range = byReport_[reportID];
  const std::uint64_t payloadBits = static_cast<std::uint64_t>(report.size()) * 8;
  for (std::uint32_t s = range.begin; s < range.end; ++s) {
    const Slot& slot = slots_[s];
    if (static_cast<std::uint64_t>(slot.bitOffset) + slot.bitWidth > payloadBits) continue;
    // Up to 32 bits starting anywhere in a byte span at most five bytes.
    const std::size_t first = slot.bitOffset / 8;
    const unsigned shift = slot.bitOffset % 8;
    const std::size_t byteCount = (shift + slot.bitWidth + 7) / 8;
    std::uint64_t raw = 0;
    for (std::size_t b = 0; b < byteCount; ++b) raw |= static_cast<std::uint64_t>(report[first + b]) << (8 * b);
    raw = (raw >> shift) & ((std::uint64_t{1} << slot.bitWidth) - 1);
    std::int64_t value = static_cast<std::int64_t>(raw);
    if (slot.isSigned && slot.bitWidth < 64 && (raw >> (slot.bitWidth - 1)) != 0) {
      value -= static_cast<std::int64_t>(std::uint64_t{1} << slot.bitWidth);
    }
    const bool changed =
        slot.isBoundary || !known_[s] || (slot.isRelative ? value != 0 : value != last_[s]);
    known_[s] = true;
    last_[s] = value;
    if (changed) out_.push_back({slot.elementIndex, value});
  }
  return out_;
}

void HIDReportValues::forget() { known_.assign(slots_.size(), false); }

}  // namespace orvelo
