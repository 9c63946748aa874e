/*
 * Builds the flat DeviceProfile view from the store's best match, using an empty context. The view
 * holds the profile's name, the product ID of the first matcher that fits the caller's IDs, and
 * the first activation report as wire bytes. The one-argument find and displayName both work on
 * the shared store.
 */
#include "knowledge/DeviceProfile.h"

#include "knowledge/DeviceProfileStore.h"

namespace orvelo {

std::optional<DeviceProfile> DeviceProfile::find(std::int64_t vendorID, std::int64_t productID) {
  return find(DeviceProfileStore::shared(), vendorID, productID);
}

std::optional<DeviceProfile> DeviceProfile::find(const DeviceProfileStore& store, std::int64_t vendorID,
                                                 std::int64_t productID) {
  const auto profile = store.find(vendorID, productID, DeviceProfileStore::MatchContext{});
  if (!profile) return std::nullopt;

  DeviceProfile view;
  view.vendorID = vendorID;
  view.name = profile->name;
  // The first fitting matcher wins, so a matcher with no pid listed before one naming the product
  // leaves productID absent.
  for (const auto& matcher : profile->matchers) {
    const auto pid = matcher.productID();
    if (matcher.vendorID() == vendorID && (!pid || *pid == productID)) {
      view.productID = pid;
      break;
    }
  }
  if (profile->quirks && profile->quirks->featureReportActivation && !profile->quirks->featureReportActivation->empty()) {
    const auto& first = profile->quirks->featureReportActivation->front();
    // A report ID outside one byte gives no view report; e.g. reportID 2 with bytes "01 +0A zz"
    // gives {0x02, 0x01, 0x0A}.
    if (first.reportID >= 0 && first.reportID <= 255) {
      std::vector<std::uint8_t> report{static_cast<std::uint8_t>(first.reportID)};
      const auto payload = first.byteArray();
      report.insert(report.end(), payload.begin(), payload.end());
      view.activationReport = std::move(report);
    }
  }
  return view;
}

std::string DeviceProfile::displayName(std::int64_t vendorID, std::int64_t productID) {
  return DeviceProfileStore::shared().displayName(vendorID, productID);
}

}  // namespace orvelo
