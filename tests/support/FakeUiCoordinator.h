#pragma once
// A scripted coordinator for the view models: a test sets the status value (publish and update
// announce will-change first, as the real coordinator does) and reads back every operation the views asked
// for, in order. Operations act like the coordinator's: a capture request equal to the current
// state is recorded and otherwise ignored. A raw sample start hands out a fresh identifier unless
// the test refuses it; saves wait for the test to answer them, as the real write answers later.
// Identify answers are scripted fields; like the real coordinator, cancelling or confirming a
// prompt publishes the Identify state from inside the call.

#include <deque>
#include <map>
#include <set>
#include <optional>
#include <utility>
#include <vector>

#include "app/UiCoordinator.h"
#include "foundation/Clock.h"

namespace orvelo::testing {

class FakeUiCoordinator final : public UiCoordinator {
 public:
  CoordinatorStatus status() const override { return current; }
  Subscription subscribeWillChange(std::function<void()> handler) const override {
    return willChange_.subscribe(std::move(handler));
  }
  void setTouchCapturePaused(bool paused) override {
    capturePausedRequests.push_back(paused);
    if (current.capture.paused == paused) return;
    update([paused](CoordinatorStatus& next) { next.capture.paused = paused; });
  }

  SupportDiagnosticPackage makeSupportPackage() override {
    ++supportPackagesMade;
    return SupportDiagnosticPackage::create("1.4", true, true, std::nullopt, {}, clock_);
  }
  std::optional<Uuid> startRawTouchSample(std::function<void(const RawTouchSampleStatus&)> onChange) override {
    if (refuseRawSample) return std::nullopt;
    sampleHandler = std::move(onChange);
    sampleStarts.push_back(Uuid::random());
    return sampleStarts.back();
  }
  void saveRawTouchSample(const Uuid& id, std::filesystem::path destination,
                          std::function<void(Expected<void, files::FileError>)> completion) override {
    sampleSaves.push_back({id, std::move(destination), std::move(completion)});
  }
  // Like the coordinator: the running sample's starter hears discarded, once.
  void discardRawTouchSample(const std::optional<Uuid>& id) override {
    sampleDiscards.push_back(id);
    if (!sampleHandler || (id && *id != sampleStarts.back())) return;
    const auto handler = std::exchange(sampleHandler, nullptr);
    handler(RawTouchSampleStatus::discarded());
  }
  IdentifyAttempt startIdentifyDisplay() override {
    ++identifyStarts;
    return nextAttempt;
  }
  IdentifyCandidateModel identifyCandidateModel(const IdentifyPrompt& prompt) const override {
    IdentifyCandidateModel model(prompt, nullptr);
    model.rows = candidateRows;
    model.initialSelectionIndex = initialSelection;
    return model;
  }
  IdentifyConfirmOutcome confirmIdentifyDisplay(const IdentifyPrompt& prompt, const DisplayTargetSelection& selection) override {
    confirmed.push_back({prompt.id, selection});
    if (publishesInsideCalls) publishIdentifyUI();
    auto outcome = confirmOutcome;
    if (!confirmOutcomes.empty()) {
      outcome = confirmOutcomes.front();
      confirmOutcomes.pop_front();
    }
    return outcome;
  }
  IdentifyPromptState identifyPromptState(const IdentifyPrompt& prompt) override {
    promptStateQueries.push_back(prompt.id);
    if (promptStates.empty()) return promptState;
    const auto state = promptStates.front();
    promptStates.pop_front();
    return state;
  }
  bool cancelIdentifyDisplay(const IdentifyPrompt& prompt) override {
    cancelled.push_back(prompt.id);
    if (publishesInsideCalls) publishIdentifyUI();
    return true;
  }
  Subscription subscribeIdentifyUI(std::function<void()> handler) const override {
    return identifyUI_.subscribe(std::move(handler));
  }
  void publishIdentifyUI() const { identifyUI_.emit(); }

  // ---- Setup and calibration windows ----
  // Like the coordinator: a start sets setupCheck.active unless refused, a stop clears it, a begin
  // that answers sets calibration.active, and a good save or an end of the open session clears it.
  bool canOfferTouchSetup() const override { return canOfferSetup; }
  bool wizardHasVerifiedInput() const override { return verifiedInput; }
  void startTouchWizard() override {
    ++wizardStarts;
    if (beforeWizardStart) beforeWizardStart();
    if (refuseWizardStart || current.setupCheck.active) return;
    update([](CoordinatorStatus& next) { next.setupCheck.active = true; });
  }
  bool beginWizard() override {
    ++wizardBegins;
    return true;
  }
  void stopTouchWizard() override {
    ++wizardStops;
    update([](CoordinatorStatus& next) { next.setupCheck.active = false; });
    if (afterWizardStop) afterWizardStop();
  }
  std::optional<Rect> wizardBoundDisplayFrame(const DisplayTopology&) override { return boundDisplayFrame; }
  bool hasActiveTouchSequence() const override { return activeTouchSequence; }
  bool hasObservedTouchInput(const std::optional<DeviceConnectionToken>& touchscreen) const override {
    observedInputQueries.push_back(touchscreen);
    if (touchscreen) {
      if (const auto found = observedTouchInputOf.find(*touchscreen); found != observedTouchInputOf.end()) return found->second;
    }
    return observedTouchInput;
  }
  std::optional<CalibrationBegin> beginSharedCalibration(const DisplayTopology&) override {
    return beginCalibration(sharedBegin, std::nullopt);
  }
  std::optional<CalibrationBegin> beginDeviceCalibration(DeviceConnectionToken touchscreen, const TouchscreenDisplayTarget&,
                                                         const DisplayTopology&) override {
    return beginCalibration(deviceBegin, touchscreen);
  }
  bool sharedCalibrationAllowsSwappedAxes() const override { return sharedSwappedAxes; }
  bool saveSharedCalibration(const Uuid& id, const CalibrationSessions::Corners& corners) override {
    return saveCalibration(id, corners, false);
  }
  bool saveDeviceCalibration(const Uuid& id, const CalibrationSessions::Corners& corners) override {
    return saveCalibration(id, corners, true);
  }
  void endSharedCalibration(const Uuid& id) override { endCalibration(id, false); }
  void endDeviceCalibration(const Uuid& id) override { endCalibration(id, true); }
  Subscription subscribeCalibrationTouches(std::function<void(const CalibrationTouch&)> handler) const override {
    return calibrationTouches_.subscribe(std::move(handler));
  }
  // A calibration frame, as the coordinator delivers it.
  void sendCalibrationTouch(const CalibrationTouch& touch) const { calibrationTouches_.emit(touch); }

  // ---- Overview page ----
  void requestTouchCapture() override { ++captureRequests; }
  void cancelTouchCaptureSelection() override { ++selectionCancels; }
  bool selectTouchExperience(TouchExperiencePreset preset) override {
    selectedExperiences.push_back(preset);
    return acceptsExperienceChanges;
  }
  bool undoTouchExperience() override {
    ++experienceUndos;
    return acceptsExperienceChanges;
  }
  DisplayTopology currentDisplayTopology() const override {
    ++topologyReads;
    return topology;
  }
  bool onlyDisplayIsDocumentedNonTouch(const DisplayTopology& /*topology*/) const override {
    return onlyDisplayDocumentedNonTouch;
  }

  // ---- Setup wizard view ----
  // A choice succeeds when `acceptsDisplayChoice` is set and it carries the current epoch.
  TouchSetupWizardTexts setupWizardFacts(const DisplayTopology&) override { return wizardFacts; }
  std::vector<TouchscreenDisplayOption> wizardDisplayOptions(const DisplayTopology& topology) override {
    return displayOptions ? displayOptions(topology) : std::vector<TouchscreenDisplayOption>{};
  }
  std::optional<SetupCheckSession::WizardDisplayRecommendation> wizardDisplayRecommendation(const DisplayTopology&) override {
    return displayRecommendation;
  }
  std::optional<Uuid> wizardDisplaySelectionEpoch() const override { return displaySelectionEpoch; }
  bool selectWizardDisplay(const TouchscreenDisplayTarget& target, const DisplayTopology& observedTopology,
                           const Uuid& observedInputEpoch) override {
    displayChoices.push_back({target, observedTopology, observedInputEpoch});
    return acceptsDisplayChoice && displaySelectionEpoch == observedInputEpoch;
  }
  void wizardDisplayTopologyDidChange(const DisplayTopology& topology) override {
    topologyChanges.push_back(topology);
    if (onTopologyChange) onTopologyChange();
  }
  void finishWizardConfirm() override { ++wizardConfirmFinishes; }

  // ---- Settings page ----
  void resetTouchTuning() override { ++tuningResets; }
  bool useClassicTouchInteraction(bool classic) override {
    interactionRequests.push_back(classic);
    return false;
  }
  bool undoTouchInteractionChange() override {
    ++interactionUndos;
    return false;
  }
  int tuningResets = 0;
  // Every useClassicTouchInteraction argument, in order.
  std::vector<bool> interactionRequests;
  int interactionUndos = 0;

  // ---- Setup wizard readout and footer ----
  // Every footer operation by name, in order; the two answers; the packages handed off.
  TouchFrame touchPoints() const override { return livePoints; }
  bool continueWizardWaitingCheck() override { return wizardCall("continueWizardWaitingCheck", continueAnswer); }
  void startWizardModeCheck() override { wizardCall("startWizardModeCheck"); }
  void reportWizardNoMultitouch() override { wizardCall("reportWizardNoMultitouch"); }
  void reportWizardCurrentMultitouchNoResponse() override { wizardCall("reportWizardCurrentMultitouchNoResponse"); }
  void finishWizardCurrentMultitouchCheck() override { wizardCall("finishWizardCurrentMultitouchCheck"); }
  void resumeWizardObservation() override { wizardCall("resumeWizardObservation"); }
  bool retryWizardAfterDisplayReconnect() override { return wizardCall("retryWizardAfterDisplayReconnect", retryAnswer); }
  void recoverWizardMissingTouch() override { wizardCall("recoverWizardMissingTouch"); }
  void endWizardIncompleteInputCheck() override { wizardCall("endWizardIncompleteInputCheck"); }
  SupportDiagnosticPackage finishTouchWizardWithSupportReport(SupportDiagnosticPackage::TouchCheckOutcome outcome) override {
    wizardCall("finishTouchWizardWithSupportReport");
    auto package = makeSupportPackage();
    package.touchCheckOutcome = outcome;
    return package;
  }

  // ---- Settings page: screen mapping and calibration ----
  // Answers are scripted fields; every call is recorded. A refused binding changes nothing; a
  // scripted `displaysAfterBinding` replaces the displays `topology` answers, as a display change
  // during the call would.
  std::vector<TouchscreenDisplayOption> screenBindingDisplayOptions(const DisplayTopology& topology) override {
    optionQueries.push_back(topology);
    return bindingDisplayOptions;
  }
  DisplayTargetSelection effectiveTargetSelection() override { return effectiveSelection; }
  ManualSelectionOutcome applyManualDisplaySelection(const DisplayTargetSelection& selection) override {
    manualSelections.push_back(selection);
    return manualOutcome;
  }
  bool setScreenBinding(DeviceConnectionToken touchscreen, const TouchscreenDisplayTarget& target,
                        std::optional<std::int64_t> rotation, const DisplayTopology& observedTopology) override {
    bindingCalls.push_back({touchscreen, target, rotation, observedTopology});
    if (displaysAfterBinding) topology = *displaysAfterBinding;
    return bindingSucceeds;
  }
  bool hasActiveDeviceCalibration(DeviceConnectionToken touchscreen, const DisplayTopology&) const override {
    return activeDeviceCalibrations.contains(touchscreen);
  }
  bool clearSharedCalibration() override {
    ++sharedClears;
    return clearSucceeds;
  }
  bool clearDeviceCalibration(DeviceConnectionToken touchscreen) override {
    deviceClears.push_back(touchscreen);
    return clearSucceeds;
  }
  void setNaturalScrollDirection(bool natural) override { naturalScrollRequests.push_back(natural); }

  // Announces will-change, then replaces the status whole, as the coordinator does.
  void publish(CoordinatorStatus next) {
    willChange_.emit();
    current = std::move(next);
  }
  // Publishes the current status with `edit` applied.
  void update(const std::function<void(CoordinatorStatus&)>& edit) {
    auto next = current;
    edit(next);
    publish(std::move(next));
  }
  // The status the fake answers. Set directly, nothing is announced: for the status a view
  // starts from.
  CoordinatorStatus current;

  // Every setTouchCapturePaused argument, in order.
  std::vector<bool> capturePausedRequests;

  int supportPackagesMade = 0;
  bool refuseRawSample = false;
  // The identifiers handed out, the last start's status handler, every discard's argument.
  std::vector<Uuid> sampleStarts;
  std::function<void(const RawTouchSampleStatus&)> sampleHandler;
  std::vector<std::optional<Uuid>> sampleDiscards;
  struct PendingSave {
    Uuid id;
    std::filesystem::path destination;
    std::function<void(Expected<void, files::FileError>)> completion;
  };
  std::vector<PendingSave> sampleSaves;

  IdentifyAttempt nextAttempt = IdentifyAttempt::noConfirmationNeeded();
  std::vector<IdentifyCandidateModel::Row> candidateRows;
  std::optional<std::int64_t> initialSelection;
  // Answers confirmations in order; confirmOutcome once they ran out.
  std::deque<IdentifyConfirmOutcome> confirmOutcomes;
  IdentifyConfirmOutcome confirmOutcome = IdentifyConfirmOutcome::coordinationFailure(CoordinationError::noActiveDevice);
  // Answers prompt-state queries in order; promptState once they ran out.
  std::deque<IdentifyPromptState> promptStates;
  IdentifyPromptState promptState = IdentifyPromptState::valid;
  // Cancel and confirm publish the Identify state before they return.
  bool publishesInsideCalls = true;
  int identifyStarts = 0;
  struct Confirmation {
    std::uint64_t promptID;
    DisplayTargetSelection selection;
  };
  std::vector<Confirmation> confirmed;
  // Prompt ids, in call order.
  std::vector<std::uint64_t> cancelled;
  std::vector<std::uint64_t> promptStateQueries;

  bool canOfferSetup = true;
  bool verifiedInput = false;
  bool refuseWizardStart = false;
  // Runs inside startTouchWizard before the run starts.
  std::function<void()> beforeWizardStart;
  // Runs inside stopTouchWizard once the run stopped.
  std::function<void()> afterWizardStop;
  int wizardStarts = 0;
  int wizardBegins = 0;
  int wizardStops = 0;
  std::optional<Rect> boundDisplayFrame;
  bool activeTouchSequence = false;
  bool observedTouchInput = true;
  mutable std::vector<std::optional<DeviceConnectionToken>> observedInputQueries;
  // What the next begins answer (none: refused).
  std::optional<CalibrationBegin> sharedBegin;
  std::optional<CalibrationBegin> deviceBegin;
  bool sharedSwappedAxes = false;
  bool saveSucceeds = true;
  struct CalibrationCall {
    Uuid id;
    bool device = false;
    // The touchscreen of a begin of one touchscreen.
    std::optional<DeviceConnectionToken> touchscreen{};
    CalibrationSessions::Corners corners{};
  };
  std::vector<CalibrationCall> calibrationBegins;
  std::vector<CalibrationCall> calibrationSaves;
  std::vector<CalibrationCall> calibrationEnds;

  // ---- Overview page ----
  int captureRequests = 0;
  int selectionCancels = 0;
  std::vector<TouchExperiencePreset> selectedExperiences;
  int experienceUndos = 0;
  // Answer of both experience operations.
  bool acceptsExperienceChanges = true;
  DisplayTopology topology;
  bool onlyDisplayDocumentedNonTouch = false;
  mutable int topologyReads = 0;

  TouchSetupWizardTexts wizardFacts;
  // Runs inside wizardDisplayTopologyDidChange.
  std::function<void()> onTopologyChange;
  TouchFrame livePoints;
  std::vector<std::string> wizardCalls;
  bool continueAnswer = true;
  bool retryAnswer = true;
  // The options of a topology (none: no options).
  std::function<std::vector<TouchscreenDisplayOption>(const DisplayTopology&)> displayOptions;
  std::optional<SetupCheckSession::WizardDisplayRecommendation> displayRecommendation;
  std::optional<Uuid> displaySelectionEpoch;
  bool acceptsDisplayChoice = true;
  struct DisplayChoice {
    TouchscreenDisplayTarget target;
    DisplayTopology observedTopology;
    Uuid observedInputEpoch;
  };
  std::vector<DisplayChoice> displayChoices;
  std::vector<DisplayTopology> topologyChanges;
  int wizardConfirmFinishes = 0;

  // ---- Settings page: screen mapping and calibration ----
  // Per-touchscreen answers of hasObservedTouchInput; observedTouchInput for the others and none.
  std::map<DeviceConnectionToken, bool> observedTouchInputOf;
  std::vector<TouchscreenDisplayOption> bindingDisplayOptions;
  mutable std::vector<DisplayTopology> optionQueries;
  DisplayTargetSelection effectiveSelection;
  ManualSelectionOutcome manualOutcome = ManualSelectionOutcome::accepted();
  std::vector<DisplayTargetSelection> manualSelections;
  struct BindingCall {
    DeviceConnectionToken touchscreen;
    TouchscreenDisplayTarget target;
    std::optional<std::int64_t> rotation;
    DisplayTopology observedTopology;
  };
  std::vector<BindingCall> bindingCalls;
  bool bindingSucceeds = true;
  std::optional<DisplayTopology> displaysAfterBinding;
  std::set<DeviceConnectionToken> activeDeviceCalibrations;
  bool clearSucceeds = true;
  int sharedClears = 0;
  std::vector<DeviceConnectionToken> deviceClears;
  std::vector<bool> naturalScrollRequests;

 private:
  bool wizardCall(std::string name, bool answer = true) {
    wizardCalls.push_back(std::move(name));
    return answer;
  }
  std::optional<CalibrationBegin> beginCalibration(const std::optional<CalibrationBegin>& answer,
                                                   std::optional<DeviceConnectionToken> touchscreen) {
    if (!answer || current.calibration.active) return std::nullopt;
    calibrationBegins.push_back({answer->id, touchscreen.has_value(), touchscreen});
    openCalibration_ = answer->id;
    update([](CoordinatorStatus& next) { next.calibration.active = true; });
    return answer;
  }
  bool saveCalibration(const Uuid& id, const CalibrationSessions::Corners& corners, bool device) {
    calibrationSaves.push_back({id, device, std::nullopt, corners});
    if (!saveSucceeds || openCalibration_ != id) return false;
    endCalibration(id, device);
    return true;
  }
  void endCalibration(const Uuid& id, bool device) {
    calibrationEnds.push_back({id, device});
    if (openCalibration_ != id) return;
    openCalibration_.reset();
    update([](CoordinatorStatus& next) { next.calibration.active = false; });
  }

  std::optional<Uuid> openCalibration_;
  Signal<CalibrationTouch> calibrationTouches_;
  Signal<> willChange_;
  FakeClock clock_;
  Signal<> identifyUI_;
};

}  // namespace orvelo::testing
