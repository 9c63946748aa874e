#pragma once
// The identity of one physical touch controller, at one of four tiers of strength. Display
// pairings are keyed by it, so a controller that is unplugged and plugged in again finds its
// pairing again. Derived from device properties by InstanceKeyDerivation.
//
// JSON: {"tier": "<case name>", "vendorID": n, "productID": n, "normalizedComponent": "..."},
// all four required; decoding checks presence, types and the tier text, not structural validity.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Json.h"
#include "foundation/Result.h"

namespace orvelo {

// Strongest first.
enum class InstanceKeyTier {
  // The controller's own unique identifier.
  physicalDeviceUniqueID,
  // The controller's serial number.
  serialNumber,
  // Where the controller is attached ("<location>:<transport>"); another controller at the same
  // place gets the same key, so pairings of this tier are also checked against the model.
  locationTransport,
  // No usable identifying property: every controller of the vendor and product shares the key.
  modelOnly,
};

// The tier's key names one physical controller (its unique ID or serial number), not a place or a
// model.
constexpr bool namesDeviceInstance(InstanceKeyTier tier) {
  switch (tier) {
    case InstanceKeyTier::physicalDeviceUniqueID:
    case InstanceKeyTier::serialNumber:
      return true;
    case InstanceKeyTier::locationTransport:
    case InstanceKeyTier::modelOnly:
      return false;
  }
  return false;
}

// A USB vendor or product ID: 1 to 0xFFFF (0 is never assigned).
constexpr bool isUsbID(std::int64_t id) { return id >= 1 && id <= 0xFFFF; }

template <>
struct EnumText<InstanceKeyTier> {
  static constexpr std::array<std::pair<InstanceKeyTier, std::string_view>, 4> entries{{
      {InstanceKeyTier::physicalDeviceUniqueID, "physicalDeviceUniqueID"},
      {InstanceKeyTier::serialNumber, "serialNumber"},
      {InstanceKeyTier::locationTransport, "locationTransport"},
      {InstanceKeyTier::modelOnly, "modelOnly"},
  }};
};

// USB vendor and product ID of a controller as read from the device.
struct RawDeviceIdentity {
  std::int64_t vendorID = 0;
  std::int64_t productID = 0;

  // Both in 1...65535.
  bool isValid() const;
  friend bool operator==(const RawDeviceIdentity&, const RawDeviceIdentity&) = default;
};

struct InstanceKey {
  InstanceKeyTier tier = InstanceKeyTier::modelOnly;
  std::int64_t vendorID = 0;
  std::int64_t productID = 0;
  // The identifying value after normalisation; empty exactly for `modelOnly`.
  std::string normalizedComponent;

  bool isModelOnly() const { return tier == InstanceKeyTier::modelOnly; }
  // Vendor and product in 1...65535, and the component empty for `modelOnly`, non-empty otherwise.
  bool isStructurallyValid() const;

  friend bool operator==(const InstanceKey&, const InstanceKey&) = default;
};

void to_json(nlohmann::json& json, const InstanceKey& key);

namespace json {
template <class T>
struct JsonDecoder;
template <>
struct JsonDecoder<InstanceKey> {
  static Expected<InstanceKey, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo

template <>
struct std::hash<orvelo::InstanceKey> {
  std::size_t operator()(const orvelo::InstanceKey& key) const noexcept {
    std::size_t h = static_cast<std::size_t>(key.tier);
    h = h * 0x100000001B3ULL ^ std::hash<std::int64_t>{}(key.vendorID);
    h = h * 0x100000001B3ULL ^ std::hash<std::int64_t>{}(key.productID);
    return h * 0x100000001B3ULL ^ std::hash<std::string>{}(key.normalizedComponent);
  }
};
