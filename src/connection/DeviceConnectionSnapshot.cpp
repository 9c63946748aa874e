// The static part of an attachment's diagnostic record, built when a touchscreen connects.

#include <string>
#include <utility>

#include "connection/DeviceConnection.h"
#include "decoding/HIDFeatureLayout.h"
#include "foundation/AsciiText.h"

namespace orvelo {

namespace {

// The HID main-item tag of Feature items.
constexpr std::uint8_t kFeatureReportTag = 11;

// Maps each HID element type to its label in the snapshot; the four input types all become
// "Input", and "?" is returned only for a value outside the listed enumerators.
std::string elementKind(HidElementType type) {
  switch (type) {
    case HidElementType::inputMisc:
    case HidElementType::inputButton:
    case HidElementType::inputAxis:
    case HidElementType::inputScanCodes:
      return "Input";
    case HidElementType::output:
      return "Output";
    case HidElementType::feature:
      return "Feature";
    case HidElementType::collection:
      return "Collection";
  }
  return "?";
}

// Yields the named property's text; a missing property, or one that holds no text, gives the
// fallback. For example, a device with no "Product" string is named by the caller's display name.
std::string textProperty(const HidDevice& device, std::string_view name, std::string fallback) {
  const auto property = device.property(name);
  if (property) {
    if (const auto* text = property->text()) return *text;
  }
  return fallback;
}

}  // namespace

// Copies the caller's facts into the snapshot and adds what it reads from the device itself:
// feature layouts, descriptor hex and size, and the element list.
DiagnosticSnapshot DeviceConnection::buildSnapshot(
    const HidDevice& device, std::int64_t vid, std::int64_t pid, const std::string& displayName, std::int64_t maxX,
    std::int64_t maxY, bool hasCC, const TouchCapabilityDetector::Facts& facts, std::int64_t slotCount,
    const std::optional<std::string>& matchedProfileName, const std::string& detectorReason,
    const FeatureReportProbe::ProbeResult& featureReports, ConnectionMode mode,
    std::vector<std::string> activationLog) const {
  DiagnosticSnapshot snapshot;

  const auto descriptorProperty = device.property("ReportDescriptor");
  // Null when the property is missing or holds no byte data; the layouts, hex text and byte count
  // then stay unset.
  const std::vector<std::uint8_t>* descriptor = descriptorProperty ? descriptorProperty->data() : nullptr;
  if (descriptor) {
    if (auto layouts = HIDFeatureLayout::parse(*descriptor, kFeatureReportTag)) {
      snapshot.featureLayouts = std::move(*layouts);
    }
  }
  // Covers both a missing descriptor and a parse that returned nothing.
  if (!snapshot.featureLayouts) snapshot.featureLayoutError = DiagnosticSnapshot::kFeatureLayoutError;

  // Read reports add a metadata entry and a description; unread ones add only a description, after
  // all the read ones. Two read and one unread report give three descriptions but two metadata
  // entries.
  for (const auto& report : featureReports.reports) {
    snapshot.featureReadbackMetadata.push_back(
        {.reportID = report.reportID, .byteCount = static_cast<std::int64_t>(report.currentValue.size())});
    snapshot.featureReports.push_back(report.description());
  }
  for (const auto& report : featureReports.unread) snapshot.featureReports.push_back(report.description());

  // Formatted as "short (build)", with "?" for either missing value.
  snapshot.appVersion = appVersionString(*ports_.appInfo);
  snapshot.vendorID = vid;
  snapshot.productID = pid;
  snapshot.productName = textProperty(device, "Product", displayName);
  snapshot.manufacturerName = textProperty(device, "Manufacturer", "unknown");
  snapshot.logicalMaxX = maxX;
  snapshot.logicalMaxY = maxY;
  snapshot.hasContactCount = hasCC;
  if (descriptor) {
    snapshot.reportDescriptorHex = ascii::hexByteText(*descriptor);
    snapshot.reportDescriptorByteCount = static_cast<std::int64_t>(descriptor->size());
  }
  // One entry per device element, in the device's order.
  for (const auto& element : device.elements()) {
    snapshot.elements.push_back({.usagePage = element.usagePage,
                                 .usage = element.usage,
                                 .kind = elementKind(element.type),
                                 .reportID = element.reportID,
                                 .reportSize = element.reportSize,
                                 .reportCount = element.reportCount});
  }
  snapshot.fingerCollectionCount = facts.fingerCollectionCount;
  snapshot.slotCount = slotCount;
  snapshot.matchedProfileName = matchedProfileName;
  snapshot.detectorReason = detectorReason;
  snapshot.connectionMode = mode;
  snapshot.activationLog = std::move(activationLog);
  return snapshot;
}

}  // namespace orvelo
