// The device layer's descriptor facts: touch scope, declared axes, contact slots and the facts
// of the capability verdict, all from the device's element list.

#include <algorithm>
#include <bitset>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceElementLookup.h"
#include "decoding/DigitizerScope.h"
#include "decoding/HidUsages.h"

namespace orvelo {

namespace {

// Matches only collection elements on the Digitizer page with the Finger usage. It serves both as
// the match test for named contacts and as the ancestor test that keeps collections inside a
// Finger collection from counting as contacts of their own.
bool isFingerCollection(const HIDElement* element) {
  return element->type == HidElementType::collection && element->usagePage == hid::kPageDigitizer &&
         element->usage == hid::kUsageFinger;
}

bool isInput(const HIDElement* element) { return isInputElementType(element->type); }

// The data byte of an Application Collection item.
constexpr std::uint8_t kApplicationCollectionType = 0x01;

// Each pointer addresses an element inside the caller's span, so the span must outlive the result.
// The maps below key on these addresses, so elements are compared by identity.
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

// Many controllers name only their first contact collection Finger, name the others with a
// vendor usage, or name none at all; a collection is still one contact when it holds a contact's
// own fields: Tip Switch, Contact Identifier, X and Y as its direct input elements. Application
// collections, the Digitizer's other named collections (a pen, settings) and collections inside
// a Finger collection are not contacts of their own.
std::vector<const HIDElement*> unnamedContacts(const DeviceElementLookup& lookup,
                                               const std::vector<const HIDElement*>& nodes) {
  // Each required field is one bit, so kAll is 15. Tip Switch, X and Y without a Contact
  // Identifier gives 1|4|8 = 13, which is not 15, and the collection is rejected.
  constexpr unsigned kTip = 1, kIdentifier = 2, kX = 4, kY = 8, kAll = kTip | kIdentifier | kX | kY;
  std::unordered_map<const HIDElement*, unsigned> fieldsOf;
  for (const HIDElement* element : nodes) {
    if (!isInput(element)) continue;
    unsigned field = 0;
    if (element->usagePage == hid::kPageDigitizer && element->usage == hid::kUsageTipSwitch) field = kTip;
    if (element->usagePage == hid::kPageDigitizer && element->usage == hid::kUsageContactIdentifier) field = kIdentifier;
    if (element->usagePage == hid::kPageGenericDesktop && element->usage == hid::kUsageX) field = kX;
    if (element->usagePage == hid::kPageGenericDesktop && element->usage == hid::kUsageY) field = kY;
    if (field == 0) continue;
    // Only the direct parent gets the bit, so fields nested one collection deeper do not make
    // their grandparent a contact. A second X field ORs the same bit again and changes nothing.
    if (const auto parent = lookup.parent(element)) fieldsOf[*parent] |= field;
  }
  const auto isCandidate = [&](const HIDElement* node) {
    // Application collections are identified by their collection type byte, not their usage, so a
    // vendor-named application collection is still excluded.
    if (node->type != HidElementType::collection || node->collectionType == kApplicationCollectionType) return false;
    if (isFingerCollection(node) || DigitizerScope::classifyCollection(node->usagePage, node->usage)) return false;
    const auto found = fieldsOf.find(node);
    if (found == fieldsOf.end() || found->second != kAll) return false;
    // A qualifying collection still fails when a Finger collection encloses it within
    // kMaxAncestors levels.
    return !nearestMatchingAncestor(node, lookup.identity(), lookup.parentFunction(), isFingerCollection,
                                    DeviceConnection::kMaxAncestors);
  };
  std::vector<const HIDElement*> out;
  for (const HIDElement* node : nodes) {
    if (isCandidate(node)) out.push_back(node);
  }
  return out;
}

// Every contact collection (Finger collections with input and the unnamed contacts above), in
// descriptor order.
std::vector<const HIDElement*> contactCollections(const DeviceElementLookup& lookup,
                                                  const std::vector<const HIDElement*>& nodes) {
  // No element can be in both lists, because unnamedContacts rejects Finger collections.
  auto fingers = inputFingers(lookup, nodes);
  const auto others = unnamedContacts(lookup, nodes);
  // Without unnamed contacts the Finger list is returned unchanged and not copied.
  if (others.empty()) return fingers;
  std::vector<const HIDElement*> out;
  out.reserve(fingers.size() + others.size());
  // std::merge compares the pointers themselves. Every pointer addresses the same contiguous
  // element span in order, and both inputs are in descriptor order, so a lower address is an
  // earlier element and the merged list stays in descriptor order.
  std::merge(fingers.begin(), fingers.end(), others.begin(), others.end(), std::back_inserter(out));
  return out;
}

}  // namespace

// This overload builds a fresh lookup on each call; readDeviceMetadata instead reuses one lookup
// for every axis element.
bool DeviceFacts::isInPreferredTouchScope(std::span<const HIDElement> elements, const HIDElement& element) {
  return isInPreferredTouchScope(DeviceElementLookup(elements), element);
}

bool DeviceFacts::isInPreferredTouchScope(const DeviceElementLookup& lookup, const HIDElement& element) {
  const auto classify = [](const HIDElement* node) -> std::optional<DigitizerScope::Classification> {
    if (node->type != HidElementType::collection) return std::nullopt;
    return DigitizerScope::classifyCollection(node->usagePage, node->usage);
  };
  // The element is in preferred scope only when the nearest digitizer collection that
  // classifyNearestDigitizerScope finds, searching at most kMaxAncestors levels, classifies as
  // preferredTouch.
  return classifyNearestDigitizerScope(&element, lookup.identity(), lookup.parentFunction(), classify, kMaxAncestors) ==
         DigitizerScope::Classification::preferredTouch;
}

DeviceFacts::DeviceMetadata DeviceFacts::readDeviceMetadata(const HidDevice& device) {
  DeviceMetadata out;
  const auto elements = device.elements();
  // A device without elements yields default metadata: no contact count, no scan time and no
  // declared axes.
  if (elements.empty()) return out;
  const DeviceElementLookup lookup(elements);
  std::vector<AxisRange::Candidate> xs;
  std::vector<AxisRange::Candidate> ys;
  for (const auto& element : elements) {
    if (element.usagePage == hid::kPageDigitizer) {
      if (element.usage == hid::kUsageContactCount) {
        // Any Contact Count element sets the flag, but only the first one that is an input element
        // supplies contactCountMax.
        out.hasContactCount = true;
        if (!out.contactCountMax && isInputElementType(element.type)) out.contactCountMax = element.logicalMaximum;
      }
      // Only the first Contact Count Maximum is kept, whatever its element type.
      if (element.usage == hid::kUsageContactCountMaximum && !out.contactCountMaximumMax) {
        out.contactCountMaximumMax = element.logicalMaximum;
      }
      if (element.usage == hid::kUsageScanTime) out.hasScanTime = true;
    } else if (element.usagePage == hid::kPageGenericDesktop &&
               (element.usage == hid::kUsageX || element.usage == hid::kUsageY)) {
      // Each X or Y field becomes a candidate with its logical range and whether it lies in
      // preferred touch scope, so AxisRange::resolve can weigh touch axes against others.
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

DeviceFacts::AxisResolution DeviceFacts::resolveAxis(std::span<const AxisRange::Candidate> candidates,
                                                               std::string_view axis) {
  const auto resolution = AxisRange::resolve(candidates);
  // With no candidates the result is a default AxisResolution: no range and no conflict.
  if (!resolution) return {};
  if (resolution->disagreement) {
    logger().info("Contact {} axis candidates disagree on logical range; chose [{},{}] by widest-span policy", pub(axis),
                  resolution->range.logicalMin, resolution->range.logicalMax);
  }
  AxisResolution out;
  out.conflict = resolution->disagreement;
  // The conflict flag is kept even when the chosen range is invalid and dropped.
  if (resolution->range.isValid()) out.range = resolution->range;
  return out;
}

DeviceFacts::ContactSlotMap DeviceFacts::buildContactSlotMap(const HidDevice& device) {
  ContactSlotMap out;
  const auto elements = device.elements();
  if (elements.empty()) return out;
  const DeviceElementLookup lookup(elements);
  const auto nodes = pointers(elements);
  auto fingers = contactCollections(lookup, nodes);
  // Slots are positions in descriptor order, so the third contact collection gets slot 2.
  // Collections past kMaxContactSlots are dropped, and so are their fields.
  if (fingers.size() > kMaxContactSlots) fingers.resize(kMaxContactSlots);
  if (fingers.empty()) return out;
  std::unordered_map<const HIDElement*, std::uint8_t> slotOf;
  slotOf.reserve(fingers.size());
  for (std::size_t i = 0; i < fingers.size(); ++i) slotOf.emplace(fingers[i], static_cast<std::uint8_t>(i));
  // Only kept collections match here, so an input element whose nearest contact collection was
  // dropped gets no slot.
  const auto isKeptFinger = [&](const HIDElement* node) { return slotOf.contains(node); };
  for (const HIDElement* element : nodes) {
    if (!isInput(element)) continue;
    const auto finger = nearestMatchingAncestor(element, lookup.identity(), lookup.parentFunction(), isKeptFinger,
                                                kMaxAncestors);
    // The map is keyed by element cookie. slotOf.at cannot miss, because the ancestor was found by
    // testing membership in slotOf.
    if (finger) out.emplace(element->cookie, slotOf.at(*finger));
  }
  return out;
}

// hasContactCount is supplied by the caller, not read from the elements here.
TouchCapabilityDetector::Facts DeviceFacts::descriptorFacts(const HidDevice& device, bool hasContactCount) {
  TouchCapabilityDetector::Facts facts;
  facts.hasContactCount = hasContactCount;
  const auto elements = device.elements();
  if (elements.empty()) return facts;
  const DeviceElementLookup lookup(elements);
  const auto nodes = pointers(elements);
  // This counts every contact collection, with no kMaxContactSlots cut as in buildContactSlotMap.
  facts.fingerCollectionCount = static_cast<std::int64_t>(contactCollections(lookup, nodes).size());
  for (const auto& element : elements) {
    // Feature and output elements are skipped, so an X declared only in a feature report leaves
    // hasX false.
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
