/*
 * Derives every sentence the wizard window shows or speaks from the facts value, keeping no state.
 * This covers titles, instructions and guidance for each step, the contact status, permission and
 * retry messages, and stepContent, which assembles icon, title and lines per step. Most texts come
 * from an ordered chain of checks where the first true fact wins, so the order of the ifs is the
 * priority of the situations. spokenInstruction reuses the same title and guidance functions as
 * the visual content, joined with thenSpoken, so screen and speech stay in step. The minimal
 * variants swap the long wording for short shared constants.
 */
#include "app/setup/TouchSetupWizardTexts.h"

#include "app/shell/OnboardingView.h"

namespace orvelo {

namespace {

// Shared by the full and the minimal single-touch instructions so both phrase the recovery the
// same way.
constexpr std::string_view kLiftOrReport =
    "After you lift your finger, if nothing changes, click Touch Didn’t Respond with your mouse or touchpad.";
constexpr std::string_view kSlideApart = "Slide them apart, then lift both.";
constexpr std::string_view kChooseStartCheck = "Choose Start Check when you’re ready.";
constexpr std::string_view kLiftAllFingers = "Lift all fingers, then try again with two.";
constexpr std::string_view kInputAdjustedShort = "Input adjusted. Slide both fingers apart again, then lift.";
constexpr std::string_view kKeepConnected =
    "Keep the touchscreen connected. Start becomes available when Orvelo can check it.";

// Two texts spoken as one: the first, a full stop, a space, the second.
std::string thenSpoken(std::string_view first, std::string_view second) {
  // Example: thenSpoken("Try the two-finger check again", kLiftAllFingers) gives "Try the
  // two-finger check again. Lift all fingers, then try again with two."
  return std::string(first) + ". " + std::string(second);
}

}  // namespace

// False when no step is set, since an empty optional equals no enumerator.
bool TouchSetupWizardTexts::isSuccessStep() const {
  return wizardStep == Kind::success || wizardStep == Kind::singleTouchSuccess;
}

std::string TouchSetupWizardTexts::singleTouchTitle() const {
  // The checks run in priority order and the first true fact wins; singleTouchInstruction tests
  // the same facts in the same order, so title and instruction describe one situation.
  if (wizardPreparingNextMode) return "Slide one finger, then lift it";
  if (wizardWaitingForInitialRelease) return "Start a new touch";
  if (wizardWaitingForDescriptorComparison) return "Checking another way to read touch";
  // Needs both confirmed tracking and a finger still down; after lifting, the chain falls through
  // to the later titles.
  if (wizardSingleTrackingConfirmed && wizardContactCount > 0) return "Swipe detected";
  if (wizardCanContinueInputCheck) return "Touch input detected";
  if (wizardCanEndIncompleteInputCheck) return "Try a new swipe";
  return "Slide one finger anywhere on the touchscreen";
}

std::string TouchSetupWizardTexts::singleTouchInstruction() const {
  if (wizardPreparingNextMode) {
    return "Orvelo restored the previous mode. The next check starts automatically after your swipe. If this window "
           "shows no response, choose Touch Didn’t Respond.";
  }
  if (wizardWaitingForInitialRelease) {
    return "If a finger is on the touchscreen, lift it. Then slide one finger across the screen and lift it.";
  }
  if (wizardWaitingForDescriptorComparison) return "Wait here while Orvelo checks the available input options.";
  if (wizardSingleTrackingConfirmed && wizardContactCount > 0) return "Lift your finger to finish this swipe.";
  if (wizardCanContinueInputCheck) return "Waiting for the touchscreen display to be available.";
  if (wizardCanEndIncompleteInputCheck) {
    return "Place one finger on the touchscreen again, slide it farther in one continuous stroke, then lift it.";
  }
  // Offered only when recovery is possible and no press is signalled, matching the footer's Touch
  // Didn't Respond button, which is disabled while a press is signalled.
  const bool liftOrReport = wizardCanRecoverMissingTouch && wizardTouchSignal != TouchSignal::pressed;
  if (liftOrReport) return std::string(kLiftOrReport);
  // Any change to the input route, connection or listener asks for a new swipe rather than only a
  // lift.
  const bool routeUnchanged = !wizardRecheckingInputRoute && !wizardInputConnectionChanged && !wizardRefreshedInputListener;
  return routeUnchanged ? "Then lift your finger." : "Swipe again, then lift your finger.";
}

std::string TouchSetupWizardTexts::minimalSingleTouchInstruction() const {
  // Computed first because the preparing-next-mode branch depends on it too.
  const bool liftOrReport = wizardCanRecoverMissingTouch && wizardTouchSignal != TouchSignal::pressed;
  if (wizardPreparingNextMode) {
    return liftOrReport ? std::string(kLiftOrReport) : "The next check starts after your swipe.";
  }
  if (wizardWaitingForInitialRelease) return "If touching, lift first. Then slide one finger and lift it.";
  // These three cases have no short wording and reuse the full instruction.
  if (wizardWaitingForDescriptorComparison || wizardCanContinueInputCheck || wizardCanEndIncompleteInputCheck) {
    return singleTouchInstruction();
  }
  if (liftOrReport) return std::string(kLiftOrReport);
  const bool routeUnchanged = !wizardRecheckingInputRoute && !wizardInputConnectionChanged && !wizardRefreshedInputListener;
  return routeUnchanged ? "Then lift your finger." : "Slide one finger again, then lift it.";
}

std::string TouchSetupWizardTexts::pausedObservationGuidance() const {
  if (wizardCanResumeObservation) {
    return "Choose Continue Checking, place two fingers on the touchscreen, slide them apart, then lift both.";
  }
  // Until the recovery has confirmed the original mode, the text claims no restore and only says
  // the evidence fell short.
  if (wizardRecovery != Recovery::originalModeConfirmed) {
    return "Orvelo didn’t receive enough touch input to verify multi-touch.";
  }
  // Check Touch Again is named only under the same fact that makes resultButtons show it.
  if (wizardCanRetryAfterDisplayReconnect) {
    return "Orvelo restored the previous touch mode. Choose Check Touch Again when you’re ready, or choose Done to "
           "close this check.";
  }
  return "Orvelo restored the previous touch mode. You can close this check.";
}

std::string TouchSetupWizardTexts::verifiedInputTitle() const {
  // A missing permission outranks the step in the title.
  if (touchSetupPermission) return "Touch detected — permission needed";
  if (wizardStep == Kind::singleTouchSuccess) return "Basic touch input detected";
  return "Two-finger input verified";
}

std::string TouchSetupWizardTexts::verifiedInputGuidance() const {
  const bool single = wizardStep == Kind::singleTouchSuccess;
  // The permission sentence follows a line on what was received; without a permission the guidance
  // only points to Done.
  if (const auto permission = permissionText()) {
    const std::string_view received =
        single ? "Orvelo received single-finger input." : "Orvelo received two independent touches.";
    return std::string(received) + " " + std::string(*permission);
  }
  return single ? "Choose Done to return to the desktop."
                : "Choose Done, then try scrolling and pinching in the app you want to use.";
}

std::string TouchSetupWizardTexts::missingInputTitle() const {
  if (wizardStep == Kind::submissionFailed) {
    // An unknown attempt flag counts as attempted, as touchCheckOutcome does by comparing with
    // false, so the title and the report outcome agree.
    return wizardModeSubmissionWasAttempted.value_or(true) ? "Mode change could not be confirmed"
                                                           : "Touch check could not start";
  }
  return wizardReadTouchWithoutMatching ? "Touch detected, setup incomplete" : "Touch input could not be read";
}

std::string TouchSetupWizardTexts::missingInputGuidance() const {
  if (wizardStep == Kind::submissionFailed) {
    if (wizardModeSubmissionWasAttempted.value_or(true)) {
      return "Review the support report for the mode change and connection details.";
    }
    if (wizardCanRetryAfterDisplayReconnect) {
      return "No mode change was sent. Choose Check Touch Again to retry, or review the support report.";
    }
    return "No mode change was sent. You can review the support report or choose Done.";
  }
  // Same order as touchCheckOutcome: a read without a match, then the display need, then the
  // recorded evidence.
  if (wizardReadTouchWithoutMatching) {
    return "Orvelo detected touch but couldn’t confirm which input method to use. Review the support report for "
           "details.";
  }
  if (wizardModeCheckNeedsDisplay) {
    if (wizardCanRetryAfterDisplayReconnect) return "Orvelo found the display. You can check touch again.";
    return "Orvelo couldn’t read a touch point. Another touch mode is available once Orvelo can confirm which display "
           "belongs to this touchscreen. You can review the connection details in a support report.";
  }
  const std::string_view otherwise = "Review the support report for the current touch connection and input details.";
  // No recorded evidence and a changed input session both get the general sentence.
  if (!wizardMissingTouchEvidence) return std::string(otherwise);
  switch (*wizardMissingTouchEvidence) {
    case MissingEvidence::noHIDActivity:
      return "Orvelo received no data from the touch interface during this check. Check the touchscreen’s USB "
             "connection.";
    case MissingEvidence::hidActivityWithoutContact:
      return "Orvelo received data from the touch interface but could not read a touch point. The support report "
             "includes the input details.";
    case MissingEvidence::staleHIDActivityOnly:
      return "Orvelo discarded input that could not be verified as current. The support report includes the "
             "connection details.";
    case MissingEvidence::inputSessionChanged:
      return std::string(otherwise);
  }
  return std::string(otherwise);
}

std::optional<std::string> TouchSetupWizardTexts::reconnectGuidance() const {
  // The first match wins, and an available retry outranks everything. A denied permission with a
  // known permission yields no line, so interruptedLines goes on to its capture lines.
  if (wizardCanRetryAfterDisplayReconnect) {
    return "The touchscreen is connected. Use your mouse or touchpad to choose Check Touch Again.";
  }
  if (wizardTouchControllerDisconnected && !isConnected) return "Reconnect the touchscreen’s USB touch cable.";
  if (inputPermissionDenied && touchSetupPermission) return std::nullopt;
  if (touchCapturePaused) return "Resume touch capture to check touch again.";
  if (!canSetUpTouchscreen) return "Connect one touchscreen at a time to check touch.";
  if (!hasBoundDisplayFrame) return "Reconnect or confirm the touchscreen display.";
  if (isCheckingTouchMode) return "Orvelo is checking the touch connection.";
  return "Wait for the current touch operation to finish.";
}

std::string TouchSetupWizardTexts::contactStatus() const {
  // Example: 1 gives "1 finger detected" and 3 gives "3 fingers detected"; only 0 reaches the step
  // check.
  if (wizardContactCount == 1) return "1 finger detected";
  if (wizardContactCount != 0) return std::to_string(wizardContactCount) + " fingers detected";
  // With no finger down, confirmSingle still reports a touch once the check can continue or end.
  const bool touched =
      wizardStep == Kind::confirmSingle && (wizardCanContinueInputCheck || wizardCanEndIncompleteInputCheck);
  return touched ? "Touch detected" : "Waiting for touch";
}

std::string TouchSetupWizardTexts::minimalContactStatus() const {
  // Same conditions and phrases as contactReadout's press signal, so the minimal status says what
  // the full window draws.
  if (wizardStep == Kind::confirmSingle && wizardContactCount == 0 && !wizardHybridPreview && wizardTouchSignal) {
    switch (*wizardTouchSignal) {
      case TouchSignal::waitingForPress:
        return "Waiting for your touch";
      case TouchSignal::pressed:
        return "Press detected";
      case TouchSignal::released:
        return "Release detected";
    }
  }
  // Without a preview, the ordinary status; with one, the same line as the map panel's preview
  // line.
  if (!wizardHybridPreview) return contactStatus();
  if (wizardHybridPreview->empty()) return "Waiting for touch";
  return std::to_string(wizardHybridPreview->size()) + " touch points";
}

std::string TouchSetupWizardTexts::twoFingerTitle() const {
  // Same priority as twoFingerInstruction: ready to start, then too many touches, then the
  // default.
  if (wizardCanStartModeCheck) return "Ready to check two-finger touch";
  if (wizardNeedsReleaseAfterExtraContact) return "Try the two-finger check again";
  return "Place two fingers on the touchscreen";
}

std::string TouchSetupWizardTexts::twoFingerInstruction(bool minimal) const {
  if (wizardCanStartModeCheck) {
    // The minimal text drops the pointer hint and the capture-ended wording.
    if (minimal) return std::string(kChooseStartCheck);
    return wizardCaptureEnded
               ? "When you’re ready, use your mouse or touchpad to choose Start Check and reconnect touch input."
               : "When you’re ready, use your mouse or touchpad to choose Start Check. Then place two fingers on the "
                 "touchscreen, slide them apart, and lift both.";
  }
  if (wizardNeedsReleaseAfterExtraContact) {
    return minimal ? std::string(kLiftAllFingers)
                   : "More than two touches were detected. Once all fingers are off the screen, try again with two.";
  }
  if (wizardRecheckingInputRoute) {
    return minimal ? std::string(kInputAdjustedShort)
                   : "Orvelo adjusted the input. Slide both fingers apart again, then lift.";
  }
  // The hint about Two Fingers Didn't Respond appears only in the full text; the minimal one falls
  // through to kSlideApart.
  if (wizardCanTryAnotherMode && !minimal) {
    return "Slide them apart, then lift both. If Orvelo didn’t detect both fingers, use your mouse or touchpad to "
           "choose Two Fingers Didn’t Respond.";
  }
  return std::string(kSlideApart);
}

std::optional<std::string_view> TouchSetupWizardTexts::permissionText() const {
  if (!touchSetupPermission) return std::nullopt;
  switch (*touchSetupPermission) {
    case TouchSetupPermission::accessibility:
      return kAccessibilityPermission;
    case TouchSetupPermission::inputMonitoring:
      return kInputMonitoringPermission;
  }
  return std::nullopt;
}

std::optional<std::string_view> TouchSetupWizardTexts::permissionButton() const {
  // None on success steps, where successActions already puts the permission button in the footer
  // row.
  if (!touchSetupPermission || isSuccessStep()) return std::nullopt;
  // The first-run window's button for the same permission: one name for one help on this desktop.
  return OnboardingView{*touchSetupPermission, {}}.primaryButton();
}

std::optional<std::string_view> TouchSetupWizardTexts::retryMessage(bool retryPending) const {
  // No message without a pending retry or while a permission is missing; intro gets its own
  // wording.
  if (!retryPending || touchSetupPermission) return std::nullopt;
  return wizardStep == Kind::intro ? kIntroRetry : kRestartRetry;
}

bool TouchSetupWizardTexts::showsLiveReadout() const {
  // No readout while a display must be chosen, while waiting, or without a step;
  // awaitingMultiTouch shows it only until Start Check becomes available.
  if (wizardNeedsDisplaySelection || wizardWaitingToContinue || !wizardStep) return false;
  return wizardStep == Kind::checkingCurrentMultitouch || wizardStep == Kind::confirmSingle ||
         (wizardStep == Kind::awaitingMultiTouch && !wizardCanStartModeCheck);
}

std::string TouchSetupWizardTexts::spokenInstruction(const DisplayChoiceSpeech& displayChoice) const {
  // The waiting prompt outranks every step, as it does in footer.
  if (wizardWaitingToContinue) {
    return "Continue when you’re ready. Choose Continue to keep checking, or Cancel to leave setup.";
  }
  if (wizardNeedsDisplaySelection) {
    std::string spoken = displayChoice.guidance.title + " " + displayChoice.guidance.instruction;
    // The choice's message is spoken only when there are options to choose.
    if (displayChoice.hasOptions && displayChoice.message) spoken += " " + *displayChoice.message;
    return spoken;
  }
  if (!wizardStep) return {};
  switch (*wizardStep) {
    case Kind::intro:
      return wizardCanBeginInputCheck ? "Check Touch Input. Choose Start when you’re ready." : std::string(kKeepConnected);
    case Kind::awaitingMultiTouch:
    case Kind::checkingCurrentMultitouch:
      if (wizardCanStartModeCheck) return "Ready to check two-finger touch. Choose Start Check when you’re ready.";
      // Spoken lines mirror twoFingerTitle and the minimal instruction constants, joined by
      // thenSpoken.
      if (wizardNeedsReleaseAfterExtraContact) return thenSpoken("Try the two-finger check again", kLiftAllFingers);
      return thenSpoken("Place two fingers on the touchscreen",
                        wizardRecheckingInputRoute ? kInputAdjustedShort : kSlideApart);
    case Kind::observationPaused:
      return "Multi-touch still unverified. " + pausedObservationGuidance();
    case Kind::confirmSingle:
      // Speech uses the minimal instruction, the same short text as the minimal window.
      return thenSpoken(singleTouchTitle(), minimalSingleTouchInstruction());
    case Kind::success:
    case Kind::singleTouchSuccess:
      return thenSpoken(verifiedInputTitle(), verifiedInputGuidance());
    case Kind::submissionFailed:
    case Kind::needsManualProfile:
      return thenSpoken(missingInputTitle(), missingInputGuidance());
    case Kind::targetDisplayUnavailable:
    case Kind::resultUnconfirmed:
      return "Touch check could not be confirmed. Review the connection guidance in this window. You can review a "
             "support report.";
  }
  return {};
}

WizardStepContent TouchSetupWizardTexts::stepContent(bool minimal) const {
  if (!wizardStep) return {};
  using Icon = WizardStepContent::Icon;
  using Style = WizardTextLine::Style;
  constexpr double kSymbolSize = 52;  // points
  WizardStepContent content;
  // In minimal mode no icon is set, so icon and iconSize keep the content's defaults and only the
  // text remains.
  const auto icon = [&](Icon kind, double size) {
    if (minimal) return;
    content.icon = kind;
    content.iconSize = size;
  };
  switch (*wizardStep) {
    case Kind::intro:
      icon(Icon::brandIcon, 52);
      // Intro's two lines: what the check is for, then how to start, or the keep-connected note
      // until Start can be used.
      content.lines = {
          {wizardSingleTouchOnly ? "Basic touch is available. Check whether the screen can also send multi-touch."
                                 : "Check which touches Orvelo can receive from this screen.",
           Style::body},
          {wizardCanBeginInputCheck ? "Use your mouse or touchpad to choose Start when you’re ready."
                                    : std::string(kKeepConnected),
           Style::callout}};
      break;
    case Kind::awaitingMultiTouch:
    case Kind::checkingCurrentMultitouch:
      icon(Icon::brandIcon, 52);
      content.title = twoFingerTitle();
      // The minimal flag reaches only the instruction; the title is the same either way.
      content.lines = {{twoFingerInstruction(minimal), Style::callout}};
      break;
    case Kind::confirmSingle:
      icon(Icon::brandIcon, 52);
      content.title = singleTouchTitle();
      content.lines = {{minimal ? minimalSingleTouchInstruction() : singleTouchInstruction(), Style::callout}};
      break;
    case Kind::observationPaused:
      icon(Icon::brandIcon, 48);
      content.title = "Multi-touch still unverified";
      content.lines = {{pausedObservationGuidance(), Style::callout}};
      break;
    case Kind::success:
    case Kind::singleTouchSuccess:
      // The two-finger success gets a seal, basic touch a circle.
      icon(*wizardStep == Kind::success ? Icon::checkmarkSeal : Icon::checkmarkCircle, kSymbolSize);
      content.title = verifiedInputTitle();
      content.lines = {{verifiedInputGuidance(), Style::callout}};
      break;
    case Kind::submissionFailed:
    case Kind::needsManualProfile:
      icon(Icon::warningTriangle, kSymbolSize);
      content.title = missingInputTitle();
      content.lines = {{missingInputGuidance(), Style::callout}};
      break;
    case Kind::targetDisplayUnavailable:
    case Kind::resultUnconfirmed:
      icon(Icon::warningTriangle, kSymbolSize);
      content.title = *wizardStep == Kind::targetDisplayUnavailable ? "Touchscreen connection interrupted"
                                                                    : "Touch check could not be confirmed";
      content.lines = interruptedLines();
      break;
  }
  return content;
}

std::vector<WizardTextLine> TouchSetupWizardTexts::interruptedLines() const {
  std::vector<WizardTextLine> lines;
  // Reconnect guidance is asked for only on targetDisplayUnavailable; resultUnconfirmed goes
  // straight to the capture lines.
  const auto reconnect = wizardStep == Kind::targetDisplayUnavailable ? reconnectGuidance() : std::nullopt;
  if (reconnect) {
    lines.push_back({*reconnect});
  } else if (wizardCaptureEnded) {
    lines.push_back({"Orvelo released the touch interface before the check finished."});
    if (wizardCanRetryAfterDisplayReconnect) {
      lines.push_back({"Use your mouse or touchpad to choose Check Touch Again when you’re ready."});
    }
  }
  // Every interrupted step ends with the support report line, so the list is never empty.
  lines.push_back({"You can review a support report with the touchscreen’s current connection and input status."});
  return lines;
}

}  // namespace orvelo
