#pragma once
// What kind of controller a touchscreen is: vendor and product, the declared logical ranges of
// its contact axes, its contact slots and a digest of its report descriptor (computed by the
// device layer; only carried and compared here). An absent optional is distinct from every
// present value in equality and hashing.
//
// JSON: "vendorID", "productID", "logicalMaxX", "logicalMaxY", "contactSlotCount" (integers,
// required); "logicalMinX", "logicalMinY" (integers) and "descriptorHash" (text) written only
// when present and optional when reading.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/Json.h"
#include "foundation/Result.h"

namespace orvelo {

struct TouchscreenModel {
  std::int64_t vendorID = 0;
  std::int64_t productID = 0;
  // Logical maximum of the contact X/Y axis; 0 when the controller declares none.
  std::int64_t logicalMaxX = 0;
  std::int64_t logicalMaxY = 0;
  // Logical minimum of the contact X/Y axis; absent when none is declared.
  std::optional<std::int64_t> logicalMinX;
  std::optional<std::int64_t> logicalMinY;
  std::int64_t contactSlotCount = 0;
  std::optional<std::string> descriptorHash;

  TouchscreenModel() = default;
  TouchscreenModel(std::int64_t vendorID, std::int64_t productID, std::int64_t logicalMaxX, std::int64_t logicalMaxY,
                   std::int64_t contactSlotCount, std::optional<std::string> descriptorHash = std::nullopt,
                   std::optional<std::int64_t> logicalMinX = std::nullopt,
                   std::optional<std::int64_t> logicalMinY = std::nullopt)
      : vendorID(vendorID),
        productID(productID),
        logicalMaxX(logicalMaxX),
        logicalMaxY(logicalMaxY),
        logicalMinX(logicalMinX),
        logicalMinY(logicalMinY),
        contactSlotCount(contactSlotCount),
        descriptorHash(std::move(descriptorHash)) {}

  // Longer over shorter side of the logical range (minima default to 0), orientation ignored;
  // none unless each maximum lies above its minimum.
  std::optional<double> aspectRatio() const;

  friend bool operator==(const TouchscreenModel&, const TouchscreenModel&) = default;
};

void to_json(nlohmann::json& json, const TouchscreenModel& model);

namespace json {
template <class T>
struct JsonDecoder;
template <>
struct JsonDecoder<TouchscreenModel> {
  static Expected<TouchscreenModel, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo

template <>
struct std::hash<orvelo::TouchscreenModel> {
  std::size_t operator()(const orvelo::TouchscreenModel& model) const noexcept;
};
