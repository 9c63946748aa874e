#pragma once
// What the windows of the application see of the coordinator: one value of the published state
// they draw (`UiCoordinatorState`), the will-change announcement that marks them for a redraw,
// and the operations they call. HIDManagerUiCoordinator forwards to the real coordinator; tests
// script a fake. Views take this interface only, so a view model is tested without a device
// layer. Later views add the fields and operations they read to the state and the interface.
//
// Main thread only.

#include <filesystem>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "activation/ConnectionMode.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/TouchConnectionStatus.h"
#include "coordinator/TouchSetupPermission.h"
#include "diagnostics/RawTouchSample.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Files.h"
#include "foundation/Published.h"
#include "foundation/Uuid.h"
#include "monitorrouting/IdentifyCandidateModel.h"
#include "monitorrouting/IdentifyPrompt.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "wizard/TouchSetupWizardStep.h"

namespace orvelo {

// The coordinator's published values under their own names, and the setup check session's. The
// live frame (touch points, raw report) is not here: it changes on every report, and a view that
// draws it reads it on its own.
struct UiCoordinatorState {
  bool isConnected = false;
  std::optional<std::string> connectedDeviceName{};
  bool isAccessibilityTrusted = false;
  bool hasDetectedTouchscreen = false;
  bool inputPermissionDenied = false;
  bool touchCapturePaused = false;
  bool hasReleasedCapture = false;
  bool releasedAfterModeTrial = false;
  bool releasedAfterUnconfirmedModeWrite = false;
  bool releasedForUnavailableTarget = false;
  bool isWatchingForTouchAfterRelease = false;
  bool isTargetDisplayUnavailable = false;
  bool usesDeviceScreenBindings = false;
  bool deviceBindingsNeedAttention = false;
  std::vector<TouchscreenScreenBinding> touchscreenScreenBindings{};
  std::optional<DeviceConnectionToken> lastTouchedController{};
  bool canRequestCapture = false;
  bool isChoosingTouchscreen = false;
  bool isCheckingTouchMode = false;
  bool canChooseReleasedTouchscreen = false;
  std::vector<TouchConnectionStatus> touchConnectionStatuses{};
  std::optional<Uuid> pendingGuidedModeAttachment{};
  std::optional<Uuid> deferredModeRetryAttachment{};
  bool isCalibrating = false;
  ConnectionMode connectionMode = ConnectionMode::singlePointMouse;
  // The permission the user must grant next, derived as the coordinator derives it.
  std::optional<TouchSetupPermission> touchSetupPermission{};

  // The setup check session.
  bool wizardActive = false;
  bool wizardCaptureEnded = false;
  std::optional<TouchSetupWizardStep> wizardStep{};
  std::int64_t wizardContactCount = 0;
  bool wizardNeedsReleaseAfterExtraContact = false;
  bool wizardInputConnectionChanged = false;
  bool wizardRefreshedInputListener = false;
  bool wizardWaitingForDescriptorComparison = false;
  bool wizardRecheckingInputRoute = false;
  std::optional<bool> wizardModeSubmissionWasAttempted{};

  friend bool operator==(const UiCoordinatorState&, const UiCoordinatorState&) = default;
};

class UiCoordinator {
 public:
  virtual ~UiCoordinator() = default;

  // The published state now.
  virtual UiCoordinatorState state() const = 0;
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
};

}  // namespace orvelo
