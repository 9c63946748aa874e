/*
 * Builds, validates, maps and serialises one touchscreen's stored corner calibration.
 * `fromCorners` reduces a captured four-value set to raw pairs and keeps the record only if
 * `isValid` and `hasInvertibleCorners` both pass. `map` applies CalibrationMath's inverse and
 * placement without checking validity. JSON encoding and decoding share four keys, with the size
 * as a two-number array.
 */
#include "calibration/DeviceTouchCalibration.h"

#include <cmath>

#include "calibration/CalibrationQuality.h"
#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

// The calibrated display must leave room for the 80-point inset on both sides.
constexpr double kMinimumDisplaySide = 2 * CalibrationMath::cornerMargin;

// Exact values only: unlike LinearMap, 360 or −90 is not normalised and fails.
bool isKnownRotation(std::int64_t degrees) {
  return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270;
}

}  // namespace

std::optional<DeviceTouchCalibration> DeviceTouchCalibration::fromCorners(
    const CalibrationCorners& corners, std::optional<std::int64_t> displayRotationDegrees, Size displaySize) {
  if (!displayRotationDegrees) return std::nullopt;
  if (corners.size() != 4) return std::nullopt;
  for (const auto& corner : corners) {
    if (corner.size() != 4) return std::nullopt;
  }
  DeviceTouchCalibration record;
  record.version = currentVersion;
  record.displayRotation = *displayRotationDegrees;
  record.displaySize = displaySize;
  // The targets are dropped here.
  for (const auto& corner : corners) record.rawCorners.push_back({corner[0], corner[1]});
  if (!record.isValid() || !CalibrationQuality::hasInvertibleCorners(record.rawCorners)) return std::nullopt;
  return record;
}

bool DeviceTouchCalibration::isValid() const {
  if (version != currentVersion) return false;
  if (!isKnownRotation(displayRotation)) return false;
  const double w = displaySize.width, h = displaySize.height;
  // Written as negations so that NaN, which fails `>`, is rejected too.
  if (!std::isfinite(w) || !std::isfinite(h) || !(w > kMinimumDisplaySide) || !(h > kMinimumDisplaySide)) return false;
  if (rawCorners.size() != 4) return false;
  CalibrationCorners extended;
  for (const auto& corner : rawCorners) {
    if (corner.size() != 2) return false;
    for (double value : corner) {
      if (!(value >= 0 && value <= CalibrationMath::rawMax)) return false;  // NaN fails too
    }
    // checkStoredCorners requires four values per corner, so zero targets are padded on; it never
    // reads them.
    extended.push_back({corner[0], corner[1], 0, 0});
  }
  // Stored corners use the full raw range, so 32767 is the logical maximum on both axes.
  return CalibrationQuality::checkStoredCorners(extended, 32767, 32767, true).isValid;
}

std::optional<Point> DeviceTouchCalibration::map(const TouchPoint& point, const Rect& screen) const {
  const auto q = CalibrationMath::quad(rawCorners);
  if (!q) return std::nullopt;
  return CalibrationMath::place(CalibrationMath::inverse({double(point.x), double(point.y)}, *q), screen);
}

void to_json(nlohmann::json& json, const DeviceTouchCalibration& calibration) {
  // The size is written as [width, height], the form decodeSize reads back.
  json = nlohmann::json{{"version", calibration.version},
                        {"displayRotation", calibration.displayRotation},
                        {"displaySize", {calibration.displaySize.width, calibration.displaySize.height}},
                        {"rawCorners", calibration.rawCorners}};
}

namespace {

// The platform's encoding of a size: [width, height].
Expected<Size, JsonError> decodeSize(const json::Json& value) {
  auto numbers = json::decode<std::vector<double>>(value);
  if (!numbers) return std::unexpected(std::move(numbers.error()));
  // Any other length is refused rather than truncated or padded.
  if (numbers->size() != 2) return std::unexpected(json::typeMismatch("an array of two numbers", value));
  return Size{(*numbers)[0], (*numbers)[1]};
}

}  // namespace

Expected<DeviceTouchCalibration, JsonError> json::JsonDecoder<DeviceTouchCalibration>::decode(const Json& value) {
  DeviceTouchCalibration record;
  ObjectReader in(value);
  in.required("version", record.version)
      .required("displayRotation", record.displayRotation)
      .required("displaySize", record.displaySize, &decodeSize)
      .required("rawCorners", record.rawCorners);
  return in.finish(std::move(record));
}

}  // namespace orvelo
