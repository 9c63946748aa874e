// The preference half of the verification store: whether a scope may use stored history, which
// candidate a scope tries first, the preferred list and the three fixed framing candidates.

#include <algorithm>

#include "activation/ModeVerificationStore.h"
#include "foundation/JsonCoding.h"
#include "routing/InstanceKey.h"

namespace orvelo {
namespace {

using json::Json;
using Availability = ModePreferenceEvidence::Status;

// Version of the framing key material; a change makes every stored framing digest unmatched.
constexpr std::int64_t kFramingContractVersion = 1;

// An identity that can name one controller or one port: not model-only, with a component.
bool isUsableIdentity(const InstanceKey& identity) {
  // Both IDs must be USB IDs, the key must not be model-only and the component must be non-empty.
  // A model-only key covers every controller of its model, so it cannot hold per-controller
  // history.
  return isUsbID(identity.vendorID) && isUsbID(identity.productID) && !identity.isModelOnly() &&
         !identity.normalizedComponent.empty();
}

// The framing candidates, in trial order. Tip release always closes a frame; what else does
// differs: both boundary usages, Scan Time only, or Contact Count only.
std::array<HIDReportParser::FlushConfig, 3> framingConfigurations() {
  // Starts with all three flush triggers on. Each variant turns off one boundary usage, so tip
  // release stays on in every candidate.
  HIDReportParser::FlushConfig both;
  both.flushOnTipRelease = true;
  both.flushOnScanTime = true;
  both.flushOnContactCount = true;
  auto scanTimeOnly = both;
  scanTimeOnly.flushOnContactCount = false;
  auto contactCountOnly = both;
  contactCountOnly.flushOnScanTime = false;
  // framingPreferences hands back its preferences in this order.
  return {both, scanTimeOnly, contactCountOnly};
}

}  // namespace

Availability ModeVerificationStore::preferenceAvailability(const std::optional<TouchscreenFingerprint>& fingerprint,
                                                           std::optional<std::uint32_t> firmware,
                                                           std::optional<std::uint8_t> interface) const {
  // The checks run in a fixed order, and the first that fails decides the status. A fingerprint
  // lacking both a descriptor hash and firmware reports descriptorUnavailable, not
  // firmwareUnavailable. canPersist_ is consulted only once every identity check has passed.
  if (!fingerprint || !isUsableIdentity(fingerprint->instanceKey)) return Availability::identityUnavailable;
  const auto& hash = fingerprint->model.descriptorHash;
  if (!hash || !isDigest(*hash)) return Availability::descriptorUnavailable;
  if (!fingerprint->isStructurallyValid()) return Availability::identityUnavailable;
  if (!firmware) return Availability::firmwareUnavailable;
  if (!interface) return Availability::usbInterfaceUnavailable;
  return canPersist_ ? Availability::eligibleForScope : Availability::historyUnavailable;
}

bool ModeVerificationStore::hasUnambiguousPreferenceIdentity(const std::optional<InstanceKey>& identity,
                                                             std::span<const std::optional<InstanceKey>> identities) {
  if (!identity || !isUsableIdentity(*identity)) return false;
  // Optionals are compared, so exactly one entry must equal the identity. Two attachments sharing
  // it make it ambiguous, and absent entries never match a present identity.
  return std::count(identities.begin(), identities.end(), identity) == 1;
}

std::optional<ModeVerificationStore::PreferenceKey> ModeVerificationStore::preferredKey(
    std::span<const PreferenceKey> keys) const {
  // When `keys` holds duplicate digests, the first match in `keys` order wins.
  const auto firstWithDigest = [&](const std::string& digest) {
    return std::find_if(keys.begin(), keys.end(), [&](const PreferenceKey& key) { return key.digest == digest; });
  };
  if (file_.preferred) {
    // Searched newest first, because recommend appends. A digest recommended later beats one
    // recommended earlier.
    for (auto stored = file_.preferred->rbegin(); stored != file_.preferred->rend(); ++stored) {
      if (const auto found = firstWithDigest(*stored); found != keys.end()) return *found;
    }
  }
  // Fallback: the first key, in `keys` order, whose digest is in the verified list. nullopt when
  // neither list matches.
  for (const auto& key : keys) {
    if (std::find(file_.verified.begin(), file_.verified.end(), key.digest) != file_.verified.end()) return key;
  }
  return std::nullopt;
}

std::optional<ModeVerificationStore::PreferenceKey> ModeVerificationStore::preferredAutomaticKey(
    std::span<const PreferenceKey> keys) const {
  // Keys with a recorded failure for the running build are dropped before the lookup. If every key
  // failed, `kept` is empty and the result is nullopt.
  std::vector<PreferenceKey> kept;
  for (const auto& key : keys) {
    if (!automaticRetryFailure(key)) kept.push_back(key);
  }
  return preferredKey(kept);
}

bool ModeVerificationStore::recommend(const PreferenceKey& key) {
  if (!canPersist_) return false;
  File changed = file_;
  auto preferred = changed.preferred.value_or(std::vector<std::string>{});
  // Moves the digest to the end, making it the newest. If the list then exceeds the limit, the
  // oldest entries at the front are dropped; 257 entries lose the first.
  std::erase(preferred, key.digest);
  preferred.push_back(key.digest);
  if (preferred.size() > kMaxListEntries) {
    preferred.erase(preferred.begin(), preferred.end() - static_cast<std::ptrdiff_t>(kMaxListEntries));
  }
  changed.preferred = std::move(preferred);
  // A plan proven now is no longer one that failed in this build.
  if (const auto failure = failureDigest(key); failure && changed.failures) {
    std::erase_if(*changed.failures, [&](const FailureEntry& entry) { return entry.digest == *failure; });
  }
  return save(std::move(changed));
}

std::vector<ModeVerificationStore::FramingPreference> ModeVerificationStore::framingPreferences(
    const std::optional<TouchscreenFingerprint>& fingerprint, std::optional<std::uint32_t> firmware,
    std::optional<std::uint8_t> interface) const {
  if (!fingerprint || !firmware || !interface) return {};
  // Framing preferences are only for identities that name one physical unit, by unique ID or
  // serial number. A port-scoped or model-only identity gets none.
  switch (fingerprint->instanceKey.tier) {
    case InstanceKeyTier::physicalDeviceUniqueID:
    case InstanceKeyTier::serialNumber:
      break;
    case InstanceKeyTier::locationTransport:
    case InstanceKeyTier::modelOnly:
      return {};
  }
  if (preferenceAvailability(fingerprint, firmware, interface) != Availability::eligibleForScope) return {};

  // The store's salt and the contract version enter every digest. Digests made under another salt
  // or another key-material version never match.
  const Json scope{{"framingContractVersion", kFramingContractVersion},
                   {"salt", file_.salt},
                   {"fingerprint", *fingerprint},
                   {"firmware", *firmware},
                   {"interface", *interface}};
  std::vector<FramingPreference> out;
  for (const auto& config : framingConfigurations()) {
    Json material = scope;
    material["config"] = config;
    // A config whose material cannot be dumped yields no digest and is skipped, so fewer than
    // three preferences can come back. Framing keys carry no failure unit.
    if (auto digest = digestOf(material)) out.push_back(FramingPreference{config, PreferenceKey{std::move(*digest), {}}});
  }
  return out;
}

bool ModeVerificationStore::forgetFramingPreferences(std::span<const FramingPreference> preferences) {
  // Removes every preferred digest that belongs to any of the given framing preferences. Returns
  // false without writing when nothing matched or persistence is off.
  if (!canPersist_ || !file_.preferred) return false;
  File changed = file_;
  const auto removed = std::erase_if(*changed.preferred, [&](const std::string& digest) {
    return std::any_of(preferences.begin(), preferences.end(),
                       [&](const FramingPreference& preference) { return preference.key.digest == digest; });
  });
  if (removed == 0) return false;
  return save(std::move(changed));
}

}  // namespace orvelo
