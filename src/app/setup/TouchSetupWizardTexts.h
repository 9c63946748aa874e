#pragma once
// Every text of the setup wizard window that is chosen from the state of the setup check: the
// step titles and instructions, the permission lines, the contact status of the live readout and
// the instruction spoken to assistive technology. `TouchSetupWizardTexts` holds the facts one
// render reads of the coordinator (its published values and computed getters, read once) and
// answers each text from them; in every rule list the first rule that holds wins.
//
// A plain value, toolkit-free; the wizard view fills one per render. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coordinator/SetupCheckSession.h"
#include "coordinator/TouchSetupPermission.h"
#include "decoding/TouchPoint.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "wizard/TouchSetupWizardStep.h"

namespace orvelo {

// One line of a step's instruction and the font it is set in.
struct WizardTextLine {
  enum class Style { body, callout };
  std::string text;
  Style style = Style::callout;
  friend bool operator==(const WizardTextLine&, const WizardTextLine&) = default;
};

// What the step area shows for the current step: an icon (left out of the minimal variant), an
// optional title and the instruction lines. Empty without a step.
struct WizardStepContent {
  enum class Icon {
    none,
    brandIcon,         // the application icon, `iconSize` points
    checkmarkCircle,   // green: single-finger input verified
    checkmarkSeal,     // green: two-finger input verified
    warningTriangle,   // orange: the check could not finish
  };
  Icon icon = Icon::none;
  double iconSize = 0;  // points; the symbols are 52
  std::optional<std::string> title;
  std::vector<WizardTextLine> lines;
  friend bool operator==(const WizardStepContent&, const WizardStepContent&) = default;
};

struct TouchSetupWizardTexts {
  using Kind = TouchSetupWizardStep::Kind;
  using TouchSignal = SetupCheckSession::WizardTouchSignal;
  using Recovery = SupportDiagnosticPackage::TouchCheckRecovery;
  using MissingEvidence = SupportDiagnosticPackage::MissingTouchEvidence;

  static constexpr std::string_view kHeading = "Check Touch Input";
  static constexpr std::string_view kWaitingTitle = "Continue when you’re ready";
  static constexpr std::string_view kWaitingInstruction =
      "This check is still open. Choose Continue when you’re ready to follow the touch instructions, or Cancel to "
      "leave setup.";
  static constexpr std::string_view kMinimalWaitingInstruction =
      "Choose Continue to keep checking, or Cancel to leave setup.";
  static constexpr std::string_view kModeWarning =
      "Orvelo couldn’t confirm that the controller returned to its previous mode.";
  static constexpr std::string_view kFixAlignment = "Fix Touch Alignment…";
  static constexpr std::string_view kIntroRetry =
      "Orvelo couldn’t start the check yet. Keep the touchscreen connected and try Start again.";
  static constexpr std::string_view kRestartRetry =
      "Orvelo couldn’t restart the check yet. Keep the touchscreen connected and try again when Check Touch Again "
      "is available.";
  // This desktop has no privacy panes: reading a touchscreen takes a udev rule for its hidraw
  // node, posting input an X display or a writable /dev/uinput (the first-run window says how).
  static constexpr std::string_view kAccessibilityPermission =
      "Allow Orvelo to post pointer and key input: it needs an X display, or write access to /dev/uinput. Orvelo "
      "will check again automatically.";
  static constexpr std::string_view kInputMonitoringPermission =
      "Allow this user to read the touchscreen with the udev rule Show How to Allow Touch Input shows. Orvelo will "
      "check again automatically.";

  // ---- The facts, under the coordinator's names ----
  std::optional<Kind> wizardStep{};
  std::int64_t wizardContactCount = 0;
  std::optional<TouchFrame> wizardHybridPreview{};
  std::optional<TouchSignal> wizardTouchSignal{};
  bool wizardCaptureEnded = false;
  bool wizardNeedsReleaseAfterExtraContact = false;
  bool wizardInputConnectionChanged = false;
  bool wizardRefreshedInputListener = false;
  bool wizardWaitingForDescriptorComparison = false;
  bool wizardRecheckingInputRoute = false;
  std::optional<bool> wizardModeSubmissionWasAttempted{};
  std::optional<Recovery> wizardRecovery{};
  bool wizardTouchControllerDisconnected = false;
  bool isConnected = false;
  bool inputPermissionDenied = false;
  bool touchCapturePaused = false;
  bool isCheckingTouchMode = false;
  std::optional<TouchSetupPermission> touchSetupPermission{};
  bool canSetUpTouchscreen = false;
  bool wizardWaitingToContinue = false;
  bool wizardNeedsDisplaySelection = false;
  bool wizardCanBeginInputCheck = false;
  bool wizardCanStartModeCheck = false;
  bool wizardCanContinueInputCheck = false;
  bool wizardCanEndIncompleteInputCheck = false;
  bool wizardCanRecoverMissingTouch = false;
  bool wizardCanResumeObservation = false;
  bool wizardCanRetryAfterDisplayReconnect = false;
  bool wizardCanTryAnotherMode = false;
  bool wizardPreparingNextMode = false;
  bool wizardWaitingForInitialRelease = false;
  bool wizardSingleTrackingConfirmed = false;
  bool wizardSingleTouchOnly = false;
  bool wizardModeCheckNeedsDisplay = false;
  bool wizardReadTouchWithoutMatching = false;
  std::optional<MissingEvidence> wizardMissingTouchEvidence{};
  // wizardBoundDisplayFrame(in:) of the current displays is set.
  bool hasBoundDisplayFrame = false;
  // Read by the footer (TouchSetupWizardFooter).
  bool hasActiveTouchSequence = false;
  bool wizardCanContinueWaitingCheck = false;
  bool wizardCanReportNoMultitouch = false;
  // wizardDisplayOptions(in:) of the display choice's layout is not empty.
  bool hasDisplayOptions = false;

  // ---- The texts ----
  std::string singleTouchTitle() const;
  std::string singleTouchInstruction() const;
  std::string minimalSingleTouchInstruction() const;
  std::string pausedObservationGuidance() const;
  std::string verifiedInputTitle() const;
  std::string verifiedInputGuidance() const;
  std::string missingInputTitle() const;
  std::string missingInputGuidance() const;
  std::optional<std::string> reconnectGuidance() const;
  std::string contactStatus() const;
  std::string minimalContactStatus() const;
  std::string twoFingerTitle() const;
  std::string twoFingerInstruction(bool minimal) const;
  // The permission's line; none without a missing permission.
  std::optional<std::string_view> permissionText() const;
  // The button under the permission line; none on a success step or without a missing permission.
  std::optional<std::string_view> permissionButton() const;
  // The message under the retry-refused controls; none unless `retryPending` and no permission is
  // missing.
  std::optional<std::string_view> retryMessage(bool retryPending) const;
  // What the step area shows by step.
  WizardStepContent stepContent(bool minimal) const;
  // The text announced for this state; empty: nothing is announced. `displayChoice`: the guidance
  // of the display choice, its message (shown only with options) and whether it has options.
  struct DisplayChoiceSpeech {
    TouchSelectionGuidance guidance;
    std::optional<std::string> message;
    bool hasOptions = false;
  };
  std::string spokenInstruction(const DisplayChoiceSpeech& displayChoice) const;

  // Whether the step is one of the two verified results.
  bool isSuccessStep() const;
  // The live readout stands under the main block.
  bool showsLiveReadout() const;

 private:
  // The callout lines of the two interrupted steps.
  std::vector<WizardTextLine> interruptedLines() const;
};

}  // namespace orvelo
