#pragma once
// The device layer's record of one matched touchscreen HID attachment, alive from the matching
// callback to the removal callback (or the end of the layer). Every member of the device layer
// reads and writes it: identity keys for mode history, shared listening, the capture lease and
// recovery flags, the Device Mode plan with its sequence and journal state, the setup wizard's
// flags and the automatic mode trial. A re-plug is a new attachment with a new ID.
//
// A reference type held by std::shared_ptr: a member that calls out (to the delegate, say) keeps
// its record alive across the call even when the call removes it from the table. `device`,
// `attachmentID` and `discoveredAt` never change. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "activation/AdaptationTrial.h"
#include "activation/FeatureModePlan.h"
#include "activation/ModeCandidateSequence.h"
#include "activation/ModeReadbackRetry.h"
#include "activation/ModeTrialOutputGate.h"
#include "activation/ModeVerificationStore.h"
#include "activation/ModeWriteJournal.h"
#include "activation/ModeWriteOutcome.h"
#include "diagnostics/CaptureReleaseReason.h"
#include "connection/CaptureRetryBudget.h"
#include "connection/DisplayReturnRecovery.h"
#include "connection/PassiveDescriptorInput.h"
#include "connection/TouchAttachmentRecovery.h"
#include "decoding/HidUsages.h"
#include "diagnostics/DiagnosticSnapshot.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/MainQueue.h"
#include "foundation/Uuid.h"
#include "observation/InputObservationSnapshot.h"
#include "observation/TouchCaptureLease.h"
#include "ports/HidDevice.h"
#include "ports/HidReadHealth.h"
#include "routing/DisplayIdentity.h"
#include "routing/InstanceKey.h"

namespace orvelo {

class DiscoveredTouchscreen {
 public:
  // `discoveredAt`: seconds of system uptime when the device was matched.
  DiscoveredTouchscreen(std::shared_ptr<HidDevice> device, double discoveredAt)
      : device(std::move(device)), readHealth(dynamic_cast<const HidReadHealth*>(this->device.get())),
        discoveredAt(discoveredAt) {}
  DiscoveredTouchscreen(const DiscoveredTouchscreen&) = delete;
  DiscoveredTouchscreen& operator=(const DiscoveredTouchscreen&) = delete;

  const std::shared_ptr<HidDevice> device;
  // The device's read health when it tells one, looked up once: the status rows read it after
  // every recognised gesture, and a cross cast costs more than the rest of a row.
  const HidReadHealth* const readHealth;
  const Uuid attachmentID = Uuid::random();
  const double discoveredAt;

  // Mode identity, set at matching.
  std::optional<InstanceKey> modeUnitKey;  // only a unique-ID or serial-number key
  std::optional<InstanceKey> modePreferenceIdentity;
  // Mode history of the selected plan, set while connecting.
  std::optional<ModeVerificationStore::Attachment> modeAttachment;  // reported removed at removal
  std::optional<ModeVerificationStore::Key> modeVerificationKey;
  std::optional<ModeVerificationStore::PreferenceKey> modePreferenceKey;
  std::optional<FeatureModePlan> priorSuccessfulModePlan;
  std::optional<ModeCandidateSequence::Scope> priorSuccessfulModeScope;
  std::vector<ModeVerificationStore::CandidateKeys> modeCandidateKeys;
  bool modeAutomaticRetryBlocked = false;
  std::map<Uuid, bool> modeFailureHistorySaved;  // per mode attempt

  // Opens and shared listening.
  std::optional<std::int32_t> openStatus;
  std::optional<std::uint64_t> passiveSince;  // host ticks when shared listening began
  std::optional<SupportDiagnosticPackage::PassiveTouchProgress> passiveTouchProgress;
  std::optional<SupportDiagnosticPackage::PassiveDescriptorReport> passiveDescriptorReport;
  std::optional<std::uint32_t> passiveButtonCookie;  // a mouse-mode button watched while listening
  bool checkedRecoveryOnPassiveTouch = false;
  ModeReadbackRetry passiveModeReadbackRetry;
  std::set<std::uint32_t> pressedTips;  // tip-switch cookies held down while listening
  bool passiveTipsNeedFreshPress = false;
  std::unique_ptr<PassiveDescriptorInput> passiveDescriptorInput;
  CaptureRetryBudget retryBudget;
  std::shared_ptr<WorkItem> openRetry;

  // Capture and release.
  std::optional<TouchCaptureLease> captureLease;
  std::shared_ptr<WorkItem> leaseExpiry;
  TouchAttachmentRecovery recovery;
  std::optional<DisplayReturnRecovery> displayReturnRecovery;
  std::optional<DisplayIdentity> displayPendingBeforeCapture;
  bool captureReleased = false;
  std::optional<CaptureReleaseReason> lastReleaseReason;
  std::optional<DiagnosticSnapshot> lastReleasedDiagnostic;

  // Device Mode plan, writes and restores.
  std::optional<FeatureModePlan> modePlan;
  std::optional<ModeCandidateSequence> modeSequence;
  std::optional<ModeCandidateSequence::Attempt> modeSequenceAttempt;
  bool preparedSerialMode = false;
  std::optional<ModeCandidateSequence::IdleEvidence> serialModeIdle;
  std::optional<Uuid> serialRawFrameEpoch;
  std::optional<ModeWriteJournal::Recovery> interruptedModeRecovery;
  std::optional<ModeWriteJournal::Lease> modeWriteLease;
  std::optional<ModeWriteOutcome> modeWriteOutcome;
  std::optional<FeatureModePlan::RestoreOutcome> modeRestoreOutcome;
  std::optional<FeatureModePlan> appliedModePlan;

  // Setup wizard.
  bool wizardOwnsModeChange = false;
  bool wizardOwnsDescriptorRoute = false;
  bool wizardDescriptorReplacedSilentInput = false;

  // Captured input and the automatic mode trial.
  bool contactDown = false;
  bool baselineInputUsable = false;
  bool baselineModeEvidence = false;
  std::optional<AdaptationTrial> automaticModeTrial;
  bool modeTrialWaitingForDisplay = false;
  std::optional<InputObservationSnapshot> automaticModeInputBaseline;
  std::shared_ptr<WorkItem> automaticModeExpiry;
  ModeTrialOutputGate modeTrialOutput;

  // Idle evidence of a serial mode continuation is being kept: one was prepared, or the sequence
  // waits for the user's decision.
  bool tracksSerialIdle() const {
    return preparedSerialMode ||
           (modeSequence && modeSequence->phase() == ModeCandidateSequence::Phase::awaitingUserDecision);
  }

  // The capture lease exists and still holds the capture at `now` (seconds of uptime).
  bool hasLiveLease(double now) const { return captureLease && captureLease->isLive(now); }

  // The interface declares a keyboard: it is never listened to nor captured, whatever else it
  // declares.
  bool isKeyboard() const { return device && device->conformsTo(hid::kPageGenericDesktop, hid::kUsageKeyboard); }

  // An interrupted Device Mode write still waits for reconciliation: no new write may go out.
  bool hasPendingModeRecovery() const { return interruptedModeRecovery && isPending(*interruptedModeRecovery); }
  // An interrupted Device Mode write was reconciled: an answer is known and no longer pending.
  // Not the negation of the above: without any interrupted write there is nothing resolved.
  bool hasResolvedModeRecovery() const { return interruptedModeRecovery && !isPending(*interruptedModeRecovery); }

  // A touch is under way while listening: a tip held down, or one in progress on the
  // report-level listener.
  bool hasPassiveContacts() const {
    if (!pressedTips.empty()) return true;
    return passiveDescriptorInput && passiveDescriptorInput->hasContactsInProgress();
  }
};

}  // namespace orvelo
