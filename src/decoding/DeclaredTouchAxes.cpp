/*
 * Renders declared touch axes two ways: a diagnostic sentence where an absent axis reads
 * "unavailable" and a conflicting one is marked, and a JSON object that leaves out absent axes but
 * always carries both conflict flags.
 */
#include "decoding/DeclaredTouchAxes.h"

#include <nlohmann/json.hpp>

namespace orvelo {
namespace {

std::string describeAxis(const std::optional<AxisRange>& range, bool conflict) {
  if (!range) return "unavailable";
  std::string text = std::to_string(range->logicalMin) + "..." + std::to_string(range->logicalMax);
  if (conflict) text += " (conflicting declarations)";
  return text;
}

}  // namespace

std::string DeclaredTouchAxes::description() const {
  return "Declared touch ranges: X " + describeAxis(x, xConflict) + ", Y " + describeAxis(y, yConflict);
}

void to_json(nlohmann::json& json, const DeclaredTouchAxes& axes) {
  json = nlohmann::json::object();
  if (axes.x) json["x"] = *axes.x;
  if (axes.y) json["y"] = *axes.y;
  json["xConflict"] = axes.xConflict;
  json["yConflict"] = axes.yConflict;
}

}  // namespace orvelo
