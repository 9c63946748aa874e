/*
 * Builds the wizard window's controls block as plain values from one facts read. controls combines
 * the extra button from controlsButton, the row from footer and the capture control, which it
 * passes through. footer decides whether Cancel leads the row and returns early with Continue
 * while the check waits; otherwise it appends footerActions, which switches on the step. Result
 * rows go through withSupport, which puts the support button first only when touchCheckOutcome
 * yields an outcome, so a row offers a report only when there is an outcome to file it under.
 * Nothing is kept between calls.
 */
#include "app/setup/TouchSetupWizardFooter.h"

#include "app/shell/OnboardingView.h"

namespace orvelo {

namespace {

using Kind = TouchSetupWizardStep::Kind;
using Style = WizardButton::Style;
using Action = WizardButton::Action;
using Footer = TouchSetupWizardFooter;

// The prominent button of a row, pressed by Ctrl+Return.
WizardButton mainButton(std::string_view title, bool enabled, Action action) {
  // Every button built here takes Ctrl+Return; footerActions builds Start Check by hand to get the
  // same prominent style without the key.
  return {.title = title, .style = Style::borderedProminent, .ctrlReturn = true, .enabled = enabled, .action = action};
}

WizardButton plainButton(std::string_view title, bool enabled, Action action) {
  return {.title = title, .style = Style::bordered, .enabled = enabled, .action = action};
}

// True only for a published pressed signal; an absent signal compares unequal to pressed, so it
// counts as not pressed.
bool signalPressed(const TouchSetupWizardTexts& facts) {
  return facts.wizardTouchSignal == TouchSetupWizardTexts::TouchSignal::pressed;
}

// A finger is down or a touch sequence is still under way.
bool fingersDown(const TouchSetupWizardTexts& facts) {
  return facts.hasActiveTouchSequence || facts.wizardContactCount > 0;
}

// The support button (when the step has an outcome) followed by `rest`.
WizardFooterActions withSupport(const TouchSetupWizardTexts& facts, std::vector<WizardButton> rest) {
  WizardFooterActions actions;
  // The support button, when present, is always leftmost, ahead of the rest in their given order.
  if (Footer::touchCheckOutcome(facts)) actions.buttons.push_back(Footer::supportReportButton());
  actions.buttons.insert(actions.buttons.end(), rest.begin(), rest.end());
  return actions;
}

// The first match wins. An outcome (a display choice with nothing to offer) gives the support
// button and Done, and a descriptor comparison gives only the spinner. Next comes the
// missing-touch recovery, disabled while a press is signalled so it can be chosen only after
// lifting, then the finish button. Otherwise the row is empty and footer's Cancel stands alone.
WizardFooterActions confirmSingleActions(const TouchSetupWizardTexts& facts) {
  if (Footer::touchCheckOutcome(facts)) return withSupport(facts, {Footer::doneButton()});
  if (facts.wizardWaitingForDescriptorComparison) return {.busyLabel = Footer::kCheckingInput};
  if (facts.wizardCanRecoverMissingTouch) {
    return {{plainButton(Footer::kTouchDidntRespond, !signalPressed(facts), Action::recoverMissingTouch)}};
  }
  if (facts.wizardCanEndIncompleteInputCheck) {
    return {{plainButton(Footer::kFinishAndViewResult, true, Action::endIncompleteInputCheck)}};
  }
  return {};
}

WizardFooterActions successActions(const TouchSetupWizardTexts& facts) {
  // success has no outcome and so no support button, while singleTouchSuccess (basicTouchOnly)
  // gets one; either way the result buttons follow.
  if (!facts.touchSetupPermission) return withSupport(facts, Footer::resultButtons(facts));
  // The first-run window's button for the same permission: one name for one help on this desktop.
  const auto permissionTitle = OnboardingView{*facts.touchSetupPermission, {}}.primaryButton();
  // Done stays plain here so the permission button is the row's only prominent one and owns
  // Ctrl+Return.
  return withSupport(facts, {plainButton(Footer::kDone, true, Action::done),
                             mainButton(permissionTitle, true, Action::openPermissionSettings)});
}

}  // namespace

// Maps the step, refined by a few facts, to the report's outcome; the result feeds both
// withSupport and footer's Cancel rule.
std::optional<Footer::Outcome> TouchSetupWizardFooter::touchCheckOutcome(const TouchSetupWizardTexts& facts) {
  if (!facts.wizardStep) return std::nullopt;
  switch (*facts.wizardStep) {
    case Kind::observationPaused:
      return Outcome::insufficientTouchEvidence;
    case Kind::submissionFailed:
      // Only an explicit false means not started; true and an unknown (nullopt) value both give
      // modeSubmissionFailed, matching missingInputTitle's value_or(true).
      return facts.wizardModeSubmissionWasAttempted == false ? Outcome::modeSubmissionNotStarted
                                                             : Outcome::modeSubmissionFailed;
    case Kind::targetDisplayUnavailable:
      return facts.wizardTouchControllerDisconnected ? Outcome::touchControllerDisconnected
                                                     : Outcome::targetDisplayUnavailable;
    case Kind::resultUnconfirmed:
      return Outcome::resultUnconfirmed;
    case Kind::confirmSingle:
      // The check waits for a display choice that has nothing to offer.
      if (facts.wizardNeedsDisplaySelection && !facts.hasDisplayOptions) return Outcome::targetDisplayUnavailable;
      return std::nullopt;
    case Kind::singleTouchSuccess:
      return Outcome::basicTouchOnly;
    case Kind::needsManualProfile:
      // A read without a match is checked before the display need and wins over it.
      if (facts.wizardReadTouchWithoutMatching) return Outcome::touchReadWithoutMatch;
      return facts.wizardModeCheckNeedsDisplay ? Outcome::modeCheckNeedsDisplay : Outcome::noApplicableMode;
    case Kind::intro:
    case Kind::awaitingMultiTouch:
    case Kind::success:
    case Kind::checkingCurrentMultitouch:
      return std::nullopt;
  }
  return std::nullopt;
}

WizardControls TouchSetupWizardFooter::controls(const TouchSetupWizardTexts& facts, bool touchCapturePaused) {
  return {.extra = controlsButton(facts), .footer = footer(facts), .capture = TouchCaptureControl{.paused = touchCapturePaused}};
}

std::optional<WizardButton> TouchSetupWizardFooter::controlsButton(const TouchSetupWizardTexts& facts) {
  // Only on checkingCurrentMultitouch and not while Continue replaces the row; with no step set
  // the comparison is false, so there is no button.
  if (facts.wizardWaitingToContinue || facts.wizardStep != Kind::checkingCurrentMultitouch) return std::nullopt;
  // Enabled only with no finger down, no active sequence and no press signalled, so the report
  // can't be made mid-touch.
  return plainButton(kTwoFingersDidntRespond, !fingersDown(facts) && !signalPressed(facts),
                     Action::reportCurrentMultitouchNoResponse);
}

WizardFooterActions TouchSetupWizardFooter::footer(const TouchSetupWizardTexts& facts) {
  WizardFooterActions row;
  // Cancel shows while waiting, or on a step with no outcome that isn't a success step; result
  // rows end with Done instead. Example: intro has no outcome and isn't success, so the row is
  // Cancel, Start.
  const bool showsCancel = facts.wizardWaitingToContinue || (!touchCheckOutcome(facts) && !facts.isSuccessStep());
  if (showsCancel) row.buttons.push_back(plainButton(kCancel, true, Action::cancel));
  if (facts.wizardWaitingToContinue) {
    row.buttons.push_back(mainButton(kContinue, facts.wizardCanContinueWaitingCheck, Action::continueWaitingCheck));
    return row;
  }
  auto step = footerActions(facts);
  row.buttons.insert(row.buttons.end(), step.buttons.begin(), step.buttons.end());
  row.busyLabel = step.busyLabel;
  return row;
}

WizardFooterActions TouchSetupWizardFooter::footerActions(const TouchSetupWizardTexts& facts) {
  if (!facts.wizardStep) return {};
  switch (*facts.wizardStep) {
    case Kind::intro:
      return {{mainButton(kStart, facts.wizardCanBeginInputCheck, Action::begin)}};
    case Kind::awaitingMultiTouch:
      if (facts.wizardCanStartModeCheck) {
        // No Ctrl+Return: the check starts only when asked for with the pointer.
        const bool captureLost = facts.wizardCaptureEnded && !facts.wizardCanRetryAfterDisplayReconnect;
        const bool enabled = !facts.hasActiveTouchSequence && !signalPressed(facts) && !captureLost;
        return {{{.title = kStartCheck, .style = Style::borderedProminent, .enabled = enabled,
                  .action = Action::startModeCheck}}};
      }
      return {{plainButton(kTwoFingersDidntRespond,
                           facts.wizardCanReportNoMultitouch && !fingersDown(facts) && !signalPressed(facts),
                           Action::reportNoMultitouch)}};
    case Kind::checkingCurrentMultitouch:
      return {{{.title = kKeepBasicTouch, .style = Style::automatic, .enabled = !fingersDown(facts),
                .action = Action::keepBasicTouch}}};
    case Kind::observationPaused:
      if (facts.wizardCanResumeObservation) {
        auto resume = mainButton(kContinueChecking, true, Action::resumeObservation);
        resume.observationLabel = true;
        return withSupport(facts, {plainButton(kDone, true, Action::done), resume});
      }
      return withSupport(facts, resultButtons(facts));
    case Kind::submissionFailed:
    case Kind::needsManualProfile:
    case Kind::targetDisplayUnavailable:
    case Kind::resultUnconfirmed:
      return withSupport(facts, resultButtons(facts));
    case Kind::confirmSingle:
      return confirmSingleActions(facts);
    case Kind::success:
    case Kind::singleTouchSuccess:
      return successActions(facts);
  }
  return {};
}

WizardButton TouchSetupWizardFooter::doneButton() { return mainButton(kDone, true, Action::done); }

WizardButton TouchSetupWizardFooter::supportReportButton() {
  return plainButton(kSupportReport, true, Action::supportReport);
}

std::vector<WizardButton> TouchSetupWizardFooter::resultButtons(const TouchSetupWizardTexts& facts) {
  // Without a retry, Done is prominent and alone; with one, Done turns plain and Check Touch Again
  // takes the prominent style and Ctrl+Return.
  if (!facts.wizardCanRetryAfterDisplayReconnect) return {doneButton()};
  auto retry = mainButton(kCheckTouchAgain, true, Action::retry);
  retry.observationLabel = facts.wizardStep == Kind::observationPaused;
  return {plainButton(kDone, true, Action::done), retry};
}

std::vector<std::vector<std::string_view>> TouchSetupWizardFooter::sizingGroup() {
  // The third hidden button must fit both observation titles and both permission titles, taken
  // from OnboardingView as successActions does, so the widths match what is shown.
  std::vector<std::string_view> alternates(kObservationTitles.begin(), kObservationTitles.end());
  for (const auto permission : {TouchSetupPermission::accessibility, TouchSetupPermission::inputMonitoring}) {
    alternates.push_back(OnboardingView{permission, {}}.primaryButton());
  }
  return {{kSupportReport}, {kDone}, alternates};
}

}  // namespace orvelo
