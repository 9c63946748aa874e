#pragma once
// Touch screen descriptors with one kind of finger collection, varied field by field, and an
// encoder that writes report values at the bit offsets a decoder laid out. For tests of layout
// classification and report decoding.

#include <cstdint>
#include <optional>
#include <vector>

#include "decoding/DescriptorTouchReport.h"
#include "support/HidDescriptorBuilder.h"

namespace orvelo::fixtures {

// The fields of one Finger collection, in this order: Tip Switch, In Range, Confidence, Data
// Valid, Contact Identifier, X, Y, Width, Height, Tip Pressure, Contact Count.
struct FingerSpec {
  std::int64_t tipMax = 1;             // Tip Switch 0...tipMax (2 bits when above 1)
  int inRangeBits = 0;                 // In Range bits declared by one item
  bool inRangeSeparate = false;        // two In Range bits declared by two items
  int confidenceFields = 0;            // Confidence items, one bit each
  bool dataValid = false;
  std::int64_t idMax = 255;            // Contact Identifier 0...idMax (16 bits when above 255)
  std::int64_t xMin = 0;
  std::int64_t xMax = 4095;
  std::int64_t yMin = 0;
  std::int64_t yMax = 4095;
  std::uint32_t axisBits = 16;
  bool positionArray = false;          // X and Y each declared twice by one Report Count 2 item
  std::optional<std::int64_t> widthMax = std::nullopt;   // Width 0...widthMax (8 bits) when given
  std::optional<std::int64_t> heightMax = std::nullopt;  // Height likewise
  bool tipPressure = false;
  bool contactCountInside = false;     // a Contact Count declared inside the finger
};

// The report-wide fields after the fingers.
struct ReportWideSpec {
  int contactCounts = 1;               // Contact Count fields (0...countMax, countBits wide)
  std::int64_t countMin = 0;
  std::int64_t countMax = 255;
  std::uint32_t countBits = 8;
  bool scanTime = false;               // Scan Time 0...scanMax, 16 bits, from scanMin
  std::int64_t scanMin = 0;
  std::int64_t scanMax = 65535;
  std::optional<std::int64_t> capacityMax = std::nullopt;  // Contact Count Maximum input field 0...capacityMax
};

void appendFinger(HidDescriptorBuilder& builder, const FingerSpec& spec);

// A Touch Screen application with `fingers` identical Finger collections on `reportId` (0: no
// Report ID item) followed by the report-wide fields.
std::vector<std::uint8_t> touchScreen(int fingers, const FingerSpec& finger = {}, const ReportWideSpec& wide = {},
                                      std::uint8_t reportId = 1);

// Values of one slot; fields the layout lacks are ignored, absent values stay zero.
struct SlotValues {
  std::int64_t tip = 1;
  std::int64_t id = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::optional<std::int64_t> confidence = std::nullopt;
  std::optional<std::int64_t> dataValid = std::nullopt;
  std::optional<std::int64_t> inRange = std::nullopt;        // first In Range flag
  std::optional<std::int64_t> secondInRange = std::nullopt;  // second In Range flag
  std::optional<std::int64_t> centerX = std::nullopt;
  std::optional<std::int64_t> centerY = std::nullopt;
  std::optional<std::int64_t> width = std::nullopt;
  std::optional<std::int64_t> height = std::nullopt;
};

// A report for `decoder`'s layout (report ID byte first when numbered): slots in the decoder's
// finger order, the rest zero; count and scan written when the layout has them.
std::vector<std::uint8_t> encodeReport(const DescriptorTouchReport& decoder, const std::vector<SlotValues>& slots,
                                       std::optional<std::int64_t> count = std::nullopt,
                                       std::optional<std::int64_t> scan = std::nullopt,
                                       std::optional<std::int64_t> capacity = std::nullopt);

}  // namespace orvelo::fixtures
