/*
 * Builds the fixture descriptors with HidDescriptorBuilder and encodes matching reports with
 * HidReportWriter. Each report encoder's bit offsets follow the field order of its descriptor, so
 * a change to one side needs the same change on the other. Composite devices append several
 * application collections to one builder, each on its own report IDs.
 */
#include "support/HidFixtures.h"

namespace orvelo::fixtures {

void MultiFingerTouchScreen::appendTo(HidDescriptorBuilder& b) const {
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication);
  // Report ID 0 writes no Report ID item, and report() then sends no ID byte.
  if (reportId != 0) b.reportId(reportId);
  for (int i = 0; i < fingers; ++i) {
    // Restated for every finger because the previous finger left Generic Desktop as the page in
    // effect.
    b.usagePage(hid::kPageDigitizer);
    // finger names every collection, while firstFingerOnly and laterVendor name only the first.
    // laterVendor gives the rest the four-byte vendor usage, and the remaining cases open the
    // collection with no usage.
    const bool named = naming == ContactNaming::finger ||
                       (i == 0 && (naming == ContactNaming::firstFingerOnly || naming == ContactNaming::laterVendor));
    if (named) {
      b.usage(hid::kUsageFinger);
    } else if (naming == ContactNaming::laterVendor) {
      b.usage(hid::kPageVendor, 1);
    }
    b.collection(hid::kLogical);
    b.usage(hid::kUsageTipSwitch).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
    // Seven constant bits pad the tip so that Contact Identifier starts at bit 8
    // (kContactIdOffset). X then lands at 16 and Y at 32, for 48 bits per finger.
    b.bits(7, 1).input(hid::kConstant);
    b.usage(hid::kUsageContactIdentifier).logical(0, identifierMax).bits(8, 1).input(hid::kDataVariable);
    b.usagePage(hid::kPageGenericDesktop).unitExponent(-2).unit(0x11);  // centimetres, as panels declare
    b.usage(hid::kUsageX).logical(0, xMax).physical(0, 3440).bits(16, 1).input(hid::kDataVariable);
    b.usage(hid::kUsageY).logical(0, yMax).physical(0, 1935).bits(16, 1).input(hid::kDataVariable);
    // Physical range and unit are globals, so they are cleared here to keep them off the next
    // finger's fields and off the report-wide fields.
    b.physical(0, 0).unit(0);
    b.endCollection();
  }
  b.usagePage(hid::kPageDigitizer);
  if (withContactCount) {
    b.usage(hid::kUsageContactCount).logical(0, contactCountMax).bits(8, 1).input(hid::kDataVariable);
  }
  if (capacityInInput) {
    b.usage(hid::kUsageContactCountMaximum).logical(0, declaredCapacity()).bits(8, 1).input(hid::kDataVariable);
  }
  if (withScanTime) {
    b.unitExponent(-4).unit(0x1001);  // seconds, 100 µs steps
    b.usage(hid::kUsageScanTime).logical(0, 65535).bits(16, 1).input(hid::kDataVariable);
    // Clears the seconds unit so the Contact Count Maximum feature field after it does not inherit
    // it.
    b.unit(0);
  }
  if (featureReportId) {
    // The new report ID moves the Feature item onto a report of its own, apart from the input
    // fields above.
    b.reportId(*featureReportId);
    b.usage(hid::kUsageContactCountMaximum).logical(0, declaredCapacity()).bits(8, 1);
    b.feature(hid::kDataVariable);
  }
  b.endCollection();
}

std::vector<std::uint8_t> MultiFingerTouchScreen::descriptor() const {
  HidDescriptorBuilder b;
  appendTo(b);
  return b.bytes();
}

std::int64_t MultiFingerTouchScreen::payloadLength() const {
  // With the defaults this is 10 × 48 + 8 + 16 = 504 bits, or 63 bytes, and report() returns 64
  // bytes with the ID byte.
  const std::int64_t bits =
      fingers * kFingerBits + (withContactCount ? 8 : 0) + (capacityInInput ? 8 : 0) + (withScanTime ? 16 : 0);
  return (bits + 7) / 8;
}

std::vector<std::uint8_t> MultiFingerTouchScreen::report(std::span<const Slot> slots, std::uint32_t contactCount,
                                                         std::uint32_t scanTime) const {
  HidReportWriter w(static_cast<std::size_t>(payloadLength()));
  // Slots beyond `fingers` are ignored, and fingers without a slot stay zero, so their tip reads
  // as lifted.
  for (std::size_t i = 0; i < slots.size() && static_cast<int>(i) < fingers; ++i) {
    const std::int64_t base = static_cast<std::int64_t>(i) * kFingerBits;
    w.put(base + kTipOffset, 1, slots[i].tip ? 1 : 0);
    w.put(base + kContactIdOffset, 8, slots[i].contactId);
    w.put(base + kXOffset, 16, slots[i].x);
    w.put(base + kYOffset, 16, slots[i].y);
  }
  if (withContactCount) w.put(contactCountOffset(), 8, contactCount);
  if (capacityInInput) w.put(capacityOffset(), 8, declaredCapacity());
  if (withScanTime) w.put(scanTimeOffset(), 16, scanTime);
  return reportId != 0 ? w.bytes(reportId) : w.bytes();
}

MultiFingerTouchScreen singleFingerTouchScreen() {
  MultiFingerTouchScreen f;
  f.fingers = 1;
  f.contactCountMax = 10;
  return f;
}

std::vector<std::uint8_t> PenAndTouchScreen::descriptor() const {
  HidDescriptorBuilder b;
  // Pen fields: tip, barrel and in-range at bits 0–2, padding up to bit 8, X at 8 and Y at 24.
  // That is 40 bits, the five bytes penReport allocates.
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsagePen).collection(hid::kApplication);
  b.reportId(penReportId);
  b.usage(hid::kUsageStylus).collection(hid::kPhysical);
  b.usage(hid::kUsageTipSwitch).usage(hid::kUsageBarrelSwitch).usage(hid::kUsageInRange);
  b.logical(0, 1).bits(1, 3).input(hid::kDataVariable);
  b.bits(5, 1).input(hid::kConstant);
  b.usagePage(hid::kPageGenericDesktop);
  b.usage(hid::kUsageX).usage(hid::kUsageY).logical(0, 4095).bits(16, 2).input(hid::kDataVariable);
  b.endCollection();
  b.endCollection();
  touch.appendTo(b);
  return b.bytes();
}

std::vector<std::uint8_t> PenAndTouchScreen::penReport(bool tip, bool inRange, std::int64_t x, std::int64_t y) const {
  HidReportWriter w(5);
  w.put(0, 1, tip ? 1 : 0).put(2, 1, inRange ? 1 : 0).put(8, 16, x).put(24, 16, y);
  return w.bytes(penReportId);
}

std::vector<std::uint8_t> TouchScreenWithMouse::descriptor() const {
  HidDescriptorBuilder b;
  touch.appendTo(b);
  // The mouse follows the touch collection: buttons at bits 0–1, padding up to bit 8, X at 8 and Y
  // at 24, matching mouseReport's five bytes.
  b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageMouse).collection(hid::kApplication);
  b.reportId(mouseReportId);
  b.usage(hid::kUsagePointer).collection(hid::kPhysical);
  b.usagePage(hid::kPageButton).usageMinimum(1).usageMaximum(2).logical(0, 1).bits(1, 2).input(hid::kDataVariable);
  b.bits(6, 1).input(hid::kConstant);
  b.usagePage(hid::kPageGenericDesktop);
  b.usage(hid::kUsageX).usage(hid::kUsageY).logical(0, 32767).bits(16, 2).input(hid::kDataVariable);
  b.endCollection();
  b.endCollection();
  return b.bytes();
}

std::vector<std::uint8_t> TouchScreenWithMouse::mouseReport(std::uint8_t buttons, std::int64_t x, std::int64_t y) const {
  HidReportWriter w(5);
  // Only the low two bits of `buttons` are written.
  w.put(0, 2, buttons).put(8, 16, x).put(24, 16, y);
  return w.bytes(mouseReportId);
}

void DeviceConfiguration::appendTo(HidDescriptorBuilder& b) const {
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageDeviceConfiguration).collection(hid::kApplication);
  b.reportId(reportId);
  b.usage(hid::kUsageDeviceSettings).collection(hid::kLogical);
  b.usage(hid::kUsageDeviceMode).logical(0, 10).bits(8, 1).feature(hid::kDataVariable);
  b.usage(hid::kUsageDeviceIdentifier).logical(0, 15).bits(8, 1).feature(hid::kDataVariable);
  b.endCollection();
  b.endCollection();
}

std::vector<std::uint8_t> touchScreenWithDeviceConfiguration() {
  HidDescriptorBuilder b;
  // The default IDs keep the collections apart: touch input on 1, its feature on 2 and device
  // configuration on 3.
  MultiFingerTouchScreen{}.appendTo(b);
  DeviceConfiguration{}.appendTo(b);
  return b.bytes();
}

std::vector<std::uint8_t> wchCompanionMouse(std::int64_t yMax, bool relativeAxes) {
  // kRelative adds bit 2, which gives 0x006 for relative axes and 0x002 for absolute ones.
  const std::uint32_t axisFlags = hid::kDataVariable | (relativeAxes ? hid::kRelative : 0);
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageMouse).collection(hid::kApplication).reportId(7);
  b.usage(hid::kUsagePointer).collection(hid::kPhysical);
  b.usagePage(hid::kPageButton).usage(1).logical(0, 1).bits(1, 1).input(hid::kDataVariable).padding(7);
  b.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageX).logical(0, 0x3FFF).bits(16, 1).input(axisFlags);
  b.usage(hid::kUsageY).logical(0, yMax).bits(16, 1).input(axisFlags);
  b.padding(8);
  b.endCollection();
  b.endCollection();
  return b.bytes();
}

std::vector<std::uint8_t> wchCompanionMouseReport(std::uint8_t buttons, std::uint16_t x, std::uint16_t y) {
  // Packed by hand: ID 7, then the whole buttons byte (bits above bit 0 land in the padding), X
  // and Y little-endian, and the trailing pad byte, seven bytes in all.
  return {0x07,
          buttons,
          static_cast<std::uint8_t>(x & 0xFF),
          static_cast<std::uint8_t>(x >> 8),
          static_cast<std::uint8_t>(y & 0xFF),
          static_cast<std::uint8_t>(y >> 8),
          0x00};
}

}  // namespace orvelo::fixtures
