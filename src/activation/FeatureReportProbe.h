#pragma once
// The one place that reads (and, for activation, writes) a touch controller's feature reports:
// which feature reports its elements declare, the current content of each, one report on demand,
// and a per-report summary of the declared reports that activation candidates are checked against.
//
// Reports travel in wire form: the report ID byte followed by the payload, the payload alone for
// report ID 0. Capabilities count payload bytes only.
//
// Stateless; main thread only. A read waits at most kReadTimeLimit seconds for the device, and a
// probe of every declared report at most kProbeBudget seconds in all, so a controller that does
// not answer holds the main queue up for two seconds, not for one bus timeout per report. What
// the probe could not read in time is recorded as unreadable and not asked again. Everything the
// device says is untrusted: out-of-range IDs, buffer sizes and answered lengths give nothing.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "ports/HidDevice.h"

namespace orvelo {

struct FeatureReportProbe {
  FeatureReportProbe() = delete;

  // Buffer length of a read when the device states no usable "MaxFeatureReportSize".
  static constexpr std::int64_t kDefaultBufferLength = 256;
  static constexpr std::int64_t kMaximumBufferLength = 65536;
  // Seconds one read waits for the device; a healthy controller answers within milliseconds.
  static constexpr double kReadTimeLimit = 0.25;
  // Seconds a whole probe may take.
  static constexpr double kProbeBudget = 2.0;

  struct ReportInfo {
    int reportID = 0;
    std::vector<std::uint8_t> currentValue;  // wire form, as the read returned it

    // "Feature Report 2: 02 00 10" (the ID in decimal, the bytes in upper-case hexadecimal).
    std::string description() const;
    friend bool operator==(const ReportInfo&, const ReportInfo&) = default;
  };

  // One declared feature element.
  struct FeatureElementFact {
    enum class ReportType { feature, input, output };
    std::int64_t reportID = 0;
    ReportType reportType = ReportType::feature;
    std::int64_t reportSizeBits = 0;
    std::int64_t reportCount = 0;
    std::uint32_t usagePage = 0;
    std::uint32_t usage = 0;
    friend bool operator==(const FeatureElementFact&, const FeatureElementFact&) = default;
  };

  // One declared report.
  struct ReportCapability {
    enum class ReportType { feature, input, output };
    int reportID = 0;
    ReportType reportType = ReportType::feature;
    std::int64_t payloadByteLength = 0;  // declared payload in whole bytes, report ID byte excluded
    // The usage that characterises the report: Device Mode when any element has it, else the one
    // usage all its elements share; both absent otherwise.
    std::optional<std::uint32_t> usagePage;
    std::optional<std::uint32_t> usage;
    bool couldRead = false;
    friend bool operator==(const ReportCapability&, const ReportCapability&) = default;
  };

  // A declared report the probe could not read in time.
  struct UnreadReport {
    enum class Reason {
      timedOut,   // the device did not answer within the read's limit
      outOfTime,  // the probe's budget was spent before its turn
    };
    int reportID = 0;
    Reason reason = Reason::timedOut;

    // "Feature Report 4: unreadable (no answer within 250 ms)".
    std::string description() const;
    friend bool operator==(const UnreadReport&, const UnreadReport&) = default;
  };

  struct ProbeResult {
    std::vector<ReportInfo> reports{};    // read, ascending by report ID
    std::vector<UnreadReport> unread{};   // not read in time, ascending by report ID
    friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
  };

  // Every declared feature report, ascending by report ID, each ID read once, within
  // kProbeBudget seconds on `clock`. A read that fails otherwise is left out silently.
  static ProbeResult probe(HidDevice& device, const Clock& clock);

  // The current wire form of one feature report; nothing when the ID is outside 0...255, the
  // buffer length unusable, the read fails (or takes longer than kReadTimeLimit) or answers a
  // length outside 1...buffer length.
  static std::optional<std::vector<std::uint8_t>> readReport(HidDevice& device, std::int64_t reportID);

  // Writes one feature report in wire form and answers the device's status. A report ID outside
  // 0...255, an empty report, or a numbered report whose first byte is not its ID is refused
  // with badArgument without reaching the device.
  static HidStatus writeReport(HidDevice& device, std::int64_t reportID, std::span<const std::uint8_t> wireReport);

  // Capabilities with the reports probe() could read marked readable.
  static std::vector<ReportCapability> capabilities(HidDevice& device, const Clock& clock);
  static std::vector<ReportCapability> capabilities(HidDevice& device, const std::set<int>& readableReportIDs);

  // One capability per declared report ID, ascending. Facts of another type, with an ID outside
  // 0...255 or a size or count below 1 are ignored; a report whose bit total overflows 64 bits is
  // left out whole.
  static std::vector<ReportCapability> aggregateCapabilities(std::span<const FeatureElementFact> facts,
                                                             const std::set<int>& readableReportIDs);

  // The buffer length a read of this device uses, or nothing when the device's stated size is
  // outside 1...65536.
  static std::optional<std::size_t> readBufferLength(const HidDevice& device);
};

}  // namespace orvelo
