/*
 * Captures a short window of raw touch input reports for export. make parses the descriptor's
 * input reports and keeps, per report ID, a byte mask of the bits its touch-contact fields occupy;
 * with no qualifying report there is no sample. observe keeps only reports whose length fits a
 * mask and that set no bit outside it, until the deadline or the packet or byte cap calls finish,
 * which settles the status as empty or ready with an expiry. json exports the ready packets,
 * payloads in base64, until that expiry.
 */
#include "diagnostics/RawTouchSample.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "decoding/HidUsages.h"
#include "diagnostics/DiagnosticJson.h"
#include "foundation/Base64.h"

namespace orvelo {
namespace {

// Only these six usages count as touch-contact data; a field with any other usage makes its whole
// report ineligible.
bool isTouchContactUsage(std::uint32_t page, std::uint32_t usage) {
  if (page == hid::kPageDigitizer) {
    return usage == hid::kUsageTipSwitch || usage == hid::kUsageContactIdentifier ||
           usage == hid::kUsageContactCount || usage == hid::kUsageScanTime;
  }
  return page == hid::kPageGenericDesktop && (usage == hid::kUsageX || usage == hid::kUsageY);
}

// A report qualifies only with fields, no unmapped input, a payload of 1 to kMaxPayloadLength
// bytes, every field under the first field's touch-screen application with stableAbsolute set, a
// contact usage and a place inside the payload, and at least one tip switch.
bool isEligible(const HIDFeatureLayout::Report& report) {
  if (report.fields.empty() || !report.fields.front().touchScreenApplication) return false;
  if (report.containsUnmappedInput != false) return false;
  if (report.payloadLength < 1 || report.payloadLength > RawTouchSample::kMaxPayloadLength) return false;
  const auto application = report.fields.front().touchScreenApplication;
  const std::int64_t payloadBits = report.payloadLength * 8;
  bool hasTipSwitch = false;
  for (const auto& field : report.fields) {
    if (field.touchScreenApplication != application || !field.stableAbsolute) return false;
    if (!isTouchContactUsage(field.usagePage, field.usage)) return false;
    // A field outside the payload would put a mask bit where no payload byte is.
    if (field.bitOffset < 0 || field.bitWidth <= 0 ||
        std::int64_t{field.bitOffset} + field.bitWidth > payloadBits) {
      return false;
    }
    hasTipSwitch = hasTipSwitch || (field.usagePage == hid::kPageDigitizer && field.usage == hid::kUsageTipSwitch);
  }
  return hasTipSwitch;
}

// Bit i of the payload lands in byte i/8, least significant first: a field at bitOffset 3 of width
// 6 covers bits 3 to 8, giving 0xF8 in byte 0 and 0x01 in byte 1.
std::vector<std::uint8_t> maskOf(const HIDFeatureLayout::Report& report) {
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(report.payloadLength), 0);
  for (const auto& field : report.fields) {
    for (std::int64_t bit = field.bitOffset; bit < std::int64_t{field.bitOffset} + field.bitWidth; ++bit) {
      mask[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
  }
  return mask;
}

}  // namespace

// An ID listed more than once is skipped in every listing, not only the repeats, so each kept mask
// belongs to a single layout.
RawTouchSample::ReportMasks RawTouchSample::masks(std::span<const HIDFeatureLayout::Report> reports) {
  std::set<std::uint8_t> seen;
  std::set<std::uint8_t> listedTwice;
  for (const auto& report : reports) {
    if (!seen.insert(report.id).second) listedTwice.insert(report.id);
  }
  ReportMasks result;
  for (const auto& report : reports) {
    if (listedTwice.contains(report.id) || !isEligible(report)) continue;
    result.emplace(report.id, maskOf(report));
  }
  return result;
}

std::optional<RawTouchSample> RawTouchSample::make(std::span<const std::uint8_t> descriptor, std::int64_t vendorID,
                                                   std::int64_t productID, double at) {
  const auto layout = HIDFeatureLayout::parse(descriptor, HIDFeatureLayout::kInputTag);
  if (!layout) return std::nullopt;
  auto reportMasks = masks(*layout);
  if (reportMasks.empty()) return std::nullopt;
  RawTouchSample sample;
  sample.deadline = at + kWindowSeconds;
  sample.startedAt = at;
  sample.vendorID = vendorID;
  sample.productID = productID;
  sample.reportMasks = std::move(reportMasks);
  return sample;
}

void RawTouchSample::observe(std::uint32_t reportID, std::span<const std::uint8_t> report, double at) {
  if (!status.isRecording()) return;
  // finish() caps the expiry at deadline + 60 s, which is what a late report must give.
  if (at >= deadline) {
    finish(at);
    return;
  }
  // Masks are keyed by one byte, so larger IDs cannot match; reports stamped before the start are
  // dropped.
  if (at < startedAt || reportID > 255) return;
  const auto found = reportMasks.find(static_cast<std::uint8_t>(reportID));
  if (found == reportMasks.end()) return;
  const auto& mask = found->second;

  // A device may send the report ID byte in front of the payload; report 0 has none.
  std::size_t start = 0;
  // With a 10-byte mask, an 11-byte report whose first byte equals a non-zero ID is checked from
  // byte 1, a 10-byte report from byte 0, and every other length is dropped.
  if (report.size() == mask.size() + 1 && reportID != 0 && report.front() == reportID) {
    start = 1;
  } else if (report.size() != mask.size()) {
    return;
  }
  // Any set bit outside the mapped fields drops the report, so only reports carrying nothing but
  // contact fields are kept.
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if ((report[start + i] & ~mask[i]) != 0) return;
  }

  const auto length = static_cast<std::int64_t>(report.size());
  // Checked by subtraction before storing, so the sum cannot overflow; a report that would pass
  // kMaxBytes is not kept and ends the sample instead.
  if (kMaxBytes - bytes < length) {
    finish(at);
    return;
  }
  // Offsets are truncated milliseconds since the start, 0.0127 s giving 12; the payload is stored
  // whole, any report ID prefix included, and `bytes` counts it too.
  packets.push_back(Packet{.milliseconds = static_cast<std::int64_t>(std::trunc((at - startedAt) * 1000.0)),
                           .reportID = static_cast<std::uint8_t>(reportID),
                           .payload = {report.begin(), report.end()}});
  bytes += length;
  if (static_cast<std::int64_t>(packets.size()) >= kMaxPackets || bytes >= kMaxBytes) finish(at);
}

void RawTouchSample::finish(double at) {
  if (!status.isRecording()) return;
  if (packets.empty()) {
    status = RawTouchSampleStatus::empty();
    return;
  }
  // The earlier of `at` and the deadline is used, so a late finish does not lengthen how long the
  // sample stays exportable.
  expiresAt = std::min(at, deadline) + kKeepSeconds;
  status = RawTouchSampleStatus::ready(static_cast<std::int64_t>(packets.size()), bytes);
}

Expected<std::vector<std::uint8_t>, files::FileError> RawTouchSample::json(double at) const {
  // Export needs a ready status and a time before expiresAt; an empty or still-recording sample,
  // or one past its expiry, reports noSuchFile.
  const bool exportable = std::holds_alternative<RawTouchSampleStatus::Ready>(status.value) && expiresAt &&
                          at < *expiresAt;
  if (!exportable) {
    return Unexpected(files::FileError{files::FileErrorKind::noSuchFile, "No raw touch sample is ready to save"});
  }
  const Export document{.vendorID = vendorID, .productID = productID, .reports = packets};
  json::Json reports = json::Json::array();
  for (const auto& packet : document.reports) {
    reports.push_back(json::Json{{"milliseconds", packet.milliseconds},
                                 {"reportID", packet.reportID},
                                 {"payload", base64Encode(packet.payload)}});
  }
  const json::Json root{{"schemaVersion", document.schemaVersion},
                        {"vendorID", document.vendorID},
                        {"productID", document.productID},
                        {"reports", std::move(reports)}};
  auto rendered = diagnosticJson::render(root);
  if (!rendered) return Unexpected(files::FileError{files::FileErrorKind::other, rendered.error().text()});
  return std::move(*rendered);
}

}  // namespace orvelo
