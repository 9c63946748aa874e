/*
 * Checks which TargetState combinations are semantically valid, how TargetStateLoader picks a load
 * mode and whether to write a fresh envelope from a raw blob and the older mirror values, and how
 * a colliding-controller preference key is derived from an owner InstanceKey. Each table runs
 * every case through the function under test and tags any failure with the case name.
 */
#include "routing/TargetStatePersistence.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelo {
namespace {

// Used both parsed as a DisplayIdentity and, padded with spaces, as the mirror text the loader has
// to trim.
const std::string kUuid = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// The defaults give a serial-number owner that the validity table accepts, and each parameter lets
// a case spoil one field.
InstanceKey owner(InstanceKeyTier tier = InstanceKeyTier::serialNumber, std::int64_t vid = 0x27C0, std::string component = "SN1") {
  InstanceKey key;
  key.tier = tier;
  key.vendorID = vid;
  key.productID = 0x0859;
  key.normalizedComponent = std::move(component);
  return key;
}

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Each case breaks one rule. None carries no identity, and an index may not be negative.
// autoConfirmed needs an owner and legacyMigrated needs an identity. An owner is rejected for the
// modelOnly tier, for vendor 0 or 0x10000, or for an empty component.
TEST(TargetState, SemanticValidityTable) {
  const auto id = DisplayIdentity::fromString(kUuid);
  struct Case {
    const char* name;
    TargetState state;
    bool valid;
  };
  const std::vector<Case> cases{
      {"none, empty", {{std::nullopt, 0}, SelectionProvenance::none, std::nullopt}, true},
      {"none with identity", {{id, 0}, SelectionProvenance::none, std::nullopt}, false},
      {"negative index", {{std::nullopt, -1}, SelectionProvenance::manual, std::nullopt}, false},
      {"manual without identity", {{std::nullopt, 2}, SelectionProvenance::manual, std::nullopt}, true},
      {"autoConfirmed without owner", {{id, 0}, SelectionProvenance::autoConfirmed, std::nullopt}, false},
      {"autoHighConfidence complete", {{id, 0}, SelectionProvenance::autoHighConfidence, owner()}, true},
      {"legacyMigrated without identity", {{std::nullopt, 0}, SelectionProvenance::legacyMigrated, std::nullopt}, false},
      {"owner of tier modelOnly", {{id, 0}, SelectionProvenance::manual, owner(InstanceKeyTier::modelOnly)}, false},
      {"owner with vendor 0", {{id, 0}, SelectionProvenance::manual, owner(InstanceKeyTier::serialNumber, 0)}, false},
      {"owner with vendor 0x10000", {{id, 0}, SelectionProvenance::manual, owner(InstanceKeyTier::serialNumber, 0x10000)}, false},
      {"owner with empty component", {{id, 0}, SelectionProvenance::manual, owner(InstanceKeyTier::serialNumber, 1, "")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSemanticallyValid(c.state), c.valid) << c.name;
}

// A missing blob migrates. A blob that is not JSON, lacks a version, is version 1 or holds an
// invalid state is recovered as corrupt and rewritten. Version 3 is unsupported and left
// unwritten.
TEST(TargetStateLoader, ModesTable) {
  // Index 1 and manual provenance differ from the mirror values below, so the else branch proves
  // the state came from the blob.
  const auto valid = *TargetStateEnvelope{2, TargetState{{DisplayIdentity::fromString(kUuid), 1}, SelectionProvenance::manual, std::nullopt}}.encode();
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> blob;
    TargetStateLoadMode mode;
    bool writeFresh;
  };
  const std::vector<Case> cases{
      {"no envelope", std::nullopt, TargetStateLoadMode::migratedFromLegacy, true},
      {"not JSON", bytes("{oops"), TargetStateLoadMode::recoveredCorrupt, true},
      {"no version", bytes(R"({"state":{}})"), TargetStateLoadMode::recoveredCorrupt, true},
      {"version 3", bytes(R"({"schemaVersion":3,"whatever":true})"), TargetStateLoadMode::unsupportedVersion, false},
      {"version 1", bytes(R"({"schemaVersion":1})"), TargetStateLoadMode::recoveredCorrupt, true},
      {"version 2, invalid state",
       bytes(R"({"schemaVersion":2,"state":{"selection":{"compatibilityIndex":0,"identity":")" + kUuid +
             R"("},"provenance":"autoConfirmed"}})"),
       TargetStateLoadMode::recoveredCorrupt, true},
      {"version 2, valid", valid, TargetStateLoadMode::supported, false},
  };
  // Its index of -3 and its padded UUID show, in every fallback case, that the mirror values were
  // cleaned up.
  RawTargetPersistence raw{true, -3, "  " + kUuid + "  ", std::nullopt};
  for (const auto& c : cases) {
    raw.blob = c.blob;
    const auto result = TargetStateLoader::load(raw);
    EXPECT_EQ(result.mode, c.mode) << c.name;
    EXPECT_EQ(result.writeFresh, c.writeFresh) << c.name;
    if (c.mode != TargetStateLoadMode::supported) {
      // Mirror state: negative index read as 0, trimmed identity parsed, provenance migrated.
      EXPECT_EQ(result.state.selection.compatibilityIndex, 0) << c.name;
      EXPECT_EQ(result.state.selection.identity, DisplayIdentity::fromString(kUuid)) << c.name;
      EXPECT_EQ(result.state.provenance, SelectionProvenance::legacyMigrated) << c.name;
    } else {
      EXPECT_EQ(result.state.selection.compatibilityIndex, 1);
      EXPECT_EQ(result.state.provenance, SelectionProvenance::manual);
    }
  }
  // Identity text that is not a UUID parses to no identity, so the fallback reports provenance
  // none rather than legacyMigrated.
  const auto notUuid = TargetStateLoader::load(RawTargetPersistence{false, 0, "display-1", std::nullopt});
  EXPECT_FALSE(notUuid.state.selection.identity);
  EXPECT_EQ(notUuid.state.provenance, SelectionProvenance::none);
}

TEST(TargetStatePersistence, CollisionKeyIsStableAndTierSensitive) {
  // The key must repeat across calls and must be the fixed prefix plus 64 characters. It must also
  // change when only the tier differs.
  const auto a = collisionPreferenceKey(owner());
  EXPECT_EQ(a, collisionPreferenceKey(owner()));
  EXPECT_EQ(a.rfind("collidingTouchController.", 0), 0u);
  EXPECT_EQ(a.size(), std::string("collidingTouchController.").size() + 64);
  EXPECT_NE(a, collisionPreferenceKey(owner(InstanceKeyTier::physicalDeviceUniqueID)));
  // Text hashed: "serialNumber/10176/2137/SN1" (tier, decimal IDs, component).
  EXPECT_EQ(a, "collidingTouchController.5d0e06a9b944516ceb83434e1f392ec10bc7f94cb86d3242c59f6888f6ed6482");
}

}  // namespace
}  // namespace orvelo
