/*
 * Builds HID report descriptors for touch screens with HidDescriptorBuilder's chained calls, and
 * writes matching input reports. appendFinger emits one Finger logical collection. touchScreen
 * wraps a number of identical fingers in a Touch Screen application collection and follows them
 * with the report-wide fields. encodeReport takes the bit offsets and widths a
 * DescriptorTouchReport decoded from such a descriptor and places values there with
 * HidReportWriter. The intended order is to build with touchScreen, decode with the decoder under
 * test, then encode with encodeReport against that decoder.
 */
#include "support/TouchLayoutFixtures.h"

namespace orvelo::fixtures {

// Items are appended in the order written here, and each field's bit position in the report
// follows from that order. The second argument of bits is the field count: positionArray's count
// of 2 declares two X fields from one item.
void appendFinger(HidDescriptorBuilder& b, const FingerSpec& s) {
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageFinger).collection(hid::kLogical);
  // The Tip Switch is 1 bit for the default tipMax of 1 and 2 bits when tipMax is above 1, for
  // example tipMax 3.
  b.usage(hid::kUsageTipSwitch).logical(0, s.tipMax).bits(s.tipMax > 1 ? 2 : 1, 1).input(hid::kDataVariable);
  if (s.inRangeBits > 0) {
    // One usage with a count of inRangeBits declares that many 1-bit In Range fields from a single
    // item. For example, 3 gives three adjacent bits.
    b.usage(hid::kUsageInRange).logical(0, 1).bits(1, static_cast<std::uint32_t>(s.inRangeBits)).input(hid::kDataVariable);
  }
  if (s.inRangeSeparate) {
    b.usage(hid::kUsageInRange).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
    // The second item sets only the usage and size, so the logical 0...1 range from the item
    // before stays in force for it.
    b.usage(hid::kUsageInRange).bits(1, 1).input(hid::kDataVariable);
  }
  for (int i = 0; i < s.confidenceFields; ++i) {
    b.usage(hid::kUsageConfidence).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
  }
  if (s.dataValid) b.usage(hid::kUsageDataValid).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
  // The Contact Identifier is 8 bits for idMax up to 255 and 16 bits above that. For example,
  // idMax 1000 gives 16 bits.
  b.usage(hid::kUsageContactIdentifier).logical(0, s.idMax).bits(s.idMax > 255 ? 16 : 8, 1).input(hid::kDataVariable);
  // X and Y live on the Generic Desktop page. The page is switched back to Digitizer afterwards
  // for Width, Height, Tip Pressure and Contact Count.
  b.usagePage(hid::kPageGenericDesktop);
  // With positionArray, each axis item declares two fields, so the report carries X, X, Y, Y in
  // that order.
  const std::uint32_t axisCount = s.positionArray ? 2 : 1;
  b.usage(hid::kUsageX).logical(s.xMin, s.xMax).bits(s.axisBits, axisCount).input(hid::kDataVariable);
  b.usage(hid::kUsageY).logical(s.yMin, s.yMax).bits(s.axisBits, axisCount).input(hid::kDataVariable);
  b.usagePage(hid::kPageDigitizer);
  if (s.widthMax) b.usage(hid::kUsageWidth).logical(0, *s.widthMax).bits(8, 1).input(hid::kDataVariable);
  if (s.heightMax) b.usage(hid::kUsageHeight).logical(0, *s.heightMax).bits(8, 1).input(hid::kDataVariable);
  if (s.tipPressure) b.usage(hid::kUsageTipPressure).logical(0, 255).bits(8, 1).input(hid::kDataVariable);
  if (s.contactCountInside) b.usage(hid::kUsageContactCount).logical(0, 255).bits(8, 1).input(hid::kDataVariable);
  b.endCollection();
}

// reportId 0 leaves out the Report ID item. fingers 0 yields an application collection holding
// only the report-wide fields.
std::vector<std::uint8_t> touchScreen(int fingers, const FingerSpec& finger, const ReportWideSpec& wide,
                                      std::uint8_t reportId) {
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication);
  if (reportId != 0) b.reportId(reportId);
  for (int i = 0; i < fingers; ++i) appendFinger(b, finger);
  b.usagePage(hid::kPageDigitizer);
  // contactCounts may be 0, which declares no Contact Count, or more than 1, which declares
  // repeated Contact Count fields with the same range and width.
  for (int i = 0; i < wide.contactCounts; ++i) {
    b.usage(hid::kUsageContactCount).logical(wide.countMin, wide.countMax).bits(wide.countBits, 1).input(hid::kDataVariable);
  }
  // Contact Count Maximum is declared here as an input field, 8 bits wide, only when capacityMax
  // is given.
  if (wide.capacityMax) {
    b.usage(hid::kUsageContactCountMaximum).logical(0, *wide.capacityMax).bits(8, 1).input(hid::kDataVariable);
  }
  if (wide.scanTime) {
    b.usage(hid::kUsageScanTime).logical(wide.scanMin, wide.scanMax).bits(16, 1).input(hid::kDataVariable);
  }
  b.endCollection();
  return b.bytes();
}

// The writer is sized to the decoder's payload length, which excludes the report ID byte. Every
// value goes to the bit offset and width the decoder recorded for its field, so the report agrees
// with the decoder's layout rather than with any FingerSpec.
std::vector<std::uint8_t> encodeReport(const DescriptorTouchReport& decoder, const std::vector<SlotValues>& slots,
                                       std::optional<std::int64_t> count, std::optional<std::int64_t> scan,
                                       std::optional<std::int64_t> capacity) {
  HidReportWriter w(static_cast<std::size_t>(decoder.payloadLength()));
  const auto put = [&](const HIDFeatureLayout::Field& f, std::int64_t value) { w.put(f.bitOffset, f.bitWidth, value); };
  const auto& fingers = decoder.fingers();
  // Stops at the shorter of the two lists. Extra slots are dropped, and fingers with no slot stay
  // all zero.
  for (std::size_t i = 0; i < slots.size() && i < fingers.size(); ++i) {
    const auto& f = fingers[i];
    const auto& s = slots[i];
    put(f.tip, s.tip);
    put(f.id, s.id);
    put(f.x, s.x);
    put(f.y, s.y);
    // An optional field is written only when the layout has it and the slot supplies a value. If
    // either is missing, its bits stay zero.
    if (f.confidence && s.confidence) put(*f.confidence, *s.confidence);
    if (f.dataValid && s.dataValid) put(*f.dataValid, *s.dataValid);
    if (!f.rangeFlags.empty() && s.inRange) put(f.rangeFlags[0], *s.inRange);
    if (f.rangeFlags.size() > 1 && s.secondInRange) put(f.rangeFlags[1], *s.secondInRange);
    // Centre axes and contact dimensions are written only when the decoder found exactly two of
    // each.
    if (f.centerAxes.size() == 2) {
      if (s.centerX) put(f.centerAxes[0], *s.centerX);
      if (s.centerY) put(f.centerAxes[1], *s.centerY);
    }
    if (f.contactDimensions.size() == 2) {
      if (s.width) put(f.contactDimensions[0], *s.width);
      if (s.height) put(f.contactDimensions[1], *s.height);
    }
  }
  if (decoder.count() && count) put(*decoder.count(), *count);
  if (decoder.scanTime() && scan) put(*decoder.scanTime(), *scan);
  if (decoder.inputCapacity() && capacity) put(*decoder.inputCapacity(), *capacity);
  // A numbered layout gets its report ID as the first byte. Report ID 0 gives the bare payload.
  return decoder.reportID() != 0 ? w.bytes(decoder.reportID()) : w.bytes();
}

}  // namespace orvelo::fixtures
