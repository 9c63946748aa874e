#pragma once
// What the windows of the application see of the coordinator: its status value
// (`CoordinatorStatus`, read whole when a window draws; no window keeps a copy between redraws),
// the will-change announcement that marks them for a redraw, and the operations they call.
// HIDManagerUiCoordinator forwards to the real coordinator; tests hand a fake a status value.
// Views take this interface only, so a view model is tested without a device layer.
//
// Main thread only.

#include <filesystem>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "activation/ConnectionMode.h"
#include "app/setup/TouchSetupWizardTexts.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/TouchConnectionStatus.h"
#include "coordinator/CalibrationSessions.h"
#include "coordinator/CoordinatorStatus.h"
#include "coordinator/TouchSetupPermission.h"
#include "diagnostics/RawTouchSample.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Files.h"
#include "foundation/Published.h"
#include "foundation/Uuid.h"
#include "monitorrouting/IdentifyCandidateModel.h"
#include "monitorrouting/IdentifyPrompt.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "routing/DisplayTopology.h"

#include "settings/TouchExperience.h"
#include "wizard/TouchSetupWizardStep.h"
#include "routing/InstanceKey.h"

namespace orvelo {

class UiCoordinator {
 public:
  virtual ~UiCoordinator() = default;

  // The coordinator's status now. The live frame (touch points, raw report) is not in it: a view
  // that draws it reads touchPoints() on its own.
  virtual CoordinatorStatus status() const = 0;
  // Heard before any published value of the coordinator changes (the old value still in place).
  virtual Subscription subscribeWillChange(std::function<void()> handler) const = 0;

  // Pauses (true) or resumes (false) touch capture; a request equal to the current state is
  // ignored by the coordinator. Pausing hands every touchscreen back to the system.
  virtual void setTouchCapturePaused(bool paused) = 0;

  // ---- Support report and raw touch sample ----

  // A fresh support package of everything as it stands now.
  virtual SupportDiagnosticPackage makeSupportPackage() = 0;
  // Starts a raw touch sample; none when refused. `onChange` hears every later status of it, on
  // the main queue.
  virtual std::optional<Uuid> startRawTouchSample(std::function<void(const RawTouchSampleStatus&)> onChange) = 0;
  // Saves that sample as JSON at `destination` off the main thread; `completion` runs on the main
  // queue once.
  virtual void saveRawTouchSample(const Uuid& id, std::filesystem::path destination,
                                  std::function<void(Expected<void, files::FileError>)> completion) = 0;
  // Ends that sample (none: whatever sample runs); its starter hears discarded.
  virtual void discardRawTouchSample(const std::optional<Uuid>& id) = 0;

  // ---- Identify Display ----

  // As the coordinator answers it (its publications may arrive from inside
  // cancel and confirm). Opens a prompt over the current displays.
  virtual IdentifyAttempt startIdentifyDisplay() = 0;
  virtual IdentifyCandidateModel identifyCandidateModel(const IdentifyPrompt& prompt) const = 0;
  virtual IdentifyConfirmOutcome confirmIdentifyDisplay(const IdentifyPrompt& prompt,
                                                        const DisplayTargetSelection& selection) = 0;
  virtual IdentifyPromptState identifyPromptState(const IdentifyPrompt& prompt) = 0;
  // True when the prompt was the open one and is now closed.
  virtual bool cancelIdentifyDisplay(const IdentifyPrompt& prompt) = 0;
  // Heard after each later publication of the Identify state (never the value current now).
  virtual Subscription subscribeIdentifyUI(std::function<void()> handler) const = 0;

  // ---- Setup and calibration windows ----

  // One touchscreen is connected, or a released one qualifies for a setup check.
  virtual bool canOfferTouchSetup() const = 0;
  // The device layer already holds verified idle input for the setup check's touchscreen.
  virtual bool wizardHasVerifiedInput() const = 0;
  // Prepares a setup check run on its introduction step; refused silently (wizardActive stays
  // false) while one runs or none can start.
  virtual void startTouchWizard() = 0;
  // Leaves the introduction and begins the input check; false on any other step.
  virtual bool beginWizard() = 0;
  // Ends the setup check run, dropping its result.
  virtual void stopTouchWizard() = 0;
  // The desktop frame of the display the checked touchscreen is bound to; none when unbound.
  virtual std::optional<Rect> wizardBoundDisplayFrame(const DisplayTopology& topology) = 0;
  // A finger is down or a touch sequence is still under way.
  virtual bool hasActiveTouchSequence() const = 0;
  // The touchscreen (none: any) has delivered touch input since it connected.
  virtual bool hasObservedTouchInput(const std::optional<DeviceConnectionToken>& touchscreen) const = 0;
  // A calibration session, shared or of one touchscreen on `target`; none when refused.
  virtual std::optional<CalibrationBegin> beginSharedCalibration(const DisplayTopology& topology) = 0;
  virtual std::optional<CalibrationBegin> beginDeviceCalibration(DeviceConnectionToken touchscreen,
                                                                 const TouchscreenDisplayTarget& target,
                                                                 const DisplayTopology& topology) = 0;
  // The shared session runs with the touch turned a quarter turn.
  virtual bool sharedCalibrationAllowsSwappedAxes() const = 0;
  // Stores the captured corners ([rawX, rawY, targetX, targetY] per corner) and ends the session
  // with this id; false when refused (the session stays for another capture).
  virtual bool saveSharedCalibration(const Uuid& id, const CalibrationSessions::Corners& corners) = 0;
  virtual bool saveDeviceCalibration(const Uuid& id, const CalibrationSessions::Corners& corners) = 0;
  // Ends the session with this id, when it is still the one open.
  virtual void endSharedCalibration(const Uuid& id) = 0;
  virtual void endDeviceCalibration(const Uuid& id) = 0;
  // Every frame a calibration takes, delivered inside the frame's delivery on the main thread.
  virtual Subscription subscribeCalibrationTouches(std::function<void(const CalibrationTouch&)> handler) const = 0;

  // ---- Overview page ----

  // Captures the one requestable touchscreen, or opens a choice among several.
  virtual void requestTouchCapture() = 0;
  // Ends an open choice among touchscreens.
  virtual void cancelTouchCaptureSelection() = 0;
  // False when refused (a touch, calibration, setup check or mode trial in progress); true also
  // when the preset is already in effect.
  virtual bool selectTouchExperience(TouchExperiencePreset preset) = 0;
  virtual bool undoTouchExperience() = 0;
  // The displays now, as the coordinator trusts them.
  virtual DisplayTopology currentDisplayTopology() const = 0;
  // The topology holds one display and the display model catalog lists it as non-touch.
  virtual bool onlyDisplayIsDocumentedNonTouch(const DisplayTopology& topology) const = 0;

  // ---- Setup wizard view ----

  // The setup check's computed getters and the live values the status leaves out (hybrid preview,
  // press signal, mode recovery), read once per render against `topology`, the displays now. The
  // members that repeat the status are left at their defaults: the view fills them.
  virtual TouchSetupWizardTexts setupWizardFacts(const DisplayTopology& topology) = 0;
  // The display choice: the displays offered in `topology`, the suggested one, and the epoch a
  // choice must carry; choosing is refused (false) for an old epoch or layout.
  virtual std::vector<TouchscreenDisplayOption> wizardDisplayOptions(const DisplayTopology& topology) = 0;
  virtual std::optional<SetupCheckSession::WizardDisplayRecommendation> wizardDisplayRecommendation(
      const DisplayTopology& topology) = 0;
  virtual std::optional<Uuid> wizardDisplaySelectionEpoch() const = 0;
  virtual bool selectWizardDisplay(const TouchscreenDisplayTarget& target, const DisplayTopology& observedTopology,
                                   const Uuid& observedInputEpoch) = 0;
  // The wizard window saw the displays change.
  virtual void wizardDisplayTopologyDidChange(const DisplayTopology& topology) = 0;
  // Confirms the single-finger check once its display is bound.
  virtual void finishWizardConfirm() = 0;

  // ---- Settings page: tuning and interaction mode ----

  // Restores the tuning defaults; nothing while touch tuning is locked.
  virtual void resetTouchTuning() = 0;
  // True for classic, false for automatic; false when refused or already in force.
  virtual bool useClassicTouchInteraction(bool classic) = 0;
  virtual bool undoTouchInteractionChange() = 0;

  // ---- Setup wizard readout and footer ----

  // The latest frame published for the windows; each publication is announced like every value.
  virtual TouchFrame touchPoints() const = 0;
  // The footer's operations on the setup check, each checking its own conditions; the two
  // answers are false when the check did not go ahead.
  virtual bool continueWizardWaitingCheck() = 0;
  virtual void startWizardModeCheck() = 0;
  virtual void reportWizardNoMultitouch() = 0;
  virtual void reportWizardCurrentMultitouchNoResponse() = 0;
  virtual void finishWizardCurrentMultitouchCheck() = 0;
  virtual void resumeWizardObservation() = 0;
  virtual bool retryWizardAfterDisplayReconnect() = 0;
  virtual void recoverWizardMissingTouch() = 0;
  virtual void endWizardIncompleteInputCheck() = 0;
  // Ends the run and answers its support package, filed under `outcome`.
  virtual SupportDiagnosticPackage finishTouchWizardWithSupportReport(
      SupportDiagnosticPackage::TouchCheckOutcome outcome) = 0;

  // ---- Settings page: screen mapping and calibration ----

  // The displays a touchscreen can be bound to in `topology`; empty without a usable primary display.
  virtual std::vector<TouchscreenDisplayOption> screenBindingDisplayOptions(const DisplayTopology& topology) = 0;
  // Where the shared output goes now (a confirmed session override, else the stored choice).
  virtual DisplayTargetSelection effectiveTargetSelection() = 0;
  // The user's choice of the shared output display.
  virtual ManualSelectionOutcome applyManualDisplaySelection(const DisplayTargetSelection& selection) = 0;
  // Binds a touchscreen to a target picked from a list built on `observedTopology` (rotation none:
  // keep the touchscreen's); false, with nothing changed, when refused or the displays changed.
  virtual bool setScreenBinding(DeviceConnectionToken touchscreen, const TouchscreenDisplayTarget& target,
                                std::optional<std::int64_t> rotation, const DisplayTopology& observedTopology) = 0;
  // The touchscreen's saved calibration applies to its route in `topology`.
  virtual bool hasActiveDeviceCalibration(DeviceConnectionToken touchscreen, const DisplayTopology& topology) const = 0;
  // Remove the shared or one touchscreen's calibration; false while a calibration or the setup
  // check runs or a touch is under way (and, for one touchscreen, when routing refuses).
  virtual bool clearSharedCalibration() = 0;
  virtual bool clearDeviceCalibration(DeviceConnectionToken touchscreen) = 0;
  // Applied only while touch tuning may change; otherwise nothing changes.
  virtual void setNaturalScrollDirection(bool natural) = 0;
};

}  // namespace orvelo
