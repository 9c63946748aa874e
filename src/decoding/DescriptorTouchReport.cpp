// Classification of a report's fields into contact slots and report-wide fields. The steps run in
// a fixed order and the first that fails makes the report unusable.
#include "decoding/DescriptorTouchReport.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "decoding/HidUsages.h"

namespace orvelo {
namespace {

using Field = HIDFeatureLayout::Field;

// One field of a collection independent of where the collection lies in the report.
struct ContactFieldShape {
  std::uint32_t page = 0;
  std::uint32_t usage = 0;
  std::int64_t offset = 0;
  std::int64_t width = 0;
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  friend auto operator<=>(const ContactFieldShape&, const ContactFieldShape&) = default;
};

std::vector<Field> sortedByOffset(std::vector<Field> fields) {
  std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.bitOffset < b.bitOffset; });
  return fields;
}

std::vector<ContactFieldShape> contactShape(const std::vector<Field>& fields) {
  const auto sorted = sortedByOffset(fields);
  std::vector<ContactFieldShape> shape;
  if (sorted.empty()) return shape;
  const std::int64_t base = sorted.front().bitOffset;
  for (const auto& f : sorted) {
    shape.push_back({f.usagePage, f.usage, f.bitOffset - base, f.bitWidth, f.logicalMinimum, f.logicalMaximum});
  }
  return shape;
}

bool is(const Field& field, std::uint32_t page, std::uint32_t usage) {
  return field.usagePage == page && field.usage == usage;
}

std::optional<Field> only(std::uint32_t page, std::uint32_t usage, const std::vector<Field>& fields) {
  std::optional<Field> found;
  for (const auto& f : fields) {
    if (!is(f, page, usage)) continue;
    if (found) return std::nullopt;
    found = f;
  }
  return found;
}

bool isBinary(const Field& field) { return field.logicalMinimum == 0 && field.logicalMaximum == 1; }

// The logical range fits the field's bits (unsigned, or two's complement for a negative minimum).
bool rangeFitsWidth(const Field& field) {
  if (field.bitWidth >= 64) return false;
  if (field.logicalMinimum >= 0) return field.logicalMaximum < (std::int64_t{1} << field.bitWidth);
  const std::int64_t half = std::int64_t{1} << (field.bitWidth - 1);
  return -half <= field.logicalMinimum && field.logicalMaximum < half;
}

// The decoder reads bits without further checks, so every field must lie in the payload as a
// parsed layout guarantees; a hand-made layout that breaks this is refused here.
bool liesInPayload(const Field& field, std::int64_t payloadLength) {
  return field.bitWidth >= 1 && field.bitWidth <= 32 && field.bitOffset >= 0 &&
         field.bitOffset + field.bitWidth <= payloadLength * 8;
}

// One item of Report Count 2 declaring the same axis twice: the contact position and its centre.
bool isPositionArray(const std::vector<Field>& list) {
  if (list.size() != 2) return false;
  const auto& a = list[0];
  const auto& b = list[1];
  return a.inputVariableIndex == 0 && b.inputVariableIndex == 1 && a.inputVariableCount == 2 &&
         b.inputVariableCount == 2 && a.bitOffset + a.bitWidth == b.bitOffset && a.bitWidth == b.bitWidth &&
         a.logicalMinimum == b.logicalMinimum && a.logicalMaximum == b.logicalMaximum;
}

struct PrimaryAxes {
  Field x;
  Field y;
  std::vector<Field> centers;
  std::vector<Field> dimensions;
};

std::vector<Field> axes(std::uint32_t usage, const std::vector<Field>& fields) {
  std::vector<Field> list;
  for (const auto& f : fields) {
    if (is(f, hid::kPageGenericDesktop, usage)) list.push_back(f);
  }
  return sortedByOffset(std::move(list));
}

std::optional<PrimaryAxes> primaryAxes(const std::vector<Field>& fields) {
  const auto xs = axes(hid::kUsageX, fields);
  const auto ys = axes(hid::kUsageY, fields);
  if (xs.size() == 1 && ys.size() == 1) return PrimaryAxes{xs[0], ys[0], {}, {}};
  if (!isPositionArray(xs) || !isPositionArray(ys)) return std::nullopt;
  const auto width = only(hid::kPageDigitizer, hid::kUsageWidth, fields);
  const auto height = only(hid::kPageDigitizer, hid::kUsageHeight, fields);
  if (!width || !height) return std::nullopt;
  if (width->logicalMinimum < 0 || width->logicalMaximum < 1) return std::nullopt;
  if (height->logicalMinimum < 0 || height->logicalMaximum < 1) return std::nullopt;
  return PrimaryAxes{xs[0], ys[0], {xs[1], ys[1]}, {*width, *height}};
}

// None or one In Range flag, or two adjacent one-bit flags of one Report Count 2 item.
bool isSupportedRangeLayout(const std::vector<Field>& flags) {
  if (flags.size() < 2) return true;
  if (flags.size() > 2) return false;
  const auto& a = flags[0];
  const auto& b = flags[1];
  return a.inputVariableIndex == 0 && a.inputVariableCount == 2 && b.inputVariableIndex == 1 &&
         b.inputVariableCount == 2 && a.bitWidth == 1 && b.bitWidth == 1 && b.bitOffset == a.bitOffset + 1;
}

// Sorted rather than compared pairwise: a hostile descriptor can declare tens of thousands of
// report-wide one-bit fields, and a pairwise check would take seconds per report.
bool hasDistinctUsages(const std::vector<Field>& fields) {
  std::vector<std::uint32_t> usages;
  usages.reserve(fields.size());
  for (const auto& f : fields) usages.push_back(f.usage);
  std::sort(usages.begin(), usages.end());
  return std::adjacent_find(usages.begin(), usages.end()) == usages.end();
}

std::optional<DescriptorTouchReport::Finger> makeFinger(const std::vector<Field>& fields) {
  const auto tip = only(hid::kPageDigitizer, hid::kUsageTipSwitch, fields);
  if (!tip || !isBinary(*tip)) return std::nullopt;
  const auto id = only(hid::kPageDigitizer, hid::kUsageContactIdentifier, fields);
  if (!id || id->logicalMinimum < 0 || id->logicalMaximum > 255) return std::nullopt;
  auto primary = primaryAxes(fields);
  if (!primary) return std::nullopt;
  if (primary->x.logicalMinimum >= primary->x.logicalMaximum) return std::nullopt;
  if (primary->y.logicalMinimum >= primary->y.logicalMaximum) return std::nullopt;

  std::vector<Field> remaining;
  for (const auto& f : fields) {
    if (f == *tip || f == *id || f == primary->x || f == primary->y) continue;
    if (std::find(primary->centers.begin(), primary->centers.end(), f) != primary->centers.end()) continue;
    remaining.push_back(f);
  }
  std::vector<Field> rangeFlags;
  std::vector<Field> others;
  for (const auto& f : remaining) (f.usage == hid::kUsageInRange ? rangeFlags : others).push_back(f);
  if (!isSupportedRangeLayout(rangeFlags)) return std::nullopt;
  if (!hasDistinctUsages(others)) return std::nullopt;
  for (const auto& f : remaining) {
    const bool known = f.usage == hid::kUsageTipPressure || f.usage == hid::kUsageInRange || f.usage == hid::kUsageDataValid ||
                       f.usage == hid::kUsageConfidence || f.usage == hid::kUsageWidth || f.usage == hid::kUsageHeight;
    if (f.usagePage != hid::kPageDigitizer || !known || f.logicalMinimum < 0) return std::nullopt;
  }
  std::optional<Field> confidence;
  std::optional<Field> dataValid;
  for (const auto& f : remaining) {
    if (f.usage == hid::kUsageConfidence && !confidence) confidence = f;
    if (f.usage == hid::kUsageDataValid && !dataValid) dataValid = f;
  }
  if (confidence && !isBinary(*confidence)) return std::nullopt;
  if (dataValid && !isBinary(*dataValid)) return std::nullopt;
  for (const auto& flag : rangeFlags) {
    if (!isBinary(flag)) return std::nullopt;
  }
  return DescriptorTouchReport::Finger{*tip,        confidence, std::move(rangeFlags),      dataValid,
                                       *id,         primary->x, primary->y, std::move(primary->centers),
                                       std::move(primary->dimensions)};
}

// Steps 1 and 2: the report level, and every field.
bool fieldsAreUsable(const HIDFeatureLayout::Report& report) {
  if (report.containsUnmappedInput != false) return false;
  if (report.fields.empty() || !report.fields.front().touchScreenApplication) return false;

  const auto application = report.fields.front().touchScreenApplication;
  for (const auto& f : report.fields) {
    if (!liesInPayload(f, report.payloadLength)) return false;
    if (f.touchScreenApplication != application || !f.stableAbsolute) return false;
    if (f.logicalMaximum < f.logicalMinimum) return false;
    if (is(f, hid::kPageDigitizer, hid::kUsageContactCount)) {
      if (f.logicalMinimum != 0) return false;
    } else if (!rangeFitsWidth(f)) {
      return false;
    }
  }
  return true;
}

// Finger collections, and the report-wide fields beside them.
struct FieldGroups {
  std::vector<std::vector<Field>> collections;
  std::vector<Field> others;
};

// Controllers that wrap some contacts in usage-less collections: adopt each such group that is
// laid out exactly like a declared finger.
void adoptUnnamedFingers(FieldGroups& groups) {
  // A set, so that many usage-less groups against many fingers stay n log n.
  std::set<std::vector<ContactFieldShape>> fingerShapes;
  for (const auto& c : groups.collections) fingerShapes.insert(contactShape(c));

  std::vector<std::int64_t> unnamedOrder;
  std::map<std::int64_t, std::vector<Field>> unnamedGroups;
  for (const auto& f : groups.others) {
    if (!f.unnamedTouchCollection) continue;
    auto& group = unnamedGroups[*f.unnamedTouchCollection];
    if (group.empty()) unnamedOrder.push_back(*f.unnamedTouchCollection);
    group.push_back(f);
  }
  std::set<std::int64_t> adopted;
  for (const auto key : unnamedOrder) {
    if (fingerShapes.contains(contactShape(unnamedGroups[key]))) {
      groups.collections.push_back(unnamedGroups[key]);
      adopted.insert(key);
    }
  }
  std::erase_if(groups.others, [&](const Field& f) {
    return f.unnamedTouchCollection && adopted.contains(*f.unnamedTouchCollection);
  });
}

// Steps 3 and 4: grouping into finger collections and report-wide fields.
FieldGroups groupFields(const HIDFeatureLayout::Report& report, bool checking) {
  FieldGroups groups;
  std::map<std::int64_t, std::size_t> fingerIndex;
  groups.others.reserve(report.fields.size());
  for (const auto& f : report.fields) {
    if (!f.fingerCollection) {
      groups.others.push_back(f);
      continue;
    }
    const auto [it, added] = fingerIndex.try_emplace(*f.fingerCollection, groups.collections.size());
    if (added) groups.collections.emplace_back();
    groups.collections[it->second].push_back(f);
  }
  adoptUnnamedFingers(groups);

  // A single-slot hybrid controller may declare its counts inside the one finger collection.
  if (checking && groups.collections.size() == 1) {
    auto& finger = groups.collections.front();
    std::vector<Field> kept;
    for (const auto& f : finger) {
      if (is(f, hid::kPageDigitizer, hid::kUsageContactCount) ||
          is(f, hid::kPageDigitizer, hid::kUsageContactCountMaximum)) {
        groups.others.push_back(f);
      } else {
        kept.push_back(f);
      }
    }
    finger = std::move(kept);
  }
  return groups;
}

// Step 6: report-wide fields, each understood, each usage once.
bool reportWideFieldsUnderstood(const std::vector<Field>& others, bool checking) {
  if (!hasDistinctUsages(others)) return false;
  for (const auto& f : others) {
    const bool known = f.usage == hid::kUsageContactCount || f.usage == hid::kUsageScanTime ||
                       (checking && f.usage == hid::kUsageContactCountMaximum);
    if (f.usagePage != hid::kPageDigitizer || !known) return false;
  }
  return true;
}

}  // namespace

std::optional<DescriptorTouchReport> DescriptorTouchReport::fromReport(const HIDFeatureLayout::Report& report,
                                                                       bool checkingSingleSlotHybrid) {
  const bool checking = checkingSingleSlotHybrid;
  if (!fieldsAreUsable(report)) return std::nullopt;
  auto [collections, others] = groupFields(report, checking);

  // 5. Number of finger collections.
  if (checking ? collections.size() != 1
               : (collections.size() < kMinParallelFingers || collections.size() > kMaxFingers)) {
    return std::nullopt;
  }

  if (!reportWideFieldsUnderstood(others, checking)) return std::nullopt;

  // 7. The report-wide fields.
  DescriptorTouchReport result;
  for (const auto& f : others) {
    if (f.usage == hid::kUsageContactCount && !result.count_) result.count_ = f;
    if (f.usage == hid::kUsageContactCountMaximum && !result.inputCapacity_) result.inputCapacity_ = f;
    if (f.usage == hid::kUsageScanTime && !result.scanTime_) result.scanTime_ = f;
  }
  if (result.inputCapacity_ && (result.inputCapacity_->logicalMinimum < 0 || result.inputCapacity_->logicalMaximum < 2)) {
    return std::nullopt;
  }

  // 8. The Contact Count must be able to count the slots it may report.
  if (const auto& count = result.count_) {
    if (count->logicalMaximum < 2) return std::nullopt;
    const auto slots = static_cast<std::int64_t>(std::max<std::size_t>(collections.size(), 2));
    const std::int64_t n = std::min(count->logicalMaximum, slots);
    if (count->bitWidth > 63 || n >= (std::int64_t{1} << count->bitWidth)) return std::nullopt;
  }

  // 9, 10.
  if (checking && !result.count_) return std::nullopt;
  if (const auto& scan = result.scanTime_) {
    if (scan->logicalMinimum != 0 || scan->logicalMaximum < 1) return std::nullopt;
  }

  // 11. Each finger collection becomes a contact slot.
  for (const auto& c : collections) {
    auto finger = makeFinger(c);
    if (!finger) return std::nullopt;
    result.fingers_.push_back(std::move(*finger));
  }

  // 12.
  std::stable_sort(result.fingers_.begin(), result.fingers_.end(),
                   [](const Finger& a, const Finger& b) { return a.tip.bitOffset < b.tip.bitOffset; });
  result.reportID_ = report.id;
  result.payloadLength_ = report.payloadLength;
  result.buildPlan();
  return result;
}

std::optional<DescriptorTouchReport> DescriptorTouchReport::fromDescriptor(std::span<const std::uint8_t> descriptor,
                                                                           std::uint8_t reportID) {
  const auto reports = HIDFeatureLayout::parse(descriptor, HIDFeatureLayout::kInputTag);
  if (!reports) return std::nullopt;
  for (const auto& report : *reports) {
    if (report.id == reportID) return fromReport(report, false);
  }
  return std::nullopt;
}

}  // namespace orvelo
