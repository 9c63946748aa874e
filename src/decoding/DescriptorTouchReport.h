#pragma once
// The decoder of one touch input report of a touchscreen, built from the report's layout.
//
// Two shapes are accepted, chosen by the caller: a parallel report with 2...40 finger collections
// (one contact each, optionally a Contact Count and a Scan Time), and a single-slot hybrid report
// with exactly one finger collection plus a Contact Count, where one contact arrives per report
// and several reports make a frame. Classification is strict: a report is accepted only when every
// field in it is understood, so decoding never guesses.
//
// Decoding runs for every input report (up to 1000 a second) on the main thread. Everything that
// does not depend on the bytes is worked out at construction: an extraction plan holds each field
// the decoder uses as a ready FieldExtraction (byte index, shift, mask, sign, logical range) and
// each axis's scale, so a decode is a flat run of bit extractions. A decode allocates only
// the frame it returns, and nothing when the caller passes a frame of its own to fill. The decoder
// is an immutable value and may be used from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "decoding/AxisRange.h"
#include "decoding/ContactScanAssembly.h"
#include "decoding/FieldExtraction.h"
#include "decoding/HIDFeatureLayout.h"
#include "decoding/HybridTouchFragment.h"
#include "decoding/ReportContactIDs.h"
#include "decoding/ShadowPlan.h"
#include "decoding/TouchPoint.h"

namespace orvelo {

class DescriptorTouchReport {
 public:
  using Field = HIDFeatureLayout::Field;

  // Finger collections of a parallel report: 2...40.
  static constexpr std::size_t kMinParallelFingers = 2;
  static constexpr std::size_t kMaxFingers = 40;

  // One contact slot: the fields of one finger collection that carry a contact.
  struct Finger {
    Field tip;                             // Tip Switch, 0...1
    std::optional<Field> confidence;       // 0...1
    std::vector<Field> rangeFlags;         // In Range: none, one, or two adjacent bits of one item
    std::optional<Field> dataValid;        // 0...1
    Field id;                              // Contact Identifier, within 0...255
    Field x;                               // Generic Desktop X
    Field y;                               // Generic Desktop Y
    std::vector<Field> centerAxes;         // empty, or the second X and second Y of a position array
    std::vector<Field> contactDimensions;  // empty, or Width and Height
  };

  // Classifies `report` as a parallel layout, or with checkingSingleSlotHybrid as a single-slot
  // hybrid one. Nothing when the report is unusable under that choice.
  static std::optional<DescriptorTouchReport> fromReport(const HIDFeatureLayout::Report& report,
                                                         bool checkingSingleSlotHybrid);
  // Parses the descriptor's Input reports and classifies the first report with `reportID` as a
  // parallel layout. Nothing for a descriptor that does not parse or a report that is unusable.
  static std::optional<DescriptorTouchReport> fromDescriptor(std::span<const std::uint8_t> descriptor,
                                                             std::uint8_t reportID);

  std::uint8_t reportID() const { return reportID_; }
  std::int64_t payloadLength() const { return payloadLength_; }
  const std::optional<Field>& count() const { return count_; }
  const std::optional<Field>& inputCapacity() const { return inputCapacity_; }
  const std::optional<Field>& scanTime() const { return scanTime_; }
  const std::vector<Finger>& fingers() const { return fingers_; }

  // Decodes one input report (with or without its report ID byte) into a frame sorted by
  // contactID, or nothing when anything in it contradicts the layout. `previous` is the frame last
  // accepted from this report; it reconciles a Contact Count that still counts released contacts.
  std::optional<TouchFrame> decode(std::span<const std::uint8_t> bytes, std::span<const TouchPoint> previous,
                                   bool allowsLaggingCount) const;
  // The same into a frame the caller keeps: true and `frame` replaced by the decoded contacts, or
  // false and `frame` left as it was. A frame reused from report to report keeps its capacity, so
  // a decode allocates nothing. `frame` may be the very frame passed as `previous`.
  bool decodeInto(std::span<const std::uint8_t> bytes, std::span<const TouchPoint> previous, bool allowsLaggingCount,
                  TouchFrame& frame) const;

  // The contacts a scan of this report may announce (ContactScanAssembly::capacityOf): above
  // the slots when the controller splits one scan over several reports.
  std::int64_t scanCapacity() const;
  // One report of such a layout as the scan assembly takes it: its Contact Count (0...the
  // capacity), its Scan Time (absent when the layout has none) and what every slot carried, lifted
  // slots included. False, with nothing meaningful in the outputs, when anything in the report
  // contradicts the layout, checked as strictly as decode() checks it.
  bool readScanReport(std::span<const std::uint8_t> bytes, std::int64_t& contactCount,
                      std::optional<std::int64_t>& scanTime,
                      std::vector<ContactScanAssembly::SlotContact>& slots) const;

  // Whether this controller is known to let its Contact Count lag one report behind a release.
  // Computed once per device and passed to every decode. The digest is the lower-case hex
  // SHA-256 of the report descriptor; the comparison is exact.
  bool allowsLaggingCountOnRelease(std::optional<std::int64_t> vendorID, std::optional<std::int64_t> productID,
                                   std::optional<std::string_view> descriptorHash) const;

  // Decodes one report of a single-slot hybrid layout into its one contact, lifted or touching,
  // with the report's count, scan and capacity values; nothing when the report breaks the layout
  // or this decoder is not a single-slot hybrid one.
  std::optional<HybridTouchFragment> singleSlotHybridFragment(std::span<const std::uint8_t> bytes) const;

  // Index of the payload in `bytes`: 0 when they hold exactly the payload, 1 when they are a
  // numbered report with its ID byte first; nothing otherwise.
  std::optional<std::size_t> payloadStart(std::span<const std::uint8_t> bytes) const;

  // Descriptor-wide operations: which input reports of a whole descriptor can be decoded and
  // how. Pure functions; a descriptor that does not parse yields no decoders (see
  // decoding/LayoutAssessment.h, which also defines LayoutAssessment).
  struct LayoutAssessment;
  struct AdaptationReview;
  static LayoutAssessment assessInputLayout(std::span<const std::uint8_t> descriptor, std::optional<AxisRange> x,
                                            std::optional<AxisRange> y);
  bool matchesAxisRanges(std::optional<AxisRange> x, std::optional<AxisRange> y) const;
  static std::optional<DescriptorTouchReport> singleParallelReport(std::span<const std::uint8_t> descriptor);
  static std::vector<DescriptorTouchReport> singleSlotHybridCandidates(std::span<const std::uint8_t> descriptor);
  static std::optional<DescriptorTouchReport> soleSingleSlotHybridReport(std::span<const std::uint8_t> descriptor);
  static std::vector<std::uint32_t> uncoveredTouchReportIDs(std::span<const DescriptorTouchReport> decoders,
                                                            std::span<const HIDFeatureLayout::Report> reports);
  static std::optional<std::vector<std::uint32_t>> uncoveredTouchReportIDs(
      std::span<const DescriptorTouchReport> decoders, std::span<const std::uint8_t> descriptor);
  static AdaptationReview adaptationReview(std::span<const std::uint8_t> descriptor, std::span<const ShadowPlan> plans,
                                           std::optional<AxisRange> x, std::optional<AxisRange> y);

 private:
  // A Finger's extractions, in the order the decode consults them; the fields most slots lack
  // come last, behind their counts.
  struct SlotPlan {
    FieldExtraction tip;
    FieldExtraction id;
    FieldExtraction x;
    FieldExtraction y;
    AxisScale xScale;
    AxisScale yScale;
    bool hasDataValid = false;
    bool hasConfidence = false;
    std::uint8_t rangeFlagCount = 0;
    std::uint8_t centerCount = 0;
    std::uint8_t dimensionCount = 0;
    FieldExtraction dataValid;
    FieldExtraction confidence;
    std::array<FieldExtraction, 2> rangeFlags{};
    std::array<FieldExtraction, 2> centers{};
    std::array<FieldExtraction, 2> dimensions{};
  };

  DescriptorTouchReport() = default;
  void buildPlan();
  static bool hasValidContactGeometry(const SlotPlan& finger, const std::uint8_t* payload);
  // The slot's In Range flags agree with its Tip Switch (0 or 1): one flag is read only for a
  // touching slot and must be 1; two flags must be equal, and 1 for a touching slot. What a lifted
  // slot then means is the caller's: the decode skips it, a hybrid fragment carries its release.
  static bool hasConsistentRangeFlags(const SlotPlan& finger, const std::uint8_t* payload, std::int64_t tip);
  bool hasCountedReleases(std::int64_t count, const ReportContactIDs& active, std::span<const TouchPoint> previous,
                          const std::uint8_t* payload) const;

  std::uint8_t reportID_ = 0;
  std::int64_t payloadLength_ = 0;
  std::optional<Field> count_;
  std::optional<Field> inputCapacity_;
  std::optional<Field> scanTime_;
  std::vector<Finger> fingers_;

  // The extraction plan, built once from the fields above.
  std::optional<FieldExtraction> countPlan_;
  std::optional<FieldExtraction> inputCapacityPlan_;
  std::optional<FieldExtraction> scanTimePlan_;
  std::vector<SlotPlan> slotPlans_;
};

}  // namespace orvelo
