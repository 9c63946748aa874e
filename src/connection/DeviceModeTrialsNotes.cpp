// Mode history, notes: which mode identities more than one attachment shares (such an identity
// cannot carry history, in this launch or a later one), and what a connection's verified
// multi-touch input proves: evidence for the running trial, the plan remembered as the scope's
// preference, and the reconnect proof of the verification store.

#include <algorithm>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceModeTrials.h"
#include "connection/USBHIDRegistry.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

constexpr const char* kPreferenceSavedLine =
    "Successful mode remembered for this scope; fresh touch verification remains required";
constexpr const char* kPreferenceSaveFailedLine =
    "Successful mode could not be remembered; current verified touch remains available";

// Identities that can name one controller: a unit or a port, never a whole model.
bool canCollide(const InstanceKey& identity) {
  return isUsbID(identity.vendorID) && isUsbID(identity.productID) && !identity.isModelOnly() &&
         !identity.normalizedComponent.empty();
}

}  // namespace

bool DeviceModeTrials::observeModeIdentity(const std::optional<InstanceKey>& identity, bool alreadyDiscovered) {
  if (!identity || !canCollide(*identity)) return false;
  if (ambiguousModeUnits_.contains(*identity)) return true;
  if (layer_.state_->collisionSettings && layer_.state_->collisionSettings->hasKnownControllerCollision(*identity)) {
    ambiguousModeUnits_.insert(*identity);
  } else if (alreadyDiscovered) {
    ambiguousModeUnits_.insert(*identity);
    // Only ever set, never cleared: two controllers that once shared an identity may meet again.
    if (layer_.state_->collisionSettings) layer_.state_->collisionSettings->recordControllerCollision(*identity);
  }
  return ambiguousModeUnits_.contains(*identity);
}

bool DeviceModeTrials::hasUniqueModeIdentity(const InstanceKey& identity) const {
  if (ambiguousModeUnits_.contains(identity)) return false;
  std::vector<std::optional<InstanceKey>> identities;
  identities.reserve(layer_.state_->discoveredTouchscreens.size());
  for (const auto& [key, record] : layer_.state_->discoveredTouchscreens)
    identities.push_back(record->modePreferenceIdentity);
  return ModeVerificationStore::hasUnambiguousPreferenceIdentity(identity, identities);
}

void DeviceModeTrials::noteVerifiedMode(DiscoveredTouchscreen& record, HIDDeviceKey deviceKey) {
  const auto connection = layer_.state_->connectedDevices.find(deviceKey);
  const std::shared_ptr<InputStreamObservation> observation =
      connection == layer_.state_->connectedDevices.end() ? nullptr : connection->second.inputObservation;
  const auto scope = modeSequenceScope(record);

  // A. The running trial's evidence.
  if (record.modeSequence && record.modeSequence->phase() == ModeCandidateSequence::Phase::observing &&
      record.modeSequenceAttempt && scope && *scope == record.modeSequenceAttempt->scope && observation) {
    const auto attempt = *record.modeSequenceAttempt;
    record.modeSequence->recordInput(observation->snapshot(std::nullopt), attempt);
    const auto input = observation->snapshot(std::nullopt);
    const auto readback = FeatureReportProbe::readReport(*record.device, attempt.plan.candidate.reportID);
    record.modeSequence->observedIndependentInput(attempt, input, readback);
  }

  // B. Preference and reconnect proof; each failed condition ends it with the session's proof.
  const auto evidence = [&]() -> ModeVerification {
    if (!record.appliedModePlan || !record.modePreferenceKey || !record.modeSequenceAttempt) {
      return ModeVerification::verifiedForSession;
    }
    const auto& applied = *record.appliedModePlan;
    const auto& attempt = *record.modeSequenceAttempt;
    if (!writesSameReport(attempt.plan, applied)) return ModeVerification::verifiedForSession;
    if (!scope || *scope != attempt.scope) return ModeVerification::verifiedForSession;
    const auto entry = std::find_if(record.modeCandidateKeys.begin(), record.modeCandidateKeys.end(), [&](const auto& keys) {
      return writesSameReport(keys.plan, applied) && keys.preference == *record.modePreferenceKey;
    });
    if (entry == record.modeCandidateKeys.end()) return ModeVerification::verifiedForSession;
    const auto& identity = record.modePreferenceIdentity;
    if (!identity || !hasUniqueModeIdentity(*identity)) return ModeVerification::verifiedForSession;
    if (!observation || !observation->independentTouchVerified()) return ModeVerification::verifiedForSession;
    if (FeatureReportProbe::readReport(*record.device, applied.candidate.reportID) != applied.updatedWireReport) {
      return ModeVerification::verifiedForSession;
    }

    const bool saved = layer_.modeVerification().recommend(*record.modePreferenceKey);
    if (saved) record.modeAutomaticRetryBlocked = false;
    using Status = ModePreferenceEvidence::Status;
    layer_.runtime().noteModePreference(deviceKey,
                                 ModePreferenceEvidence(saved ? Status::savedForScope : Status::saveFailed, identity));
    layer_.runtime().appendLog(deviceKey, saved ? kPreferenceSavedLine : kPreferenceSaveFailedLine);
    layer_.logger_.info("Verified touch mode ordering hint saved: {}", saved);

    // The reconnect proof needs a unit identity of its own and a single-contact input before the
    // write (so that the proof after it is the mode's doing).
    if (!record.baselineModeEvidence || !entry->verification || !record.modeUnitKey ||
        ambiguousModeUnits_.contains(*record.modeUnitKey) || !record.modeAttachment) {
      return ModeVerification::verifiedForSession;
    }
    const std::weak_ptr<const UsbRegistryTree> registry = layer_.ports_.registry;
    // Absent only when the lookup worked and found nothing: a failed lookup must not let a
    // still-present parent pass for a re-plug.
    const auto parentIsPresent = [registry](std::uint64_t parent) {
      const auto tree = registry.lock();
      return !tree || USBHIDRegistry::isPresent(*tree, parent).value_or(true);
    };
    switch (layer_.modeVerification().observe(*entry->verification, *record.modeAttachment,
                                              layer_.ports_.clock->uptime(), parentIsPresent)) {
      case ModeVerificationStore::Status::persistedAfterReconnect:
        return ModeVerification::verifiedAfterUSBReconnect;
      case ModeVerificationStore::Status::alreadyPersisted:
        return ModeVerification::verifiedForSessionWithPriorUSBReconnect;
      case ModeVerificationStore::Status::notPersisted:
        return ModeVerification::verifiedForSession;
    }
    return ModeVerification::verifiedForSession;
  }();

  // C. Always, last.
  layer_.runtime().noteModeVerification(deviceKey, evidence);
}

}  // namespace orvelo
