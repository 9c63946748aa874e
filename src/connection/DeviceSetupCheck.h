#pragma once
// The device layer's side of a guided setup check: the check's target (the activation runtime's
// setup-check target, acted on only while it is the one connection), what its input shows, the
// capture lease while the user works through the check, the input-route choices and Device Mode
// trials the check makes, the watch on a controller's mouse-mode button, and the check's end,
// which commits what the check proved or undoes what it changed.
//
// Owned by the device layer (one for the layer's life) and handed to the setup check as its port
// (SetupCheckDevices). It keeps only the check's own state here; the attachments, connections and
// the activation runtime stay the layer's, which it reaches through its owner. Restoring a mode
// and switching an input source call the layer's delegate, which may call back into the layer:
// what is used afterwards is held or looked up again.
//
// The members are split across files by concern (DeviceSetupCheck*.cpp). Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "connection/SetupCheckDevices.h"
#include "connection/WizardMouseContact.h"

namespace orvelo {

class DeviceConnection;
class DeviceConnectionTestAccess;
class InputStreamObservation;
struct ConnectedDevice;
class DiscoveredTouchscreen;
struct HIDElement;

class DeviceSetupCheck final : public SetupCheckDevices {
 public:
  // `layer` owns the check and outlives it.
  explicit DeviceSetupCheck(DeviceConnection& layer) : layer_(layer) {}
  DeviceSetupCheck(const DeviceSetupCheck&) = delete;
  DeviceSetupCheck& operator=(const DeviceSetupCheck&) = delete;

  // ---- SetupCheckDevices (see there) ----
  std::int64_t connectedDeviceCount() const override;
  std::optional<RawDeviceIdentity> primaryDeviceID() const override;
  bool primaryDeviceIsSingleTouchFallback() const override;
  bool soleConfirmedFullDigitizer() const override;
  bool soleConnectionHasVerifiedInput() const override;
  std::optional<Uuid> soleCapturedAttachment() const override;
  bool isDiscovered(HIDDeviceKey key) const override;
  bool mayBeAttachment(HIDDeviceKey key, const Uuid& attachmentID) const override;
  bool captureSelectionRunning() const override;
  std::optional<Uuid> requestableAttachment() const override;
  bool hasSelectableReleasedEndpoints() const override;
  void requestCapture() override;
  void discardRawTouchSample() override;
  void scheduleSoleVerifiedHybridInput() override;
  std::optional<std::vector<DiagnosticSnapshot::DeviceModeCandidate>> modeCandidateDiagnostics(
      const std::optional<Uuid>& attachmentID) const override;
  void discardPreparedSerialMode(const std::optional<Uuid>& attachmentID) override;
  std::optional<VerifiedIdleInput> verifiedIdleInput(HIDDeviceKey key) const override;
  std::optional<VerifiedHybridRelease> verifiedHybridRelease(HIDDeviceKey key) const override;
  bool hasCapturedTouch(HIDDeviceKey key) const override;
  bool hasActiveCapturedTouch() const override;

  std::optional<HIDDeviceKey> setupCheckTarget() const override;
  std::optional<HIDDeviceKey> readyWizardTarget() const override;
  std::optional<Uuid> wizardInputEpoch() const override;
  std::optional<WizardInputActivity> wizardInputActivity() const override;
  std::optional<DeviceConnectionToken> wizardRoutingToken() const override;
  bool wizardHasLiveCapture() const override;
  bool tracksWizardMouseButton() const override { return mouseButton_.has_value(); }
  std::optional<std::int64_t> wizardObservedMaximumContacts() const override;
  bool wizardHasCompetingDescriptorInput() const override;
  bool wizardHasUnselectedTouchEvidence() const override;
  bool wizardDescriptorComparisonInProgress() const override;
  std::optional<std::vector<CompatibilityHint::Display>> wizardCatalogDisplayHints() const override;
  bool soleNeedsGuidedFirstMapping() const override;

  void beginWizardInputObservation() override;
  bool refreshWizardInputListener() override;
  std::optional<WizardHybridInput> selectVerifiedHybridInputForWizard(bool requireMultitouch) override;
  bool selectWizardElementFraming() override;
  std::optional<Uuid> retryDefaultFramingAfterReportedNoResponse() override;
  std::optional<Uuid> selectWizardDescriptorCandidate(bool currentParserIsSilent, bool completedComparison) override;
  void allowWizardDisplayConfirmation() override;
  void retainWizardCaptureAfterDisplayConfirmation() override;

  std::vector<ActivationCandidate> wizardCandidates() override;
  std::optional<ActivationSendResult> applyWizardActivation(
      const std::optional<std::vector<std::uint8_t>>& bytes) override;
  std::optional<ActivationSendResult> applyWizardActivationBeforeDisplaySelection(
      const std::optional<std::vector<std::uint8_t>>& bytes) override;
  bool wizardModeSubmissionWasAttempted() const override { return modeSubmissionWasAttempted_; }
  void recordWizardModeTrial(const AdaptationTrial& trial) override;
  void recordWizardModeNoResponse() override;
  bool wizardHasRetainedAutomaticMode() const override;
  std::optional<ModeCandidateSequence::Continuation> prepareNextWizardModeAfterNoResponse() override;
  bool wizardHasRestoredModeAlternative() const override;
  std::optional<ModeCandidateSequence::Continuation> requestWizardRestoredModeAlternative() override;
  std::optional<ModeCandidateSequence::Continuation> wizardPreparedSerialMode() const override;
  std::optional<Uuid> wizardReadySerialModeEpoch() const override;
  bool canCheckModeWithoutDisplay(HIDDeviceKey key, bool awaitingMouseRelease) const override;

  std::optional<SupportDiagnosticPackage::TouchCheckRecovery> cancelWizardSession() override;
  DeviceWizardResult finishSingleTouchWizardResult(bool trackingConfirmed) override;
  DeviceWizardResult finishMultitouchWizardResult(
      const std::optional<std::vector<std::uint8_t>>& activationBytes) override;

  // ---- What the layer itself calls ----
  // Drops the button watch and the descriptor route's guided single observation of the target.
  void endWizardGuidedSingleObservation();
  // Puts back the framing in force before a trial that still awaits verification.
  void restoreWizardElementFraming();
  // The end of a guided check on `key`: verifies a proven, idle capture and lets the lease run on
  // its own deadlines again.
  void endGuidedCapture(HIDDeviceKey key);
  // The watched mouse-mode button is down on the target in input epoch `epoch`.
  bool holdsMouseButtonDown(HIDDeviceKey key, const Uuid& epoch) const;
  // One element value on `deviceKey`: true when it was the watched button and was handled (a
  // delegate call may have released the connection).
  bool watchMouseButton(HIDDeviceKey deviceKey, const HIDElement& element, std::int64_t integerValue,
                        std::uint64_t timestamp, DiscoveredTouchscreen* record, InputStreamObservation& observation);
  // The capture a wizard write may reach although its output route is lost, during that write only.
  const std::optional<HIDDeviceKey>& unboundWriteTarget() const { return unboundWriteTarget_; }
  // The transport was reached by a write of the check.
  void noteModeSubmissionAttempt() { modeSubmissionWasAttempted_ = true; }

 private:
  friend class DeviceConnectionTestAccess;

  // The target when it is the one connection.
  struct SoleWizardTarget {
    HIDDeviceKey key;
    const ConnectedDevice* connection = nullptr;    // never null
    std::shared_ptr<DiscoveredTouchscreen> record;  // null when the attachment is gone
  };
  std::optional<SoleWizardTarget> soleWizardTarget() const;
  // The target's input, whatever else is connected; null without a target or connection.
  const InputStreamObservation* wizardTargetInput() const;
  // Sets `verified` on a lease that is live, not yet verified, has its route, and whose input is
  // proven and idle now.
  bool verifyIdleGuidedLease(DiscoveredTouchscreen& record, HIDDeviceKey key);
  // The wizard's mouse-button release at `timestamp` is confirmed once the input is at rest.
  void confirmMouseRelease(HIDDeviceKey key, const Uuid& wizardGeneration, const WizardMouseContact& contact,
                           std::uint64_t timestamp);

  // The end's steps. Puts back a mode the check wrote and did not confirm; true when nothing
  // needed it or the original reads back. False: the capture ended with modeWriteUnconfirmed.
  bool restoreUnverifiedWizardMode();
  // The restorations of one key, so that an end finishes on the key it began with even when a
  // delegate call in between cleared the target. A descriptor route the check chose goes at once
  // when its last report was all up, otherwise through the route's own wait for an all-up report.
  void restoreWizardDescriptorRoute(HIDDeviceKey key);
  void restoreWizardElementFraming(HIDDeviceKey key);
  void endWizardGuidedSingleObservation(HIDDeviceKey key);
  // The session ended: the key's prepared mode goes and its sequence stops.
  void finishPreparedSerialMode(HIDDeviceKey key);

  DeviceConnection& layer_;
  // The watch on the target's mouse-mode button, while armed.
  std::optional<WizardMouseContact> mouseButton_;
  bool modeSubmissionWasAttempted_ = false;
  std::optional<HIDDeviceKey> unboundWriteTarget_;
};

}  // namespace orvelo
