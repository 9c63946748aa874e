/*
 * Checks that ModePreferenceEvidence derives an optional scope from an InstanceKey's tier and
 * validity, keeps the status it is given, and round-trips through JSON using case-name strings.
 * The first test is table-driven over identities; the second checks the exact encoded text,
 * decoding back to an equal value, and rejection of an unknown status.
 */
#include "activation/ModePreferenceEvidence.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

using PreferenceStatus = ModePreferenceEvidence::Status;
using PreferenceScope = ModePreferenceEvidence::Scope;

// Fixes the third key field at 0x0100 so cases differ only by tier, vendor ID and component.
InstanceKey instanceIdentity(InstanceKeyTier tier, std::int64_t vendorID, std::string component) {
  return InstanceKey{tier, vendorID, 0x0100, std::move(component)};
}

TEST(ModePreferenceEvidence, ScopeFollowsTheIdentityTierAndIsAbsentForUnusableIdentities) {
  struct Case {
    const char* name;
    std::optional<InstanceKey> identity;
    std::optional<PreferenceScope> scope;
  };
  // Unique ID and serial tiers map to deviceInstance and location to port; modelOnly, an empty
  // component, vendor 0 or a vendor above 0xFFFF give no scope, while 0xFFFF is still accepted as
  // the upper bound.
  const Case cases[] = {
      {"unique ID", instanceIdentity(InstanceKeyTier::physicalDeviceUniqueID, 0x1234, "0x1a2b"), PreferenceScope::deviceInstance},
      {"serial number", instanceIdentity(InstanceKeyTier::serialNumber, 0x1234, "SN42"), PreferenceScope::deviceInstance},
      {"location", instanceIdentity(InstanceKeyTier::locationTransport, 0x1234, "0x14100000:USB"), PreferenceScope::port},
      {"model only", instanceIdentity(InstanceKeyTier::modelOnly, 0x1234, ""), std::nullopt},
      {"empty component", instanceIdentity(InstanceKeyTier::serialNumber, 0x1234, ""), std::nullopt},
      {"vendor 0", instanceIdentity(InstanceKeyTier::serialNumber, 0, "SN42"), std::nullopt},
      {"vendor 65536", instanceIdentity(InstanceKeyTier::locationTransport, 0x10000, "0x1:USB"), std::nullopt},
      {"vendor 65535", instanceIdentity(InstanceKeyTier::locationTransport, 0xFFFF, "0x1:USB"), PreferenceScope::port},
      {"no identity", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The status must pass through unchanged even when no scope can be derived.
    const ModePreferenceEvidence evidence(PreferenceStatus::savedForScope, c.identity);
    EXPECT_EQ(evidence.scope, c.scope) << c.name;
    EXPECT_EQ(evidence.status, PreferenceStatus::savedForScope) << c.name;
  }
}

TEST(ModePreferenceEvidence, EncodesCaseNamesAndLeavesAnAbsentScopeOut) {
  const ModePreferenceEvidence withScope(PreferenceStatus::automaticRetryDeferred,
                                         instanceIdentity(InstanceKeyTier::locationTransport, 0x1234, "0x1:USB"));
  // An absent scope drops the key entirely rather than encoding null.
  EXPECT_EQ(json::dump(nlohmann::json(withScope)), R"({"scope":"port","status":"automaticRetryDeferred"})");
  const ModePreferenceEvidence without(PreferenceStatus::identityUnavailable, std::nullopt);
  EXPECT_EQ(json::dump(nlohmann::json(without)), R"({"status":"identityUnavailable"})");

  // Round trips rely on operator== comparing both status and scope.
  for (const auto& evidence : {withScope, without}) {
    EXPECT_EQ(json::decode<ModePreferenceEvidence>(nlohmann::json(evidence)), evidence);
  }
  // "eligible" is not a valid status, so decoding fails and the error path names the offending
  // key.
  const auto unknown = json::decode<ModePreferenceEvidence>(nlohmann::json{{"status", "eligible"}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().path, "status");
}

}  // namespace
}  // namespace orvelo
