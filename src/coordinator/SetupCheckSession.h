#pragma once
// The guided setup check: one run of the setup machine (wizard/TouchSetupWizard.h) for the single
// connected touchscreen, from its start on the intro to its end, and everything the setup window
// reads of it. The machine never talks to the device layer: the session hands it what the layer
// reports, publishes its step after every call into it (syncWizardStep), commits a success to the
// layer and restores input after a failure, keeping one support package for the support window.
//
// The coordinator owns one session for its whole life and forwards the device layer's setup-check
// callbacks and frames to it; the session reaches the coordinator and the device layer only
// through its host (coordinator/SetupCheckHost.h). What it committed is kept apart from what it
// shows: the machine's step the last publication or commit was made for is the synced step, while
// the published step may be the session's own (a display gone, a result not kept).
//
// Members are split by concern: the run (SetupCheckSession.cpp), frames and the device layer's
// reports of connection changes (SetupCheckSessionFrames.cpp), the input check and missing-touch
// recovery (SetupCheckSessionInputCheck.cpp), the display choice
// (SetupCheckSessionDisplayChoice.cpp), mode trials (SetupCheckSessionModeTrials.cpp),
// interruptions and retries (SetupCheckSessionInterruptions.cpp) and the offer
// (SetupCheckSessionOffer.cpp).
//
// Main thread only. Every closure it posts holds it weakly and drops itself when the machine, its
// generation or the input epoch moved on.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/SetupCheckDevices.h"
#include "coordinator/SetupCheckHost.h"
#include "decoding/TouchPoint.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Geometry.h"
#include "foundation/Logger.h"
#include "foundation/Published.h"
#include "foundation/Uuid.h"
#include "routing/DisplayIdentity.h"
#include "routing/DisplayTopology.h"
#include "routing/TouchscreenDisplayTarget.h"
#include "wizard/TouchSetupWizardStep.h"
#include "wizard/WizardModeResumeRequest.h"

namespace orvelo {

class SetupCheckSessionTestAccess;
class TouchSetupWizard;

class SetupCheckSession final : public std::enable_shared_from_this<SetupCheckSession> {
 public:
  // The press indicator of the setup check.
  enum class WizardTouchSignal { waitingForPress, pressed, released };

  // `host` outlives the session (the coordinator owns both).
  explicit SetupCheckSession(SetupCheckHost& host);
  SetupCheckSession(const SetupCheckSession&) = delete;
  SetupCheckSession& operator=(const SetupCheckSession&) = delete;

  // Subscribes `handler` to the will-change of every published property of the session.
  std::vector<Subscription> forwardWillChange(const std::function<void()>& handler) const;

  // ---- Published state ----
  // Only wizardActive, wizardStep and wizardContactCount may also be written by others.

  const Published<bool>& wizardCaptureEnded() const { return wizardCaptureEnded_; }
  const Published<bool>& wizardActive() const { return wizardActive_; }
  Published<bool>& wizardActive() { return wizardActive_; }
  const Published<std::optional<TouchSetupWizardStep>>& wizardStep() const { return wizardStep_; }
  Published<std::optional<TouchSetupWizardStep>>& wizardStep() { return wizardStep_; }
  const Published<std::int64_t>& wizardContactCount() const { return wizardContactCount_; }
  Published<std::int64_t>& wizardContactCount() { return wizardContactCount_; }
  const Published<std::optional<TouchFrame>>& wizardHybridPreview() const { return wizardHybridPreview_; }
  const Published<std::optional<WizardTouchSignal>>& wizardTouchSignal() const { return wizardTouchSignal_; }
  const Published<bool>& wizardNeedsReleaseAfterExtraContact() const { return wizardNeedsReleaseAfterExtraContact_; }
  const Published<bool>& wizardInputConnectionChanged() const { return wizardInputConnectionChanged_; }
  const Published<bool>& wizardRefreshedInputListener() const { return wizardRefreshedInputListener_; }
  const Published<bool>& wizardWaitingForDescriptorComparison() const { return wizardWaitingForDescriptorComparison_; }
  const Published<bool>& wizardRecheckingInputRoute() const { return wizardRecheckingInputRoute_; }
  const Published<std::optional<bool>>& wizardModeSubmissionWasAttempted() const {
    return wizardModeSubmissionWasAttempted_;
  }
  const Published<std::optional<SupportDiagnosticPackage::TouchCheckRecovery>>& wizardRecovery() const {
    return wizardRecovery_;
  }

  // ---- The run (SetupCheckSession.cpp) ----

  // Prepares a run on the intro step; refused silently while one runs or no check can start.
  void startTouchWizard();
  // Leaves the intro and begins the single-finger input check; false on any other step.
  bool beginWizard();
  // Whether the begin button is enabled.
  bool wizardCanBeginInputCheck();
  // The device layer already holds verified idle input for the ready target.
  bool wizardHasVerifiedInput() const;
  // Ends the check, dropping its result.
  void stopTouchWizard();
  // The user gives up the single-finger swipe.
  void endWizardIncompleteInputCheck();
  // Ends the check and answers the support package the support window shows.
  SupportDiagnosticPackage finishTouchWizardWithSupportReport(SupportDiagnosticPackage::TouchCheckOutcome outcome);
  // Ends a running check and publishes that none runs; what became of a mode the check wrote
  // (none when the device layer reports nothing and nothing was known before).
  std::optional<SupportDiagnosticPackage::TouchCheckRecovery> finishTouchWizard();
  // The desktop frame of the display the target is bound to in `topology`; none when unbound.
  std::optional<Rect> wizardBoundDisplayFrame(const DisplayTopology& topology);
  // Derived from the machine of the run (false without one).
  bool wizardWaitingForInitialRelease() const;
  bool wizardPreparingNextMode() const;
  bool wizardCanEndIncompleteInputCheck() const;
  // A check runs on a touchscreen fed by its companion mouse only.
  bool wizardSingleTouchOnly() const;
  // One finger was tracked far enough for a single-touch result to count as confirmed.
  bool wizardSingleTrackingConfirmed() const;
  // Nothing in the coordinator or the device layer forbids starting an input check now.
  bool canStartWizardInputCheck() const;

  // ---- Input check and missing-touch recovery (SetupCheckSessionInputCheck.cpp) ----

  bool wizardCanContinueInputCheck() const;
  bool wizardCanRecoverMissingTouch() const;
  // Why no touch arrived, from the latest recovery stage that recorded evidence.
  std::optional<SupportDiagnosticPackage::MissingTouchEvidence> wizardMissingTouchEvidence() const;
  bool wizardModeCheckNeedsDisplay() const { return wizardModeCheckNeedsDisplay_; }
  // The checked touchscreen's controller went away during the run.
  bool wizardTouchControllerDisconnected() const { return wizardTouchControllerDisconnected_; }
  bool wizardReadTouchWithoutMatching() const { return wizardReadTouchWithoutMatching_; }
  // Confirms the input check once a display is bound.
  void finishWizardConfirm();
  // One step of the recovery ladder when no touch arrived.
  void recoverWizardMissingTouch();

  // ---- Display choice (SetupCheckSessionDisplayChoice.cpp) ----
  //
  // What the setup window asks once the input check has verified touch while the touchscreen
  // drives no display yet.

  // A suggested display and the window's line that says why.
  struct WizardDisplayRecommendation {
    TouchscreenDisplayTarget target;
    std::string label;
    friend bool operator==(const WizardDisplayRecommendation&, const WizardDisplayRecommendation&) = default;
  };
  // The check is on its single-finger step with input that may continue, and no display is bound
  // in `topology` (or in the current displays).
  bool wizardNeedsDisplaySelection(const DisplayTopology& topology);
  bool wizardNeedsDisplaySelection();
  // The displays the window offers: none without a usable first display; with one shared output,
  // only displays with a stable identity.
  std::vector<TouchscreenDisplayOption> wizardDisplayOptions(const DisplayTopology& topology);
  // The display the catalog evidence points at, while a choice is needed; none otherwise.
  std::optional<WizardDisplayRecommendation> wizardDisplayRecommendation(const DisplayTopology& topology);
  std::optional<TouchscreenDisplayTarget> suggestedWizardDisplay(const DisplayTopology& topology);
  // The routing coordinator's suggestion for the touchscreen `token`, with its basis; none before
  // routing exists, and none for a session-only display under one shared output. `contacts`: the
  // most contacts seen at once.
  std::optional<WizardDisplaySuggestion> wizardDisplaySuggestion(DeviceConnectionToken token,
                                                                 const DisplayTopology& topology,
                                                                 std::optional<std::int64_t> contacts) const;
  // The input epoch the window must send back with the user's choice.
  std::optional<Uuid> wizardDisplaySelectionEpoch() const;
  // Commits the user's choice of `target` from the list built on `observedTopology` for
  // `observedInputEpoch` (first form: the current epoch). False, with nothing changed, for an old
  // epoch or topology, while a finger is down or calibrating, for a display no longer offered, or
  // when routing refuses; per-touchscreen routing binds the touchscreen, one shared output takes
  // it as the user's manual display choice.
  bool selectWizardDisplay(const TouchscreenDisplayTarget& target, const DisplayTopology& observedTopology);
  bool selectWizardDisplay(const TouchscreenDisplayTarget& target, const DisplayTopology& observedTopology,
                           const Uuid& observedInputEpoch);

  // ---- Offer (SetupCheckSessionOffer.cpp) ----
  //
  // Whether a setup check can be offered or started and for which touchscreen. Read-only.

  // The vendor and product ID of the only connected touchscreen.
  std::optional<RawDeviceIdentity> primaryDeviceID() const;
  // Exactly one touchscreen is connected.
  bool canSetUpTouchscreen() const;
  // One touchscreen is connected, or a released one qualifies for a check.
  bool canOfferTouchSetup() const;
  // The topology holds one display and the display model catalog lists it as non-touch.
  bool onlyDisplayIsDocumentedNonTouch(const DisplayTopology& topology) const;
  // The attachment of the only touchscreen, when the application should open the setup window
  // for it by itself: its restored mode awaits the user's guided decision, or it still needs a
  // display that the user can be asked for. None in every other case.
  std::optional<Uuid> automaticDisplaySetupAttachment();

  // ---- Mode trials (SetupCheckSessionModeTrials.cpp) ----
  //
  // A Device Mode write never goes out while a contact is down, while the capture is gone or while
  // the window shows another step than the machine's; a refused call changes nothing.

  // The window shows the machine's step and that step has a candidate to write.
  bool wizardCanStartModeCheck() const;
  // Writes the current candidate (with the capture ended: reopens capture first).
  void startWizardModeCheck();
  // The user ends the two-finger check of the mode in force (single-touch result).
  void finishWizardCurrentMultitouchCheck();
  bool wizardCanTryAnotherMode();
  void tryWizardAlternateMode();
  // The user says two fingers on the mode in force did nothing.
  void reportWizardCurrentMultitouchNoResponse();
  bool wizardCanReportNoMultitouch() const;
  // The user says the written mode shows no multi-touch: the next mode, or a failure package.
  void reportWizardNoMultitouch();

  // ---- Interruptions and retries (SetupCheckSessionInterruptions.cpp) ----

  // The capture of the target ended while its endpoint stays: the check pauses (or fails).
  void pauseWizardForReleasedCapture();
  // A paused mode observation may be resumed (once).
  bool wizardCanResumeObservation() const;
  void resumeWizardObservation();
  // The window's "continue" state, whether it is enabled, and the action.
  bool wizardWaitingToContinue() const;
  bool wizardCanContinueWaitingCheck();
  bool continueWizardWaitingCheck();
  // Whether the check can restart after losing its display, its capture or its touchscreen, and
  // the restart; false while a capture it asked for is outstanding.
  bool wizardCanRetryAfterDisplayReconnect();
  bool retryWizardAfterDisplayReconnect();
  // The window saw the displays change.
  void wizardDisplayTopologyDidChange(const DisplayTopology& topology);

  // ---- What the coordinator forwards (SetupCheckSessionFrames.cpp, SetupCheckSessionInputCheck.cpp) ----

  // A run takes every frame of the device layer while it is active.
  bool takesFrames() const;
  // The check's share of a frame: the machine now, the rest one main-queue turn later.
  void receiveFrame(const TouchFrame& points, HIDDeviceKey deviceKey);
  // A touchscreen went away (or lost its capture) while a check may run.
  void touchscreenDisconnected(HIDDeviceKey deviceKey);
  // The connect handling's turn: a restart waiting for `soleCaptured` to come back goes on.
  void touchscreenCaptured(const std::optional<Uuid>& soleCaptured);
  // The decoder feeding the check's sole target changed.
  void targetInputSourceSwitched(HIDDeviceKey deviceKey);
  // The device layer's setup-check reports, as the delegate hears them.
  void didRestoreMode(bool confirmed);
  void didObserveAlternateTouch(HIDDeviceKey deviceKey);
  void didPreviewHybridTouch(const TouchFrame& points, HIDDeviceKey deviceKey);
  void didCompleteDescriptorComparison(HIDDeviceKey deviceKey);
  void didEndGuidedDescriptorComparison(HIDDeviceKey deviceKey, bool allUp);
  void didObserveMouseRelease(HIDDeviceKey deviceKey);
  void didObserveMouseButton(bool isDown, HIDDeviceKey deviceKey);

  // ---- What the support package embeds ----
  std::optional<SupportDiagnosticPackage::ButtonSignal> lastButtonSignal() const { return wizardLastButtonSignal_; }
  bool userReportedNoMultitouch() const;

 private:
  friend class SetupCheckSessionTestAccess;

  // The device layer as the check sees it: its queries are not all const.
  SetupCheckDevices& devices() const { return host_.devices(); }

  // Writes a published value only when it differs.
  template <class T>
  static void publishIfChanged(Published<T>& property, const T& value) {
    if (!(property.get() == value)) property.set(value);
  }

  // The run (SetupCheckSession.cpp).
  // Resets the run and creates its machine.
  void prepareWizard();
  // Forgets what the run found out (recovery, kept package, baseline, missing-touch evidence and
  // the recovery flags); prepare and finish both start from here.
  void clearWizardRunEvidence();
  // Clears what the window shows of the touches under way (hybrid preview, button signal, the
  // extra-contact and recheck flags); prepare and finish both do.
  void clearWizardLiveInput();
  // Begins the input check from the intro; `reuseVerifiedInputWithDisplay`: take verified idle
  // input as the check's evidence when a display is bound.
  void beginWizard(bool reuseVerifiedInputWithDisplay);
  // Publishes the machine's step and runs what a new step demands; called after every call into
  // the machine.
  void syncWizardStep();
  // Commits the result the machine reached: multi-touch proven / single-touch only.
  void completeWizardResult(const TouchSetupWizardStep::Success& success);
  void completeWizardResult(const TouchSetupWizardStep::SingleTouchSuccess& success);
  // The commit shared by both result forms; `finish` is the device layer's finish of the form.
  void commitWizardResult(const std::function<DeviceWizardResult()>& finish);
  // Undoes what the check changed and keeps the first failure's support package.
  void restoreInputAfterWizardFailure();
  // The observation starts over: the input baseline becomes the target's activity now, and the
  // press indicator waits for a press when the companion mouse button is watched (none otherwise).
  void renewWizardInputBaseline();
  // The released endpoint a check may start on.
  std::optional<Uuid> releasedTouchCheckAttachment() const;

  // Frames and connection changes (SetupCheckSessionFrames.cpp).
  void continueWizardFrame(const TouchFrame& points, std::int64_t active);
  void continuePreparedWizardModeAfterInputSwitch();
  // The target is gone for good: the check shows its display as unavailable and restores input.
  void endForLostController();
  void disconnectDuringPausedObservation(bool stillDiscovered);

  // Input check internals (SetupCheckSessionInputCheck.cpp).
  // Switches the target to an alternate element framing or descriptor candidate; true when it did.
  bool tryAlternateWizardInput(bool completedComparison);
  // Files the evidence under the recovery stage in force: alternate route, refreshed listener or
  // the original parser.
  void recordWizardMissingTouch(SupportDiagnosticPackage::MissingTouchEvidence evidence);
  void reviewVerifiedHybridInputInWizard();
  // The recovery ladder's step while a prepared next mode waits for input.
  void recoverMissingTouchForPreparedMode(const std::shared_ptr<TouchSetupWizard>& machine,
                                          const std::optional<HIDDeviceKey>& target);
  // The evidence the ladder has for the input check since the baseline; none when it stops here.
  std::optional<SupportDiagnosticPackage::MissingTouchEvidence> classifyMissingTouch();
  // Whether another mode may be tried on `evidence`; none when the ladder stopped on another step.
  std::optional<bool> missingTouchAllowsModeChange(SupportDiagnosticPackage::MissingTouchEvidence evidence);
  // Runs `work` on the next main-queue turn while the session exists, the run and its machine
  // with the same generation go on, `deviceKey` is still the ready target and its input epoch is
  // still `epoch`. Needs a machine.
  void postWizardInputCheckWork(HIDDeviceKey deviceKey, const Uuid& epoch,
                                std::function<void(SetupCheckSession&)> work);

  // Mode trials (SetupCheckSessionModeTrials.cpp).
  // The five ways input can still be busy; each guard names the ones it requires.
  struct WizardIdleConditions {
    bool noGlobalContact = false;        // the contact tracker counts no contact down
    bool noActiveCapturedTouch = false;  // no captured touchscreen has a contact down
    bool noWizardContact = false;        // the check's own contact count is 0
    bool buttonNotPressed = false;       // the companion mouse button is not held
    bool targetUntouched = false;        // the check's target has no captured touch
  };
  bool wizardInputIsIdle(WizardIdleConditions required) const;
  // A write that waited for capture to come back goes out once it is back on the same endpoint.
  void resumePreparedWizardModeCheckIfReady();
  // True while a prepared next mode waits (the frame is not ordinary input); writes it at its
  // idle boundary.
  bool startPreparedWizardModeIfReady();
  // True when the device layer kept or restored a mode of its own, which then decides alone.
  bool prepareRestoredWizardAlternativeIfRequested();

  // Interruptions (SetupCheckSessionInterruptions.cpp).
  void endWizardForUnavailableTarget(bool controllerDisconnected);

  SetupCheckHost& host_;
  Logger logger_{"HIDManager"};

  // ---- Published properties ----
  Published<bool> wizardCaptureEnded_{false};
  Published<bool> wizardActive_{false};
  Published<std::optional<TouchSetupWizardStep>> wizardStep_{};
  Published<std::int64_t> wizardContactCount_{0};
  Published<std::optional<TouchFrame>> wizardHybridPreview_{};
  Published<std::optional<WizardTouchSignal>> wizardTouchSignal_{};
  Published<bool> wizardNeedsReleaseAfterExtraContact_{false};
  Published<bool> wizardInputConnectionChanged_{false};
  Published<bool> wizardRefreshedInputListener_{false};
  Published<bool> wizardWaitingForDescriptorComparison_{false};
  Published<bool> wizardRecheckingInputRoute_{false};
  Published<std::optional<bool>> wizardModeSubmissionWasAttempted_{};
  Published<std::optional<SupportDiagnosticPackage::TouchCheckRecovery>> wizardRecovery_{};

  // ---- The run ----
  bool isCommittingWizardResult_ = false;
  bool wizardTouchControllerDisconnected_ = false;
  bool wizardUsesHybridDisplayEvidence_ = false;
  bool wizardModeCheckNeedsDisplay_ = false;
  bool wizardReadTouchWithoutMatching_ = false;
  std::optional<Uuid> wizardRetryAttachment_;
  std::optional<Uuid> wizardTargetAttachment_;
  // The machine of the current run; its identity tells a late work item whether its run is gone.
  std::shared_ptr<TouchSetupWizard> wizard_;
  // The machine's step the last publication or commit was made for. Kept apart from the published
  // step, which may be the session's own (a display gone, a result not kept): only a move of the
  // machine away from this step is published again.
  std::optional<TouchSetupWizardStep> wizardSyncedStep_;
  // A mode write to resume once capture is back.
  std::optional<WizardModeResumeRequest> wizardModeResumeRequest_;
  // The stable binding lost when the display went away: the controller and its display.
  struct WizardInterruptedDisplayBinding {
    DeviceConnectionToken controller;
    DisplayIdentity display;
    friend bool operator==(const WizardInterruptedDisplayBinding&, const WizardInterruptedDisplayBinding&) = default;
  };
  std::optional<WizardInterruptedDisplayBinding> wizardInterruptedDisplayBinding_;
  // The target's input activity when the current observation began.
  std::optional<WizardInputActivity> wizardInputBaseline_;
  // Why no touch arrived, per recovery stage.
  std::optional<SupportDiagnosticPackage::MissingTouchEvidence> wizardOriginalParserMissingEvidence_;
  std::optional<SupportDiagnosticPackage::MissingTouchEvidence> wizardRefreshedListenerMissingEvidence_;
  std::optional<SupportDiagnosticPackage::MissingTouchEvidence> wizardAlternateParserMissingEvidence_;
  // The companion mouse button's last state.
  std::optional<SupportDiagnosticPackage::ButtonSignal> wizardLastButtonSignal_;
  // The support package kept from the moment the check failed.
  std::optional<SupportDiagnosticPackage> wizardFailureReport_;
};

}  // namespace orvelo
