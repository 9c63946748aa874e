/*
 * Checks the touch experience presets and their coding. matchingPreset compares values exactly,
 * and applyTouchPreset maps the older TouchPreset names onto a TouchExperience. Enum texts parse
 * only from raw values, and the record encoder and decoder round-trip while refusing a record with
 * any bad or missing field.
 */
#include "settings/TouchExperience.h"
#include "settings/TouchExperienceCoding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvelo {
namespace {

TEST(TouchExperience, MatchingIsExactAndFirstWins) {
  EXPECT_EQ(matchingPreset(definition(TouchExperiencePreset::everyday)), TouchExperiencePreset::everyday);
  EXPECT_EQ(matchingPreset(definition(TouchExperiencePreset::precision)), TouchExperiencePreset::precision);

  // A single changed field loses the match; near misses get no tolerance.
  auto reading = definition(TouchExperiencePreset::reading);
  reading.momentum = false;
  EXPECT_FALSE(matchingPreset(reading));

  auto precision = definition(TouchExperiencePreset::precision);
  precision.tapTime = std::nextafter(0.35, 1.0);  // last binary digit only
  EXPECT_FALSE(matchingPreset(precision));

  // Everyday and reading differ only in scrollMultiplier, so setting it to 4 turns everyday into
  // reading, while 4.5 matches no preset.
  auto everyday = definition(TouchExperiencePreset::everyday);
  everyday.scrollMultiplier = 4;
  EXPECT_EQ(matchingPreset(everyday), TouchExperiencePreset::reading);
  everyday.scrollMultiplier = 4.5;
  EXPECT_FALSE(matchingPreset(everyday));
}

// normal and precise leave their matching experience unchanged. responsive sets tapMovement to 20
// and scrollMultiplier to 4.5, a mix that no preset matches.
TEST(TouchExperience, OlderPresetsSetSixValues) {
  const auto everyday = definition(TouchExperiencePreset::everyday);
  EXPECT_EQ(applyTouchPreset(TouchPreset::normal, everyday), everyday);
  const auto responsive = applyTouchPreset(TouchPreset::responsive, everyday);
  EXPECT_FALSE(matchingPreset(responsive));
  EXPECT_EQ(responsive.tapMovement, 20);
  EXPECT_EQ(responsive.scrollMultiplier, 4.5);
  EXPECT_EQ(responsive.pinchThreshold, everyday.pinchThreshold);  // untouched
  EXPECT_EQ(applyTouchPreset(TouchPreset::precise, definition(TouchExperiencePreset::precision)),
            definition(TouchExperiencePreset::precision));
}

// Parsing takes only raw values. Custom is not a TouchPreset, and a capitalised Everyday is not an
// experience preset's raw value; title supplies the display text separately.
TEST(TouchExperience, PresetTextsAreRawValuesOnly) {
  EXPECT_FALSE(enumFromString<TouchPreset>("Custom"));
  EXPECT_EQ(enumFromString<TouchPreset>("Responsive"), TouchPreset::responsive);
  EXPECT_FALSE(enumFromString<TouchExperiencePreset>("Everyday"));
  EXPECT_EQ(title(TouchExperiencePreset::reading), "Reading & browsing");
}

// With no base preset the member is left out rather than written empty. The binary data decodes to
// an equal record whose version header is 1, and a base preset that is set survives the dictionary
// path.
TEST(TouchExperienceCoding, RoundTripsAndLeavesAbsentBasePresetOut) {
  TouchExperienceRecord record{1, std::nullopt, definition(TouchExperiencePreset::precision), "Custom"};
  const auto encoded = encodeExperienceRecord(record);
  EXPECT_EQ(encoded.member("basePreset"), nullptr);
  auto data = encodeExperienceRecordData(record);
  ASSERT_TRUE(data);
  auto decoded = decodeExperienceRecordData(*data);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, record);
  EXPECT_EQ(decodeVersionHeader(*data), 1);

  record.basePreset = TouchExperiencePreset::reading;
  decoded = decodeExperienceRecord(encodeExperienceRecord(record));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->basePreset, TouchExperiencePreset::reading);
}

TEST(TouchExperienceCoding, RejectsWholeRecordOnAnyBadField) {
  // Each variant starts from the encoded defaults and spoils one thing, and the whole decode must
  // fail rather than fill in a default for that field.
  const auto good = encodeExperienceRecord(TouchExperienceRecord::defaults());
  auto withBase = [&](PlistValue base) {
    auto dict = *good.getIf<PlistDictionary>();
    dict["basePreset"] = std::move(base);
    return PlistValue(dict);
  };
  EXPECT_FALSE(decodeExperienceRecord(withBase("Everyday")));
  EXPECT_FALSE(decodeExperienceRecord(withBase(PlistValue(std::int64_t{3}))));

  for (const char* key : {"tapMovement", "momentum", "momentumDecay"}) {
    auto dict = *good.getIf<PlistDictionary>();
    auto values = *dict["values"].getIf<PlistDictionary>();
    values.erase(key);
    dict["values"] = PlistValue(values);
    EXPECT_FALSE(decodeExperienceRecord(PlistValue(dict))) << key;
  }
  for (const char* key : {"version", "values", "legacyPreset"}) {
    auto dict = *good.getIf<PlistDictionary>();
    dict.erase(key);
    EXPECT_FALSE(decodeExperienceRecord(PlistValue(dict))) << key;
  }
  EXPECT_FALSE(decodeVersionHeader(std::vector<std::uint8_t>{'n', 'o', 'p', 'e'}));
}

}  // namespace
}  // namespace orvelo
