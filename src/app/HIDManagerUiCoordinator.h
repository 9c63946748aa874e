#pragma once
// The windows' view of the real coordinator: answers its status value and forwards every
// operation unchanged. Holds the coordinator weakly: once it is gone the status reads as the
// default and operations do nothing.
//
// Main thread only.

#include <memory>

#include "app/UiCoordinator.h"

namespace orvelo {

class HIDManager;

class HIDManagerUiCoordinator final : public UiCoordinator {
 public:
  explicit HIDManagerUiCoordinator(std::weak_ptr<HIDManager> manager) : manager_(std::move(manager)) {}

  CoordinatorStatus status() const override;
  Subscription subscribeWillChange(std::function<void()> handler) const override;
  void setTouchCapturePaused(bool paused) override;
  // Without the coordinator: a package of nothing, a refused start, a failed save.
  SupportDiagnosticPackage makeSupportPackage() override;
  std::optional<Uuid> startRawTouchSample(std::function<void(const RawTouchSampleStatus&)> onChange) override;
  void saveRawTouchSample(const Uuid& id, std::filesystem::path destination,
                          std::function<void(Expected<void, files::FileError>)> completion) override;
  void discardRawTouchSample(const std::optional<Uuid>& id) override;
  IdentifyAttempt startIdentifyDisplay() override;
  IdentifyCandidateModel identifyCandidateModel(const IdentifyPrompt& prompt) const override;
  IdentifyConfirmOutcome confirmIdentifyDisplay(const IdentifyPrompt& prompt, const DisplayTargetSelection& selection) override;
  IdentifyPromptState identifyPromptState(const IdentifyPrompt& prompt) override;
  bool cancelIdentifyDisplay(const IdentifyPrompt& prompt) override;
  Subscription subscribeIdentifyUI(std::function<void()> handler) const override;
  // ---- Overview page ----
  void requestTouchCapture() override;
  void cancelTouchCaptureSelection() override;
  // Without the coordinator: refused.
  bool selectTouchExperience(TouchExperiencePreset preset) override;
  bool undoTouchExperience() override;
  // Without the coordinator: no display.
  DisplayTopology currentDisplayTopology() const override;
  bool onlyDisplayIsDocumentedNonTouch(const DisplayTopology& topology) const override;

  // ---- Settings page ----
  void resetTouchTuning() override;
  bool useClassicTouchInteraction(bool classic) override;
  bool undoTouchInteractionChange() override;

  // ---- Setup and calibration windows ----
  // Without the coordinator: nothing can be offered or started, nothing was observed.
  bool canOfferTouchSetup() const override;
  bool wizardHasVerifiedInput() const override;
  void startTouchWizard() override;
  bool beginWizard() override;
  void stopTouchWizard() override;
  std::optional<Rect> wizardBoundDisplayFrame(const DisplayTopology& topology) override;
  bool hasActiveTouchSequence() const override;
  bool hasObservedTouchInput(const std::optional<DeviceConnectionToken>& touchscreen) const override;
  std::optional<CalibrationBegin> beginSharedCalibration(const DisplayTopology& topology) override;
  std::optional<CalibrationBegin> beginDeviceCalibration(DeviceConnectionToken touchscreen,
                                                         const TouchscreenDisplayTarget& target,
                                                         const DisplayTopology& topology) override;
  bool sharedCalibrationAllowsSwappedAxes() const override;
  bool saveSharedCalibration(const Uuid& id, const CalibrationSessions::Corners& corners) override;
  bool saveDeviceCalibration(const Uuid& id, const CalibrationSessions::Corners& corners) override;
  void endSharedCalibration(const Uuid& id) override;
  void endDeviceCalibration(const Uuid& id) override;
  Subscription subscribeCalibrationTouches(std::function<void(const CalibrationTouch&)> handler) const override;

  // ---- Setup wizard view ----
  // Without the coordinator: no facts, no options, every choice refused.
  TouchSetupWizardTexts setupWizardFacts(const DisplayTopology& topology) override;
  std::vector<TouchscreenDisplayOption> wizardDisplayOptions(const DisplayTopology& topology) override;
  std::optional<SetupCheckSession::WizardDisplayRecommendation> wizardDisplayRecommendation(
      const DisplayTopology& topology) override;
  std::optional<Uuid> wizardDisplaySelectionEpoch() const override;
  bool selectWizardDisplay(const TouchscreenDisplayTarget& target, const DisplayTopology& observedTopology,
                           const Uuid& observedInputEpoch) override;
  void wizardDisplayTopologyDidChange(const DisplayTopology& topology) override;
  void finishWizardConfirm() override;

  // ---- Setup wizard readout and footer ----
  // Without the coordinator: no frame, every operation refused, an empty package.
  TouchFrame touchPoints() const override;
  bool continueWizardWaitingCheck() override;
  void startWizardModeCheck() override;
  void reportWizardNoMultitouch() override;
  void reportWizardCurrentMultitouchNoResponse() override;
  void finishWizardCurrentMultitouchCheck() override;
  void resumeWizardObservation() override;
  bool retryWizardAfterDisplayReconnect() override;
  void recoverWizardMissingTouch() override;
  void endWizardIncompleteInputCheck() override;
  SupportDiagnosticPackage finishTouchWizardWithSupportReport(SupportDiagnosticPackage::TouchCheckOutcome outcome) override;

  // ---- Settings page: screen mapping and calibration ----
  std::vector<TouchscreenDisplayOption> screenBindingDisplayOptions(const DisplayTopology& topology) override;
  DisplayTargetSelection effectiveTargetSelection() override;
  ManualSelectionOutcome applyManualDisplaySelection(const DisplayTargetSelection& selection) override;
  bool setScreenBinding(DeviceConnectionToken touchscreen, const TouchscreenDisplayTarget& target,
                        std::optional<std::int64_t> rotation, const DisplayTopology& observedTopology) override;
  bool hasActiveDeviceCalibration(DeviceConnectionToken touchscreen, const DisplayTopology& topology) const override;
  bool clearSharedCalibration() override;
  bool clearDeviceCalibration(DeviceConnectionToken touchscreen) override;
  void setNaturalScrollDirection(bool natural) override;

 private:
  std::weak_ptr<HIDManager> manager_;
};

}  // namespace orvelo
