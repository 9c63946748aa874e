#pragma once
// One touchscreen's own corner calibration as stored with its display pairing: the raw corners
// and what they were captured against (the display's rotation and the size of its desktop
// frame). A stored calibration applies only while the display still reports that rotation and
// size; after a change it is ignored, never re-scaled. A value type compared field by field;
// decoding does not validate, `isValid` does.

#include <cstdint>
#include <optional>

#include "calibration/CalibrationMath.h"
#include "decoding/TouchPoint.h"
#include "foundation/Geometry.h"
#include "foundation/Json.h"
#include "foundation/Result.h"

namespace orvelo {

struct DeviceTouchCalibration {
  static constexpr std::int64_t currentVersion = 1;

  std::int64_t version = currentVersion;
  // Clockwise rotation of the calibrated display in degrees: 0, 90, 180 or 270.
  std::int64_t displayRotation = 0;
  // Size in points of the calibrated display's desktop frame.
  Size displaySize;
  // Four corners in corner order (TL, TR, BL, BR), each [rawX, rawY] in 0...32767.
  CalibrationCorners rawCorners;

  // A record from a captured set ([rawX, rawY, targetX, targetY] per corner) for the display it
  // was captured on, described by that display's rotation (none when unknown) and the size of
  // its desktop frame: `fromCorners(corners, display.rotationDegrees, display.appKitFrame.size)`.
  // Nothing when the rotation is unknown, the set is malformed, or the result would not be
  // valid and invertible.
  static std::optional<DeviceTouchCalibration> fromCorners(const CalibrationCorners& corners,
                                                           std::optional<std::int64_t> displayRotationDegrees,
                                                           Size displaySize);

  // Version 1; rotation 0/90/180/270; both size values finite and above 160 points; exactly
  // four corners of two values each, all within 0...32767; and the shape checks (swapped axes
  // allowed).
  bool isValid() const;

  // The contact placed on `screen` (event space) through this record's corners. Nothing when
  // the corners are malformed (fewer than four, or one with fewer than two values); callers
  // check `isValid` and invertibility before relying on the result.
  std::optional<Point> map(const TouchPoint& point, const Rect& screen) const;

  friend bool operator==(const DeviceTouchCalibration&, const DeviceTouchCalibration&) = default;
};

// {"version": 1, "displayRotation": 0, "displaySize": [w, h], "rawCorners": [[x, y], ...]}
// All four keys required; a missing key or a wrong type fails. Does not validate.
void to_json(nlohmann::json& json, const DeviceTouchCalibration& calibration);

namespace json {
template <class T>
struct JsonDecoder;
template <>
struct JsonDecoder<DeviceTouchCalibration> {
  static Expected<DeviceTouchCalibration, JsonError> decode(const Json& value);
};
}  // namespace json

}  // namespace orvelo
