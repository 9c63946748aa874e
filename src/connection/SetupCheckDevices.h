#pragma once
// What the setup check asks of the device layer: the connections it may start on, its target's
// input and capture, the input-route choices and Device Mode trials of a guided check, and the
// check's end. The device layer implements it (DeviceSetupCheck, owned by the layer); a test may
// implement it with a scripted fake, so that the check's state machine runs without a real layer.
//
// "The target" is the activation runtime's setup-check target. The target's questions answer none
// or false, changing nothing, unless the target is the one connection (a second touchscreen never
// lends its evidence to the check); the two descriptor-input questions read the target's
// connection whatever else is connected. A choice stays provisional until the check commits or
// ends. Main thread only.

#include <cstdint>
#include <optional>
#include <vector>

#include "activation/ActivationCandidate.h"
#include "activation/ActivationSendResult.h"
#include "activation/AdaptationTrial.h"
#include "activation/ModeCandidateSequence.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/SetupCheckDeviceValues.h"
#include "diagnostics/DiagnosticSnapshot.h"
#include "foundation/Uuid.h"
#include "knowledge/CompatibilityHint.h"
#include "ports/HidDevice.h"
#include "routing/InstanceKey.h"

namespace orvelo {

class SetupCheckDevices {
 public:
  virtual ~SetupCheckDevices() = default;

  // ---- Connections and attachments ----
  virtual std::int64_t connectedDeviceCount() const = 0;
  // The sole connection's vendor and product ID.
  virtual std::optional<RawDeviceIdentity> primaryDeviceID() const = 0;
  // Exactly one connection, fed by its paired companion mouse only.
  virtual bool primaryDeviceIsSingleTouchFallback() const = 0;
  // Exactly one connection, confirmed as a full digitizer by the activation runtime.
  virtual bool soleConfirmedFullDigitizer() const = 0;
  // The only connection holds proven, idle input.
  virtual bool soleConnectionHasVerifiedInput() const = 0;
  virtual std::optional<Uuid> soleCapturedAttachment() const = 0;
  // The attachment is still known, captured or not.
  virtual bool isDiscovered(HIDDeviceKey key) const = 0;
  // Whether `key` is (or, once gone, was) the attachment `attachmentID`: a key still discovered
  // answers by its record; a key no longer discovered counts as it when no discovered record has
  // that attachment.
  virtual bool mayBeAttachment(HIDDeviceKey key, const Uuid& attachmentID) const = 0;
  // The user's choice among several released touchscreens by touch is running.
  virtual bool captureSelectionRunning() const = 0;
  // The attachment a capture request would take directly; the released ones it would offer for a
  // choice by touch instead.
  virtual std::optional<Uuid> requestableAttachment() const = 0;
  virtual bool hasSelectableReleasedEndpoints() const = 0;
  virtual void requestCapture() = 0;
  // Ends a running raw touch sample as discarded.
  virtual void discardRawTouchSample() = 0;
  // The sole connection selects its hybrid report from its last verified release.
  virtual void scheduleSoleVerifiedHybridInput() = 0;
  // One entry per plan of the attachment's Device Mode sequence; none without one.
  virtual std::optional<std::vector<DiagnosticSnapshot::DeviceModeCandidate>> modeCandidateDiagnostics(
      const std::optional<Uuid>& attachmentID) const = 0;
  // The attachment's prepared mode (or its pending decision) is given up.
  virtual void discardPreparedSerialMode(const std::optional<Uuid>& attachmentID) = 0;

  // ---- Input of any connection ----
  virtual std::optional<VerifiedIdleInput> verifiedIdleInput(HIDDeviceKey key) const = 0;
  virtual std::optional<VerifiedHybridRelease> verifiedHybridRelease(HIDDeviceKey key) const = 0;
  // A contact is down on the connection now (a tip, the watched mouse button, a hybrid frame).
  virtual bool hasCapturedTouch(HIDDeviceKey key) const = 0;
  virtual bool hasActiveCapturedTouch() const = 0;

  // ---- The target and its input ----
  // The target, however many connections there are.
  virtual std::optional<HIDDeviceKey> setupCheckTarget() const = 0;
  // The target while it is the only connection; else none.
  virtual std::optional<HIDDeviceKey> readyWizardTarget() const = 0;
  bool isReadyTarget(HIDDeviceKey key) const { return readyWizardTarget() == key; }
  virtual std::optional<Uuid> wizardInputEpoch() const = 0;
  virtual std::optional<WizardInputActivity> wizardInputActivity() const = 0;
  virtual std::optional<DeviceConnectionToken> wizardRoutingToken() const = 0;
  // The target's capture lease is live now.
  virtual bool wizardHasLiveCapture() const = 0;
  // The watch on the controller's mouse-mode button is armed.
  virtual bool tracksWizardMouseButton() const = 0;
  // Most contacts proven independent; none without such a proof.
  virtual std::optional<std::int64_t> wizardObservedMaximumContacts() const = 0;
  virtual bool wizardHasCompetingDescriptorInput() const = 0;
  virtual bool wizardHasUnselectedTouchEvidence() const = 0;
  // A descriptor comparison window is open with at least one compared report.
  virtual bool wizardDescriptorComparisonInProgress() const = 0;
  // The display models the catalog associates with the target, in catalog order.
  virtual std::optional<std::vector<CompatibilityHint::Display>> wizardCatalogDisplayHints() const = 0;
  // The one captured touchscreen lost its output route and could check its mode before a display
  // is chosen: the check should map it first.
  virtual bool soleNeedsGuidedFirstMapping() const = 0;

  // ---- Observation and input-route choices ----
  // Starts the target's guided observation (parser comparison, mouse-mode button watch, guided lease).
  virtual void beginWizardInputObservation() = 0;
  // A fresh input epoch with its input callbacks registered again; refused while busy.
  virtual bool refreshWizardInputListener() = 0;
  virtual std::optional<WizardHybridInput> selectVerifiedHybridInputForWizard(bool requireMultitouch) = 0;
  // The element framing the parser comparison singled out goes on trial.
  virtual bool selectWizardElementFraming() = 0;
  // After "no response" under a remembered framing: the default framing on trial. The new epoch.
  virtual std::optional<Uuid> retryDefaultFramingAfterReportedNoResponse() = 0;
  // A descriptor route replaces the element parser. The new epoch.
  virtual std::optional<Uuid> selectWizardDescriptorCandidate(bool currentParserIsSilent,
                                                              bool completedComparison) = 0;
  // Keeps the capture guided while the user confirms the display.
  virtual void allowWizardDisplayConfirmation() = 0;
  // The user confirmed the display: a proven, idle capture becomes verified.
  virtual void retainWizardCaptureAfterDisplayConfirmation() = 0;

  // ---- Device Mode trials ----
  // Makes the sole connection the target; the one candidate to offer, or none.
  virtual std::vector<ActivationCandidate> wizardCandidates() = 0;
  // Writes the candidate's report (report ID first); none when refused before the transport.
  virtual std::optional<ActivationSendResult> applyWizardActivation(
      const std::optional<std::vector<std::uint8_t>>& bytes) = 0;
  // The same before the display is chosen, when canCheckModeWithoutDisplay allows it.
  virtual std::optional<ActivationSendResult> applyWizardActivationBeforeDisplaySelection(
      const std::optional<std::vector<std::uint8_t>>& bytes) = 0;
  // Whether the latest of those two calls reached the transport.
  virtual bool wizardModeSubmissionWasAttempted() const = 0;
  virtual void recordWizardModeTrial(const AdaptationTrial& trial) = 0;
  // The user said the current mode did not respond.
  virtual void recordWizardModeNoResponse() = 0;
  // An automatic write is still on trial, unproven, and may be taken over.
  virtual bool wizardHasRetainedAutomaticMode() const = 0;
  // Restores the previous mode and prepares the next distinct plan; none otherwise.
  virtual std::optional<ModeCandidateSequence::Continuation> prepareNextWizardModeAfterNoResponse() = 0;
  // An inconclusive trial was restored and the sequence waits for the user, with a next plan.
  virtual bool wizardHasRestoredModeAlternative() const = 0;
  virtual std::optional<ModeCandidateSequence::Continuation> requestWizardRestoredModeAlternative() = 0;
  // The prepared next mode, while it still fits the sequence.
  virtual std::optional<ModeCandidateSequence::Continuation> wizardPreparedSerialMode() const = 0;
  // The epoch in which the prepared mode may be written now.
  virtual std::optional<Uuid> wizardReadySerialModeEpoch() const = 0;
  // Whether a Device Mode candidate may be checked before the display is confirmed.
  virtual bool canCheckModeWithoutDisplay(HIDDeviceKey key, bool awaitingMouseRelease) const = 0;

  // ---- The end of a check ----
  // Undoes everything the check changed and left unverified.
  virtual std::optional<SupportDiagnosticPackage::TouchCheckRecovery> cancelWizardSession() = 0;
  // Ends a check that confirmed basic touch, keeping the current mode.
  virtual DeviceWizardResult finishSingleTouchWizardResult(bool trackingConfirmed) = 0;
  // Ends a check that proved independent contacts; `activationBytes`: the confirmed candidate's
  // report, or none for the controller's current mode.
  virtual DeviceWizardResult finishMultitouchWizardResult(
      const std::optional<std::vector<std::uint8_t>>& activationBytes) = 0;

 protected:
  SetupCheckDevices() = default;
  SetupCheckDevices(const SetupCheckDevices&) = default;
  SetupCheckDevices& operator=(const SetupCheckDevices&) = default;
};

}  // namespace orvelo
