/*
 * Computes a model's aspect ratio from its logical ranges and converts models to and from JSON and
 * a hash. Encoding always writes the five integers and adds each of the three optionals only when
 * present; decoding reads the same keys with the same optionality. The hash feeds every field in a
 * fixed order, each optional preceded by its presence flag, so an absent minimum hashes apart from
 * a present 0.
 */
#include "routing/TouchscreenModel.h"

#include "foundation/JsonCoding.h"

namespace orvelo {

std::optional<double> TouchscreenModel::aspectRatio() const {
  const std::int64_t minX = logicalMinX.value_or(0), minY = logicalMinY.value_or(0);
  // Example: max X 1000 with min X absent gives min 0 and width 1000; a max of 0, meaning none
  // declared, returns none.
  if (logicalMaxX <= minX || logicalMaxY <= minY) return std::nullopt;
  // Differences in floating point: the integer difference of extreme values could overflow.
  const double w = static_cast<double>(logicalMaxX) - static_cast<double>(minX);
  const double h = static_cast<double>(logicalMaxY) - static_cast<double>(minY);
  // Example: width 4096 and height 2304 give 4096 / 2304 ≈ 1.78, and swapping the axes gives the
  // same ratio.
  return w > h ? w / h : h / w;
}

void to_json(nlohmann::json& json, const TouchscreenModel& model) {
  json = nlohmann::json{{"vendorID", model.vendorID},
                        {"productID", model.productID},
                        {"logicalMaxX", model.logicalMaxX},
                        {"logicalMaxY", model.logicalMaxY},
                        {"contactSlotCount", model.contactSlotCount}};
  json::putOptional(json, "logicalMinX", model.logicalMinX);
  json::putOptional(json, "logicalMinY", model.logicalMinY);
  json::putOptional(json, "descriptorHash", model.descriptorHash);
}

Expected<TouchscreenModel, JsonError> json::JsonDecoder<TouchscreenModel>::decode(const Json& value) {
  TouchscreenModel model;
  ObjectReader in(value);
  in.required("vendorID", model.vendorID)
      .required("productID", model.productID)
      .required("logicalMaxX", model.logicalMaxX)
      .required("logicalMaxY", model.logicalMaxY)
      .optional("logicalMinX", model.logicalMinX)
      .optional("logicalMinY", model.logicalMinY)
      .required("contactSlotCount", model.contactSlotCount)
      .optional("descriptorHash", model.descriptorHash);
  return in.finish(std::move(model));
}

}  // namespace orvelo

std::size_t std::hash<orvelo::TouchscreenModel>::operator()(const orvelo::TouchscreenModel& m) const noexcept {
  std::size_t h = 0;
  // Multiplies the running hash before XOR-ing in each value, so feed order matters and swapped X
  // and Y values hash differently.
  const auto feed = [&h](std::size_t value) { h = h * 0x100000001B3ULL ^ value; };
  const auto feedOptional = [&](const auto& optional) {
    feed(optional.has_value());
    if (optional) feed(std::hash<std::decay_t<decltype(*optional)>>{}(*optional));
  };
  feed(std::hash<std::int64_t>{}(m.vendorID));
  feed(std::hash<std::int64_t>{}(m.productID));
  feed(std::hash<std::int64_t>{}(m.logicalMaxX));
  feed(std::hash<std::int64_t>{}(m.logicalMaxY));
  feedOptional(m.logicalMinX);
  feedOptional(m.logicalMinY);
  feed(std::hash<std::int64_t>{}(m.contactSlotCount));
  feedOptional(m.descriptorHash);
  return h;
}
