// The device layer's identity facts: identity pair, instance properties, profile match context,
// WCH format detection and the touchscreen fingerprint.

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <variant>

#include "connection/DeviceConnection.h"
#include "decoding/WCHRawTouchReport.h"
#include "foundation/Crypto.h"
#include "routing/InstanceKeyDerivation.h"

namespace orvelo {

namespace {

// Reads a named property as a signed 64-bit integer: if the property is absent, or `integer()`
// yields nothing for it, the result is nullopt, and callers can't tell which case it was.
std::optional<std::int64_t> integerProperty(const HidDevice& device, std::string_view name) {
  const auto property = device.property(name);
  return property ? property->integer() : std::nullopt;
}

// Returns the property's bytes, or null when the property is absent or holds no data. The pointer
// refers into the caller's optional, so it is valid only while that optional lives.
const std::vector<std::uint8_t>* dataProperty(const std::optional<HidProperty>& property) {
  return property ? property->data() : nullptr;
}

// A number that is exactly an unsigned 64-bit value: a non-negative integer, or a double holding
// a whole value in 0...2^64-1.
std::optional<std::uint64_t> exactUnsigned(const HidProperty& property) {
  // The integer case rejects negatives rather than wrapping them, so -1 gives nullopt instead of
  // 2^64-1.
  if (const auto* i = std::get_if<std::int64_t>(&property.value)) {
    if (*i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*i);
  }
  if (const auto* d = std::get_if<double>(&property.value)) {
    // 2^64 is the first double above the range; NaN fails both comparisons.
    if (!(*d >= 0.0 && *d < 18446744073709551616.0) || std::trunc(*d) != *d) return std::nullopt;
    // The cast is in range because the line above has already refused fractional values and values
    // at or past 2^64. For example, 4096.0 gives 4096, while 4096.5 gives nullopt.
    return static_cast<std::uint64_t>(*d);
  }
  // Any other alternative of the value, such as text or data, is not treated as a number.
  return std::nullopt;
}

// Narrows to 32 bits by refusing values outside 0…4294967295 rather than truncating them. For
// example, 0x10000000D gives nullopt instead of 13.
std::optional<std::uint32_t> unsigned32Property(const HidDevice& device, std::string_view name) {
  const auto value = integerProperty(device, name);
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

}  // namespace

// A function-local static, built on the first call and shared by every later caller.
const Logger& DeviceFacts::logger() {
  static const Logger log("DeviceConnection");
  return log;
}

// Needs both VendorID and ProductID as integers, and gives nullopt if either is missing. Ranges
// are not checked here; `fingerprint` calls `isValid` separately.
std::optional<RawDeviceIdentity> DeviceFacts::rawDeviceIdentity(const HidDevice& device) {
  const auto vendorID = integerProperty(device, "VendorID");
  const auto productID = integerProperty(device, "ProductID");
  if (!vendorID || !productID) return std::nullopt;
  return RawDeviceIdentity{*vendorID, *productID};
}

DeviceFacts::InstanceProperties DeviceFacts::hidInstanceProperties(const HidDevice& device) {
  // Each instance-property key appears once in the table, so `emplace` below never meets an
  // existing entry.
  static constexpr std::pair<HIDInstanceProperty, std::string_view> kNames[] = {
      {HIDInstanceProperty::physicalDeviceUniqueID, "PhysicalDeviceUniqueID"},
      {HIDInstanceProperty::serialNumber, "SerialNumber"},
      {HIDInstanceProperty::locationID, "LocationID"},
      {HIDInstanceProperty::transport, "Transport"},
  };
  InstanceProperties out;
  for (const auto& [key, name] : kNames) {
    const auto property = device.property(name);
    // An absent property leaves its key out of the result rather than storing an empty value.
    if (!property) continue;
    // Precedence is text, then bytes, then an exact unsigned number. A property that is none of
    // these, such as a negative integer or a fractional double, is dropped.
    if (const auto* text = property->text()) {
      out.emplace(key, *text);
    } else if (const auto* data = property->data()) {
      out.emplace(key, *data);
    } else if (const auto number = exactUnsigned(*property)) {
      out.emplace(key, *number);
    }
  }
  return out;
}

// Without a vendor/product identity or the raw report descriptor bytes, the device is treated as
// not using WCH raw reports. Otherwise `WCHRawTouchReport::supports` decides.
bool DeviceFacts::usesWCHRawReports(const HidDevice& device, std::string_view descriptorDigest) {
  const auto identity = rawDeviceIdentity(device);
  if (!identity) return false;
  // The descriptor is kept in a local so that the `bytes` pointer taken from it stays valid
  // through the `supports` call.
  const auto descriptor = device.property("ReportDescriptor");
  const auto* bytes = dataProperty(descriptor);
  if (bytes == nullptr) return false;
  return WCHRawTouchReport::supports(identity->vendorID, identity->productID, *bytes, descriptorDigest);
}

// Each field is filled independently, so a context can be partly empty: with no descriptor bytes
// `descriptorHash` stays unset, and a usage page or usage outside 32 bits stays unset.
DeviceProfileStore::MatchContext DeviceFacts::profileMatchContext(const HidDevice& device) {
  DeviceProfileStore::MatchContext context;
  const auto descriptor = device.property("ReportDescriptor");
  // The hash is the SHA-256 of the raw descriptor bytes, in hex.
  if (const auto* bytes = dataProperty(descriptor)) context.descriptorHash = sha256Hex(*bytes);
  context.usagePage = unsigned32Property(device, "PrimaryUsagePage");
  context.usage = unsigned32Property(device, "PrimaryUsage");
  return context;
}

// A fingerprint results only when the identity is valid, an instance key can be derived from the
// instance properties, and the assembled value passes `isStructurallyValid`. Any failure gives
// nullopt rather than a partial fingerprint.
std::optional<TouchscreenFingerprint> DeviceFacts::fingerprint(const HidDevice& device,
                                                                   std::optional<AxisRange> declaredX,
                                                                   std::optional<AxisRange> declaredY,
                                                                   std::int64_t slotCount,
                                                                   std::optional<std::string> descriptorHash) {
  const auto identity = rawDeviceIdentity(device);
  if (!identity || !identity->isValid()) return std::nullopt;
  auto key = InstanceKeyDerivation::derive(*identity, hidInstanceProperties(device));
  if (!key) return std::nullopt;
  TouchscreenModel model;
  model.vendorID = identity->vendorID;
  model.productID = identity->productID;
  // A missing declared axis gives a logical max of 0 and leaves the logical min at the model's
  // default. The structural check at the end decides whether such a model is accepted.
  model.logicalMaxX = declaredX ? declaredX->logicalMax : 0;
  model.logicalMaxY = declaredY ? declaredY->logicalMax : 0;
  if (declaredX) model.logicalMinX = declaredX->logicalMin;
  if (declaredY) model.logicalMinY = declaredY->logicalMin;
  // The slot count is stored as given; it is not checked here.
  model.contactSlotCount = slotCount;
  model.descriptorHash = std::move(descriptorHash);
  TouchscreenFingerprint result{std::move(*key), std::move(model)};
  if (!result.isStructurallyValid()) return std::nullopt;
  return result;
}

}  // namespace orvelo
