#pragma once
// The device layer as the setup check sees it, scripted: one touchscreen that is either the sole
// captured connection or released (still requestable), and becomes the check's target when the
// check asks for its candidates. A mode write the layer accepts opens a new input epoch, as a real
// write does; after a reported lack of response it prepares `nextMode` (when there is one) under
// yet another epoch, writable once the test says all contacts were seen up there. It records the
// writes and the calls that change something, so that tests see what the session asked for.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "connection/SetupCheckDevices.h"

namespace orvelo::testsupport {

class ScriptedSetupCheckDevices final : public SetupCheckDevices {
 public:
  // ---- The script ----
  HIDDeviceKey key{41};
  Uuid attachment = Uuid::random();
  bool captured = true;  // the one connection; otherwise released and requestable
  Uuid epoch = Uuid::random();
  std::vector<ActivationCandidate> candidates;
  // What a reported lack of response prepares next; none: the sequence has nothing left.
  std::optional<ActivationCandidate> nextMode;
  // Every contact was seen up under the prepared mode's epoch.
  bool idleUnderPreparedMode = false;

  // ---- What the session did ----
  std::vector<std::vector<std::uint8_t>> writes;
  std::int64_t captureRequests = 0;
  std::int64_t observationsBegun = 0;
  std::int64_t noResponses = 0;
  std::optional<ModeCandidateSequence::Continuation> prepared;

  // The capture comes back: a new connection with a new input epoch, no target yet.
  void recapture() {
    captured = true;
    epoch = Uuid::random();
    target_.reset();
  }
  void release() {
    captured = false;
    target_.reset();
  }

  std::int64_t connectedDeviceCount() const override { return captured ? 1 : 0; }
  std::optional<RawDeviceIdentity> primaryDeviceID() const override { return std::nullopt; }
  bool primaryDeviceIsSingleTouchFallback() const override { return false; }
  bool soleConfirmedFullDigitizer() const override { return false; }
  bool soleConnectionHasVerifiedInput() const override { return false; }
  std::optional<Uuid> soleCapturedAttachment() const override {
    return captured ? std::optional(attachment) : std::nullopt;
  }
  bool isDiscovered(HIDDeviceKey k) const override { return k == key; }
  bool mayBeAttachment(HIDDeviceKey k, const Uuid& id) const override { return k == key && id == attachment; }
  bool captureSelectionRunning() const override { return false; }
  std::optional<Uuid> requestableAttachment() const override {
    return captured ? std::nullopt : std::optional(attachment);
  }
  bool hasSelectableReleasedEndpoints() const override { return false; }
  void requestCapture() override { ++captureRequests; }
  void discardRawTouchSample() override {}
  void scheduleSoleVerifiedHybridInput() override {}
  std::optional<std::vector<DiagnosticSnapshot::DeviceModeCandidate>> modeCandidateDiagnostics(
      const std::optional<Uuid>&) const override {
    return std::nullopt;
  }
  void discardPreparedSerialMode(const std::optional<Uuid>&) override { prepared.reset(); }

  std::optional<VerifiedIdleInput> verifiedIdleInput(HIDDeviceKey) const override { return std::nullopt; }
  std::optional<VerifiedHybridRelease> verifiedHybridRelease(HIDDeviceKey) const override { return std::nullopt; }
  bool hasCapturedTouch(HIDDeviceKey) const override { return false; }
  bool hasActiveCapturedTouch() const override { return false; }

  std::optional<HIDDeviceKey> setupCheckTarget() const override { return target_; }
  std::optional<HIDDeviceKey> readyWizardTarget() const override {
    return captured && target_ ? target_ : std::nullopt;
  }
  std::optional<Uuid> wizardInputEpoch() const override {
    return readyWizardTarget() ? std::optional(epoch) : std::nullopt;
  }
  std::optional<WizardInputActivity> wizardInputActivity() const override {
    if (!readyWizardTarget()) return std::nullopt;
    return WizardInputActivity{epoch, 0, {}, 0};
  }
  std::optional<DeviceConnectionToken> wizardRoutingToken() const override {
    return readyWizardTarget() ? std::optional(DeviceConnectionToken{1}) : std::nullopt;
  }
  bool wizardHasLiveCapture() const override { return readyWizardTarget().has_value(); }
  bool tracksWizardMouseButton() const override { return false; }
  std::optional<std::int64_t> wizardObservedMaximumContacts() const override { return std::nullopt; }
  bool wizardHasCompetingDescriptorInput() const override { return false; }
  bool wizardHasUnselectedTouchEvidence() const override { return false; }
  bool wizardDescriptorComparisonInProgress() const override { return false; }
  std::optional<std::vector<CompatibilityHint::Display>> wizardCatalogDisplayHints() const override {
    return std::nullopt;
  }
  bool soleNeedsGuidedFirstMapping() const override { return false; }

  void beginWizardInputObservation() override {
    if (readyWizardTarget()) ++observationsBegun;
  }
  bool refreshWizardInputListener() override { return false; }
  std::optional<WizardHybridInput> selectVerifiedHybridInputForWizard(bool) override { return std::nullopt; }
  bool selectWizardElementFraming() override { return false; }
  std::optional<Uuid> retryDefaultFramingAfterReportedNoResponse() override { return std::nullopt; }
  std::optional<Uuid> selectWizardDescriptorCandidate(bool, bool) override { return std::nullopt; }
  void allowWizardDisplayConfirmation() override {}
  void retainWizardCaptureAfterDisplayConfirmation() override {}

  std::vector<ActivationCandidate> wizardCandidates() override {
    if (!captured) return {};
    target_ = key;
    return prepared ? std::vector<ActivationCandidate>{} : candidates;
  }
  std::optional<ActivationSendResult> applyWizardActivation(
      const std::optional<std::vector<std::uint8_t>>& bytes) override {
    attempted_ = false;
    if (!bytes || !readyWizardTarget()) return std::nullopt;
    attempted_ = true;
    writes.push_back(*bytes);
    prepared.reset();
    epoch = Uuid::random();
    return ActivationSendResult::submitted();
  }
  std::optional<ActivationSendResult> applyWizardActivationBeforeDisplaySelection(
      const std::optional<std::vector<std::uint8_t>>&) override {
    attempted_ = false;
    return std::nullopt;
  }
  bool wizardModeSubmissionWasAttempted() const override { return attempted_; }
  void recordWizardModeTrial(const AdaptationTrial&) override {}
  void recordWizardModeNoResponse() override { ++noResponses; }
  bool wizardHasRetainedAutomaticMode() const override { return false; }
  std::optional<ModeCandidateSequence::Continuation> prepareNextWizardModeAfterNoResponse() override {
    if (!readyWizardTarget() || !nextMode) return std::nullopt;
    const Uuid observed = epoch;
    epoch = Uuid::random();
    const std::vector<std::uint8_t> original(nextMode->wireReport().size(), 0);
    prepared = ModeCandidateSequence::Continuation{
        {attachment, std::string(64, 'a'), std::nullopt, std::nullopt},
        observed,
        epoch,
        {*nextMode, original, nextMode->wireReport()}};
    nextMode.reset();
    return prepared;
  }
  bool wizardHasRestoredModeAlternative() const override { return false; }
  std::optional<ModeCandidateSequence::Continuation> requestWizardRestoredModeAlternative() override {
    return std::nullopt;
  }
  std::optional<ModeCandidateSequence::Continuation> wizardPreparedSerialMode() const override {
    return readyWizardTarget() ? prepared : std::nullopt;
  }
  std::optional<Uuid> wizardReadySerialModeEpoch() const override {
    const auto mode = wizardPreparedSerialMode();
    return mode && idleUnderPreparedMode && mode->inputEpoch == epoch ? std::optional(epoch) : std::nullopt;
  }
  bool canCheckModeWithoutDisplay(HIDDeviceKey, bool) const override { return false; }

  std::optional<SupportDiagnosticPackage::TouchCheckRecovery> cancelWizardSession() override {
    target_.reset();
    return std::nullopt;
  }
  DeviceWizardResult finishSingleTouchWizardResult(bool) override {
    target_.reset();
    return {true, std::nullopt};
  }
  DeviceWizardResult finishMultitouchWizardResult(const std::optional<std::vector<std::uint8_t>>&) override {
    target_.reset();
    return {true, std::nullopt};
  }

 private:
  std::optional<HIDDeviceKey> target_;
  bool attempted_ = false;
};

}  // namespace orvelo::testsupport
