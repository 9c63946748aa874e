// Mode history, scope and keys: the learned candidate of a controller model, the scope a mode
// trial belongs to (attachment, report descriptor, USB interface, firmware), whether a plan
// succeeded before in the current scope, and the verification-store keys of the plan tried next.
// A success counts only in the very scope it was seen in: a firmware update, another interface,
// another descriptor or a re-plug (a new attachment) voids it.

#include <algorithm>
#include <limits>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceModeTrials.h"
#include "connection/USBHIDRegistry.h"

namespace orvelo {

namespace {

// Collects every discovered attachment's identity in map order, empty ones included, for the
// ambiguity check in hasPriorScopedCandidateSuccess.
std::vector<std::optional<InstanceKey>> preferenceIdentities(
    const std::map<HIDDeviceKey, std::shared_ptr<DiscoveredTouchscreen>>& discovered) {
  std::vector<std::optional<InstanceKey>> out;
  out.reserve(discovered.size());
  for (const auto& [key, record] : discovered) out.push_back(record->modePreferenceIdentity);
  return out;
}

}  // namespace

// Only the range of uint32 passes. For example, -1 or 4294967296 gives nullopt, while 258 is
// returned as is.
std::optional<std::uint32_t> DeviceFacts::firmwareVersion(const HidDevice& device) {
  const auto property = device.property("VersionNumber");
  const auto value = property ? property->integer() : std::nullopt;
  if (!value || *value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Needs both a raw identity and a learned store. Stored bytes are the report ID followed by the
// payload, so fewer than two bytes give no candidate.
std::optional<ActivationCandidate> DeviceModeTrials::legacyLearnedCandidate(const HidDevice& device) const {
  const auto identity = layer_.rawDeviceIdentity(device);
  if (!identity || !layer_.state_->learnedDeviceStore) return std::nullopt;
  const auto bytes = layer_.state_->learnedDeviceStore->activationFor(identity->vendorID, identity->productID);
  // A report ID alone changes nothing: at least one payload byte.
  if (!bytes || bytes->size() < 2) return std::nullopt;
  return ActivationCandidate::fromReportBytes(*bytes, ActivationCandidate::Source::learned);
}

// Without a descriptor hash there is no scope, and callers treat that as not comparable: claims
// are refused and trials invalidated. Firmware and interface may stay empty, and the interface
// does when no registry is wired.
std::optional<ModeCandidateSequence::Scope> DeviceModeTrials::modeSequenceScope(
    const DiscoveredTouchscreen& record) const {
  const auto& device = *record.device;
  auto descriptorHash = layer_.profileMatchContext(device).descriptorHash;
  if (!descriptorHash) return std::nullopt;
  ModeCandidateSequence::Scope scope;
  scope.attachment = record.attachmentID;
  scope.descriptorHash = std::move(*descriptorHash);
  scope.firmware = layer_.firmwareVersion(device);
  if (layer_.ports_.registry) {
    if (const auto usb = USBHIDRegistry::scope(*layer_.ports_.registry, device.registryEntry())) {
      scope.interfaceNumber = usb->interface;
    }
  }
  return scope;
}

// Every check must pass: the same report as the remembered success, an equal scope, a preference
// key whose candidate entry writes this plan, and an identity that is neither marked ambiguous nor
// shared in the discovered table.
bool DeviceModeTrials::hasPriorScopedCandidateSuccess(const DiscoveredTouchscreen& record,
                                                      const FeatureModePlan& plan) const {
  if (!record.priorSuccessfulModePlan || !writesSameReport(*record.priorSuccessfulModePlan, plan)) return false;
  const auto current = modeSequenceScope(record);
  if (!record.priorSuccessfulModeScope || !current || *record.priorSuccessfulModeScope != *current) return false;
  if (!record.modePreferenceKey) return false;
  const bool keyed = std::any_of(record.modeCandidateKeys.begin(), record.modeCandidateKeys.end(), [&](const auto& keys) {
    return writesSameReport(keys.plan, plan) && keys.preference == *record.modePreferenceKey;
  });
  if (!keyed) return false;
  if (!record.modePreferenceIdentity || ambiguousModeUnits_.contains(*record.modePreferenceIdentity)) return false;
  return ModeVerificationStore::hasUnambiguousPreferenceIdentity(
      record.modePreferenceIdentity, preferenceIdentities(layer_.state_->discoveredTouchscreens));
}

// Also requires the current attempt to write the applied report and its recorded scope to still
// equal the current one.
bool DeviceModeTrials::hasPriorScopedModeSuccess(const DiscoveredTouchscreen& record) const {
  if (!record.appliedModePlan || !record.modeSequenceAttempt) return false;
  const auto& attempt = *record.modeSequenceAttempt;
  if (!writesSameReport(attempt.plan, *record.appliedModePlan)) return false;
  const auto current = modeSequenceScope(record);
  if (!current || attempt.scope != *current) return false;
  return hasPriorScopedCandidateSuccess(record, *record.appliedModePlan);
}

void DeviceModeTrials::selectModeCandidateKeys(DiscoveredTouchscreen& record,
                                               const std::optional<FeatureModePlan>& plan) {
  // The remembered success stays only with the plan it belongs to.
  const bool keepPrior = plan ? (record.priorSuccessfulModePlan && writesSameReport(*plan, *record.priorSuccessfulModePlan))
                              : !record.priorSuccessfulModePlan;
  if (!keepPrior) {
    record.priorSuccessfulModePlan.reset();
    record.priorSuccessfulModeScope.reset();
  }

  const auto match = plan ? std::find_if(record.modeCandidateKeys.begin(), record.modeCandidateKeys.end(),
                                         [&](const auto& keys) { return writesSameReport(keys.plan, *plan); })
                          : record.modeCandidateKeys.end();
  // With no matching key entry, the keys are cleared, the retry block is lifted, and no preference
  // evidence is noted.
  if (match == record.modeCandidateKeys.end()) {
    record.modeVerificationKey.reset();
    record.modePreferenceKey.reset();
    record.modeAutomaticRetryBlocked = false;
    return;
  }
  record.modeVerificationKey = match->verification;
  record.modePreferenceKey = match->preference;
  record.modeAutomaticRetryBlocked = layer_.modeVerification().automaticRetryFailure(match->preference).has_value();

  using Status = ModePreferenceEvidence::Status;
  // A retry block outranks a remembered success, and a remembered success outranks plain
  // eligibility.
  const Status status = record.modeAutomaticRetryBlocked ? Status::automaticRetryDeferred
                        : record.priorSuccessfulModePlan && writesSameReport(*record.priorSuccessfulModePlan, *plan)
                            ? Status::prioritizedForTrial
                            : Status::eligibleForScope;
  layer_.runtime().noteModePreference(record.device->key(),
                                      ModePreferenceEvidence(status, record.modePreferenceIdentity));
}

}  // namespace orvelo
