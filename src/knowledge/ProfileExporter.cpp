#include "knowledge/ProfileExporter.h"

#include "foundation/JsonCoding.h"
#include "foundation/AsciiText.h"

namespace orvelo {

DeviceProfileV2 ProfileExporter::buildProfile(const LearnedDevice& device,
                                              const std::optional<std::vector<std::uint8_t>>& activationBytes,
                                              std::optional<DeviceProfileV2::Quirks::FlushPolicy> flushPolicy,
                                              const std::string& notes) {
  DeviceProfileV2 profile;
  profile.schemaVersion = 2;
  profile.id = ascii::upperHex(device.vendorID) + "-" + ascii::upperHex(device.productID);
  profile.name = device.name;
  if (!notes.empty()) profile.notes = notes;
  profile.matchers.push_back(
      DeviceProfileV2::Matcher{.vid = "0x" + ascii::upperHex(device.vendorID), .pid = "0x" + ascii::upperHex(device.productID)});
  profile.interpreter = DeviceProfileV2::Interpreter::genericHIDTouch;

  DeviceProfileV2::Quirks quirks;
  // A report ID alone gives an entry with empty payload text: it documents what was learned, and
  // the strict payload syntax keeps touch-mode activation from making a write of it.
  if (activationBytes && !activationBytes->empty()) {
    const std::span<const std::uint8_t> payload(activationBytes->data() + 1, activationBytes->size() - 1);
    quirks.featureReportActivation = std::vector<DeviceProfileV2::Quirks::ActivationReport>{
        DeviceProfileV2::Quirks::ActivationReport(activationBytes->front(), ascii::hexByteText(payload),
                                                  DeviceProfileV2::Quirks::ActivationReport::ReportType::feature)};
  }
  quirks.maxContacts = device.contactSlotCount;
  quirks.logicalRange = DeviceProfileV2::Quirks::LogicalRange{device.maxX, device.maxY};
  quirks.flushPolicy = flushPolicy;
  profile.quirks = std::move(quirks);
  return profile;
}

Expected<std::string, ProfileExporter::ExportError> ProfileExporter::exportJSON(const DeviceProfileV2& profile) {
  const json::Json document = profile;
  try {
    // Strict: text that is not UTF-8 (a controller's name taken from raw bytes) fails the export
    // rather than being altered on its way into a file meant for review.
    return document.dump(2, ' ', false, nlohmann::detail::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(ExportError::encodingFailed);
  }
}

std::string ProfileExporter::suggestedFileName(std::int64_t vendorID, std::int64_t productID) {
  return ascii::upperHex(vendorID) + "-" + ascii::upperHex(productID) + ".json";
}

}  // namespace orvelo
