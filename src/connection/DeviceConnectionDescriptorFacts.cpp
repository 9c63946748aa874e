// The device layer's descriptor facts: touch scope, declared axes, contact slots and the facts
// of the capability verdict, all from the device's element list.

#include <bitset>
#include <unordered_map>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceElementLookup.h"
#include "decoding/DigitizerScope.h"
#include "decoding/HidUsages.h"

namespace orvelo {

namespace {

bool isFingerCollection(const HIDElement* element) {
  return element->type == HidElementType::collection && element->usagePage == hid::kPageDigitizer &&
         element->usage == hid::kUsageFinger;
}

bool isInput(const HIDElement* element) { return isInputElementType(element->type); }

std::vector<const HIDElement*> pointers(std::span<const HIDElement> elements) {
  std::vector<const HIDElement*> out;
  out.reserve(elements.size());
  for (const auto& element : elements) out.push_back(&element);
  return out;
}

std::vector<const HIDElement*> inputFingers(const DeviceElementLookup& lookup,
                                            const std::vector<const HIDElement*>& nodes) {
  return inputFingerCollections(std::span<const HIDElement* const>(nodes), lookup.identity(), lookup.parentFunction(),
                                isFingerCollection, isInput);
}

}  // namespace

bool DeviceConnection::isInPreferredTouchScope(std::span<const HIDElement> elements, const HIDElement& element) {
  return isInPreferredTouchScope(DeviceElementLookup(elements), element);
}

bool DeviceConnection::isInPreferredTouchScope(const DeviceElementLookup& lookup, const HIDElement& element) {
  const auto classify = [](const HIDElement* node) -> std::optional<DigitizerScope::Classification> {
    if (node->type != HidElementType::collection) return std::nullopt;
    return DigitizerScope::classifyCollection(node->usagePage, node->usage);
  };
  return classifyNearestDigitizerScope(&element, lookup.identity(), lookup.parentFunction(), classify, kMaxAncestors) ==
         DigitizerScope::Classification::preferredTouch;
}

DeviceConnection::DeviceMetadata DeviceConnection::readDeviceMetadata(const HidDevice& device) {
  DeviceMetadata out;
  const auto elements = device.elements();
  if (elements.empty()) return out;
  const DeviceElementLookup lookup(elements);
  std::vector<AxisRange::Candidate> xs;
  std::vector<AxisRange::Candidate> ys;
  for (const auto& element : elements) {
    if (element.usagePage == hid::kPageDigitizer) {
      if (element.usage == hid::kUsageContactCount) out.hasContactCount = true;
      if (element.usage == hid::kUsageScanTime) out.hasScanTime = true;
    } else if (element.usagePage == hid::kPageGenericDesktop &&
               (element.usage == hid::kUsageX || element.usage == hid::kUsageY)) {
      const AxisRange::Candidate candidate{AxisRange(element.logicalMinimum, element.logicalMaximum),
                                           isInPreferredTouchScope(lookup, element)};
      (element.usage == hid::kUsageX ? xs : ys).push_back(candidate);
    }
  }
  const auto x = resolveAxis(xs, "X");
  const auto y = resolveAxis(ys, "Y");
  out.axes = DeclaredTouchAxes{x.range, y.range, x.conflict, y.conflict};
  return out;
}

DeviceConnection::AxisResolution DeviceConnection::resolveAxis(std::span<const AxisRange::Candidate> candidates,
                                                               std::string_view axis) {
  const auto resolution = AxisRange::resolve(candidates);
  if (!resolution) return {};
  if (resolution->disagreement) {
    logger().info("Contact {} axis candidates disagree on logical range; chose [{},{}] by widest-span policy", pub(axis),
                  resolution->range.logicalMin, resolution->range.logicalMax);
  }
  AxisResolution out;
  out.conflict = resolution->disagreement;
  if (resolution->range.isValid()) out.range = resolution->range;
  return out;
}

DeviceConnection::ContactSlotMap DeviceConnection::buildContactSlotMap(const HidDevice& device) {
  ContactSlotMap out;
  const auto elements = device.elements();
  if (elements.empty()) return out;
  const DeviceElementLookup lookup(elements);
  const auto nodes = pointers(elements);
  auto fingers = inputFingers(lookup, nodes);
  if (fingers.size() > kMaxContactSlots) fingers.resize(kMaxContactSlots);
  if (fingers.empty()) return out;
  std::unordered_map<const HIDElement*, std::uint8_t> slotOf;
  slotOf.reserve(fingers.size());
  for (std::size_t i = 0; i < fingers.size(); ++i) slotOf.emplace(fingers[i], static_cast<std::uint8_t>(i));
  const auto isKeptFinger = [&](const HIDElement* node) { return slotOf.contains(node); };
  for (const HIDElement* element : nodes) {
    if (!isInput(element)) continue;
    const auto finger = nearestMatchingAncestor(element, lookup.identity(), lookup.parentFunction(), isKeptFinger,
                                                kMaxAncestors);
    if (finger) out.emplace(element->cookie, slotOf.at(*finger));
  }
  return out;
}

TouchCapabilityDetector::Facts DeviceConnection::descriptorFacts(const HidDevice& device, bool hasContactCount) {
  TouchCapabilityDetector::Facts facts;
  facts.hasContactCount = hasContactCount;
  const auto elements = device.elements();
  if (elements.empty()) return facts;
  const DeviceElementLookup lookup(elements);
  const auto nodes = pointers(elements);
  facts.fingerCollectionCount = static_cast<std::int64_t>(inputFingers(lookup, nodes).size());
  for (const auto& element : elements) {
    if (!isInputElementType(element.type)) continue;
    if (element.usagePage == hid::kPageGenericDesktop) {
      if (element.usage == hid::kUsageX) facts.hasX = true;
      if (element.usage == hid::kUsageY) facts.hasY = true;
    } else if (element.usagePage == hid::kPageDigitizer && element.usage == hid::kUsageTipSwitch) {
      facts.hasTipSwitch = true;
    }
  }
  return facts;
}

}  // namespace orvelo
