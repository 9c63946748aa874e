#pragma once
// One way to switch a touch controller into multi-touch mode: a feature report ID, the payload to
// write behind it, and where the bytes came from; and its check against the feature reports the
// controller declares.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activation/FeatureReportProbe.h"
#include "foundation/Result.h"

namespace orvelo {

// Why a candidate does or does not fit a controller's declared feature reports.
enum class CandidateCompatibility {
  compatible,
  unsupportedReportID,        // no declared report has the candidate's ID
  wrongReportType,            // that report is not a feature report
  emptyPayload,               // the candidate has nothing to write
  incompatiblePayloadLength,  // the declared payload length differs from the candidate's
  incompatibleUsage,          // the report does not carry the Device Mode usage
  malformedCapability,        // the declared report has no payload at all
};

constexpr bool isCompatible(CandidateCompatibility compatibility) {
  return compatibility == CandidateCompatibility::compatible;
}

template <>
struct EnumText<CandidateCompatibility> {
  using C = CandidateCompatibility;
  static constexpr std::array<std::pair<C, std::string_view>, 7> entries{{
      {C::compatible, "compatible"},
      {C::unsupportedReportID, "unsupportedReportID"},
      {C::wrongReportType, "wrongReportType"},
      {C::emptyPayload, "emptyPayload"},
      {C::incompatiblePayloadLength, "incompatiblePayloadLength"},
      {C::incompatibleUsage, "incompatibleUsage"},
      {C::malformedCapability, "malformedCapability"},
  }};
};

struct ActivationCandidate {
  enum class Source {
    knownProfile,     // a device profile's activation report
    descriptorField,  // the report descriptor's Device Mode field, patched
    genericPattern,   // a fixed pattern tried on exposed reports
    learned,          // bytes that worked before for this vendor and product ID
    learnedVID,       // bytes that worked for another product of the same vendor
  };

  std::uint8_t reportID = 0;  // 0: the device numbers no reports
  std::vector<std::uint8_t> payload;  // the bytes after the report ID
  Source source = Source::genericPattern;

  // A candidate from a full report as profiles and learned records keep it (report ID byte, then
  // the payload); nothing for no bytes. One byte gives an empty payload.
  static std::optional<ActivationCandidate> fromReportBytes(std::span<const std::uint8_t> bytes, Source source);

  // The report ID byte followed by the payload.
  std::vector<std::uint8_t> reportBytes() const;
  // The report as it travels to the device: reportBytes(), or the payload alone for report ID 0.
  std::vector<std::uint8_t> wireReport() const;

  // "Candidate(reportID: 67, bytes: 03 00, source: genericPattern)".
  std::string description() const;

  // Whether the bytes were made for this very device (its profile or its own learned record).
  bool isExactDeviceCandidate() const;

  // Checked against the first capability with the candidate's report ID. `requireInputModeUsage`
  // also demands that report carry the Digitizer Device Mode usage.
  CandidateCompatibility compatibility(std::span<const FeatureReportProbe::ReportCapability> capabilities,
                                       bool requireInputModeUsage) const;

  // Same report and payload; the source takes no part.
  friend bool operator==(const ActivationCandidate& a, const ActivationCandidate& b) {
    return a.reportID == b.reportID && a.payload == b.payload;
  }
};

template <>
struct EnumText<ActivationCandidate::Source> {
  using S = ActivationCandidate::Source;
  static constexpr std::array<std::pair<S, std::string_view>, 5> entries{{
      {S::knownProfile, "knownProfile"},
      {S::descriptorField, "descriptorField"},
      {S::genericPattern, "genericPattern"},
      {S::learned, "learned"},
      {S::learnedVID, "learnedVID"},
  }};
};

}  // namespace orvelo
