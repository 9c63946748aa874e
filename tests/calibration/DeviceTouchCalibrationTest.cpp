/*
 * Tests DeviceTouchCalibration, the per-device record built from four captured corners and the
 * display rotation and size they were captured against. fromCorners keeps only the raw positions
 * and refuses anything that would not be usable. isValid re-checks a stored record field by field.
 * map sends a TouchPoint through the same CalibrationMath::apply inverse as the shared
 * calibration. JSON coding round-trips the stored shape, while decoding leaves validity to
 * isValid.
 */
#include "calibration/DeviceTouchCalibration.h"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/JsonCoding.h"

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using orvelo::nonfinite::kNaN;
using orvelo::nonfinite::kInf;
// The largest raw value a stored corner may hold; 32768 makes a record invalid.
constexpr double kFullScale = 32767;

// The targets are the 80-point inset corners of a 1920 by 1080 display: 1920 − 80 = 1840 and 1080
// − 80 = 1000.
const CalibrationCorners kCaptured{{1000, 1200, 80, 80}, {31000, 900, 1840, 80}, {800, 31500, 80, 1000},
                                   {31900, 31000, 1840, 1000}};

// fromCorners(kCaptured, 90, 1920 by 1080) must give exactly this record: kCaptured with its two
// target values dropped.
DeviceTouchCalibration validRecord() {
  DeviceTouchCalibration record;
  record.displayRotation = 90;
  record.displaySize = {1920, 1080};
  record.rawCorners = {{1000, 1200}, {31000, 900}, {800, 31500}, {31900, 31000}};
  return record;
}

TEST(DeviceTouchCalibration, FromCornersKeepsRawPositionsAndWhatTheyWereCapturedAgainst) {
  const auto record = DeviceTouchCalibration::fromCorners(kCaptured, 90, Size{1920, 1080});
  ASSERT_TRUE(record);
  EXPECT_EQ(*record, validRecord());
  EXPECT_EQ(record->version, 1);
}

TEST(DeviceTouchCalibration, FromCornersRefusesWhatWouldNotBeUsable) {
  // Refused in turn: an unknown rotation, a rotation that is not a quarter turn, a display 160
  // wide (161 is accepted), corners without targets, three corners, and a concave shape.
  EXPECT_FALSE(DeviceTouchCalibration::fromCorners(kCaptured, std::nullopt, Size{1920, 1080}));
  EXPECT_FALSE(DeviceTouchCalibration::fromCorners(kCaptured, 45, Size{1920, 1080}));
  EXPECT_FALSE(DeviceTouchCalibration::fromCorners(kCaptured, 0, Size{160, 1080}));
  CalibrationCorners stored{{1000, 1200}, {31000, 900}, {800, 31500}, {31900, 31000}};
  EXPECT_FALSE(DeviceTouchCalibration::fromCorners(stored, 0, Size{1920, 1080}));  // needs the captured form
  EXPECT_FALSE(DeviceTouchCalibration::fromCorners({kCaptured[0], kCaptured[1], kCaptured[2]}, 0, Size{1920, 1080}));
  // Concave: passes every shape check but cannot be inverted.
  const CalibrationCorners concave{{0, 0, 0, 0}, {30000, 0, 0, 0}, {0, 30000, 0, 0}, {9000, 9000, 0, 0}};
  EXPECT_FALSE(DeviceTouchCalibration::fromCorners(concave, 0, Size{1920, 1080}));
}

TEST(DeviceTouchCalibration, ValidityOfAStoredRecord) {
  const struct {
    const char* name;
    // A plain function pointer is enough because none of the case lambdas capture anything.
    void (*change)(DeviceTouchCalibration&);
    bool expected;
  } cases[] = {
      {"as made", [](DeviceTouchCalibration&) {}, true},
      {"version 2", [](DeviceTouchCalibration& r) { r.version = 2; }, false},
      {"rotation 45", [](DeviceTouchCalibration& r) { r.displayRotation = 45; }, false},
      {"rotation -90", [](DeviceTouchCalibration& r) { r.displayRotation = -90; }, false},
      {"rotation 270", [](DeviceTouchCalibration& r) { r.displayRotation = 270; }, true},
      {"width 160", [](DeviceTouchCalibration& r) { r.displaySize.width = 160; }, false},
      {"height 161", [](DeviceTouchCalibration& r) { r.displaySize.height = 161; }, true},
      {"NaN width", [](DeviceTouchCalibration& r) { r.displaySize.width = kNaN; }, false},
      {"infinite height", [](DeviceTouchCalibration& r) { r.displaySize.height = kInf; }, false},
      {"raw value -1", [](DeviceTouchCalibration& r) { r.rawCorners[0][0] = -1; }, false},
      {"raw value 32768", [](DeviceTouchCalibration& r) { r.rawCorners[3][1] = 32768; }, false},
      {"raw value NaN", [](DeviceTouchCalibration& r) { r.rawCorners[1][1] = kNaN; }, false},
      {"corner with three values", [](DeviceTouchCalibration& r) { r.rawCorners[2].push_back(0); }, false},
      {"three corners", [](DeviceTouchCalibration& r) { r.rawCorners.pop_back(); }, false},
      {"quarter-turned corners", [](DeviceTouchCalibration& r) { r.rawCorners = {{kFullScale, 0}, {kFullScale, kFullScale}, {0, 0}, {0, kFullScale}}; },
       true},
      {"crossed corners",
       [](DeviceTouchCalibration& r) { r.rawCorners = {{12288, 4096}, {28672, 0}, {24576, 24576}, {0, 28672}}; },
       false},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh copy, so only one field differs from a valid record.
    DeviceTouchCalibration record = validRecord();
    c.change(record);
    EXPECT_EQ(record.isValid(), c.expected) << c.name;
  }
}

// The screen here is 1280 by 1024 at (1920, −100), not the capture display, yet map must equal
// apply on kCaptured. The result therefore depends on the raw positions and the screen, not on the
// stored targets. The top-right capture (31000, 900) lands at x = 1920 + 1280 − 80 = 3120 and y =
// −100 + 80 = −20.
TEST(DeviceTouchCalibration, MapUsesTheSameInverseAsTheSharedCalibration) {
  const DeviceTouchCalibration record = validRecord();
  const Rect screen(1920, -100, 1280, 1024);
  for (const auto& [x, y] : {std::pair{0, 0}, {1000, 1200}, {16000, 17000}, {31900, 31000}, {32767, 32767}}) {
    const TouchPoint point(true, 0, std::uint16_t(x), std::uint16_t(y));
    const auto mapped = record.map(point, screen);
    const auto shared = CalibrationMath::apply(x, y, kCaptured[0], kCaptured[1], kCaptured[2], kCaptured[3], screen);
    ASSERT_TRUE(mapped && shared);
    EXPECT_EQ(*mapped, *shared) << x << "," << y;
  }
  const auto corner = record.map(TouchPoint(true, 0, 31000, 900), screen);
  ASSERT_TRUE(corner);
  EXPECT_NEAR(corner->x, 1920 + 1280 - 80, 1e-6);
  EXPECT_NEAR(corner->y, -100 + 80, 1e-6);

  // A corner cut to one value makes map return nothing instead of a point.
  DeviceTouchCalibration broken = record;
  broken.rawCorners[1] = {31000};
  EXPECT_FALSE(broken.map(TouchPoint(true, 0, 1, 1), screen));
}

TEST(DeviceTouchCalibration, EncodesTheStoredShapeAndReadsItBack) {
  // The record converts to json::Json implicitly; size and corner values come out as doubles.
  const json::Json encoded = validRecord();
  EXPECT_EQ(encoded, *json::parse(R"({"version": 1, "displayRotation": 90, "displaySize": [1920.0, 1080.0],
      "rawCorners": [[1000.0, 1200.0], [31000.0, 900.0], [800.0, 31500.0], [31900.0, 31000.0]]})"));
  EXPECT_EQ(json::decode<DeviceTouchCalibration>(encoded), validRecord());

  // Decoding takes any shape the types allow; validity is a separate question.
  const auto odd = json::decode<DeviceTouchCalibration>(
      *json::parse(R"({"version": 2, "displayRotation": 45, "displaySize": [10, 10], "rawCorners": [[1]]})"));
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->isValid());
}

// A decoding error names the first key at fault: a missing key, a string version, a fractional
// rotation, a one-element size or an object size. For a value nested inside an array the path
// includes the indices, as in rawCorners[0][1].
TEST(DeviceTouchCalibration, DecodingRefusesMissingKeysAndWrongTypes) {
  const struct {
    const char* text;
    const char* path;
  } cases[] = {
      {R"({"displayRotation": 0, "displaySize": [200, 200], "rawCorners": []})", "version"},
      {R"({"version": 1, "displaySize": [200, 200], "rawCorners": []})", "displayRotation"},
      {R"({"version": 1, "displayRotation": 0, "rawCorners": []})", "displaySize"},
      {R"({"version": 1, "displayRotation": 0, "displaySize": [200, 200]})", "rawCorners"},
      {R"({"version": "1", "displayRotation": 0, "displaySize": [200, 200], "rawCorners": []})", "version"},
      {R"({"version": 1, "displayRotation": 0.5, "displaySize": [200, 200], "rawCorners": []})", "displayRotation"},
      {R"({"version": 1, "displayRotation": 0, "displaySize": [200], "rawCorners": []})", "displaySize"},
      {R"({"version": 1, "displayRotation": 0, "displaySize": {"width": 1, "height": 2}, "rawCorners": []})",
       "displaySize"},
      {R"({"version": 1, "displayRotation": 0, "displaySize": [200, 200], "rawCorners": [[1, "2"]]})",
       "rawCorners[0][1]"},
  };
  for (const auto& c : cases) {
    const auto decoded = json::decode<DeviceTouchCalibration>(*json::parse(c.text));
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().path, c.path) << c.text;
  }
}

}  // namespace
}  // namespace orvelo
