/*
 * Reads and writes feature reports through HidDevice and summarises declared feature elements.
 * Every read goes through readWithin, which sizes its buffer from the device's stated maximum and
 * keeps only the bytes answered. probe reads each declared ID once under one deadline from the
 * clock. capabilities either runs probe or takes a set of readable IDs, then hands element facts
 * to aggregateCapabilities, which totals each report's bits and picks its characteristic usage.
 */
#include "activation/FeatureReportProbe.h"

#include <algorithm>
#include <map>

#include "decoding/HidUsages.h"
#include "foundation/AsciiText.h"
#include "foundation/Result.h"

namespace orvelo {
namespace {

bool isReportID(std::int64_t id) { return id >= 0 && id <= 255; }

// The report ID of every feature element, in element order, duplicates kept.
std::vector<int> collectFeatureReportIDs(const HidDevice& device) {
  std::vector<int> ids;
  for (const auto& element : device.elements()) {
    if (element.type == HidElementType::feature && isReportID(element.reportID)) {
      ids.push_back(static_cast<int>(element.reportID));
    }
  }
  return ids;
}

}  // namespace

std::string FeatureReportProbe::ReportInfo::description() const {
  return "Feature Report " + std::to_string(reportID) + ": " + ascii::hexByteText(currentValue);
}

std::optional<std::size_t> FeatureReportProbe::readBufferLength(const HidDevice& device) {
  std::int64_t length = kDefaultBufferLength;
  // A stated size that is missing or not an integer falls back to 256. A stated integer outside
  // 1...65536, such as 0, gives nothing instead of the default.
  if (const auto stated = device.property("MaxFeatureReportSize")) {
    if (const auto value = stated->integer()) length = *value;
  }
  if (length < 1 || length > kMaximumBufferLength) return std::nullopt;
  return static_cast<std::size_t>(length);
}

std::string FeatureReportProbe::UnreadReport::description() const {
  std::string why;
  switch (reason) {
    case Reason::timedOut:
      // With kReadTimeLimit at 0.25 this reads 250 ms; the budget case below reads 2000 ms.
      why = "no answer within " + std::to_string(static_cast<int>(kReadTimeLimit * 1000)) + " ms";
      break;
    case Reason::outOfTime:
      why = "not asked: the probe's " + std::to_string(static_cast<int>(kProbeBudget * 1000)) + " ms were spent";
      break;
  }
  return "Feature Report " + std::to_string(reportID) + ": unreadable (" + why + ")";
}

namespace {

// One read within `timeLimit` seconds: the bytes, or the device's status (success with nothing
// usable is a plain error).
Expected<std::vector<std::uint8_t>, HidStatus> readWithin(HidDevice& device, std::int64_t reportID, double timeLimit) {
  if (!isReportID(reportID)) return Unexpected(HidStatus::badArgument);
  const auto length = FeatureReportProbe::readBufferLength(device);
  if (!length) return Unexpected(HidStatus::badArgument);
  std::vector<std::uint8_t> buffer(*length, 0);
  const HidFeatureRead read = device.getFeatureReport(static_cast<std::uint8_t>(reportID), buffer, timeLimit);
  if (read.status != HidStatus::success) return Unexpected(read.status);
  // A device may claim more than the buffer holds; such an answer is as unusable as a failure.
  if (read.length < 1 || read.length > buffer.size()) return Unexpected(HidStatus::error);
  // Cut to the answered length, so a 3-byte answer in a 256-byte buffer gives 3 bytes.
  buffer.resize(read.length);
  return buffer;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> FeatureReportProbe::readReport(HidDevice& device, std::int64_t reportID) {
  auto read = readWithin(device, reportID, kReadTimeLimit);
  if (!read) return std::nullopt;
  return std::move(*read);
}

HidStatus FeatureReportProbe::writeReport(HidDevice& device, std::int64_t reportID,
                                          std::span<const std::uint8_t> wireReport) {
  if (!isReportID(reportID) || wireReport.empty()) return HidStatus::badArgument;
  // Report 0 carries no ID byte, so its first byte is payload and goes unchecked.
  if (reportID != 0 && wireReport.front() != reportID) return HidStatus::badArgument;
  return device.setFeatureReport(static_cast<std::uint8_t>(reportID), wireReport);
}

FeatureReportProbe::ProbeResult FeatureReportProbe::probe(HidDevice& device, const Clock& clock) {
  std::vector<int> ids = collectFeatureReportIDs(device);
  // Sorting and removing repeats makes each ID read once, in ascending order, which gives both
  // result lists their ascending order.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ProbeResult result;
  // One deadline covers the whole probe, so the reads share the two seconds rather than each
  // getting its own.
  const double deadline = clock.uptime() + kProbeBudget;
  for (const int id : ids) {
    const double left = deadline - clock.uptime();
    // Once the budget is spent, every remaining ID is recorded as outOfTime without touching the
    // device.
    if (left <= 0) {
      result.unread.push_back({id, UnreadReport::Reason::outOfTime});
      continue;
    }
    // Each read waits the lesser of its own limit and the time left: with 0.1 s left the read
    // waits 0.1 s, not 0.25 s.
    auto read = readWithin(device, id, std::min(kReadTimeLimit, left));
    if (read) {
      result.reports.push_back({id, std::move(*read)});
    } else if (read.error() == HidStatus::timeout) {
      result.unread.push_back({id, UnreadReport::Reason::timedOut});
    }
  }
  return result;
}

std::vector<FeatureReportProbe::ReportCapability> FeatureReportProbe::capabilities(HidDevice& device,
                                                                                   const Clock& clock) {
  std::set<int> readable;
  // This overload runs a full probe, reading every report, just to learn which IDs answered.
  for (const auto& report : probe(device, clock).reports) readable.insert(report.reportID);
  return capabilities(device, readable);
}

std::vector<FeatureReportProbe::ReportCapability> FeatureReportProbe::capabilities(
    HidDevice& device, const std::set<int>& readableReportIDs) {
  std::vector<FeatureElementFact> facts;
  for (const auto& element : device.elements()) {
    if (element.type != HidElementType::feature) continue;
    facts.push_back({.reportID = element.reportID,
                     .reportType = FeatureElementFact::ReportType::feature,
                     .reportSizeBits = element.reportSize,
                     .reportCount = element.reportCount,
                     .usagePage = element.usagePage,
                     .usage = element.usage});
  }
  return aggregateCapabilities(facts, readableReportIDs);
}

std::vector<FeatureReportProbe::ReportCapability> FeatureReportProbe::aggregateCapabilities(
    std::span<const FeatureElementFact> facts, const std::set<int>& readableReportIDs) {
  struct Accumulator {
    std::int64_t bits = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> usages;
    bool overflowed = false;
  };
  std::map<int, Accumulator> reports;
  // Facts of another type, with an ID outside 0...255, or with a size or count below 1 contribute
  // nothing and create no entry.
  for (const auto& fact : facts) {
    if (fact.reportType != FeatureElementFact::ReportType::feature || !isReportID(fact.reportID) ||
        fact.reportSizeBits < 1 || fact.reportCount < 1) {
      continue;
    }
    Accumulator& report = reports[static_cast<int>(fact.reportID)];
    // Once a report's total has overflowed, its later facts are ignored and the report is dropped
    // below.
    if (report.overflowed) continue;
    std::int64_t product = 0;
    std::int64_t sum = 0;
    // __builtin_mul_overflow and __builtin_add_overflow report whether size times count, or the
    // running total plus that product, exceeds int64 instead of wrapping.
    if (__builtin_mul_overflow(fact.reportSizeBits, fact.reportCount, &product) ||
        __builtin_add_overflow(report.bits, product, &sum)) {
      report.overflowed = true;
      continue;
    }
    report.bits = sum;
    report.usages.emplace_back(fact.usagePage, fact.usage);
  }

  std::vector<ReportCapability> capabilities;
  // std::map iteration yields the capabilities ascending by report ID. A report of 20 bits rounds
  // to 2 + 1 = 3 bytes.
  for (const auto& [id, report] : reports) {
    if (report.overflowed) continue;
    ReportCapability capability{.reportID = id,
                                .reportType = ReportCapability::ReportType::feature,
                                // Rounded up without adding first: bits may lie near the top of the range.
                                .payloadByteLength = report.bits / 8 + (report.bits % 8 != 0 ? 1 : 0),
                                .usagePage = std::nullopt,
                                .usage = std::nullopt,
                                .couldRead = readableReportIDs.contains(id)};
    const auto& usages = report.usages;
    // Device Mode anywhere in the report wins, even when other usages are mixed in.
    const bool hasDeviceMode = std::any_of(usages.begin(), usages.end(), [](const auto& u) {
      return u.first == hid::kPageDigitizer && u.second == hid::kUsageDeviceMode;
    });
    if (hasDeviceMode) {
      capability.usagePage = hid::kPageDigitizer;
      capability.usage = hid::kUsageDeviceMode;
    } else if (!usages.empty() && std::all_of(usages.begin(), usages.end(),
                                              [&](const auto& u) { return u == usages.front(); })) {
      capability.usagePage = usages.front().first;
      capability.usage = usages.front().second;
    }
    capabilities.push_back(capability);
  }
  return capabilities;
}

}  // namespace orvelo
