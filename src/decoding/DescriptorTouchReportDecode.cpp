// Decoding of raw input reports with a classified layout. A report that contradicts its layout in
// any way is rejected whole; the caller keeps its previous frame.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "decoding/DescriptorTouchReport.h"

namespace orvelo {
namespace {

// One controller model lets its Contact Count lag one report behind a release: the count still
// includes the contact that was lifted, while its slot is already empty. Identified by its USB IDs
// and the SHA-256 of its report descriptor.
constexpr std::int64_t kLaggingCountVendorID = 0x2575;
constexpr std::int64_t kLaggingCountProductID = 0xFFFF;
constexpr std::uint8_t kLaggingCountReportID = 1;
constexpr std::string_view kLaggingCountDescriptorHash =
    "87df6efb4b401cb20bea0dba6823e44f65181d943b4216f521a33f276a30f186";

}  // namespace

DescriptorTouchReport::Reader DescriptorTouchReport::Reader::of(const Field& field, std::int64_t payloadLength) {
  Reader r;
  r.byteIndex = static_cast<std::uint32_t>(field.bitOffset / 8);
  r.shift = static_cast<std::uint8_t>(field.bitOffset % 8);
  r.width = static_cast<std::uint8_t>(field.bitWidth);
  r.byteCount = static_cast<std::uint8_t>((r.shift + r.width + 7) / 8);
  // Where eight payload bytes follow, one unaligned load replaces the byte loop.
  r.wholeWord = std::endian::native == std::endian::little && r.byteIndex + 8 <= payloadLength;
  r.isSigned = field.logicalMinimum < 0;
  r.minimum = field.logicalMinimum;
  r.maximum = field.logicalMaximum;
  return r;
}

void DescriptorTouchReport::compileReaders() {
  countReader_ = count_ ? std::optional<Reader>(Reader::of(*count_, payloadLength_)) : std::nullopt;
  inputCapacityReader_ = inputCapacity_ ? std::optional<Reader>(Reader::of(*inputCapacity_, payloadLength_)) : std::nullopt;
  scanTimeReader_ = scanTime_ ? std::optional<Reader>(Reader::of(*scanTime_, payloadLength_)) : std::nullopt;
  fingerReaders_.clear();
  fingerReaders_.reserve(fingers_.size());
  for (const auto& f : fingers_) {
    FingerReaders r;
    r.tip = Reader::of(f.tip, payloadLength_);
    r.id = Reader::of(f.id, payloadLength_);
    r.x = Reader::of(f.x, payloadLength_);
    r.y = Reader::of(f.y, payloadLength_);
    r.xScale = AxisScale(AxisRange(f.x.logicalMinimum, f.x.logicalMaximum));
    r.yScale = AxisScale(AxisRange(f.y.logicalMinimum, f.y.logicalMaximum));
    if (f.dataValid) r.dataValid = Reader::of(*f.dataValid, payloadLength_);
    if (f.confidence) r.confidence = Reader::of(*f.confidence, payloadLength_);
    r.rangeFlagCount = static_cast<std::uint8_t>(f.rangeFlags.size());
    for (std::size_t i = 0; i < f.rangeFlags.size() && i < 2; ++i) r.rangeFlags[i] = Reader::of(f.rangeFlags[i], payloadLength_);
    r.centerCount = static_cast<std::uint8_t>(f.centerAxes.size());
    for (std::size_t i = 0; i < f.centerAxes.size() && i < 2; ++i) r.centers[i] = Reader::of(f.centerAxes[i], payloadLength_);
    r.dimensionCount = static_cast<std::uint8_t>(f.contactDimensions.size());
    for (std::size_t i = 0; i < f.contactDimensions.size() && i < 2; ++i) {
      r.dimensions[i] = Reader::of(f.contactDimensions[i], payloadLength_);
    }
    fingerReaders_.push_back(r);
  }
}

std::optional<std::size_t> DescriptorTouchReport::payloadStart(std::span<const std::uint8_t> bytes) const {
  const auto length = static_cast<std::size_t>(payloadLength_);
  if (bytes.size() == length) return 0;
  if (reportID_ != 0 && bytes.size() == length + 1 && bytes.front() == reportID_) return 1;
  return std::nullopt;
}

bool DescriptorTouchReport::hasValidContactGeometry(const FingerReaders& finger, const std::uint8_t* payload) const {
  for (std::uint8_t i = 0; i < finger.centerCount; ++i) {
    if (!finger.centers[i].read(payload)) return false;
  }
  for (std::uint8_t i = 0; i < finger.dimensionCount; ++i) {
    const auto size = finger.dimensions[i].read(payload);
    if (!size || *size <= 0) return false;
  }
  return true;
}

bool DescriptorTouchReport::hasConsistentRangeFlags(const FingerReaders& finger, const std::uint8_t* payload,
                                                    std::int64_t tip) {
  switch (finger.rangeFlagCount) {
    case 0: return true;
    case 1: {
      if (tip == 0) return true;
      const auto inRange = finger.rangeFlags[0].read(payload);
      return inRange == 1;
    }
    default: {
      const auto first = finger.rangeFlags[0].read(payload);
      const auto second = finger.rangeFlags[1].read(payload);
      if (!first || !second || *first != *second) return false;
      return tip == 0 || *first == 1;
    }
  }
}

std::optional<TouchFrame> DescriptorTouchReport::decode(std::span<const std::uint8_t> bytes,
                                                        std::span<const TouchPoint> previous,
                                                        bool allowsLaggingCount) const {
  TouchFrame frame;
  if (!decodeInto(bytes, previous, allowsLaggingCount, frame)) return std::nullopt;
  return frame;
}

bool DescriptorTouchReport::decodeInto(std::span<const std::uint8_t> bytes, std::span<const TouchPoint> previous,
                                       bool allowsLaggingCount, TouchFrame& frame) const {
  const auto start = payloadStart(bytes);
  if (!start) return false;
  const std::uint8_t* payload = bytes.data() + *start;

  // Contacts are collected as small records in contactID order and become TouchPoints (which
  // draw their identifiers) only once the report is accepted.
  struct Contact {
    std::uint8_t id;
    std::uint16_t x;
    std::uint16_t y;
  };
  std::array<Contact, kMaxFingers> contacts;
  std::size_t found = 0;
  ReportContactIDs ids;
  for (const auto& finger : fingerReaders_) {
    if (finger.dataValid) {
      const auto valid = finger.dataValid->read(payload);
      if (!valid || *valid != 1) return false;  // also for a slot that is not touched
    }
    const auto tip = finger.tip.read(payload);
    if (!tip) return false;
    if (!hasConsistentRangeFlags(finger, payload, *tip)) return false;
    if (*tip != 1) continue;  // a lifted slot contributes nothing
    if (finger.confidence) {
      const auto confident = finger.confidence->read(payload);
      if (!confident || *confident != 1) return false;  // a palm rejects the whole report
    }
    const auto id = finger.id.read(payload);
    if (!id || !ids.insert(static_cast<std::uint8_t>(*id))) return false;
    const auto x = finger.x.read(payload);
    const auto y = finger.y.read(payload);
    if (!x || !y || !hasValidContactGeometry(finger, payload)) return false;
    std::size_t at = found++;
    for (; at > 0 && contacts[at - 1].id > *id; --at) contacts[at] = contacts[at - 1];
    contacts[at] = {static_cast<std::uint8_t>(*id), finger.xScale(*x), finger.yScale(*y)};
  }

  if (countReader_) {
    const auto counted = countReader_->read(payload);
    if (!counted) return false;
    const std::int64_t c = *counted;
    const auto touching = static_cast<std::int64_t>(found);
    if (c > static_cast<std::int64_t>(fingerReaders_.size()) || c < touching) return false;
    if (c > touching) {
      // Some counted contacts are not touching: releases reported in this report, or a count that
      // lags one report behind a release on the one controller known to do so.
      if (previous.empty()) return false;
      ReportContactIDs previousIds;
      for (const auto& p : previous) previousIds.insert(p.contactID);
      const bool lagging = allowsLaggingCount && c == static_cast<std::int64_t>(previous.size()) &&
                           ids.size() < previousIds.size() && ids.isSubsetOf(previousIds);
      if (!lagging && !hasCountedReleases(c, ids, previous, payload)) return false;
    }
  }

  // Only now, with `previous` read for the last time: the caller may pass the same frame as both.
  frame.clear();
  frame.reserve(found);
  for (std::size_t i = 0; i < found; ++i) frame.emplace_back(true, contacts[i].id, contacts[i].x, contacts[i].y);
  return true;
}

bool DescriptorTouchReport::hasCountedReleases(std::int64_t count, const ReportContactIDs& active,
                                               std::span<const TouchPoint> previous,
                                               const std::uint8_t* payload) const {
  ReportContactIDs released;
  const auto visited = std::min<std::size_t>(static_cast<std::size_t>(count), fingerReaders_.size());
  for (std::size_t i = 0; i < visited; ++i) {
    const auto& finger = fingerReaders_[i];
    const auto tip = finger.tip.read(payload);
    if (!tip || *tip != 0) continue;  // touching slots were checked by the decode
    const auto id = finger.id.read(payload);
    if (!id) return false;
    const auto contact = static_cast<std::uint8_t>(*id);
    if (active.contains(contact) || !released.insert(contact)) return false;
    const auto last = std::find_if(previous.begin(), previous.end(),
                                   [&](const TouchPoint& p) { return p.contactID == contact; });
    if (last == previous.end()) return false;
    if (finger.confidence) {
      const auto confident = finger.confidence->read(payload);
      if (!confident || *confident != 1) return false;
    }
    // A release is reported where the contact last was.
    const auto x = finger.x.read(payload);
    const auto y = finger.y.read(payload);
    if (!x || !y) return false;
    if (finger.xScale(*x) != last->x || finger.yScale(*y) != last->y) return false;
  }
  if (static_cast<std::int64_t>(active.size() + released.size()) != count) return false;
  for (const auto& p : previous) {
    if (!active.contains(p.contactID) && !released.contains(p.contactID)) return false;  // vanished unreported
  }
  return true;
}

std::optional<HybridTouchFragment> DescriptorTouchReport::singleSlotHybridFragment(
    std::span<const std::uint8_t> bytes) const {
  if (fingerReaders_.size() != 1 || !countReader_) return std::nullopt;
  const auto start = payloadStart(bytes);
  if (!start) return std::nullopt;
  const std::uint8_t* payload = bytes.data() + *start;
  const auto& finger = fingerReaders_.front();

  const auto count = countReader_->read(payload);
  const auto tip = finger.tip.read(payload);
  if (!count || !tip) return std::nullopt;
  // A lifted slot still carries its contact's release here, so it is not skipped.
  if (!hasConsistentRangeFlags(finger, payload, *tip)) return std::nullopt;
  const auto id = finger.id.read(payload);
  if (!id) return std::nullopt;
  std::optional<std::int64_t> capacity;
  if (inputCapacityReader_) {
    capacity = inputCapacityReader_->read(payload);
    if (!capacity || *capacity < 1 || *capacity < *count) return std::nullopt;
  }
  std::optional<std::int64_t> scan;
  if (scanTimeReader_) {
    scan = scanTimeReader_->read(payload);
    if (!scan) return std::nullopt;
  }
  if (finger.dataValid) {
    const auto valid = finger.dataValid->read(payload);
    if (!valid || *valid != 1) return std::nullopt;
  }

  HybridTouchFragment fragment{scan, *count, capacity, static_cast<std::uint8_t>(*id), std::nullopt};
  if (*tip != 1) return fragment;
  const auto x = finger.x.read(payload);
  const auto y = finger.y.read(payload);
  if (!x || !y || !hasValidContactGeometry(finger, payload)) return std::nullopt;
  if (finger.confidence) {
    const auto confident = finger.confidence->read(payload);
    if (!confident || *confident != 1) return std::nullopt;
  }
  fragment.point.emplace(true, fragment.contactID, finger.xScale(*x), finger.yScale(*y));
  return fragment;
}

bool DescriptorTouchReport::allowsLaggingCountOnRelease(std::optional<std::int64_t> vendorID,
                                                        std::optional<std::int64_t> productID,
                                                        std::optional<std::string_view> descriptorHash) const {
  return vendorID == kLaggingCountVendorID && productID == kLaggingCountProductID &&
         reportID_ == kLaggingCountReportID && descriptorHash == kLaggingCountDescriptorHash;
}

}  // namespace orvelo
