// The stored display-choice records: stored pairings and the shared target state.
#include <gtest/gtest.h>

#include "foundation/Iso8601.h"
#include "foundation/JsonCoding.h"
#include "routing/StoredMonitorMapping.h"
#include "routing/TargetState.h"
#include "support/DisplayFixtures.h"

namespace orvelo {
namespace {

using testing::displayIdentity;
using Tier = InstanceKeyTier;

// A calibration with rotation 0, a 1920 by 1080 display and raw corners at both ends of 0..32767.
DeviceTouchCalibration validCalibration() {
  DeviceTouchCalibration calibration;
  calibration.displayRotation = 0;
  calibration.displaySize = {1920, 1080};
  calibration.rawCorners = {{0, 0}, {32767, 0}, {0, 32767}, {32767, 32767}};
  return calibration;
}

// A serial-number key for vendor 0x1234 and product 0x10, a model with the same pair, manual
// provenance, a fixed date, and no rotation or calibration; each validity case changes one thing
// in it.
StoredMonitorMapping validMapping() {
  return StoredMonitorMapping{{Tier::serialNumber, 0x1234, 0x10, "SN1"},
                              TouchscreenModel(0x1234, 0x10, 4095, 4095, 10),
                              displayIdentity(1),
                              SelectionProvenance::manual,
                              *parseIso8601("2024-05-01T10:20:30Z"),
                              std::nullopt,
                              std::nullopt};
}

TEST(StoredMonitorMapping, StructuralValidity) {
  const struct {
    const char* name;
    void (*change)(StoredMonitorMapping&);
    bool valid;
  } cases[] = {
      {"as made", [](StoredMonitorMapping&) {}, true},
      {"model-only key", [](StoredMonitorMapping& m) { m.instanceKey = {Tier::modelOnly, 0x1234, 0x10, ""}; }, false},
      {"model-only key with a component",
       [](StoredMonitorMapping& m) { m.instanceKey.tier = Tier::modelOnly; }, false},
      {"empty component", [](StoredMonitorMapping& m) { m.instanceKey.normalizedComponent.clear(); }, false},
      {"vendor 0", [](StoredMonitorMapping& m) { m.instanceKey.vendorID = m.model.vendorID = 0; }, false},
      {"product 65536", [](StoredMonitorMapping& m) { m.instanceKey.productID = m.model.productID = 65536; }, false},
      {"model of another vendor", [](StoredMonitorMapping& m) { m.model.vendorID = 0x1235; }, false},
      {"model of another product", [](StoredMonitorMapping& m) { m.model.productID = 0x11; }, false},
      {"provenance none", [](StoredMonitorMapping& m) { m.provenance = SelectionProvenance::none; }, false},
      {"provenance autoConfirmed", [](StoredMonitorMapping& m) { m.provenance = SelectionProvenance::autoConfirmed; },
       true},
      {"rotation 45", [](StoredMonitorMapping& m) { m.touchRotation = 45; }, false},
      {"rotation -90", [](StoredMonitorMapping& m) { m.touchRotation = -90; }, false},
      {"rotation 270", [](StoredMonitorMapping& m) { m.touchRotation = 270; }, true},
      {"calibration without rotation", [](StoredMonitorMapping& m) { m.touchCalibration = validCalibration(); }, false},
      {"calibration with rotation 0",
       [](StoredMonitorMapping& m) {
         // A calibration is valid only together with a rotation; 0 is enough.
         m.touchCalibration = validCalibration();
         m.touchRotation = 0;
       },
       true},
      {"invalid calibration with rotation",
       [](StoredMonitorMapping& m) {
         m.touchCalibration = validCalibration();
         // Version 2 alone makes the calibration, and so the mapping, invalid.
         m.touchCalibration->version = 2;
         m.touchRotation = 0;
       },
       false},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh valid mapping, so changes never carry over between cases.
    StoredMonitorMapping mapping = validMapping();
    c.change(mapping);
    EXPECT_EQ(mapping.isStructurallyValid(), c.valid) << c.name;
  }
}

TEST(StoredMonitorMapping, ConflictWithTheControllerSeenNow) {
  const InstanceKey location{Tier::locationTransport, 0x1234, 0x10, "00000123:USB"};
  const InstanceKey serial{Tier::serialNumber, 0x1234, 0x10, "SN1"};
  const auto model = [](std::int64_t maxX, std::int64_t maxY, std::int64_t slots,
                        std::optional<std::string> hash = std::nullopt, std::optional<std::int64_t> minX = std::nullopt,
                        std::optional<std::int64_t> minY = std::nullopt) {
    // Vendor and product always match both keys, so only hash, ranges, slot count and minima vary.
    return TouchscreenModel(0x1234, 0x10, maxX, maxY, slots, std::move(hash), minX, minY);
  };
  const struct {
    const char* name;
    InstanceKey key;
    TouchscreenModel stored, current;
    bool conflict;
  } cases[] = {
      {"hashes differ", serial, model(1, 1, 1, "H1"), model(1, 1, 1, "H2"), true},
      {"stored hash, none now", serial, model(1, 1, 1, "H1"), model(1, 1, 1), true},
      {"equal hashes, other ranges", location, model(4095, 4095, 10, "H1"), model(32767, 1, 2, "H1"), false},
      {"hash only now, serial", serial, model(1, 1, 1), model(1, 1, 1, "H1"), false},
      {"serial without hash, other ranges", serial, model(4095, 4095, 10), model(32767, 32767, 5), false},
      {"location, max X differs", location, model(4095, 4095, 10), model(32767, 4095, 10), true},
      {"location, max Y differs", location, model(4095, 4095, 10), model(4095, 2047, 10), true},
      {"location, stored max X undeclared", location, model(0, 4095, 10), model(32767, 4095, 10), false},
      {"location, slots differ", location, model(4095, 4095, 10), model(4095, 4095, 5), true},
      {"location, slots undeclared now", location, model(4095, 4095, 10), model(4095, 4095, 0), false},
      {"location, same model", location, model(4095, 4095, 10), model(4095, 4095, 10), false},
      {"location, min X differs", location, model(4095, 4095, 10, std::nullopt, 0),
       model(4095, 4095, 10, std::nullopt, 5), true},
      {"location, min Y differs", location, model(4095, 4095, 10, std::nullopt, std::nullopt, 0),
       model(4095, 4095, 10, std::nullopt, std::nullopt, 1), true},
      {"location, min X on one side only", location, model(4095, 4095, 10, std::nullopt, 0),
       model(4095, 4095, 10), false},
      // Both minima declared: the maximum is compared even where it is 0 on one side.
      {"location, minima equal, max X 0 now", location, model(4095, 4095, 10, std::nullopt, 0),
       model(0, 4095, 10, std::nullopt, 0), true},
  };
  for (const auto& c : cases) {
    StoredMonitorMapping mapping = validMapping();
    mapping.instanceKey = c.key;
    mapping.model = c.stored;
    // The fingerprint carries the same key as the mapping, so only the models decide the result.
    EXPECT_EQ(mapping.conflictsWithFingerprint({c.key, c.current}), c.conflict) << c.name;
  }

  // Another component under the same tier, vendor and product is another key: never a conflict.
  StoredMonitorMapping mapping = validMapping();
  mapping.model.descriptorHash = "H1";
  // Component SN2 against stored SN1 is another key, so the differing hashes are not compared.
  EXPECT_FALSE(mapping.conflictsWithFingerprint({{Tier::serialNumber, 0x1234, 0x10, "SN2"}, model(1, 1, 1, "H2")}));
}

TEST(StoredMonitorMappingJson, RoundTripsAndReadsWithoutOptionalFields) {
  StoredMonitorMapping full = validMapping();
  full.touchRotation = 90;
  full.touchCalibration = validCalibration();
  // An encoded mapping holds the date as an ISO 8601 string, the identity as a bare UUID and the
  // provenance by name.
  const json::Json encoded = full;
  EXPECT_EQ(encoded["lastConfirmed"], "2024-05-01T10:20:30Z");
  EXPECT_EQ(encoded["displayIdentity"], displayIdentity(1).uuidString());
  EXPECT_EQ(encoded["provenance"], "manual");
  EXPECT_EQ(json::decode<StoredMonitorMapping>(encoded), full);

  const json::Json bare = validMapping();
  // Absent rotation and calibration are left out, and decoding without them gives back the same
  // mapping.
  EXPECT_FALSE(bare.contains("touchRotation"));
  EXPECT_FALSE(bare.contains("touchCalibration"));
  EXPECT_EQ(json::decode<StoredMonitorMapping>(bare), validMapping());
}

TEST(StoredMonitorMappingJson, RefusesMissingOrMalformedFields) {
  const json::Json good = validMapping();
  const struct {
    const char* name;
    void (*change)(json::Json&);
    const char* path;
  } cases[] = {
      {"no lastConfirmed", [](json::Json& j) { j.erase("lastConfirmed"); }, "lastConfirmed"},
      {"lastConfirmed not a date", [](json::Json& j) { j["lastConfirmed"] = "yesterday"; }, "lastConfirmed"},
      {"malformed display", [](json::Json& j) { j["displayIdentity"] = "ABC"; }, "displayIdentity"},
      {"unknown provenance", [](json::Json& j) { j["provenance"] = "guessed"; }, "provenance"},
      {"no model", [](json::Json& j) { j.erase("model"); }, "model"},
      {"calibration missing a key", [](json::Json& j) { j["touchCalibration"] = {{"version", 1}}; },
       "touchCalibration.displayRotation"},
  };
  for (const auto& c : cases) {
    json::Json text = good;
    c.change(text);
    const auto decoded = json::decode<StoredMonitorMapping>(text);
    ASSERT_FALSE(decoded) << c.name;
    EXPECT_EQ(decoded.error().path, c.path) << c.name;
  }
  const auto malformed = json::decode<StoredMonitorMapping>([&] {
    json::Json j = good;
    j["displayIdentity"] = "ABC";
    return j;
  }());
  // A malformed identity gives the same message inside a mapping as it does alone.
  EXPECT_EQ(malformed.error().message, "Malformed DisplayIdentity UUID: ABC");
}

TEST(TargetState, UnownedAndItsEncodedForm) {
  const DisplayTargetSelection selection{displayIdentity(2), 1};
  // An unowned state has provenance none and no owning key, and the key is left out of its encoded
  // form.
  const TargetState unowned = TargetState::unowned(selection);
  EXPECT_EQ(unowned.provenance, SelectionProvenance::none);
  EXPECT_FALSE(unowned.owningInstanceKey);
  const json::Json encoded = unowned;
  EXPECT_FALSE(encoded.contains("owningInstanceKey"));
  EXPECT_EQ(encoded["provenance"], "none");
  EXPECT_EQ(json::decode<TargetState>(encoded), unowned);

  const TargetState owned{selection, SelectionProvenance::autoHighConfidence,
                          InstanceKey{Tier::physicalDeviceUniqueID, 1, 2, "U"}};
  EXPECT_EQ(json::decode<TargetState>(json::Json(owned)), owned);
  EXPECT_NE(owned, unowned);

  // A missing selection, an unknown provenance name and an empty selection object each report the
  // path of the field that failed.
  EXPECT_EQ(json::decode<TargetState>(*json::parse(R"({"provenance": "manual"})")).error().path, "selection");
  EXPECT_EQ(json::decode<TargetState>(*json::parse(R"({"selection": {"compatibilityIndex": 0}, "provenance": "x"})"))
                .error()
                .path,
            "provenance");
  EXPECT_EQ(json::decode<TargetState>(*json::parse(R"({"selection": {}, "provenance": "manual"})")).error().path,
            "selection.compatibilityIndex");
}

}  // namespace
}  // namespace orvelo
