#pragma once
// The bottom of the setup wizard window as values: the extra "Two Fingers Didn’t Respond" button
// of the current mode's two-finger check, and the row of action buttons whose set, titles and
// enabled states follow the check's step; plus the outcome a support report from this window is
// filed under. Every button names one action; the wizard view runs it (one coordinator call,
// closing the window, the retry or the support report hand-off).
//
// Pure functions of one facts value (TouchSetupWizardTexts), read once per render. At most one
// button of a row is the prominent one with Ctrl+Return, so the key never has two targets.
// Main thread only.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "app/panel/ContentView.h"
#include "app/setup/TouchSetupWizardTexts.h"
#include "diagnostics/SupportDiagnosticPackage.h"

namespace orvelo {

struct WizardButton {
  enum class Style {
    bordered,
    borderedProminent,  // the main action of the moment
    automatic,          // the toolkit's plain push button ("Keep Basic Touch" alone)
  };
  enum class Action {
    cancel,                             // closes the window
    done,                               // closes the window
    continueWaitingCheck,               // continueWizardWaitingCheck(); a refusal sets retryPending
    begin,                              // beginWizard(); a refusal sets retryPending
    startModeCheck,                     // startWizardModeCheck()
    reportNoMultitouch,                 // reportWizardNoMultitouch()
    reportCurrentMultitouchNoResponse,  // reportWizardCurrentMultitouchNoResponse()
    keepBasicTouch,                     // finishWizardCurrentMultitouchCheck()
    resumeObservation,                  // resumeWizardObservation()
    retry,                              // re-places the window, then retryWizardAfterDisplayReconnect()
    supportReport,                      // ends the run with the outcome and opens the support report
    recoverMissingTouch,                // recoverWizardMissingTouch()
    endIncompleteInputCheck,            // endWizardIncompleteInputCheck()
    openPermissionSettings,             // help for the missing permission
  };

  std::string_view title{};
  Style style = Style::bordered;
  // Ctrl+Return presses it (only while enabled).
  bool ctrlReturn = false;
  bool enabled = true;
  Action action = Action::cancel;
  // The label is as wide as the widest of kObservationTitles, so a button whose title changes
  // between them keeps its width.
  bool observationLabel = false;

  friend bool operator==(const WizardButton&, const WizardButton&) = default;
};

// What a row of footer buttons holds, left to right (top to bottom when stacked).
struct WizardFooterActions {
  std::vector<WizardButton> buttons{};
  // A small spinning indicator with this label after the buttons.
  std::optional<std::string_view> busyLabel{};

  friend bool operator==(const WizardFooterActions&, const WizardFooterActions&) = default;
};

// What the controls block shows at one render: the extra button above the footer, the footer's
// row and the capture control at its leading edge.
struct WizardControls {
  std::optional<WizardButton> extra{};
  WizardFooterActions footer{};
  TouchCaptureControl capture{};
  friend bool operator==(const WizardControls&, const WizardControls&) = default;
};

struct TouchSetupWizardFooter {
  using Outcome = SupportDiagnosticPackage::TouchCheckOutcome;

  static constexpr std::string_view kCancel = "Cancel";
  static constexpr std::string_view kContinue = "Continue";
  static constexpr std::string_view kStart = "Start";
  static constexpr std::string_view kStartCheck = "Start Check";
  static constexpr std::string_view kTwoFingersDidntRespond = "Two Fingers Didn’t Respond";
  static constexpr std::string_view kKeepBasicTouch = "Keep Basic Touch";
  static constexpr std::string_view kDone = "Done";
  static constexpr std::string_view kContinueChecking = "Continue Checking";
  static constexpr std::string_view kCheckTouchAgain = "Check Touch Again";
  static constexpr std::string_view kSupportReport = "Review Support Report…";
  static constexpr std::string_view kCheckingInput = "Checking input";
  static constexpr std::string_view kTouchDidntRespond = "Touch Didn’t Respond";
  static constexpr std::string_view kFinishAndViewResult = "Finish & View Result";
  static constexpr std::array<std::string_view, 2> kObservationTitles = {kContinueChecking, kCheckTouchAgain};
  // The spacing of the row and of the stacked column, in points.
  static constexpr double kRowSpacing = 12;
  static constexpr double kColumnSpacing = 8;

  // The outcome a support report from this window is filed under; none on the steps that have
  // none (intro, awaitingMultiTouch, success, checkingCurrentMultitouch, no step).
  static std::optional<Outcome> touchCheckOutcome(const TouchSetupWizardTexts& facts);

  // The whole controls block; `touchCapturePaused` as the coordinator publishes it.
  static WizardControls controls(const TouchSetupWizardTexts& facts, bool touchCapturePaused);
  // "Two Fingers Didn’t Respond" above the row, in the current mode's two-finger check.
  static std::optional<WizardButton> controlsButton(const TouchSetupWizardTexts& facts);
  // The row as shown: "Cancel" by its rule, then "Continue" while the check waits, else
  // footerActions.
  static WizardFooterActions footer(const TouchSetupWizardTexts& facts);
  // The step's own buttons, by the first row that matches.
  static WizardFooterActions footerActions(const TouchSetupWizardTexts& facts);

  static WizardButton doneButton();
  static WizardButton supportReportButton();
  // "Done" alone, or "Done" and "Check Touch Again" once a retry is possible.
  static std::vector<WizardButton> resultButtons(const TouchSetupWizardTexts& facts);

  // The hidden buttons the row reserves room for, each as the titles its label must fit: the
  // support button, "Done", and one as wide as the widest of the two observation titles and the
  // two permission buttons. A row is never narrower than these side by side, so it keeps its
  // width while titles change.
  static std::vector<std::vector<std::string_view>> sizingGroup();
};

}  // namespace orvelo
