#pragma once
// The X and Y ranges a touchscreen's descriptor declares, each resolved from the candidate
// elements by AxisRange::resolve, with a flag per axis when the candidates disagreed. The device
// layer fills it when a touchscreen is matched; the element decoder scales by `x` and `y`, model
// identification uses only the non-conflicting `matchingX` / `matchingY`, diagnostics print it.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "decoding/AxisRange.h"

namespace orvelo {

struct DeclaredTouchAxes {
  std::optional<AxisRange> x;  // absent when no usable X range is declared
  std::optional<AxisRange> y;
  bool xConflict = false;      // more than one distinct X range in the resolved pool
  bool yConflict = false;

  // The range only when its declarations agree: a conflicting one must not name the model.
  std::optional<AxisRange> matchingX() const { return xConflict ? std::nullopt : x; }
  std::optional<AxisRange> matchingY() const { return yConflict ? std::nullopt : y; }

  // "Declared touch ranges: X 0...4095, Y 0...2303 (conflicting declarations)"
  std::string description() const;

  friend bool operator==(const DeclaredTouchAxes&, const DeclaredTouchAxes&) = default;
};

// {"x": {...}, "y": {...}, "xConflict": bool, "yConflict": bool}; absent axes are left out.
void to_json(nlohmann::json& json, const DeclaredTouchAxes& axes);

}  // namespace orvelo
