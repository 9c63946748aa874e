// Descriptor-wide operations of DescriptorTouchReport: the structural review, the choice of the
// report decoded in passive listening, and the adaptation review of parallel decoders.
#include "decoding/LayoutAssessment.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "decoding/HidUsages.h"

namespace orvelo {
namespace {

using Assessment = DescriptorTouchReport::LayoutAssessment;
using Layout = Assessment::Report::Layout;

// A report that leaves containsTouchScreenInput unset counts as not carrying touch input, so it is
// neither assessed nor reported as uncovered.
bool isTouchReport(const HIDFeatureLayout::Report& report) { return report.containsTouchScreenInput.value_or(false); }

// Only Digitizer-page fields count: a field on another page that happens to use the same usage
// number does not make this true.
bool hasField(const HIDFeatureLayout::Report& report, std::uint32_t usage) {
  return std::any_of(report.fields.begin(), report.fields.end(),
                     [&](const auto& f) { return f.usagePage == hid::kPageDigitizer && f.usage == usage; });
}

// Every caller lays out input items only; each public function below parses the descriptor itself
// instead of sharing one parse.
Expected<std::vector<HIDFeatureLayout::Report>, HIDFeatureLayout::LayoutError> parseInput(
    std::span<const std::uint8_t> descriptor) {
  return HIDFeatureLayout::parse(descriptor, HIDFeatureLayout::kInputTag);
}

// Both the logical minimum and the logical maximum must be equal; nothing else about the field is
// compared.
bool sameRange(const HIDFeatureLayout::Field& field, const AxisRange& range) {
  return field.logicalMinimum == range.logicalMin && field.logicalMaximum == range.logicalMax;
}

bool sameRange(const HIDFeatureLayout::Field& a, const HIDFeatureLayout::Field& b) {
  return a.logicalMinimum == b.logicalMinimum && a.logicalMaximum == b.logicalMaximum;
}

const char* text(bool value) { return value ? "true" : "false"; }

}  // namespace

// A given range must be matched by every finger on that axis; for an absent range, every finger
// must match the first finger's range instead. For example, with x absent and y = 0...4095,
// fingers whose X is 0...32767 and 0...32767 and whose Y is 0...4095 pass, but a second finger
// with X 0...9999 fails. A decoder without fingers never matches.
bool DescriptorTouchReport::matchesAxisRanges(std::optional<AxisRange> x, std::optional<AxisRange> y) const {
  if (fingers_.empty()) return false;
  const auto& first = fingers_.front();
  return std::all_of(fingers_.begin(), fingers_.end(), [&](const Finger& finger) {
    const bool xMatches = x ? sameRange(finger.x, *x) : sameRange(finger.x, first.x);
    const bool yMatches = y ? sameRange(finger.y, *y) : sameRange(finger.y, first.y);
    return xMatches && yMatches;
  });
}

// A rejected descriptor returns at once with no reports. Otherwise each touch report is offered to
// the parallel decoder first and to the single-slot hybrid only when that fails. A report both
// accept is therefore listed as parallel. A report neither accepts keeps the unsupported layout
// and an absent axis match.
DescriptorTouchReport::LayoutAssessment DescriptorTouchReport::assessInputLayout(std::span<const std::uint8_t> descriptor,
                                                                                 std::optional<AxisRange> x,
                                                                                 std::optional<AxisRange> y) {
  LayoutAssessment assessment;
  const auto reports = parseInput(descriptor);
  if (!reports) {
    assessment.status = LayoutAssessment::Status::descriptorRejected;
    assessment.rejectionReason = reports.error();
    return assessment;
  }
  for (const auto& report : *reports) {
    if (!isTouchReport(report)) continue;
    LayoutAssessment::Report entry;
    entry.reportID = report.id;
    const auto parallel = fromReport(report, false);
    const auto hybrid = fromReport(report, true);
    const DescriptorTouchReport* chosen = nullptr;
    if (parallel) {
      entry.layout = Layout::parallel;
      chosen = &*parallel;
    } else if (hybrid) {
      entry.layout = Layout::singleSlotHybrid;
      chosen = &*hybrid;
    }
    // The axis comparison uses only the decoder that was chosen.
    if (chosen) entry.matchesDeclaredAxes = chosen->matchesAxisRanges(x, y);
    // Counted from the raw fields, not the decoder: an unsupported report is described too.
    std::set<std::int64_t> fingerCollections;
    for (const auto& field : report.fields) {
      if (field.fingerCollection) fingerCollections.insert(*field.fingerCollection);
    }
    entry.declaredFingerCollections = static_cast<std::int64_t>(fingerCollections.size());
    entry.hasContactCount = hasField(report, hid::kUsageContactCount);
    entry.hasScanTime = hasField(report, hid::kUsageScanTime);
    entry.containsUnmappedInput = report.containsUnmappedInput.value_or(false);
    assessment.reports.push_back(entry);
  }
  // Stable, so reports that share an ID keep their descriptor order.
  std::stable_sort(assessment.reports.begin(), assessment.reports.end(),
                   [](const auto& a, const auto& b) { return a.reportID < b.reportID; });
  return assessment;
}

// Yields a decoder only when exactly one input report carries touch input and the parallel decoder
// accepts it. A parse failure, no touch report or a second one gives nothing, even if one of them
// would decode.
std::optional<DescriptorTouchReport> DescriptorTouchReport::singleParallelReport(std::span<const std::uint8_t> descriptor) {
  const auto reports = parseInput(descriptor);
  if (!reports) return std::nullopt;
  const HIDFeatureLayout::Report* touch = nullptr;
  for (const auto& report : *reports) {
    if (!isTouchReport(report)) continue;
    // A second touch report ends the search: passive listening needs a single source.
    if (touch) return std::nullopt;
    touch = &report;
  }
  if (!touch) return std::nullopt;
  return fromReport(*touch, false);
}

// Unlike the assessment, every input report is offered to the hybrid decoder, flagged as touch or
// not. An unparsable descriptor gives an empty list.
std::vector<DescriptorTouchReport> DescriptorTouchReport::singleSlotHybridCandidates(
    std::span<const std::uint8_t> descriptor) {
  std::vector<DescriptorTouchReport> candidates;
  const auto reports = parseInput(descriptor);
  if (!reports) return candidates;
  for (const auto& report : *reports) {
    if (auto hybrid = fromReport(report, true)) candidates.push_back(std::move(*hybrid));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.reportID() < b.reportID(); });
  return candidates;
}

std::optional<DescriptorTouchReport> DescriptorTouchReport::soleSingleSlotHybridReport(
    std::span<const std::uint8_t> descriptor) {
  // The descriptor is parsed a second time because the candidate list keeps no parsed reports.
  // More than one candidate, or none, gives nothing.
  const auto candidates = singleSlotHybridCandidates(descriptor);
  if (candidates.size() != 1) return std::nullopt;
  const auto reports = parseInput(descriptor);
  if (!reports) return std::nullopt;
  // Another touch report the hybrid decoder would leave unread: not the sole source of touch.
  if (!uncoveredTouchReportIDs(candidates, *reports).empty()) return std::nullopt;
  return candidates.front();
}

// Each decoder marks its reportID as covered; the result is ascending. With no decoders, every
// touch report is uncovered.
std::vector<std::uint32_t> DescriptorTouchReport::uncoveredTouchReportIDs(
    std::span<const DescriptorTouchReport> decoders, std::span<const HIDFeatureLayout::Report> reports) {
  std::set<std::uint8_t> covered;
  for (const auto& decoder : decoders) covered.insert(decoder.reportID());
  std::vector<std::uint32_t> uncovered;
  for (const auto& report : reports) {
    if (isTouchReport(report) && !covered.contains(report.id)) uncovered.push_back(report.id);
  }
  std::sort(uncovered.begin(), uncovered.end());
  return uncovered;
}

// Absent rather than empty when the descriptor does not parse, so callers can tell "none
// uncovered" from "could not tell".
std::optional<std::vector<std::uint32_t>> DescriptorTouchReport::uncoveredTouchReportIDs(
    std::span<const DescriptorTouchReport> decoders, std::span<const std::uint8_t> descriptor) {
  const auto reports = parseInput(descriptor);
  if (!reports) return std::nullopt;
  return uncoveredTouchReportIDs(decoders, std::span<const HIDFeatureLayout::Report>(*reports));
}

DescriptorTouchReport::AdaptationReview DescriptorTouchReport::adaptationReview(std::span<const std::uint8_t> descriptor,
                                                                                std::span<const ShadowPlan> plans,
                                                                                std::optional<AxisRange> x,
                                                                                std::optional<AxisRange> y) {
  AdaptationReview review;
  const auto reports = parseInput(descriptor);
  // On a parse failure the review has no candidates and uncoveredReportIDs stays absent.
  if (!reports) return review;

  // The first parallel-parser plan of a report ID decides that report's place.
  std::map<std::uint8_t, std::size_t> planPosition;
  // try_emplace keeps only the first index per report ID, and plans for other parsers are skipped.
  // Example: plans [hybrid for 3, parallel for 5, parallel for 3, parallel for 5] give 5 -> 1 and
  // 3 -> 2.
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (plans[i].parserID == ShadowPlan::kParallelHidInputParser) planPosition.try_emplace(plans[i].reportID, i);
  }

  for (const auto& report : *reports) {
    auto decoder = fromReport(report, false);
    if (decoder && decoder->matchesAxisRanges(x, y)) review.candidates.push_back(std::move(*decoder));
  }
  // Planned report IDs come before unplanned ones, planned ones by the index of their first plan,
  // and the rest by report ID. Continuing the example, candidates 1, 3 and 5 are ordered 5, 3, 1.
  std::stable_sort(review.candidates.begin(), review.candidates.end(), [&](const auto& a, const auto& b) {
    const auto positionA = planPosition.find(a.reportID());
    const auto positionB = planPosition.find(b.reportID());
    const bool plannedA = positionA != planPosition.end();
    const bool plannedB = positionB != planPosition.end();
    if (plannedA != plannedB) return plannedA;
    if (plannedA && positionA->second != positionB->second) return positionA->second < positionB->second;
    return a.reportID() < b.reportID();
  });
  // The cap is applied after sorting, so planned candidates survive it. Coverage is computed
  // afterwards, so a touch report dropped by the cap is listed as uncovered.
  if (review.candidates.size() > AdaptationReview::kMaxCandidates) {
    review.candidates.erase(review.candidates.begin() + AdaptationReview::kMaxCandidates, review.candidates.end());
  }
  review.uncoveredReportIDs =
      uncoveredTouchReportIDs(review.candidates, std::span<const HIDFeatureLayout::Report>(*reports));
  return review;
}

std::vector<std::string> DescriptorTouchReport::LayoutAssessment::textLines() const {
  std::vector<std::string> lines;
  lines.push_back("Touch input layout review: " + std::string(toString(status)) +
                  "; structure only, not verified touch input");
  if (rejectionReason) lines.push_back("  Descriptor rejection reason: " + std::string(toString(*rejectionReason)));
  for (const auto& report : reports) {
    // An absent axis match, as for an unsupported layout, prints as "unknown".
    const std::string axes = report.matchesDeclaredAxes ? text(*report.matchesDeclaredAxes) : "unknown";
    lines.push_back("  Report " + std::to_string(report.reportID) + ": " + std::string(toString(report.layout)) +
                    ", axis ranges match: " + axes +
                    ", declared finger collections: " + std::to_string(report.declaredFingerCollections) +
                    ", Contact Count: " + text(report.hasContactCount) + ", Scan Time: " + text(report.hasScanTime) +
                    ", unmapped input: " + text(report.containsUnmappedInput));
  }
  return lines;
}

void to_json(nlohmann::json& json, const DescriptorTouchReport::LayoutAssessment::Report& report) {
  json = nlohmann::json{
      {"reportID", report.reportID},
      {"layout", std::string(toString(report.layout))},
      {"declaredFingerCollections", report.declaredFingerCollections},
      {"hasContactCount", report.hasContactCount},
      {"hasScanTime", report.hasScanTime},
      {"containsUnmappedInput", report.containsUnmappedInput},
  };
  // The key is written only when the axis match is known, so unsupported reports omit it.
  if (report.matchesDeclaredAxes) json["matchesDeclaredAxes"] = *report.matchesDeclaredAxes;
}

void to_json(nlohmann::json& json, const DescriptorTouchReport::LayoutAssessment& assessment) {
  json = nlohmann::json{
      {"status", std::string(toString(assessment.status))},
      {"reports", assessment.reports},
  };
  // Present only for a rejected descriptor.
  if (assessment.rejectionReason) json["rejectionReason"] = std::string(toString(*assessment.rejectionReason));
}

}  // namespace orvelo
