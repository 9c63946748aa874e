#pragma once
// The structural review of a touchscreen's report descriptor that the device layer records when a
// touchscreen connects, and the result of the adaptation review that gathers the descriptor's
// parallel decoders for use and comparison on live input.
//
// The review describes structure only: which input reports carry touch-screen input and how each
// could be decoded. It never claims that touch input works. Plain values; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decoding/DescriptorTouchReport.h"
#include "decoding/HIDFeatureLayout.h"

namespace orvelo {

struct DescriptorTouchReport::LayoutAssessment {
  enum class Status {
    parsed,              // the descriptor was laid out; `reports` lists its touch reports
    descriptorRejected,  // the parser refused it; `rejectionReason` says why
  };

  // One input report that carries touch-screen input.
  struct Report {
    enum class Layout {
      parallel,          // one finger collection per contact, all in one report
      singleSlotHybrid,  // one contact per report, frames spread over several reports
      unsupported,       // neither decoder accepts the report
    };

    std::uint8_t reportID = 0;
    Layout layout = Layout::unsupported;
    // Every contact slot's X and Y logical ranges match the declared touch axes; absent for an
    // unsupported layout.
    std::optional<bool> matchesDeclaredAxes;
    std::int64_t declaredFingerCollections = 0;  // distinct finger collections among the fields
    bool hasContactCount = false;                // a Digitizer Contact Count (0x0D/0x54) field
    bool hasScanTime = false;                    // a Digitizer Scan Time (0x0D/0x56) field
    bool containsUnmappedInput = false;          // an input item was skipped instead of laid out

    friend bool operator==(const Report&, const Report&) = default;
  };

  Status status = Status::parsed;
  std::vector<Report> reports;  // ascending by reportID; empty when rejected
  std::optional<HIDFeatureLayout::LayoutError> rejectionReason;

  // The review as printed in the support report: a status line, the rejection reason when there
  // is one, then one line per report.
  std::vector<std::string> textLines() const;

  friend bool operator==(const LayoutAssessment&, const LayoutAssessment&) = default;
};

// The parallel decoders of a descriptor whose axes match the declared ones, ordered by the shadow
// plans (at most eight), and the touch reports none of them reads. No candidates and no
// uncovered IDs when the descriptor does not parse.
struct DescriptorTouchReport::AdaptationReview {
  static constexpr std::size_t kMaxCandidates = 8;

  std::vector<DescriptorTouchReport> candidates;
  std::optional<std::vector<std::uint32_t>> uncoveredReportIDs;
};

template <>
struct EnumText<DescriptorTouchReport::LayoutAssessment::Status> {
  using E = DescriptorTouchReport::LayoutAssessment::Status;
  static constexpr std::array<std::pair<E, std::string_view>, 2> entries{{
      {E::parsed, "parsed"},
      {E::descriptorRejected, "descriptorRejected"},
  }};
};

template <>
struct EnumText<DescriptorTouchReport::LayoutAssessment::Report::Layout> {
  using E = DescriptorTouchReport::LayoutAssessment::Report::Layout;
  static constexpr std::array<std::pair<E, std::string_view>, 3> entries{{
      {E::parallel, "parallel"},
      {E::singleSlotHybrid, "singleSlotHybrid"},
      {E::unsupported, "unsupported"},
  }};
};

// {"status", "reports", "rejectionReason" (left out when absent)}; a report as {"reportID",
// "layout", "matchesDeclaredAxes" (left out when absent), "declaredFingerCollections",
// "hasContactCount", "hasScanTime", "containsUnmappedInput"}; enumerations as their text.
void to_json(nlohmann::json& json, const DescriptorTouchReport::LayoutAssessment& assessment);
void to_json(nlohmann::json& json, const DescriptorTouchReport::LayoutAssessment::Report& report);

}  // namespace orvelo
