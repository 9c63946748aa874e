// Loading and saving the verification store, the keys of mode plans and the reconnect proof.

#include "activation/ModeVerificationStore.h"

#include <algorithm>
#include <cmath>

#include "foundation/Crypto.h"
#include "foundation/Files.h"
#include "foundation/JsonCoding.h"
#include "foundation/StoredFileState.h"
#include "routing/InstanceKey.h"

namespace orvelo {
namespace {

using json::Json;

// Version of the key material below; a change makes every stored digest unmatched.
constexpr std::int64_t kInputContractVersion = 1;

// The scope's identity may carry stored history: a structurally valid instance key that is not
// model-only, naming the same vendor and product as the model, and a model with a digest of its
// report descriptor.
bool hasKeyableIdentity(const TouchscreenFingerprint& fingerprint) {
  const auto& identity = fingerprint.instanceKey;
  return identity.isStructurallyValid() && !identity.isModelOnly() && fingerprint.model.descriptorHash &&
         ModeVerificationStore::isDigest(*fingerprint.model.descriptorHash) && fingerprint.isStructurallyValid();
}

// The physical controller behind a port-scoped identity, when it is a serial-numbered unit of
// the same vendor and product; failures are then recorded per unit while the preference stays
// per port.
std::optional<InstanceKey> failureUnitFor(const InstanceKey& identity, const std::optional<InstanceKey>& unit) {
  // Only a port-scoped (location-transport) identity gets a failure unit. A serial-numbered unit
  // of the same vendor and product behind that port is returned. For any other unit the result is
  // nullopt, and failures stay recorded per port.
  if (identity.tier != InstanceKeyTier::locationTransport || !unit) return std::nullopt;
  if (unit->tier != InstanceKeyTier::serialNumber || !isUsbID(unit->vendorID) || !isUsbID(unit->productID) ||
      unit->normalizedComponent.empty()) {
    return std::nullopt;
  }
  if (unit->vendorID != identity.vendorID || unit->productID != identity.productID) return std::nullopt;
  return unit;
}

}  // namespace

ModeVerificationStore::ModeVerificationStore(const std::filesystem::path& directory,
                                             std::optional<AttemptContext> attemptContext)
    : url_(directory / kFileName), attemptContext_(std::move(attemptContext)) {
  // A fresh random salt is set first. It survives only when no file loads, since a decoded file
  // replaces `file_` together with its own salt.
  file_.salt = Uuid::random();

  const auto bytes = files::readFileCapped(url_, kMaxFileBytes);
  if (!bytes) {
    fileState_ = storedFileStateAfter(bytes.error().kind);
    // Only a missing file returns before persistence is turned off. A file too large becomes
    // invalid, and any other state, loaded included, is reported as unreadable. Both of those
    // cases stop every later save, so the file on disk is not overwritten.
    switch (fileState_) {
      case StoredFileState::missing:
        return;  // a fresh store; the first save creates the file
      case StoredFileState::invalid:
        loadProblem_ = std::string(kFileName) + " holds more than " + std::to_string(kMaxFileBytes) + " bytes";
        break;
      case StoredFileState::unreadable:
      case StoredFileState::loaded:
        fileState_ = StoredFileState::unreadable;
        loadProblem_ = std::string(kFileName) + " could not be read (" + bytes.error().reason + ")";
        break;
    }
    canPersist_ = false;
    return;
  }
  auto decoded = File::decode(*bytes);
  if (!decoded) {
    fileState_ = StoredFileState::invalid;
    loadProblem_ = std::string(kFileName) + " is not valid: " + decoded.error().text();
    canPersist_ = false;
    return;
  }
  fileState_ = StoredFileState::loaded;
  file_ = std::move(*decoded);
}

std::optional<std::string> ModeVerificationStore::digestOf(const Json& material) {
  std::string text;
  try {
    // Compact output with strict error handling: text that cannot be dumped as valid UTF-8 throws.
    // The caller then gets no digest rather than a digest of altered text.
    text = material.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return sha256Hex(text);
}

bool ModeVerificationStore::save(File changed) {
  // `file_` is replaced only after the atomic write succeeds. A failed write leaves the in-memory
  // state as it was and returns false.
  if (!canPersist_) return false;
  const auto bytes = changed.encode();
  if (!files::writeFileAtomically(url_, bytes)) return false;
  file_ = std::move(changed);
  return true;
}

bool ModeVerificationStore::persist(const Key& key) {
  if (!canPersist_) return false;
  File changed = file_;
  changed.verified.push_back(key.digest);
  // Appends as newest and, past the limit, drops the single oldest entry. No duplicate check is
  // made here.
  if (changed.verified.size() > kMaxListEntries) changed.verified.erase(changed.verified.begin());
  return save(std::move(changed));
}

std::vector<ModeVerificationStore::CandidateKeys> ModeVerificationStore::candidateKeys(
    std::span<const FeatureModePlan> plans, const std::optional<TouchscreenFingerprint>& fingerprint,
    std::optional<std::uint32_t> firmware, std::optional<std::uint8_t> interface,
    const std::optional<DeviceProfileV2>& profile, const std::optional<InstanceKey>& physicalUnit) const {
  // Without persistence, a fingerprint, firmware, an interface and a keyable identity, no plan
  // gets keys at all.
  if (!canPersist_ || !fingerprint || !firmware || !interface || !hasKeyableIdentity(*fingerprint)) return {};

  const auto& identity = fingerprint->instanceKey;
  Json scope{{"inputContractVersion", kInputContractVersion},
             {"salt", file_.salt},
             {"fingerprint", *fingerprint},
             {"firmware", *firmware},
             {"interface", *interface}};
  // The profile enters the material only when present. The same plan with and without a profile
  // therefore gets two different digests.
  if (profile) scope["profile"] = *profile;
  const auto failureUnit = failureUnitFor(identity, physicalUnit);
  // Every plan gets a preference key. It also gets a verification key only when the identity names
  // a device instance and the scope is eligible; both keys use the same digest.
  const bool verifiable = namesDeviceInstance(identity.tier) &&
                          preferenceAvailability(fingerprint, firmware, interface) ==
                              ModePreferenceEvidence::Status::eligibleForScope;

  std::vector<CandidateKeys> out;
  for (const auto& plan : plans) {
    Json material = scope;
    material["reportID"] = plan.candidate.reportID;
    material["original"] = plan.originalWireReport;
    material["updated"] = plan.updatedWireReport;
    auto digest = digestOf(material);
    // A plan whose material cannot be dumped is skipped, so `out` can be shorter than `plans`.
    if (!digest) continue;
    CandidateKeys keys{plan, PreferenceKey{*digest, failureUnit}, std::nullopt};
    if (verifiable) keys.verification = Key{std::move(*digest)};
    out.push_back(std::move(keys));
  }
  return out;
}

ModeVerificationStore::Status ModeVerificationStore::observe(const Key& key, const Attachment& attachment, double now,
                                                             const ParentPresence& priorParentIsPresent) {
  // A digest already in the verified list is reported as such, and nothing else changes.
  if (std::find(file_.verified.begin(), file_.verified.end(), key.digest) != file_.verified.end()) {
    return Status::alreadyPersisted;
  }
  // Times must be finite, discovery must be non-negative, and `now` must not precede discovery.
  // Otherwise nothing is recorded.
  if (!std::isfinite(now) || !std::isfinite(attachment.discoveredAt) || attachment.discoveredAt < 0 ||
      now < attachment.discoveredAt) {
    return Status::notPersisted;
  }

  const auto same = [&](const auto& entry) { return entry.first == key; };
  if (auto found = std::find_if(pending_.begin(), pending_.end(), same); found != pending_.end()) {
    const Observation& earlier = found->second;
    // A second observation from the same attachment proves nothing and leaves the pending entry
    // unchanged.
    if (earlier.attachment.id == attachment.id) return Status::notPersisted;
    // A real reconnect: the earlier attachment went away, the new one came on another USB device
    // after a pause no re-enumeration takes, and the earlier USB device is gone.
    const bool reconnected = earlier.removedAt && attachment.discoveredAt - *earlier.removedAt >= kMinimumReconnectGapSeconds &&
                             now - earlier.observedAt <= kPendingWindowSeconds &&
                             earlier.attachment.usbParentID != attachment.usbParentID && priorParentIsPresent &&
                             !priorParentIsPresent(earlier.attachment.usbParentID);
    // The reconnect needs an earlier removal time, a gap from removal to the new discovery of at
    // least the minimum, and an observation within the window of the earlier one. It also needs a
    // different USB parent and a callable that reports the earlier parent absent. If persisting
    // fails, the entry stays and is refreshed below.
    if (reconnected && persist(key)) {
      pending_.erase(found);
      return Status::persistedAfterReconnect;
    }
  }

  // Entries older than the window are dropped first. If the list is still at its limit, the oldest
  // remaining observation is evicted.
  std::erase_if(pending_, [&](const auto& entry) { return now - entry.second.observedAt > kPendingWindowSeconds; });
  if (pending_.size() >= kMaxPendingObservations) {
    pending_.erase(std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
      return a.second.observedAt < b.second.observedAt;
    }));
  }
  Observation observation{attachment, now, std::nullopt};
  // An existing entry for the key is overwritten, which also clears its removal time. A later
  // reconnect is then measured from this attachment.
  if (auto found = std::find_if(pending_.begin(), pending_.end(), same); found != pending_.end()) {
    found->second = observation;
  } else {
    pending_.emplace_back(key, observation);
  }
  return Status::notPersisted;
}

void ModeVerificationStore::markRemoved(const Attachment& attachment, double time) {
  for (auto& [key, observation] : pending_) {
    // Only entries of this exact attachment, not yet removed and observed no later than `time`,
    // are marked. The first removal time recorded is kept.
    if (observation.attachment == attachment && !observation.removedAt && observation.observedAt <= time) {
      observation.removedAt = time;
    }
  }
}

}  // namespace orvelo
