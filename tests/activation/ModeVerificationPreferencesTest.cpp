/*
 * Tests the preference side of the verification store. It covers which scope facts must be known
 * before preferences are offered, and when an instance identity counts as unambiguous. It also
 * covers how preferredKey ranks recommended and verified candidates, and how recommend keeps a
 * bounded list with the latest entry last. Last come the three framing configurations offered for
 * a device-instance scope. Cases use fresh temporary folders, often seeded with an encoded stored
 * file, and reload the folder into a new Store to see what was written. A store whose file cannot
 * be used offers nothing and refuses every write.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "activation/ModeVerificationStore.h"
#include "activation/VerificationStoreFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;
using Availability = ModePreferenceEvidence::Status;
using Key = Store::PreferenceKey;

// A preference key named by the digest of a short label, with an optional failure unit.
Key key(const std::string& label, std::optional<InstanceKey> unit = std::nullopt) { return Key{digest(label), std::move(unit)}; }

TEST(ModeVerificationPreferences, AvailabilityNamesTheFirstMissingFactOfTheScope) {
  TemporaryFolder folder;
  const Store store(folder.path(), kBuild);
  // Returns the default fingerprint with one change applied, wrapped as the optional the cases
  // take.
  const auto with = [](auto change) {
    auto print = fingerprint();
    change(print);
    return std::optional<TouchscreenFingerprint>(print);
  };
  const auto noHash = [](TouchscreenFingerprint& print) { print.model.descriptorHash.reset(); };
  const auto otherModelVendor = [](TouchscreenFingerprint& print) { print.model.vendorID = kVendor + 1; };

  struct Case {
    const char* name;
    std::optional<TouchscreenFingerprint> print;
    std::optional<std::uint32_t> firmware;
    std::optional<std::uint8_t> interface;
    Availability expected;
  };
  // Problems with the instance identity, such as a model-only tier, an empty component or vendor
  // 0, are named before a missing or 63-digit descriptor hash. That hash problem is named before a
  // model whose vendor differs from the instance's, which is reported as an identity problem.
  // Missing firmware is named before a missing USB interface.
  const Case cases[] = {
      {"complete serial-number scope", fingerprint(), kFirmware, kInterface, Availability::eligibleForScope},
      {"complete port scope", fingerprint(InstanceKeyTier::locationTransport, "0x14100000:USB"), kFirmware, kInterface,
       Availability::eligibleForScope},
      {"no fingerprint", std::nullopt, kFirmware, kInterface, Availability::identityUnavailable},
      {"model only", fingerprint(InstanceKeyTier::modelOnly), kFirmware, kInterface, Availability::identityUnavailable},
      {"empty component", fingerprint(InstanceKeyTier::serialNumber, ""), kFirmware, kInterface,
       Availability::identityUnavailable},
      {"vendor 0", with([](TouchscreenFingerprint& p) { p.instanceKey.vendorID = 0; p.model.vendorID = 0; }), kFirmware,
       kInterface, Availability::identityUnavailable},
      {"model only without a hash", with([&](TouchscreenFingerprint& p) { p = fingerprint(InstanceKeyTier::modelOnly); noHash(p); }),
       std::nullopt, std::nullopt, Availability::identityUnavailable},
      {"no descriptor hash", with(noHash), kFirmware, kInterface, Availability::descriptorUnavailable},
      {"63-digit descriptor hash", with([](TouchscreenFingerprint& p) { p.model.descriptorHash->pop_back(); }), kFirmware,
       kInterface, Availability::descriptorUnavailable},
      {"no hash and a model of another vendor", with([&](TouchscreenFingerprint& p) { noHash(p); otherModelVendor(p); }),
       kFirmware, kInterface, Availability::descriptorUnavailable},
      {"model of another vendor", with(otherModelVendor), kFirmware, kInterface, Availability::identityUnavailable},
      {"no firmware", fingerprint(), std::nullopt, kInterface, Availability::firmwareUnavailable},
      {"no firmware and no interface", fingerprint(), std::nullopt, std::nullopt, Availability::firmwareUnavailable},
      {"no interface", fingerprint(), kFirmware, std::nullopt, Availability::usbInterfaceUnavailable},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.preferenceAvailability(c.print, c.firmware, c.interface), c.expected) << c.name;
  }

  // An empty object lacks the required members, so this store loads without usable history.
  writeText(folder / "verified_touch_modes.json", "{}");
  const Store unusable(folder.path(), kBuild);
  // Unusable history is reported only when the scope facts are complete; missing firmware is still
  // named first.
  EXPECT_EQ(unusable.preferenceAvailability(fingerprint(), kFirmware, kInterface), Availability::historyUnavailable);
  EXPECT_EQ(unusable.preferenceAvailability(fingerprint(), std::nullopt, kInterface), Availability::firmwareUnavailable);
}

TEST(ModeVerificationPreferences, AnIdentityIsUnambiguousOnlyWhenItIsUsableAndOccursOnce) {
  const auto serial = identity(InstanceKeyTier::serialNumber, "SN-1");
  const auto otherSerial = identity(InstanceKeyTier::serialNumber, "SN-2");
  const auto port = identity(InstanceKeyTier::locationTransport, "SN-1");  // same text, other tier
  const auto modelOnly = identity(InstanceKeyTier::modelOnly);
  using List = std::vector<std::optional<InstanceKey>>;

  struct Case {
    const char* name;
    std::optional<InstanceKey> identity;
    List among;
    bool expected;
  };
  // The identity must occur exactly once in the list, compared by tier as well as text, and must
  // itself be usable. A model-only tier, an empty component or a product ID of 65536, beyond 16
  // bits, is never unambiguous, even when it occurs once.
  const Case cases[] = {
      {"once among others", serial, {serial, otherSerial, port, std::nullopt}, true},
      {"twice", serial, {serial, otherSerial, serial}, false},
      {"not among them", serial, {otherSerial, std::nullopt}, false},
      {"model only, once", modelOnly, {modelOnly}, false},
      {"empty component", identity(InstanceKeyTier::serialNumber, ""), {identity(InstanceKeyTier::serialNumber, "")}, false},
      {"product 65536", InstanceKey{InstanceKeyTier::serialNumber, kVendor, 0x10000, "SN-1"},
       {InstanceKey{InstanceKeyTier::serialNumber, kVendor, 0x10000, "SN-1"}}, false},
      {"absent", std::nullopt, {std::nullopt}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Store::hasUnambiguousPreferenceIdentity(c.identity, c.among), c.expected) << c.name;
  }
}

TEST(ModeVerificationPreferences, TheMostRecentRecommendationWinsThenTheFirstVerifiedCandidate) {
  const auto unitA = identity(InstanceKeyTier::serialNumber, "SN-A");
  const auto unitB = identity(InstanceKeyTier::serialNumber, "SN-B");
  using Digests = std::vector<std::string>;
  struct Case {
    const char* name;
    Digests verified;
    std::optional<Digests> preferred;
    std::vector<Key> candidates;
    std::optional<Key> expected;
  };
  // A recommended candidate wins by how recently it was recommended, not by candidate order: in
  // the first case A was recommended after B. Without a recommended candidate, the first candidate
  // whose digest is verified wins, in candidate order. With equal digests the first candidate is
  // returned, unit included.
  const Case cases[] = {
      {"recommended last, listed second", {}, Digests{digest("B"), digest("A")}, {key("B"), key("A")}, key("A")},
      {"recommended, behind another candidate", {}, Digests{digest("A")}, {key("C"), key("A")}, key("A")},
      {"verified only", {digest("C")}, std::nullopt, {key("C")}, key("C")},
      {"verified, preferences of other plans", {digest("C")}, Digests{digest("X")}, {key("D"), key("C")}, key("C")},
      {"recommendation beats verification", {digest("B")}, Digests{digest("A")}, {key("B"), key("A")}, key("A")},
      {"first verified in candidate order", {digest("D"), digest("C")}, Digests{}, {key("C"), key("D")}, key("C")},
      {"nothing stored", {}, std::nullopt, {key("C")}, std::nullopt},
      {"no candidates", {digest("C")}, Digests{digest("C")}, {}, std::nullopt},
      {"same digest, other units: the first", {}, Digests{digest("A")}, {key("A", unitB), key("A", unitA)}, key("A", unitB)},
  };
  for (const auto& c : cases) {
    TemporaryFolder folder;
    // Seeds the file with the case's verified digests and, where given, its preferred digests.
    writeBytes(folder / "verified_touch_modes.json", storedFile(c.verified, c.preferred).encode());
    const Store store(folder.path(), kBuild);
    ASSERT_TRUE(store.canPersist()) << c.name;
    EXPECT_EQ(store.preferredKey(c.candidates), c.expected) << c.name;
    // Without failure records the automatic choice must agree with preferredKey in every case.
    EXPECT_EQ(store.preferredAutomaticKey(c.candidates), c.expected) << c.name << ": no failure records";
  }
}

TEST(ModeVerificationPreferences, RecommendMovesTheKeyToTheEndAndKeepsTheNewest256) {
  TemporaryFolder folder;
  writeBytes(folder / "verified_touch_modes.json",
             storedFile({}, std::vector{digest("A"), digest("B"), digest("C")}).encode());
  Store store(folder.path(), kBuild);
  // Recommending A, already first, moves it behind C rather than adding a second copy.
  ASSERT_TRUE(store.recommend(key("A")));
  EXPECT_EQ(Store(folder.path(), kBuild).file().preferred, (std::vector{digest("B"), digest("C"), digest("A")}));

  std::vector<std::string> full;
  for (int i = 0; i < 256; ++i) full.push_back(digest("old" + std::to_string(i)));
  writeBytes(folder / "verified_touch_modes.json", storedFile({}, full).encode());
  Store crowded(folder.path(), kBuild);
  // Moving an existing entry within a full list of 256 drops nothing.
  ASSERT_TRUE(crowded.recommend(key("old7")));
  EXPECT_EQ(crowded.file().preferred->size(), 256u) << "moving an entry drops nothing";
  EXPECT_EQ(crowded.file().preferred->back(), digest("old7"));
  // A new digest added to a full list drops the oldest one, old0.
  ASSERT_TRUE(crowded.recommend(key("new")));
  const auto preferred = *Store(folder.path(), kBuild).file().preferred;
  ASSERT_EQ(preferred.size(), 256u);
  EXPECT_EQ(preferred.front(), digest("old1"));
  EXPECT_EQ(preferred.back(), digest("new"));
}

TEST(ModeVerificationPreferences, FramingCandidatesAreThreeFixedConfigurationsOfADeviceInstanceScope) {
  TemporaryFolder folder;
  Store store(folder.path(), kBuild);
  const auto framing = store.framingPreferences(fingerprint(), kFirmware, kInterface);
  ASSERT_EQ(framing.size(), 3u);
  // Encodes a flush configuration as six letters in a fixed order, with '-' for off: P tip press,
  // R tip release, S scan time, C contact count, W a non-zero watchdog, A boundaryless assembly.
  const auto summary = [](const HIDReportParser::FlushConfig& c) {
    return std::string() + (c.flushOnTipPress ? "P" : "-") + (c.flushOnTipRelease ? "R" : "-") +
           (c.flushOnScanTime ? "S" : "-") + (c.flushOnContactCount ? "C" : "-") + (c.watchdogMs ? "W" : "-") +
           (c.usesAutomaticBoundarylessAssembly ? "A" : "-");
  };
  // All three flush on tip release and none on tip press or by watchdog; they differ in using scan
  // time, contact count or both.
  EXPECT_EQ(summary(framing[0].config), "-RSC--");
  EXPECT_EQ(summary(framing[1].config), "-RS---");
  EXPECT_EQ(summary(framing[2].config), "-R-C--");
  for (const auto& preference : framing) {
    EXPECT_TRUE(Store::isDigest(preference.key.digest));
    // Framing keys carry no failure unit.
    EXPECT_FALSE(preference.key.failureUnit);
  }
  EXPECT_NE(framing[0].key.digest, framing[1].key.digest);
  EXPECT_NE(framing[1].key.digest, framing[2].key.digest);
  // Framing keys never coincide with plan keys of the same scope.
  const auto planKey = keysOf(store, {plan()})[0].preference.digest;
  for (const auto& preference : framing) EXPECT_NE(preference.key.digest, planKey);
  // Firmware enters the framing key, so the same device with other firmware gets other keys.
  EXPECT_NE(store.framingPreferences(fingerprint(), kFirmware + 1, kInterface)[0].key, framing[0].key);

  // A unique-device-ID scope gets three too; a port or model-only scope, or missing firmware or
  // interface, gets none.
  EXPECT_EQ(store.framingPreferences(fingerprint(InstanceKeyTier::physicalDeviceUniqueID, "0x1a"), kFirmware, kInterface).size(), 3u);
  EXPECT_TRUE(store.framingPreferences(fingerprint(InstanceKeyTier::locationTransport, "0x1:USB"), kFirmware, kInterface).empty());
  EXPECT_TRUE(store.framingPreferences(fingerprint(InstanceKeyTier::modelOnly), kFirmware, kInterface).empty());
  EXPECT_TRUE(store.framingPreferences(fingerprint(), std::nullopt, kInterface).empty());
  EXPECT_TRUE(store.framingPreferences(fingerprint(), kFirmware, std::nullopt).empty());
}

TEST(ModeVerificationPreferences, TheLastRecommendedFramingIsPreferredUntilForgotten) {
  TemporaryFolder folder;
  Store store(folder.path(), kBuild);
  const auto framing = store.framingPreferences(fingerprint(), kFirmware, kInterface);
  std::vector<Key> framingKeys;
  for (const auto& preference : framing) framingKeys.push_back(preference.key);
  const auto planKey = keysOf(store, {plan()})[0].preference;

  // Forgetting when nothing is preferred answers false and does not create the file.
  EXPECT_FALSE(store.forgetFramingPreferences(framing)) << "nothing preferred yet";
  EXPECT_FALSE(std::filesystem::exists(folder / "verified_touch_modes.json"));

  ASSERT_TRUE(store.recommend(framingKeys[2]));
  ASSERT_TRUE(store.recommend(framingKeys[1]));
  ASSERT_TRUE(store.recommend(planKey));
  // Among the framing keys the latest recommended one wins. The plan key recommended after it does
  // not count, as it is not a candidate here.
  EXPECT_EQ(store.preferredKey(framingKeys), framingKeys[1]);

  // Keys not in the list: nothing is written.
  const auto path = folder / "verified_touch_modes.json";
  const auto before = readBytes(path);
  // Both content and modification time are compared, so even a rewrite with identical bytes would
  // fail.
  const auto modified = std::filesystem::last_write_time(path);
  EXPECT_FALSE(store.forgetFramingPreferences(store.framingPreferences(fingerprint(), kFirmware + 1, kInterface)));
  EXPECT_EQ(readBytes(path), before);
  EXPECT_EQ(std::filesystem::last_write_time(path), modified);

  ASSERT_TRUE(store.forgetFramingPreferences(framing));
  EXPECT_EQ(store.preferredKey(framingKeys), std::nullopt);
  // Forgetting removed both framing keys and left the plan key.
  EXPECT_EQ(Store(folder.path(), kBuild).file().preferred, std::vector{planKey.digest}) << "plan preferences stay";
}

TEST(ModeVerificationPreferences, WithPersistenceOffNothingIsOfferedOrSaved) {
  TemporaryFolder folder;
  // A version-2 file cannot be loaded, so the store must leave it exactly as written.
  const std::string content = R"({"version":2})";
  writeText(folder / "verified_touch_modes.json", content);
  Store store(folder.path(), kBuild);
  EXPECT_TRUE(store.framingPreferences(fingerprint(), kFirmware, kInterface).empty());
  EXPECT_FALSE(store.recommend(key("A")));
  EXPECT_EQ(store.preferredKey(std::vector{key("A")}), std::nullopt);
  EXPECT_EQ(store.automaticRetryFailure(key("A")), std::nullopt);
  EXPECT_EQ(readBytes(folder / "verified_touch_modes.json"), Bytes(content.begin(), content.end()));
}

}  // namespace
}  // namespace orvelo
