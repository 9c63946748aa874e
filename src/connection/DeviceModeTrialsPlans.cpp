// Device Mode plans while a touchscreen is connected: the plans, the one tried first, what local
// history says about them, and the first lines of the activation log. Nothing is written to the
// device here.

#include <algorithm>
#include <string>
#include <utility>

#include "connection/DeviceConnection.h"
#include "connection/DeviceModeTrials.h"
#include "connection/USBHIDRegistry.h"

namespace orvelo {

namespace {

// kNoCandidateLine is the default first log line. The next three each replace the whole log once a
// write was attempted. The last two are appended from history.
constexpr const char* kNoCandidateLine = "No verified pre-write Device Mode snapshot and eligible change";
constexpr const char* kAwaitingDecisionLine =
    "Previous inconclusive mode restored; another candidate requires explicit guided feedback";
constexpr const char* kPreparedSerialLine = "Earlier mode restored; next distinct candidate awaits fresh idle evidence";
constexpr const char* kAlreadyAttemptedLine = "Device Mode trial already attempted on this HID attachment";
constexpr const char* kPreviouslyVerifiedLine = "Previously verified after USB reconnect; fresh input verification required";
constexpr const char* kPrioritizedLine = "Last successful mode prioritized; fresh input verification required";
constexpr const char* kNoOrderingHintLine =
    "Mode ordering hint unavailable: incomplete or ambiguous identity/scope, or local history unavailable";

}  // namespace

// A null record skips plan building, the history selection and the sequence. Its plans stay empty,
// so the history status keeps its default and only the log is built. featureLayouts is
// dereferenced only inside freshCandidates.
DeviceModePlanning DeviceModeTrials::planDeviceModes(
    const std::shared_ptr<DiscoveredTouchscreen>& record, HidDevice& device,
    const std::optional<std::string>& descriptorHash,
    const std::optional<std::vector<HIDFeatureLayout::Report>>& featureLayouts,
    std::span<const FeatureReportProbe::ReportInfo> featureReports,
    const std::optional<ActivationCandidate>& exactCandidate, const std::optional<ActivationCandidate>& legacyCandidate,
    const std::optional<TouchscreenFingerprint>& fingerprint, const std::optional<DeviceProfileV2>& profile) {
  DeviceModePlanning out;

  // The feature reports read at connection, by report ID.
  const FeatureModePlan::ReadReport readProbed = [featureReports](std::uint8_t reportID) {
    for (const auto& report : featureReports) {
      if (report.reportID == reportID) return std::optional<std::vector<std::uint8_t>>(report.currentValue);
    }
    return std::optional<std::vector<std::uint8_t>>();
  };
  // Candidates are built lazily, only where planModesOf or resumeSerialModePlan call this. Both do
  // so only when feature layouts exist.
  const FreshModePlans freshCandidates = [&] {
    return FeatureModePlan::candidates(*featureLayouts, exactCandidate, legacyCandidate, readProbed);
  };

  // A. Mode plans.
  if (record) planModesOf(*record, device, descriptorHash, featureLayouts.has_value(), freshCandidates, out);

  // B. Mode history.
  const auto firmware = layer_.firmwareVersion(device);
  // usbScope is empty when there is no registry or the lookup finds nothing. The interface is then
  // empty too.
  const auto usbScope =
      layer_.ports_.registry ? USBHIDRegistry::scope(*layer_.ports_.registry, device.registryEntry()) : std::nullopt;
  const auto interface = usbScope ? std::optional<std::uint8_t>(usbScope->interface) : std::nullopt;

  // The status is computed only when plans exist. eligibleForScope is downgraded to
  // identityUnavailable when the record's preference identity differs from the fingerprint, and to
  // ambiguousIdentity when that identity is shared.
  if (!out.plans.empty()) {
    out.historyStatus = layer_.modeVerification().preferenceAvailability(fingerprint, firmware, interface);
    if (out.historyStatus == ModePreferenceEvidence::Status::eligibleForScope && fingerprint) {
      if (!record || record->modePreferenceIdentity != fingerprint->instanceKey) {
        out.historyStatus = ModePreferenceEvidence::Status::identityUnavailable;
      } else if (!hasUniqueModeIdentity(fingerprint->instanceKey)) {
        out.historyStatus = ModePreferenceEvidence::Status::ambiguousIdentity;
      }
    }
  }

  // History selection needs a USB scope and a unique identity that matches the fingerprint.
  // modeAttachment was cleared in planModesOf and is set again only when the unit key also
  // matches.
  if (record && fingerprint && usbScope && record->modePreferenceIdentity == fingerprint->instanceKey &&
      hasUniqueModeIdentity(fingerprint->instanceKey)) {
    if (record->modeUnitKey == fingerprint->instanceKey) {
      record->modeAttachment = ModeVerificationStore::Attachment{
          .id = record->attachmentID, .usbParentID = usbScope->parent, .discoveredAt = record->discoveredAt};
    }
    selectModePlanFromHistory(*record, fingerprint, firmware, interface, profile, out);
  }

  // This runs after the history step, so the sequence starts from the plan that history may have
  // chosen.
  if (record) startModeSequence(*record, out);

  // C. Activation log and history log.
  appendModePlanLog(record.get(), out);
  return out;
}

// All per-connection history fields are reset first, so values from an earlier connection of this
// record cannot carry over. selectModePlanFromHistory refills them.
void DeviceModeTrials::planModesOf(DiscoveredTouchscreen& record, HidDevice& device,
                                   const std::optional<std::string>& descriptorHash, bool hasFeatureLayouts,
                                   const FreshModePlans& freshCandidates, DeviceModePlanning& out) {
  record.modeVerificationKey.reset();
  record.modePreferenceKey.reset();
  record.priorSuccessfulModePlan.reset();
  record.priorSuccessfulModeScope.reset();
  record.modeAttachment.reset();
  record.modeCandidateKeys.clear();
  record.modeAutomaticRetryBlocked = false;

  // Reconciliation comes first: a pending recovery answer means no fresh plans are offered.
  reconcileInterruptedMode(record, descriptorHash);
  const bool pending = record.hasPendingModeRecovery();
  if (!record.recovery.modeWriteAttempted && !pending && hasFeatureLayouts) out.plans = freshCandidates();
  if (!out.plans.empty()) out.selectedPlan = out.plans.front();

  // When the record tracks serial idle and no earlier sequence can be resumed, the serial
  // preparation is dropped and the sequence invalidated.
  if (record.tracksSerialIdle() &&
      !resumeSerialModePlan(record, device, pending, hasFeatureLayouts, freshCandidates, out)) {
    record.preparedSerialMode = false;
    record.serialModeIdle.reset();
    if (record.modeSequence) record.modeSequence->invalidate();
  }
}

// Two resumable cases exist. First, a restored alternative still offered by the device and allowed
// for this scope becomes the selected plan. Second, with no restored plan, a sequence awaiting
// guided input resumes with no selection if the last attempt's report reads back as its original.
bool DeviceModeTrials::resumeSerialModePlan(DiscoveredTouchscreen& record, HidDevice& device, bool pending,
                                            bool hasFeatureLayouts, const FreshModePlans& freshCandidates,
                                            DeviceModePlanning& out) {
  const auto scope = modeSequenceScope(record);
  auto& sequence = record.modeSequence;
  const auto restoredPlan = sequence ? sequence->restoredAlternativePlan() : std::nullopt;
  if (sequence && restoredPlan && scope && !pending && hasFeatureLayouts) {
    const auto fresh = freshCandidates();
    // A restored plan that fresh candidates no longer contain is not resumed, and the caller
    // invalidates the sequence.
    if (std::find(fresh.begin(), fresh.end(), *restoredPlan) != fresh.end() &&
        (sequence->hasRestoredAlternative(*scope) || sequence->canRequestRestoredAlternative(*scope))) {
      out.selectedPlan = restoredPlan;
      out.plans = sequence->plans();
      return true;
    }
    return false;
  }
  if (sequence && !restoredPlan && scope && sequence->awaitsGuidedInputAfterRestoration(*scope) && !pending &&
      !sequence->records().empty()) {
    const auto& last = sequence->records().back();
    const auto current = FeatureReportProbe::readReport(device, last.attempt.plan.candidate.reportID);
    // A failed read gives nullopt, which never equals the original report, so the case is not
    // resumed.
    if (current == last.attempt.plan.originalWireReport) {
      out.selectedPlan.reset();
      out.plans = sequence->plans();
      return true;
    }
  }
  return false;
}

void DeviceModeTrials::selectModePlanFromHistory(DiscoveredTouchscreen& record,
                                                 const std::optional<TouchscreenFingerprint>& fingerprint,
                                                 std::optional<std::uint32_t> firmware,
                                                 std::optional<std::uint8_t> interface,
                                                 const std::optional<DeviceProfileV2>& profile,
                                                 DeviceModePlanning& out) {
  auto& store = layer_.modeVerification();
  auto& keys = record.modeCandidateKeys;
  // Keys are built for every plan, even after a write was attempted, so the current selection can
  // still be matched to its keys below.
  keys = store.candidateKeys(out.plans, fingerprint, firmware, interface, profile, record.modeUnitKey);

  if (!record.recovery.modeWriteAttempted) {
    std::vector<ModeVerificationStore::PreferenceKey> preferences;
    for (const auto& each : keys) preferences.push_back(each.preference);
    // A stored preferred key that matches one of these plans wins and is marked prioritized.
    const auto preferred = store.preferredAutomaticKey(preferences);
    const auto named = preferred ? std::find_if(keys.begin(), keys.end(),
                                                [&](const auto& each) { return each.preference == *preferred; })
                                 : keys.end();
    if (named != keys.end()) {
      out.selectedPlan = named->plan;
      record.priorSuccessfulModePlan = named->plan;
      record.priorSuccessfulModeScope = modeSequenceScope(record);
      out.historyStatus = ModePreferenceEvidence::Status::prioritizedForTrial;
      out.prioritized = true;
    } else if (!keys.empty()) {
      for (const auto& each : keys) {
        if (!store.automaticRetryFailure(each.preference)) {
          out.selectedPlan = each.plan;
          break;
        }
      }
      out.historyStatus = ModePreferenceEvidence::Status::noMatchingHistory;
    }
  }

  const auto entry = out.selectedPlan ? std::find_if(keys.begin(), keys.end(),
                                                     [&](const auto& each) { return each.plan == *out.selectedPlan; })
                                      : keys.end();
  if (entry != keys.end()) {
    record.modeVerificationKey = entry->verification;
    record.modePreferenceKey = entry->preference;
    // A recorded failure for the selected plan blocks automatic retry and overrides any earlier
    // status with automaticRetryDeferred.
    record.modeAutomaticRetryBlocked = store.automaticRetryFailure(entry->preference).has_value();
    if (record.modeAutomaticRetryBlocked) out.historyStatus = ModePreferenceEvidence::Status::automaticRetryDeferred;
  } else {
    record.modeAutomaticRetryBlocked = false;
  }

  if (record.modeVerificationKey) {
    const auto& verified = store.file().verified;
    // Previously verified means the selected plan's verification digest is in the store's verified
    // list.
    out.previouslyVerified =
        std::find(verified.begin(), verified.end(), record.modeVerificationKey->digest) != verified.end();
  }
}

void DeviceModeTrials::startModeSequence(DiscoveredTouchscreen& record, const DeviceModePlanning& out) {
  // modePlan follows the selection even when no sequence starts, and it becomes empty when nothing
  // is selected.
  record.modePlan = out.selectedPlan;
  // After a write was attempted, the existing sequence is kept unchanged.
  if (record.recovery.modeWriteAttempted || !out.selectedPlan) return;
  const auto scope = modeSequenceScope(record);
  if (!scope) return;
  // The selected plan goes first, and the rest keep their order. For example, plans {A, B, C} with
  // B selected give {B, A, C}.
  std::vector<FeatureModePlan> ordered{*out.selectedPlan};
  for (const auto& plan : out.plans) {
    if (plan != *out.selectedPlan) ordered.push_back(plan);
  }
  record.modeSequence.emplace(*scope, ordered);
  record.modeSequenceAttempt.reset();
  record.modeFailureHistorySaved.clear();
}

// Once a write was attempted, the whole log is replaced by one line. The choice is awaiting a user
// decision, then prepared serial mode, then already attempted. previouslyVerified takes precedence
// over prioritized. The history status is always logged.
void DeviceModeTrials::appendModePlanLog(const DiscoveredTouchscreen* record, DeviceModePlanning& out) const {
  if (out.selectedPlan) {
    out.activationLog.push_back("Reversible Device Mode candidate: " +
                                std::string(toString(out.selectedPlan->candidate.source)));
  } else {
    out.activationLog.emplace_back(kNoCandidateLine);
  }
  if (record && record->recovery.modeWriteAttempted) {
    const bool awaitingDecision =
        record->modeSequence && record->modeSequence->phase() == ModeCandidateSequence::Phase::awaitingUserDecision;
    out.activationLog = {awaitingDecision               ? kAwaitingDecisionLine
                         : record->preparedSerialMode ? kPreparedSerialLine
                                                      : kAlreadyAttemptedLine};
  }
  if (out.previouslyVerified) {
    out.activationLog.emplace_back(kPreviouslyVerifiedLine);
  } else if (out.prioritized) {
    out.activationLog.emplace_back(kPrioritizedLine);
  }
  layer_.logger_.info("Touch mode history status: {}", pub(toString(out.historyStatus)));
  if (record) {
    // The ordering hint is reported missing when plans exist but none matched history keys.
    if (!out.plans.empty() && record->modeCandidateKeys.empty()) out.activationLog.emplace_back(kNoOrderingHintLine);
    if (record->interruptedModeRecovery) {
      out.activationLog.push_back("Interrupted Device Mode recovery: " +
                                  std::string(toString(*record->interruptedModeRecovery)));
    }
  }
}

}  // namespace orvelo
