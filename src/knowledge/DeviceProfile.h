#pragma once
// The older flat view of one matched device profile, kept for callers that want only a name and
// the first activation report as wire bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvelo {

class DeviceProfileStore;

struct DeviceProfile {
  std::int64_t vendorID = 0;               // the vendor ID the view was made for
  std::optional<std::int64_t> productID;   // product ID of the matcher the view was made from
  std::string name;
  // Report ID byte then the leniently read payload of the profile's first activation report;
  // absent without one, or when its report ID does not fit a byte.
  std::optional<std::vector<std::uint8_t>> activationReport;

  // The view of the shared store's best profile (empty context), or nothing.
  static std::optional<DeviceProfile> find(std::int64_t vendorID, std::int64_t productID);
  // The same against a given store.
  static std::optional<DeviceProfile> find(const DeviceProfileStore& store, std::int64_t vendorID,
                                           std::int64_t productID);
  // The shared store's display name.
  static std::string displayName(std::int64_t vendorID, std::int64_t productID);

  friend bool operator==(const DeviceProfile&, const DeviceProfile&) = default;
};

}  // namespace orvelo
