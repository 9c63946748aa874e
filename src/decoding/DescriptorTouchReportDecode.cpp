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
// The product ID, report ID and descriptor digest below are checked together with the vendor ID in
// allowsLaggingCountOnRelease. A mismatch in any one of them withholds the lagging-count
// allowance.
constexpr std::int64_t kLaggingCountProductID = 0xFFFF;
constexpr std::uint8_t kLaggingCountReportID = 1;
constexpr std::string_view kLaggingCountDescriptorHash =
    "87df6efb4b401cb20bea0dba6823e44f65181d943b4216f521a33f276a30f186";

}  // namespace

namespace {

// Keeps the field's declared logical range as the extraction's range. Only the Contact Identifier
// gets a widened range, built separately in buildPlan.
FieldExtraction extractionOf(const HIDFeatureLayout::Field& field, std::int64_t payloadLength) {
  return FieldExtraction(field.bitOffset, field.bitWidth, field.logicalMinimum, field.logicalMaximum, payloadLength);
}

// An absent field gives an absent plan. The decode reads that as "the layout has no such field"
// and skips the matching checks.
std::optional<FieldExtraction> extractionOf(const std::optional<HIDFeatureLayout::Field>& field,
                                            std::int64_t payloadLength) {
  if (!field) return std::nullopt;
  return extractionOf(*field, payloadLength);
}

// Widens the identifier range to whatever the field's bits can hold, capped at 255. For example, a
// 3-bit field with logical maximum 1 gives max(7, 1) = 7, and a 16-bit field with maximum 9 gives
// 255. The cap keeps every accepted identifier usable as a uint8_t index into the 256-entry
// position table.
std::int64_t identifierMaximum(const HIDFeatureLayout::Field& id) {
  const std::int64_t carried = id.bitWidth >= 8 ? 255 : (std::int64_t{1} << id.bitWidth) - 1;
  return std::max(carried, id.logicalMaximum);
}

// Copies at most N fields and returns how many were copied. Classification leaves none, one or two
// In Range flags, and none or exactly two center axes and dimensions, so nothing is dropped for
// the arrays of two.
template <std::size_t N>
std::uint8_t extractionsOf(const std::vector<HIDFeatureLayout::Field>& fields, std::int64_t payloadLength,
                           std::array<FieldExtraction, N>& into) {
  const std::size_t n = std::min(fields.size(), N);
  for (std::size_t i = 0; i < n; ++i) into[i] = extractionOf(fields[i], payloadLength);
  return static_cast<std::uint8_t>(n);
}

}  // namespace

// Rebuilds every plan from the classified fields, clearing old slot plans first. fromReport calls
// it last, after sorting fingers_ by Tip Switch offset, so slot plans follow that order.
// hasCountedReleases depends on this order when it visits the first `count` slots.
void DescriptorTouchReport::buildPlan() {
  countPlan_ = extractionOf(count_, payloadLength_);
  inputCapacityPlan_ = extractionOf(inputCapacity_, payloadLength_);
  scanTimePlan_ = extractionOf(scanTime_, payloadLength_);
  slotPlans_.clear();
  slotPlans_.reserve(fingers_.size());
  for (const auto& f : fingers_) {
    SlotPlan plan;
    plan.tip = extractionOf(f.tip, payloadLength_);
    // Controllers keep a left-over logical maximum (often 1) for Contact Identifier while sending
    // 0...9: any identifier its bits can carry is taken. Every other field stays strictly checked.
    plan.id = FieldExtraction(f.id.bitOffset, f.id.bitWidth, 0, identifierMaximum(f.id), payloadLength_);
    plan.x = extractionOf(f.x, payloadLength_);
    plan.y = extractionOf(f.y, payloadLength_);
    // makeFinger rejected X and Y ranges whose minimum is not below the maximum, so each scale
    // gets a range of at least two values.
    plan.xScale = AxisScale(AxisRange(f.x.logicalMinimum, f.x.logicalMaximum));
    plan.yScale = AxisScale(AxisRange(f.y.logicalMinimum, f.y.logicalMaximum));
    plan.hasDataValid = f.dataValid.has_value();
    if (f.dataValid) plan.dataValid = extractionOf(*f.dataValid, payloadLength_);
    plan.hasConfidence = f.confidence.has_value();
    if (f.confidence) plan.confidence = extractionOf(*f.confidence, payloadLength_);
    plan.rangeFlagCount = extractionsOf(f.rangeFlags, payloadLength_, plan.rangeFlags);
    plan.centerCount = extractionsOf(f.centerAxes, payloadLength_, plan.centers);
    plan.dimensionCount = extractionsOf(f.contactDimensions, payloadLength_, plan.dimensions);
    slotPlans_.push_back(plan);
  }
}

// For example, with payloadLength_ 30: 30 bytes start at 0, and 31 bytes whose first byte equals
// the report ID start at 1. A report ID of 0 means the report is unnumbered, so a 31-byte buffer
// is refused. Any other size is refused too.
std::optional<std::size_t> DescriptorTouchReport::payloadStart(std::span<const std::uint8_t> bytes) const {
  const auto length = static_cast<std::size_t>(payloadLength_);
  if (bytes.size() == length) return 0;
  if (reportID_ != 0 && bytes.size() == length + 1 && bytes.front() == reportID_) return 1;
  return std::nullopt;
}

// Center axes only need to read within their range. Width and Height may be declared with minimum
// 0, so a read of 0 passes the range check and is refused here by the positive-size test.
bool DescriptorTouchReport::hasValidContactGeometry(const SlotPlan& finger, const std::uint8_t* payload) {
  for (std::uint8_t i = 0; i < finger.centerCount; ++i) {
    if (!finger.centers[i].read(payload)) return false;
  }
  for (std::uint8_t i = 0; i < finger.dimensionCount; ++i) {
    const auto size = finger.dimensions[i].read(payload);
    if (!size || *size <= 0) return false;
  }
  return true;
}

bool DescriptorTouchReport::hasConsistentRangeFlags(const SlotPlan& finger, const std::uint8_t* payload,
                                                    std::int64_t tip) {
  // rangeFlagCount is 0, 1 or 2, so the default branch is the two-flag case.
  switch (finger.rangeFlagCount) {
    case 0: return true;
    case 1: {
      // A lifted slot's single flag is not read, so either value is accepted while the tip is 0.
      if (tip == 0) return true;
      const auto inRange = finger.rangeFlags[0].read(payload);
      return inRange == 1;
    }
    default: {
      const auto first = finger.rangeFlags[0].read(payload);
      const auto second = finger.rangeFlags[1].read(payload);
      if (!first || !second || *first != *second) return false;
      // Equal flags of 0/0 or 1/1 are both accepted for a lifted slot. A touching slot needs 1/1.
      return tip == 0 || *first == 1;
    }
  }
}

std::optional<TouchFrame> DescriptorTouchReport::decode(std::span<const std::uint8_t> bytes,
                                                        std::span<const TouchPoint> previous,
                                                        bool allowsLaggingCount) const {
  // Allocates a fresh frame on every call. decodeInto with a reused frame avoids this.
  TouchFrame frame;
  if (!decodeInto(bytes, previous, allowsLaggingCount, frame)) return std::nullopt;
  return frame;
}

bool DescriptorTouchReport::decodeInto(std::span<const std::uint8_t> bytes, std::span<const TouchPoint> previous,
                                       bool allowsLaggingCount, TouchFrame& frame) const {
  const auto start = payloadStart(bytes);
  if (!start) return false;
  const ReadablePayload readable(bytes.subspan(*start));
  const std::uint8_t* payload = readable.data();

  // Positions are kept by contact identifier and become TouchPoints (which draw their
  // identifiers) only once the report is accepted; walking the identifier set then yields them
  // sorted. Only entries whose identifier is in `ids` are ever written or read.
  struct Position {
    std::uint16_t x;
    std::uint16_t y;
  };
  // Indexed directly by identifier. The identifier extraction's range stops at identifierMaximum,
  // which is at most 255, so every index fits.
  std::array<Position, 256> positions;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  ReportContactIDs ids;
  std::size_t found = 0;
  for (const auto& slot : slotPlans_) {
    // Read as a raw value and compared with 1. A Data Valid flag that is not 1 rejects the whole
    // report, even when this slot's tip is 0.
    if (slot.hasDataValid && slot.dataValid.raw(payload) != 1) return false;  // also for a slot not touched
    const auto tip = slot.tip.read(payload);
    if (!tip) return false;
    if (slot.rangeFlagCount != 0 && !hasConsistentRangeFlags(slot, payload, *tip)) return false;
    if (*tip != 1) continue;  // a lifted slot contributes nothing
    // A palm rejects the whole report.
    if (slot.hasConfidence && slot.confidence.raw(payload) != 1) return false;
    const auto id = slot.id.read(payload);
    // A second touching slot with an identifier already seen rejects the report.
    if (!id || !ids.insert(static_cast<std::uint8_t>(*id))) return false;
    const auto x = slot.x.read(payload);
    const auto y = slot.y.read(payload);
    if (!x || !y) return false;
    // The OR tests both counts against zero in a single comparison. Slots declaring no centers and
    // no dimensions skip the geometry check.
    if ((slot.centerCount | slot.dimensionCount) != 0 && !hasValidContactGeometry(slot, payload)) return false;
    positions[static_cast<std::uint8_t>(*id)] = {slot.xScale.scaleWithinRange(*x), slot.yScale.scaleWithinRange(*y)};
    ++found;
  }

  if (countPlan_) {
    const auto counted = countPlan_->read(payload);
    if (!counted) return false;
    const std::int64_t c = *counted;
    const auto touching = static_cast<std::int64_t>(found);
    // For example, with 5 slots and 2 touching: counts 2 through 5 go on to the next check, while
    // 1 or 6 rejects the report.
    if (c > static_cast<std::int64_t>(slotPlans_.size()) || c < touching) return false;
    // Example: count 3, touching identifiers {1,2}, previous frame {1,2,3}. With the allowance,
    // lagging holds because the count equals the previous size and {1,2} is a strict subset.
    // Otherwise hasCountedReleases must find one lifted slot carrying identifier 3 at its last
    // position.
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
  // ids.forEach walks identifiers in ascending order, so the frame comes out sorted by contactID
  // with no separate sort.
  ids.forEach([&](std::uint8_t id) { frame.emplace_back(true, id, positions[id].x, positions[id].y); });
  return true;
}

std::int64_t DescriptorTouchReport::scanCapacity() const {
  const auto declared = [](const std::optional<Field>& f) -> std::optional<std::int64_t> {
    if (!f) return std::nullopt;
    return f->logicalMaximum;
  };
  return ContactScanAssembly::capacityOf(slotPlans_.size(), declared(inputCapacity_), declared(count_));
}

bool DescriptorTouchReport::readScanReport(std::span<const std::uint8_t> bytes, std::int64_t& contactCount,
                                           std::optional<std::int64_t>& scanTime,
                                           std::vector<ContactScanAssembly::SlotContact>& slots) const {
  // Scans are assembled from the Contact Count, so a layout without one cannot supply scan
  // reports.
  if (!countPlan_) return false;
  const auto start = payloadStart(bytes);
  if (!start) return false;
  const ReadablePayload readable(bytes.subspan(*start));
  const std::uint8_t* payload = readable.data();

  const auto counted = countPlan_->read(payload);
  // The count is bounded by scanCapacity rather than by the slot count, because a scan may be
  // split over several reports.
  if (!counted || *counted > scanCapacity()) return false;
  // Cleared first, so a layout without Scan Time reports none instead of a value left over from an
  // earlier call.
  scanTime.reset();
  if (scanTimePlan_) {
    scanTime = scanTimePlan_->read(payload);
    if (!scanTime) return false;
  }
  slots.clear();
  ReportContactIDs touching;
  // Unlike decode, lifted slots are kept: each slot adds exactly one entry, with touching false
  // and no position when lifted. Only touching identifiers are checked for duplicates.
  for (const auto& slot : slotPlans_) {
    if (slot.hasDataValid && slot.dataValid.raw(payload) != 1) return false;
    const auto tip = slot.tip.read(payload);
    if (!tip) return false;
    if (slot.rangeFlagCount != 0 && !hasConsistentRangeFlags(slot, payload, *tip)) return false;
    const auto id = slot.id.read(payload);
    if (!id) return false;
    ContactScanAssembly::SlotContact carried{.contactID = static_cast<std::uint8_t>(*id)};
    if (*tip == 1) {
      if (slot.hasConfidence && slot.confidence.raw(payload) != 1) return false;  // a palm rejects the report
      if (!touching.insert(carried.contactID)) return false;
      const auto x = slot.x.read(payload);
      const auto y = slot.y.read(payload);
      if (!x || !y) return false;
      if ((slot.centerCount | slot.dimensionCount) != 0 && !hasValidContactGeometry(slot, payload)) return false;
      carried.touching = true;
      carried.x = slot.xScale.scaleWithinRange(*x);
      carried.y = slot.yScale.scaleWithinRange(*y);
    }
    slots.push_back(carried);
  }
  contactCount = *counted;
  return true;
}

// Looks for releases only among the first `count` slots. Each release must be a lifted slot whose
// identifier is neither touching nor repeated, and which was in `previous`. After that, touching
// plus released identifiers must equal the count exactly, and every previous contact must be
// either touching or released.
bool DescriptorTouchReport::hasCountedReleases(std::int64_t count, const ReportContactIDs& active,
                                               std::span<const TouchPoint> previous,
                                               const std::uint8_t* payload) const {
  ReportContactIDs released;
  const auto visited = std::min<std::size_t>(static_cast<std::size_t>(count), slotPlans_.size());
  for (std::size_t i = 0; i < visited; ++i) {
    const auto& finger = slotPlans_[i];
    const auto tip = finger.tip.read(payload);
    // Lifted slots only. Touching slots were validated by decodeInto before this call.
    if (!tip || *tip != 0) continue;  // touching slots were checked by the decode
    const auto id = finger.id.read(payload);
    if (!id) return false;
    const auto contact = static_cast<std::uint8_t>(*id);
    if (active.contains(contact) || !released.insert(contact)) return false;
    const auto last = std::find_if(previous.begin(), previous.end(),
                                   [&](const TouchPoint& p) { return p.contactID == contact; });
    if (last == previous.end()) return false;
    if (finger.hasConfidence && finger.confidence.raw(payload) != 1) return false;
    // A release is reported where the contact last was.
    const auto x = finger.x.read(payload);
    const auto y = finger.y.read(payload);
    if (!x || !y) return false;
    // Compared with the previous TouchPoint coordinates after scaling. A release reported anywhere
    // but the exact last scaled position rejects the report.
    if (finger.xScale(*x) != last->x || finger.yScale(*y) != last->y) return false;
  }
  // For example, a count of 3 with 2 touching identifiers needs exactly one released identifier.
  if (static_cast<std::int64_t>(active.size() + released.size()) != count) return false;
  for (const auto& p : previous) {
    if (!active.contains(p.contactID) && !released.contains(p.contactID)) return false;  // vanished unreported
  }
  return true;
}

std::optional<HybridTouchFragment> DescriptorTouchReport::singleSlotHybridFragment(
    std::span<const std::uint8_t> bytes) const {
  // A parallel classification needs at least two finger collections, so exactly one slot plus a
  // Contact Count means this decoder was built as a single-slot hybrid.
  if (slotPlans_.size() != 1 || !countPlan_) return std::nullopt;
  const auto start = payloadStart(bytes);
  if (!start) return std::nullopt;
  const ReadablePayload readable(bytes.subspan(*start));
  const std::uint8_t* payload = readable.data();
  const auto& finger = slotPlans_.front();

  const auto count = countPlan_->read(payload);
  const auto tip = finger.tip.read(payload);
  if (!count || !tip) return std::nullopt;
  // A lifted slot still carries its contact's release here, so it is not skipped.
  if (!hasConsistentRangeFlags(finger, payload, *tip)) return std::nullopt;
  const auto id = finger.id.read(payload);
  if (!id) return std::nullopt;
  std::optional<std::int64_t> capacity;
  if (inputCapacityPlan_) {
    capacity = inputCapacityPlan_->read(payload);
    // The capacity must be at least 1 and not below this report's count. For example, capacity 5
    // accepts a count of 3 and refuses a count of 6.
    if (!capacity || *capacity < 1 || *capacity < *count) return std::nullopt;
  }
  std::optional<std::int64_t> scan;
  if (scanTimePlan_) {
    scan = scanTimePlan_->read(payload);
    if (!scan) return std::nullopt;
  }
  if (finger.hasDataValid && finger.dataValid.raw(payload) != 1) return std::nullopt;

  HybridTouchFragment fragment{scan, *count, capacity, static_cast<std::uint8_t>(*id), std::nullopt};
  // A lifted slot returns its identifier with no point, which carries the contact's release.
  if (*tip != 1) return fragment;
  const auto x = finger.x.read(payload);
  const auto y = finger.y.read(payload);
  // Geometry is checked unconditionally here, because hasValidContactGeometry returns true when
  // the slot declares no centers or dimensions.
  if (!x || !y || !hasValidContactGeometry(finger, payload)) return std::nullopt;
  if (finger.hasConfidence && finger.confidence.raw(payload) != 1) return std::nullopt;
  fragment.point.emplace(true, fragment.contactID, finger.xScale(*x), finger.yScale(*y));
  return fragment;
}

// Comparing a std::optional with a value is false when the optional is empty. So a missing vendor
// ID, product ID or digest never grants the allowance.
bool DescriptorTouchReport::allowsLaggingCountOnRelease(std::optional<std::int64_t> vendorID,
                                                        std::optional<std::int64_t> productID,
                                                        std::optional<std::string_view> descriptorHash) const {
  return vendorID == kLaggingCountVendorID && productID == kLaggingCountProductID &&
         reportID_ == kLaggingCountReportID && descriptorHash == kLaggingCountDescriptorHash;
}

}  // namespace orvelo
