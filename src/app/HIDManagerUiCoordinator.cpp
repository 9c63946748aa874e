/*
 * Forwards each window operation to the coordinator, which is held weakly. Each method locks it
 * for the length of one call only. When the lock fails, each method answers a fixed value instead:
 * false, empty, nullopt, a default, a refusal or failure outcome, or nothing at all. Setup and
 * calibration calls go through the coordinator's setupCheck and calibration sessions. Those
 * session references are fetched anew from the locked coordinator on each call and never stored
 * here. The Identify subscription filters status publications down to changes in the Identify part
 * of routing.
 */
#include "app/HIDManagerUiCoordinator.h"

#include "coordinator/CalibrationSessions.h"
#include "coordinator/HIDManager.h"
#include "coordinator/SetupCheckSession.h"

namespace orvelo {

// The coordinator's own status value: the interface keeps no copy of it.
CoordinatorStatus HIDManagerUiCoordinator::status() const {
  // Once the coordinator is gone every read answers the same default, Identify revision included,
  // so a view comparing two reads sees no change.
  static const CoordinatorStatus gone{};
  // The lock yields a strong reference that lives only until this method returns, so reading the
  // status never keeps the coordinator alive afterwards.
  const auto manager = manager_.lock();
  if (!manager) return gone;
  return manager->status();
}

Subscription HIDManagerUiCoordinator::subscribeWillChange(std::function<void()> handler) const {
  const auto manager = manager_.lock();
  // Without the coordinator, a default Subscription is returned and the handler is never
  // registered. The caller gets no will-change calls at all.
  if (!manager) return {};
  return manager->subscribeWillChange(std::move(handler));
}

void HIDManagerUiCoordinator::setTouchCapturePaused(bool paused) {
  // The pause request is dropped without the coordinator, and later status reads stay at the
  // default.
  if (const auto manager = manager_.lock()) manager->setTouchCapturePaused(paused);
}

SupportDiagnosticPackage HIDManagerUiCoordinator::makeSupportPackage() {
  if (const auto manager = manager_.lock()) return manager->makeSupportPackage();
  // With no coordinator, the package is built from empty and false arguments and the system clock,
  // so the caller still receives a package to show or save.
  return SupportDiagnosticPackage::create("", false, false, std::nullopt, {}, SystemClock());
}

std::optional<Uuid> HIDManagerUiCoordinator::startRawTouchSample(std::function<void(const RawTouchSampleStatus&)> onChange) {
  const auto manager = manager_.lock();
  // No coordinator means no sample id, so the caller has nothing to save or discard later.
  if (!manager) return std::nullopt;
  return manager->startRawTouchSample(std::move(onChange));
}

void HIDManagerUiCoordinator::saveRawTouchSample(const Uuid& id, std::filesystem::path destination,
                                                 std::function<void(Expected<void, files::FileError>)> completion) {
  const auto manager = manager_.lock();
  if (!manager) {
    // The completion still runs, here synchronously, with a no-such-file error, so a caller
    // waiting on it always hears back.
    completion(Unexpected(files::FileError{files::FileErrorKind::noSuchFile, "No raw touch sample is ready to save"}));
    return;
  }
  // The destination and completion are moved into the coordinator, which decides when the
  // completion runs.
  manager->saveRawTouchSample(id, std::move(destination), std::move(completion));
}

void HIDManagerUiCoordinator::discardRawTouchSample(const std::optional<Uuid>& id) {
  // The optional id is passed through unchanged; nothing is discarded without the coordinator.
  if (const auto manager = manager_.lock()) manager->discardRawTouchSample(id);
}

IdentifyAttempt HIDManagerUiCoordinator::startIdentifyDisplay() {
  const auto manager = manager_.lock();
  // The start is refused with an unavailable attempt rather than failing.
  if (!manager) return IdentifyAttempt::unavailable(IdentifyUnavailable::noActiveAuthority);
  return manager->startIdentifyDisplay();
}

IdentifyCandidateModel HIDManagerUiCoordinator::identifyCandidateModel(const IdentifyPrompt& prompt) const {
  const auto manager = manager_.lock();
  // The model is built from the prompt alone, with no coordinator behind it.
  if (!manager) return IdentifyCandidateModel(prompt, nullptr);
  return manager->identifyCandidateModel(prompt);
}

IdentifyConfirmOutcome HIDManagerUiCoordinator::confirmIdentifyDisplay(const IdentifyPrompt& prompt,
                                                                       const DisplayTargetSelection& selection) {
  const auto manager = manager_.lock();
  // A confirm with no coordinator comes back as a coordination failure with no active device.
  if (!manager) return IdentifyConfirmOutcome::coordinationFailure(CoordinationError::noActiveDevice);
  return manager->confirmIdentifyDisplay(prompt, selection);
}

IdentifyPromptState HIDManagerUiCoordinator::identifyPromptState(const IdentifyPrompt& prompt) {
  const auto manager = manager_.lock();
  // A prompt with no coordinator reads as inactive.
  if (!manager) return IdentifyPromptState::inactive;
  return manager->identifyPromptState(prompt);
}

bool HIDManagerUiCoordinator::cancelIdentifyDisplay(const IdentifyPrompt& prompt) {
  const auto manager = manager_.lock();
  // False when the coordinator is gone. Otherwise the result is whatever the coordinator's cancel
  // reports.
  return manager && manager->cancelIdentifyDisplay(prompt);
}

Subscription HIDManagerUiCoordinator::subscribeIdentifyUI(std::function<void()> handler) const {
  const auto manager = manager_.lock();
  // As with the will-change subscription, nothing is registered without the coordinator.
  if (!manager) return {};
  // Every publication of the Identify state carries a new revision.
  return manager->subscribeStatus(
      [handler = std::move(handler)](const CoordinatorStatus& before, const CoordinatorStatus& after) {
        // Publications that leave the Identify part equal are filtered out, so the handler runs
        // only on Identify changes. It receives no arguments, so it must read the state itself.
        if (before.routing.identify != after.routing.identify) handler();
      });
}

// ---- Setup and calibration windows ----

bool HIDManagerUiCoordinator::canOfferTouchSetup() const {
  const auto manager = manager_.lock();
  // The && short-circuits, so the session is only touched when the lock succeeded.
  return manager && manager->setupCheck().canOfferTouchSetup();
}

bool HIDManagerUiCoordinator::wizardHasVerifiedInput() const {
  const auto manager = manager_.lock();
  return manager && manager->setupCheck().wizardHasVerifiedInput();
}

void HIDManagerUiCoordinator::startTouchWizard() {
  // Starting the wizard is fire-and-forget; its effect shows through setupWizardFacts and later
  // status reads.
  if (const auto manager = manager_.lock()) manager->setupCheck().startTouchWizard();
}

bool HIDManagerUiCoordinator::beginWizard() {
  const auto manager = manager_.lock();
  // Unlike startTouchWizard, this reports whether the session began the wizard, and false without
  // the coordinator.
  return manager && manager->setupCheck().beginWizard();
}

void HIDManagerUiCoordinator::stopTouchWizard() {
  if (const auto manager = manager_.lock()) manager->setupCheck().stopTouchWizard();
}

// The session resolves the bound display frame against the topology the caller passes in.
std::optional<Rect> HIDManagerUiCoordinator::wizardBoundDisplayFrame(const DisplayTopology& topology) {
  const auto manager = manager_.lock();
  if (!manager) return std::nullopt;
  return manager->setupCheck().wizardBoundDisplayFrame(topology);
}

bool HIDManagerUiCoordinator::hasActiveTouchSequence() const {
  const auto manager = manager_.lock();
  // With no coordinator, no touch sequence counts as active.
  return manager && manager->hasActiveTouchSequence();
}

bool HIDManagerUiCoordinator::hasObservedTouchInput(const std::optional<DeviceConnectionToken>& touchscreen) const {
  const auto manager = manager_.lock();
  // The optional token is passed through unchanged to the coordinator.
  return manager && manager->hasObservedTouchInput(touchscreen);
}

std::optional<CalibrationBegin> HIDManagerUiCoordinator::beginSharedCalibration(const DisplayTopology& topology) {
  const auto manager = manager_.lock();
  if (!manager) return std::nullopt;
  // nullopt means no shared calibration began, either because the coordinator is gone or because
  // the session declined.
  return manager->calibration().beginShared(topology);
}

std::optional<CalibrationBegin> HIDManagerUiCoordinator::beginDeviceCalibration(DeviceConnectionToken touchscreen,
                                                                                const TouchscreenDisplayTarget& target,
                                                                                const DisplayTopology& topology) {
  const auto manager = manager_.lock();
  if (!manager) return std::nullopt;
  // Device calibration is tied to one touchscreen token and one display target within the given
  // topology.
  return manager->calibration().beginDevice(touchscreen, target, topology);
}

bool HIDManagerUiCoordinator::sharedCalibrationAllowsSwappedAxes() const {
  const auto manager = manager_.lock();
  return manager && manager->calibration().sharedAllowsSwappedAxes();
}

bool HIDManagerUiCoordinator::saveSharedCalibration(const Uuid& id, const CalibrationSessions::Corners& corners) {
  const auto manager = manager_.lock();
  // The corners are not kept here; without the coordinator the save is reported as not done.
  return manager && manager->calibration().saveShared(id, corners);
}

bool HIDManagerUiCoordinator::saveDeviceCalibration(const Uuid& id, const CalibrationSessions::Corners& corners) {
  const auto manager = manager_.lock();
  return manager && manager->calibration().saveDevice(id, corners);
}

void HIDManagerUiCoordinator::endSharedCalibration(const Uuid& id) {
  // Ending with no coordinator is a no-op, so closing a calibration window needs no check first.
  if (const auto manager = manager_.lock()) manager->calibration().endShared(id);
}

void HIDManagerUiCoordinator::endDeviceCalibration(const Uuid& id) {
  if (const auto manager = manager_.lock()) manager->calibration().endDevice(id);
}

Subscription HIDManagerUiCoordinator::subscribeCalibrationTouches(std::function<void(const CalibrationTouch&)> handler) const {
  const auto manager = manager_.lock();
  if (!manager) return {};
  // Touch events for calibration come from the calibration sessions, not from the status
  // publications.
  return manager->calibration().subscribeTouches(std::move(handler));
}

// ---- Settings page ----

void HIDManagerUiCoordinator::resetTouchTuning() {
  // Resetting is dropped without the coordinator.
  if (const auto manager = manager_.lock()) manager->resetTouchTuning();
}

bool HIDManagerUiCoordinator::useClassicTouchInteraction(bool classic) {
  const auto manager = manager_.lock();
  // False both when the coordinator refuses the change and when it is gone.
  return manager && manager->useClassicTouchInteraction(classic);
}

bool HIDManagerUiCoordinator::undoTouchInteractionChange() {
  const auto manager = manager_.lock();
  return manager && manager->undoTouchInteractionChange();
}

// ---- Overview page ----

void HIDManagerUiCoordinator::requestTouchCapture() {
  // Request and cancel return nothing; their result is seen only through later status reads.
  if (const auto manager = manager_.lock()) manager->requestTouchCapture();
}

void HIDManagerUiCoordinator::cancelTouchCaptureSelection() {
  if (const auto manager = manager_.lock()) manager->cancelTouchCaptureSelection();
}

bool HIDManagerUiCoordinator::selectTouchExperience(TouchExperiencePreset preset) {
  const auto manager = manager_.lock();
  // The caller cannot tell a refused preset from a missing coordinator; both read as false.
  return manager && manager->selectTouchExperience(preset);
}

bool HIDManagerUiCoordinator::undoTouchExperience() {
  const auto manager = manager_.lock();
  return manager && manager->undoTouchExperience();
}

DisplayTopology HIDManagerUiCoordinator::currentDisplayTopology() const {
  const auto manager = manager_.lock();
  // A default topology can still be passed to the topology-taking calls below.
  if (!manager) return DisplayTopology();
  return manager->currentTopology();
}

bool HIDManagerUiCoordinator::onlyDisplayIsDocumentedNonTouch(const DisplayTopology& topology) const {
  const auto manager = manager_.lock();
  return manager && manager->setupCheck().onlyDisplayIsDocumentedNonTouch(topology);
}

// ---- Setup wizard view ----

TouchSetupWizardTexts HIDManagerUiCoordinator::setupWizardFacts(const DisplayTopology& topology) {
  const auto manager = manager_.lock();
  // Without the coordinator the struct is value-initialised.
  if (!manager) return {};
  auto& setup = manager->setupCheck();
  // All facts are read from the same session within one call, one getter after another. The three
  // text sources are read through get(). hasBoundDisplayFrame only records whether
  // wizardBoundDisplayFrame found a frame.
  return {
      .wizardHybridPreview = setup.wizardHybridPreview().get(),
      .wizardTouchSignal = setup.wizardTouchSignal().get(),
      .wizardRecovery = setup.wizardRecovery().get(),
      .wizardTouchControllerDisconnected = setup.wizardTouchControllerDisconnected(),
      .canSetUpTouchscreen = setup.canSetUpTouchscreen(),
      .wizardWaitingToContinue = setup.wizardWaitingToContinue(),
      .wizardNeedsDisplaySelection = setup.wizardNeedsDisplaySelection(topology),
      .wizardCanBeginInputCheck = setup.wizardCanBeginInputCheck(),
      .wizardCanStartModeCheck = setup.wizardCanStartModeCheck(),
      .wizardCanContinueInputCheck = setup.wizardCanContinueInputCheck(),
      .wizardCanEndIncompleteInputCheck = setup.wizardCanEndIncompleteInputCheck(),
      .wizardCanRecoverMissingTouch = setup.wizardCanRecoverMissingTouch(),
      .wizardCanResumeObservation = setup.wizardCanResumeObservation(),
      .wizardCanRetryAfterDisplayReconnect = setup.wizardCanRetryAfterDisplayReconnect(),
      .wizardCanTryAnotherMode = setup.wizardCanTryAnotherMode(),
      .wizardPreparingNextMode = setup.wizardPreparingNextMode(),
      .wizardWaitingForInitialRelease = setup.wizardWaitingForInitialRelease(),
      .wizardSingleTrackingConfirmed = setup.wizardSingleTrackingConfirmed(),
      .wizardSingleTouchOnly = setup.wizardSingleTouchOnly(),
      .wizardModeCheckNeedsDisplay = setup.wizardModeCheckNeedsDisplay(),
      .wizardReadTouchWithoutMatching = setup.wizardReadTouchWithoutMatching(),
      .wizardMissingTouchEvidence = setup.wizardMissingTouchEvidence(),
      .hasBoundDisplayFrame = setup.wizardBoundDisplayFrame(topology).has_value(),
      .wizardCanContinueWaitingCheck = setup.wizardCanContinueWaitingCheck(),
      .wizardCanReportNoMultitouch = setup.wizardCanReportNoMultitouch(),
  };
}

std::vector<TouchscreenDisplayOption> HIDManagerUiCoordinator::wizardDisplayOptions(const DisplayTopology& topology) {
  const auto manager = manager_.lock();
  if (!manager) return {};
  // No display options are offered without the coordinator.
  return manager->setupCheck().wizardDisplayOptions(topology);
}

std::optional<SetupCheckSession::WizardDisplayRecommendation> HIDManagerUiCoordinator::wizardDisplayRecommendation(
    const DisplayTopology& topology) {
  const auto manager = manager_.lock();
  if (!manager) return std::nullopt;
  // nullopt stands both for no recommendation and for no coordinator.
  return manager->setupCheck().wizardDisplayRecommendation(topology);
}

std::optional<Uuid> HIDManagerUiCoordinator::wizardDisplaySelectionEpoch() const {
  const auto manager = manager_.lock();
  if (!manager) return std::nullopt;
  // Without the coordinator there is no epoch, and selectWizardDisplay needs one.
  return manager->setupCheck().wizardDisplaySelectionEpoch();
}

bool HIDManagerUiCoordinator::selectWizardDisplay(const TouchscreenDisplayTarget& target,
                                                  const DisplayTopology& observedTopology,
                                                  const Uuid& observedInputEpoch) {
  const auto manager = manager_.lock();
  // The topology and input epoch the caller observed are handed to the session unchanged,
  // alongside the chosen target.
  return manager && manager->setupCheck().selectWizardDisplay(target, observedTopology, observedInputEpoch);
}

void HIDManagerUiCoordinator::wizardDisplayTopologyDidChange(const DisplayTopology& topology) {
  // Topology changes reach the wizard only through this call; they are dropped without the
  // coordinator.
  if (const auto manager = manager_.lock()) manager->setupCheck().wizardDisplayTopologyDidChange(topology);
}

void HIDManagerUiCoordinator::finishWizardConfirm() {
  // Confirming is fire-and-forget, like the other void wizard steps.
  if (const auto manager = manager_.lock()) manager->setupCheck().finishWizardConfirm();
}

// ---- Setup wizard readout and footer ----

TouchFrame HIDManagerUiCoordinator::touchPoints() const {
  const auto manager = manager_.lock();
  // The current touch frame is returned by value, or an empty frame without the coordinator.
  return manager ? manager->touchPoints().get() : TouchFrame{};
}

bool HIDManagerUiCoordinator::continueWizardWaitingCheck() {
  const auto manager = manager_.lock();
  // False without the coordinator; otherwise the session's answer.
  return manager && manager->setupCheck().continueWizardWaitingCheck();
}

void HIDManagerUiCoordinator::startWizardModeCheck() {
  // Each of these void steps is dropped silently when the coordinator is gone.
  if (const auto manager = manager_.lock()) manager->setupCheck().startWizardModeCheck();
}

void HIDManagerUiCoordinator::reportWizardNoMultitouch() {
  if (const auto manager = manager_.lock()) manager->setupCheck().reportWizardNoMultitouch();
}

void HIDManagerUiCoordinator::reportWizardCurrentMultitouchNoResponse() {
  if (const auto manager = manager_.lock()) manager->setupCheck().reportWizardCurrentMultitouchNoResponse();
}

void HIDManagerUiCoordinator::finishWizardCurrentMultitouchCheck() {
  if (const auto manager = manager_.lock()) manager->setupCheck().finishWizardCurrentMultitouchCheck();
}

void HIDManagerUiCoordinator::resumeWizardObservation() {
  if (const auto manager = manager_.lock()) manager->setupCheck().resumeWizardObservation();
}

bool HIDManagerUiCoordinator::retryWizardAfterDisplayReconnect() {
  // False without the coordinator, so the view can keep offering the retry.
  const auto manager = manager_.lock();
  return manager && manager->setupCheck().retryWizardAfterDisplayReconnect();
}

void HIDManagerUiCoordinator::recoverWizardMissingTouch() {
  if (const auto manager = manager_.lock()) manager->setupCheck().recoverWizardMissingTouch();
}

void HIDManagerUiCoordinator::endWizardIncompleteInputCheck() {
  if (const auto manager = manager_.lock()) manager->setupCheck().endWizardIncompleteInputCheck();
}

SupportDiagnosticPackage HIDManagerUiCoordinator::finishTouchWizardWithSupportReport(
    SupportDiagnosticPackage::TouchCheckOutcome outcome) {
  // Without the coordinator this falls back to this class's empty support package, and the outcome
  // is dropped.
  if (const auto manager = manager_.lock()) return manager->setupCheck().finishTouchWizardWithSupportReport(outcome);
  return makeSupportPackage();
}

// ---- Settings page: screen mapping and calibration ----

std::vector<TouchscreenDisplayOption> HIDManagerUiCoordinator::screenBindingDisplayOptions(const DisplayTopology& topology) {
  const auto manager = manager_.lock();
  if (!manager) return {};
  // Screen binding options come from the coordinator itself, not from the setup session.
  return manager->screenBindingDisplayOptions(topology);
}

DisplayTargetSelection HIDManagerUiCoordinator::effectiveTargetSelection() {
  const auto manager = manager_.lock();
  if (!manager) return DisplayTargetSelection{};
  // A default-built selection is returned when the coordinator is gone.
  return manager->effectiveTargetSelection();
}

ManualSelectionOutcome HIDManagerUiCoordinator::applyManualDisplaySelection(const DisplayTargetSelection& selection) {
  const auto manager = manager_.lock();
  // The manual choice is rejected with casLost, so the caller handles it like any other rejection.
  if (!manager) return ManualSelectionOutcome::rejected(ManualSelectionOutcome::ManualRejection::casLost);
  return manager->applyManualDisplaySelection(selection);
}

bool HIDManagerUiCoordinator::setScreenBinding(DeviceConnectionToken touchscreen, const TouchscreenDisplayTarget& target,
                                               std::optional<std::int64_t> rotation,
                                               const DisplayTopology& observedTopology) {
  const auto manager = manager_.lock();
  // The rotation is optional and is passed through unchanged, along with the topology the caller
  // observed.
  return manager && manager->setScreenBinding(touchscreen, target, rotation, observedTopology);
}

bool HIDManagerUiCoordinator::hasActiveDeviceCalibration(DeviceConnectionToken touchscreen,
                                                         const DisplayTopology& topology) const {
  const auto manager = manager_.lock();
  // The check is made against the touchscreen in the given topology, and is false without the
  // coordinator.
  return manager && manager->calibration().hasActiveDeviceCalibration(touchscreen, topology);
}

bool HIDManagerUiCoordinator::clearSharedCalibration() {
  const auto manager = manager_.lock();
  // False also covers a missing coordinator, not only a clear that did not happen.
  return manager && manager->calibration().clearShared();
}

bool HIDManagerUiCoordinator::clearDeviceCalibration(DeviceConnectionToken touchscreen) {
  const auto manager = manager_.lock();
  return manager && manager->calibration().clearDevice(touchscreen);
}

void HIDManagerUiCoordinator::setNaturalScrollDirection(bool natural) {
  // The scroll direction setting is dropped without the coordinator.
  if (const auto manager = manager_.lock()) manager->setNaturalScrollDirection(natural);
}

}  // namespace orvelo
