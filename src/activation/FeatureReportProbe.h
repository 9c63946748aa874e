#pragma once
// The one place that reads (and, for activation, writes) a touch controller's feature reports:
// which feature reports its elements declare, the current content of each, one report on demand,
// and a per-report summary of the declared reports that activation candidates are checked against.
//
// Reports travel in wire form: the report ID byte followed by the payload, the payload alone for
// report ID 0. Capabilities count payload bytes only.
//
// Stateless; main thread only (the reads and writes block until the device answers). Everything
// the device says is untrusted: out-of-range IDs, buffer sizes and answered lengths give nothing.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ports/HidDevice.h"

namespace orvelo {

struct FeatureReportProbe {
  FeatureReportProbe() = delete;

  // Buffer length of a read when the device states no usable "MaxFeatureReportSize".
  static constexpr std::int64_t kDefaultBufferLength = 256;
  static constexpr std::int64_t kMaximumBufferLength = 65536;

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

  // Every readable declared feature report, ascending by report ID, each ID read once.
  static std::vector<ReportInfo> probe(HidDevice& device);

  // The current wire form of one feature report; nothing when the ID is outside 0...255, the
  // buffer length unusable, the read fails or answers a length outside 1...buffer length.
  static std::optional<std::vector<std::uint8_t>> readReport(HidDevice& device, std::int64_t reportID);

  // Writes one feature report in wire form and answers the device's status. A report ID outside
  // 0...255, an empty report, or a numbered report whose first byte is not its ID is refused
  // with badArgument without reaching the device.
  static HidStatus writeReport(HidDevice& device, std::int64_t reportID, std::span<const std::uint8_t> wireReport);

  // Capabilities with the reports probe() could read marked readable.
  static std::vector<ReportCapability> capabilities(HidDevice& device);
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
