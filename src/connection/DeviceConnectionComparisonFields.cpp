// The map from element cookies to the fields of a framing comparison.

#include <bitset>
#include <optional>
#include <unordered_set>

#include "connection/DeviceConnection.h"
#include "connection/DeviceElementLookup.h"
#include "decoding/HidUsages.h"

namespace orvelo {

namespace {

// Hashes as the Field hash does; a set of fields seen so far.
struct FieldKey {
  std::size_t operator()(const ParserComparison::Field& field) const noexcept {
    return std::hash<ParserComparison::Field>{}(field);
  }
};

}  // namespace

DeviceFacts::ComparisonFieldMap DeviceFacts::parserComparisonFields(const HidDevice& device,
                                                                              const ContactSlotMap& slots,
                                                                              AxisRange rangeX, AxisRange rangeY) {
  using Field = ParserComparison::Field;
  const auto elements = device.elements();
  if (elements.empty()) return {};
  const DeviceElementLookup lookup(elements);
  ComparisonFieldMap out;
  std::unordered_set<Field, FieldKey> seen;
  std::optional<std::uint32_t> reportID;

  for (const auto& element : elements) {
    if (!isInputElementType(element.type)) continue;
    const bool desktop = element.usagePage == hid::kPageGenericDesktop;
    const bool digitizer = element.usagePage == hid::kPageDigitizer;
    const bool isX = desktop && element.usage == hid::kUsageX;
    const bool isY = desktop && element.usage == hid::kUsageY;
    const bool isTip = digitizer && element.usage == hid::kUsageTipSwitch;
    const bool isScan = digitizer && element.usage == hid::kUsageScanTime;
    const bool isCount = digitizer && element.usage == hid::kUsageContactCount;
    if (!isX && !isY && !isTip && !isScan && !isCount) continue;
    if (!isInPreferredTouchScope(lookup, element)) continue;

    Field field;
    if (isX || isY || isTip) {
      const auto slot = slots.find(element.cookie);
      if (slot == slots.end()) return {};
      const AxisRange declared(element.logicalMinimum, element.logicalMaximum);
      if (isX && declared != rangeX) return {};
      if (isY && declared != rangeY) return {};
      if (isTip && declared != AxisRange(0, 1)) return {};
      field = isX ? Field::x(slot->second) : isY ? Field::y(slot->second) : Field::tip(slot->second);
    } else {
      field = isScan ? Field::scanTime() : Field::contactCount();
    }
    if (element.isRelative || element.isArray) return {};
    if (!seen.insert(field).second) return {};
    if (reportID && *reportID != element.reportID) return {};
    reportID = element.reportID;
    out.emplace(element.cookie, field);
  }

  // Every field of every slot, plus Scan Time and Contact Count, and nothing else: the fields are
  // distinct and drawn from that set, so equal counts mean equal sets.
  std::bitset<256> slotValues;
  for (const auto& [cookie, slot] : slots) slotValues.set(slot);
  if (out.size() != 3 * slotValues.count() + 2) return {};
  return out;
}

}  // namespace orvelo
