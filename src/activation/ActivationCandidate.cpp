/*
 * Builds, serializes and describes single activation candidates, and checks one against a
 * controller's declared feature reports. fromReportBytes splits a stored full report into an ID
 * and a payload, and reportBytes joins them again. wireReport drops the ID byte when the ID is 0.
 * compatibility runs a fixed order of checks and returns the first reason that fails.
 */
#include "activation/ActivationCandidate.h"

#include "decoding/HidUsages.h"
#include "foundation/AsciiText.h"

namespace orvelo {

std::optional<ActivationCandidate> ActivationCandidate::fromReportBytes(std::span<const std::uint8_t> bytes,
                                                                        Source source) {
  if (bytes.empty()) return std::nullopt;
  // The first byte is the report ID and the rest is the payload. Bytes 43 03 00 give reportID 67
  // with payload 03 00. A single byte 43 gives an empty payload, which compatibility later refuses
  // as emptyPayload.
  return ActivationCandidate{bytes.front(), {bytes.begin() + 1, bytes.end()}, source};
}

std::vector<std::uint8_t> ActivationCandidate::reportBytes() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(payload.size() + 1);
  bytes.push_back(reportID);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

std::vector<std::uint8_t> ActivationCandidate::wireReport() const {
  // Report ID 0 means the device numbers no reports, so no ID byte is sent. ID 0 with payload 03
  // 00 goes out as 03 00, while ID 67 goes out as 43 03 00.
  if (reportID == 0) return payload;
  return reportBytes();
}

std::string ActivationCandidate::description() const {
  return "Candidate(reportID: " + std::to_string(reportID) + ", bytes: " + ascii::hexByteText(payload) +
         ", source: " + std::string(toString(source)) + ")";
}

bool ActivationCandidate::isExactDeviceCandidate() const {
  switch (source) {
    case Source::knownProfile:
    case Source::learned:
      return true;
    case Source::descriptorField:
    case Source::genericPattern:
    case Source::learnedVID:
      return false;
  }
  // Reached only for a value outside the enumerators; such a source counts as not exact.
  return false;
}

CandidateCompatibility ActivationCandidate::compatibility(
    std::span<const FeatureReportProbe::ReportCapability> capabilities, bool requireInputModeUsage) const {
  // The order of checks decides which reason is reported. An empty payload is refused before any
  // capability is looked at, so it wins over every other reason.
  if (payload.empty()) return CandidateCompatibility::emptyPayload;
  const FeatureReportProbe::ReportCapability* report = nullptr;
  // Only the first capability with a matching ID is used; a later entry with the same ID is never
  // consulted.
  for (const auto& capability : capabilities) {
    if (capability.reportID == reportID) {
      report = &capability;
      break;
    }
  }
  if (report == nullptr) return CandidateCompatibility::unsupportedReportID;
  if (report->reportType != FeatureReportProbe::ReportCapability::ReportType::feature) {
    return CandidateCompatibility::wrongReportType;
  }
  // A declared length below 1 is reported as malformed before the length comparison. The payload
  // is non-empty here, so that case would otherwise show up as a length mismatch.
  if (report->payloadByteLength < 1) return CandidateCompatibility::malformedCapability;
  if (report->payloadByteLength != static_cast<std::int64_t>(payload.size())) {
    return CandidateCompatibility::incompatiblePayloadLength;
  }
  // Without the usage requirement, a matching ID, the feature type and an exact length are enough.
  if (!requireInputModeUsage) return CandidateCompatibility::compatible;
  if (report->usagePage == hid::kPageDigitizer && report->usage == hid::kUsageDeviceMode) {
    return CandidateCompatibility::compatible;
  }
  return CandidateCompatibility::incompatibleUsage;
}

}  // namespace orvelo
