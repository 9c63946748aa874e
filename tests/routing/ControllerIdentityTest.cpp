// Touch controller identity: property normalisation, key derivation, models and fingerprints.
#include <gtest/gtest.h>

#include "foundation/JsonCoding.h"
#include "routing/HIDInstanceNormalization.h"
#include "routing/InstanceKeyDerivation.h"
#include "routing/TouchscreenFingerprint.h"

namespace orvelo {
namespace {

using N = HIDInstanceNormalization;
using Bytes = std::vector<std::uint8_t>;
using Properties = std::map<HIDInstanceProperty, HIDPropertyValue>;
using Tier = InstanceKeyTier;

// normalizedString trims and collapses every kind of white space to one space, composes to NFC and
// keeps letter case; it gives nothing for blank text, for text that is only zeros once trimmed,
// and for any casing of none once trimmed.
TEST(HIDInstanceNormalization, Text) {
  const struct {
    const char* given;
    std::optional<std::string> expected;
  } cases[] = {
      {"  AB\t 12   ", "AB 12"},
      {"ab\r\n\u00A0cd\u2003ef", "ab cd ef"},  // newlines and wide spaces are white space too
      {"Serial-X1", "Serial-X1"},               // letter case is kept
      {"e\u0301", "\u00E9"},                    // composed to NFC
      {"", std::nullopt},
      {" \t\n ", std::nullopt},
      {"0000", std::nullopt},
      {"  000  ", std::nullopt},
      {"none", std::nullopt},
      {"NoNe", std::nullopt},
      {" NONE ", std::nullopt},
      {"none1", "none1"},
      {"0 0", "0 0"},  // a space is not a zero
      {"00A0", "00A0"},
  };
  // The given text goes into the failure message, so a failing row can be found.
  for (const auto& c : cases) EXPECT_EQ(N::normalizedString(c.given), c.expected) << c.given;
}

// Integers become eight lower-case hex digits, zero-padded (0x123 gives "00000123"); zero and
// anything above 0xFFFFFFFF give nothing. Byte data becomes two lower-case hex digits per byte
// with leading zero bytes kept ({0x00, 0x01} gives "0001"); empty data and data of only zeros give
// nothing.
TEST(HIDInstanceNormalization, NumbersAndData) {
  EXPECT_EQ(N::normalized(std::uint64_t{1}), "00000001");
  EXPECT_EQ(N::normalized(std::uint64_t{0x123}), "00000123");
  EXPECT_EQ(N::normalized(std::uint64_t{0xFFFFFFFF}), "ffffffff");
  EXPECT_EQ(N::normalized(std::uint64_t{0}), std::nullopt);
  EXPECT_EQ(N::normalized(std::uint64_t{0x100000000}), std::nullopt);
  EXPECT_EQ(N::normalized(Bytes{0x0A, 0xFF}), "0aff");
  EXPECT_EQ(N::normalized(Bytes{0x00, 0x01}), "0001");
  EXPECT_EQ(N::normalized(Bytes{0, 0}), std::nullopt);
  EXPECT_EQ(N::normalized(Bytes{}), std::nullopt);
}

// derive takes the first usable property in the order unique ID, serial number, then location with
// transport, and a value normalisation rejects counts as absent. Location and transport are joined
// with a colon, as in "00000123:USB", and both must be usable; otherwise the tier is modelOnly
// with an empty component.
TEST(InstanceKeyDerivation, StrongestUsablePropertyWins) {
  using P = HIDInstanceProperty;
  const struct {
    const char* name;
    Properties properties;
    Tier tier;
    std::string component;
  } cases[] = {
      {"unique ID", {{P::physicalDeviceUniqueID, std::string("U-1")}, {P::serialNumber, std::string("S")}},
       Tier::physicalDeviceUniqueID, "U-1"},
      {"placeholder unique ID falls through", {{P::physicalDeviceUniqueID, std::string("None")}, {P::serialNumber, std::string("X1")}},
       Tier::serialNumber, "X1"},
      {"serial as data", {{P::serialNumber, Bytes{0xAB, 0x01}}}, Tier::serialNumber, "ab01"},
      {"zero serial falls through",
       {{P::serialNumber, std::string("0000")}, {P::locationID, std::uint64_t{0x123}}, {P::transport, std::string("USB")}},
       Tier::locationTransport, "00000123:USB"},
      {"location 0", {{P::locationID, std::uint64_t{0}}, {P::transport, std::string("USB")}}, Tier::modelOnly, ""},
      {"location without transport", {{P::locationID, std::uint64_t{0x123}}}, Tier::modelOnly, ""},
      {"transport placeholder", {{P::locationID, std::uint64_t{0x123}}, {P::transport, std::string(" none ")}},
       Tier::modelOnly, ""},
      {"nothing", {}, Tier::modelOnly, ""},
  };
  for (const auto& c : cases) {
    // Every row uses vendor 0x1234 and product 0x5678, so only the tier and component vary; a key
    // is expected even when no property is usable.
    const auto key = InstanceKeyDerivation::derive({0x1234, 0x5678}, c.properties);
    // The key is dereferenced below, so a missing key stops this test here.
    ASSERT_TRUE(key) << c.name;
    EXPECT_EQ(*key, (InstanceKey{c.tier, 0x1234, 0x5678, c.component})) << c.name;
    EXPECT_TRUE(key->isStructurallyValid()) << c.name;
  }
}

// With the same usable serial each time, derive refuses vendor 0 and 65536 and product 0 and -5,
// and accepts vendor 65535.
TEST(InstanceKeyDerivation, InvalidUsbIDsGiveNoKey) {
  const Properties serial{{HIDInstanceProperty::serialNumber, std::string("S1")}};
  for (const RawDeviceIdentity& identity : {RawDeviceIdentity{0, 1}, RawDeviceIdentity{65536, 1},
                                            RawDeviceIdentity{1, 0}, RawDeviceIdentity{1, -5}}) {
    EXPECT_FALSE(InstanceKeyDerivation::derive(identity, serial));
  }
  EXPECT_TRUE(InstanceKeyDerivation::derive({65535, 1}, serial));
}

// A non-empty component under modelOnly, an empty one under another tier, and a zero vendor each
// make a key structurally invalid.
TEST(InstanceKey, StructuralValidity) {
  EXPECT_FALSE((InstanceKey{Tier::serialNumber, 1, 1, ""}).isStructurallyValid());
  EXPECT_FALSE((InstanceKey{Tier::modelOnly, 1, 1, "x"}).isStructurallyValid());
  EXPECT_TRUE((InstanceKey{Tier::modelOnly, 1, 1, ""}).isStructurallyValid());
  EXPECT_FALSE((InstanceKey{Tier::serialNumber, 0, 1, "x"}).isStructurallyValid());

  // The first fingerprint below differs from the second only in its key's vendor, so a key and a
  // model that name different devices are rejected together.
  const TouchscreenModel model(0x1235, 0x10, 4095, 4095, 10);
  EXPECT_FALSE((TouchscreenFingerprint{{Tier::serialNumber, 0x1234, 0x10, "x"}, model}).isStructurallyValid());
  EXPECT_TRUE((TouchscreenFingerprint{{Tier::serialNumber, 0x1235, 0x10, "x"}, model}).isStructurallyValid());
  EXPECT_TRUE((TouchscreenFingerprint{{Tier::modelOnly, 0x1235, 0x10, ""}, model}).isModelOnly());
}

// aspectRatio divides the longer span by the shorter, so portrait and landscape give the same
// ratio. A span is max minus min, with min 0 when absent: (1100 - 100) / (600 - 100) gives 2.0. A
// span of zero or less, such as min X 100 with max X 100, gives nothing.
TEST(TouchscreenModel, AspectRatioIgnoresOrientationAndNeedsRanges) {
  EXPECT_DOUBLE_EQ(*TouchscreenModel(1, 1, 4095, 2303, 10).aspectRatio(), 4095.0 / 2303);
  EXPECT_DOUBLE_EQ(*TouchscreenModel(1, 1, 2303, 4095, 10).aspectRatio(), 4095.0 / 2303);
  EXPECT_DOUBLE_EQ(*TouchscreenModel(1, 1, 1100, 600, 10, std::nullopt, 100, 100).aspectRatio(), 2.0);
  EXPECT_FALSE(TouchscreenModel(1, 1, 100, 32767, 10, std::nullopt, 100).aspectRatio());
  EXPECT_FALSE(TouchscreenModel(1, 1, 4095, 0, 10).aspectRatio());
  EXPECT_FALSE(TouchscreenModel(1, 1, 4095, -5, 10).aspectRatio());
  // From INT64_MIN to INT64_MAX the span does not fit in int64, yet equal spans are still required
  // to give 1.0.
  const auto extreme = TouchscreenModel(1, 1, INT64_MAX, INT64_MAX, 1, std::nullopt, INT64_MIN, INT64_MIN).aspectRatio();
  ASSERT_TRUE(extreme);
  EXPECT_DOUBLE_EQ(*extreme, 1.0);
}

// An absent minimum or descriptor hash is distinct from 0 or an empty string in both equality and
// hashing, while two models built alike hash equal.
TEST(TouchscreenModel, AbsentOptionalsDifferFromAnyValue) {
  const TouchscreenModel plain(1, 2, 100, 100, 5);
  EXPECT_NE(plain, TouchscreenModel(1, 2, 100, 100, 5, std::nullopt, 0));
  EXPECT_NE(plain, TouchscreenModel(1, 2, 100, 100, 5, ""));
  EXPECT_NE(std::hash<TouchscreenModel>{}(plain), std::hash<TouchscreenModel>{}(TouchscreenModel(1, 2, 100, 100, 5, "")));
  EXPECT_EQ(std::hash<TouchscreenModel>{}(plain), std::hash<TouchscreenModel>{}(TouchscreenModel(1, 2, 100, 100, 5)));
}

// The tier is written by name and every present field under its own key, and decoding the encoding
// gives back an equal fingerprint. Absent optionals are left out rather than written as null, and
// dump puts the keys in alphabetical order.
TEST(ControllerIdentityJson, RoundTripsAndLeavesOutAbsentValues) {
  const TouchscreenFingerprint full{{Tier::locationTransport, 0x1234, 0x10, "00000123:USB"},
                                    TouchscreenModel(0x1234, 0x10, 4095, 2303, 10, "ab12", 0, 5)};
  const json::Json encoded = full;
  EXPECT_EQ(encoded, *json::parse(R"({
      "instanceKey": {"tier": "locationTransport", "vendorID": 4660, "productID": 16,
                      "normalizedComponent": "00000123:USB"},
      "model": {"vendorID": 4660, "productID": 16, "logicalMaxX": 4095, "logicalMaxY": 2303,
                "logicalMinX": 0, "logicalMinY": 5, "contactSlotCount": 10, "descriptorHash": "ab12"}})"));
  EXPECT_EQ(json::decode<TouchscreenFingerprint>(encoded), full);

  const TouchscreenModel bare(1, 2, 3, 4, 5);
  EXPECT_EQ(json::dump(json::Json(bare)),
            R"({"contactSlotCount":5,"logicalMaxX":3,"logicalMaxY":4,"productID":2,"vendorID":1})");
  EXPECT_EQ(json::decode<TouchscreenModel>(json::Json(bare)), bare);
}

// A failed decode names the offending key as its error path: an unknown tier name, a missing
// component, or a vendor ID given as a string.
TEST(ControllerIdentityJson, RefusesUnknownTiersAndMissingKeys) {
  const struct {
    const char* text;
    const char* path;
  } keys[] = {
      {R"({"tier": "serial", "vendorID": 1, "productID": 1, "normalizedComponent": "x"})", "tier"},
      {R"({"tier": "serialNumber", "vendorID": 1, "productID": 1})", "normalizedComponent"},
      {R"({"tier": "serialNumber", "vendorID": "1", "productID": 1, "normalizedComponent": "x"})", "vendorID"},
  };
  for (const auto& c : keys) {
    const auto decoded = json::decode<InstanceKey>(*json::parse(c.text));
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().path, c.path);
  }
  // Structural validity is not the decoder's business.
  EXPECT_TRUE(json::decode<InstanceKey>(
      *json::parse(R"({"tier": "modelOnly", "vendorID": 0, "productID": 99999, "normalizedComponent": "x"})")));
  // A model lacking contactSlotCount fails on that key, while its absent minima and hash are
  // allowed.
  EXPECT_EQ(json::decode<TouchscreenModel>(*json::parse(R"({"vendorID": 1, "productID": 1, "logicalMaxX": 1,
      "logicalMaxY": 1})")).error().path, "contactSlotCount");
  // The missing instanceKey is the key reported, ahead of anything the empty model object lacks.
  EXPECT_EQ(json::decode<TouchscreenFingerprint>(*json::parse(R"({"model": {}})")).error().path, "instanceKey");
}

}  // namespace
}  // namespace orvelo
