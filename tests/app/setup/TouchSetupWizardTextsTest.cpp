/*
 * Checks the wording the touch setup wizard builds from a TouchSetupWizardTexts value: titles,
 * full and minimal instructions, guidance for paused, verified, missing-input and interrupted
 * steps, contact status, spoken text, step content with icons, permission and retry messages, and
 * whether the live readout shows. Most tests set a step and a few flags on fresh facts, then
 * compare one or two text methods against a table of expected strings. expectFirstRuleWins checks
 * priority chains in which several flags hold at once.
 */
#include "app/setup/TouchSetupWizardTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orvelo {
namespace {

using Texts = TouchSetupWizardTexts;
using Kind = TouchSetupWizardStep::Kind;
using TouchSignal = Texts::TouchSignal;
using Evidence = Texts::MissingEvidence;
using Recovery = Texts::Recovery;
using Setter = std::function<void(Texts&)>;
using TextOf = std::function<std::string(const Texts&)>;

// This text is shared by the full and minimal single-touch instructions whenever a missing touch
// can be recovered and no press is being held.
constexpr std::string_view kLiftOrReport =
    "After you lift your finger, if nothing changes, click Touch Didn’t Respond with your mouse or touchpad.";

// A rule pairs a setter that makes one condition true with the text expected once that condition
// is the highest one holding.
struct Rule {
  Setter holds;
  std::string text;
};

// Rules in the order they are listed. They are switched on from the last to the first, each on
// top of all the later ones, so every rule is seen winning over every rule listed after it.
void expectFirstRuleWins(Texts facts, const std::string& otherwise, const std::vector<Rule>& rules, const TextOf& text) {
  // The baseline is checked before any setter runs, so the otherwise text is the result with none
  // of the rules holding.
  EXPECT_EQ(text(facts), otherwise) << "no rule holds";
  for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
    // facts is a copy taken by value, so the setters pile up on it and the caller's facts are left
    // unchanged.
    rule->holds(facts);
    // rules.rend() minus the reverse iterator gives the rule's one-based place in the list: with
    // six rules, the first check reports rule 6 and the last reports rule 1.
    EXPECT_EQ(text(facts), rule->text) << "rule " << (rules.rend() - rule);
  }
}

// Default facts with only the step set to confirmSingle, so each table row starts from the same
// state.
Texts confirmSingle() {
  Texts facts;
  facts.wizardStep = Kind::confirmSingle;
  return facts;
}

TEST(TouchSetupWizardTexts, SingleTouchTitleTakesTheFirstRuleThatHolds) {
  // From highest to lowest: preparing the next mode, waiting for the initial release, descriptor
  // comparison, a confirmed swipe with a finger down, being able to continue, being able to end an
  // incomplete check, and the default title.
  expectFirstRuleWins(confirmSingle(), "Slide one finger anywhere on the touchscreen",
                      {
                          {[](Texts& f) { f.wizardPreparingNextMode = true; }, "Slide one finger, then lift it"},
                          {[](Texts& f) { f.wizardWaitingForInitialRelease = true; }, "Start a new touch"},
                          {[](Texts& f) { f.wizardWaitingForDescriptorComparison = true; },
                           "Checking another way to read touch"},
                          {[](Texts& f) {
                             // Both fields are set because a confirmed swipe earns "Swipe
                             // detected" only while a contact is counted. The check below shows
                             // that without the contact the title falls back to the default.
                             f.wizardSingleTrackingConfirmed = true;
                             f.wizardContactCount = 1;
                           },
                           "Swipe detected"},
                          {[](Texts& f) { f.wizardCanContinueInputCheck = true; }, "Touch input detected"},
                          {[](Texts& f) { f.wizardCanEndIncompleteInputCheck = true; }, "Try a new swipe"},
                      },
                      [](const Texts& f) { return f.singleTouchTitle(); });
  Texts lifted = confirmSingle();
  lifted.wizardSingleTrackingConfirmed = true;  // a confirmed swipe whose finger is already up
  EXPECT_EQ(lifted.singleTouchTitle(), "Slide one finger anywhere on the touchscreen");
}

TEST(TouchSetupWizardTexts, SingleTouchInstructionsFullAndMinimal) {
  const std::string restored =
      "Orvelo restored the previous mode. The next check starts automatically after your swipe. If this window shows "
      "no response, choose Touch Didn’t Respond.";
  const std::string lift(kLiftOrReport);
  struct Case {
    const char* name;
    Setter set;
    std::string full;
    std::string minimal;
  };
  const std::vector<Case> cases = {
      {"preparing, pressed", [](Texts& f) { f.wizardPreparingNextMode = f.wizardCanRecoverMissingTouch = true;
                                            f.wizardTouchSignal = TouchSignal::pressed; },
       restored, "The next check starts after your swipe."},
      {"preparing, recoverable", [](Texts& f) { f.wizardPreparingNextMode = f.wizardCanRecoverMissingTouch = true; },
       restored, lift},
      {"initial release", [](Texts& f) { f.wizardWaitingForInitialRelease = f.wizardCanContinueInputCheck = true; },
       "If a finger is on the touchscreen, lift it. Then slide one finger across the screen and lift it.",
       "If touching, lift first. Then slide one finger and lift it."},
      {"descriptor comparison", [](Texts& f) { f.wizardWaitingForDescriptorComparison = f.wizardCanContinueInputCheck = true; },
       "Wait here while Orvelo checks the available input options.",
       "Wait here while Orvelo checks the available input options."},
      {"swipe under way", [](Texts& f) { f.wizardSingleTrackingConfirmed = f.wizardCanRecoverMissingTouch = true;
                                         f.wizardContactCount = 1; f.wizardTouchSignal = TouchSignal::pressed; },
       "Lift your finger to finish this swipe.", "Then lift your finger."},
      {"display awaited", [](Texts& f) { f.wizardCanContinueInputCheck = f.wizardCanEndIncompleteInputCheck = true; },
       "Waiting for the touchscreen display to be available.", "Waiting for the touchscreen display to be available."},
      {"too short", [](Texts& f) { f.wizardCanEndIncompleteInputCheck = f.wizardCanRecoverMissingTouch = true; },
       "Place one finger on the touchscreen again, slide it farther in one continuous stroke, then lift it.",
       "Place one finger on the touchscreen again, slide it farther in one continuous stroke, then lift it."},
      {"route unchanged, recoverable", [](Texts& f) { f.wizardCanRecoverMissingTouch = true; }, lift, lift},
      {"route unchanged, finger down", [](Texts& f) { f.wizardCanRecoverMissingTouch = true;
                                                      f.wizardTouchSignal = TouchSignal::pressed; },
       "Then lift your finger.", "Then lift your finger."},
      {"route unchanged", [](Texts&) {}, "Then lift your finger.", "Then lift your finger."},
      {"connection changed", [](Texts& f) { f.wizardInputConnectionChanged = true; },
       "Swipe again, then lift your finger.", "Slide one finger again, then lift it."},
      {"listener refreshed", [](Texts& f) { f.wizardRefreshedInputListener = true; },
       "Swipe again, then lift your finger.", "Slide one finger again, then lift it."},
      {"route rechecked, recoverable", [](Texts& f) { f.wizardRecheckingInputRoute = f.wizardCanRecoverMissingTouch = true;
                                                      f.wizardTouchSignal = TouchSignal::released; },
       lift, lift},
  };
  for (const auto& c : cases) {
    // Each row starts from fresh confirmSingle facts, so flags from earlier rows cannot leak into
    // it.
    Texts facts = confirmSingle();
    c.set(facts);
    EXPECT_EQ(facts.singleTouchInstruction(), c.full) << c.name;
    EXPECT_EQ(facts.minimalSingleTouchInstruction(), c.minimal) << c.name;
  }
}

TEST(TouchSetupWizardTexts, PausedObservationGuidanceTakesTheFirstRuleThatHolds) {
  Texts facts;
  facts.wizardStep = Kind::observationPaused;
  // Starting from a confirmed recovery is what makes the restored-mode sentence the baseline. The
  // chain then shows that resuming outranks an unconfirmed recovery, which outranks retrying after
  // a reconnect.
  facts.wizardRecovery = Recovery::originalModeConfirmed;
  const TextOf text = [](const Texts& f) { return f.pausedObservationGuidance(); };
  expectFirstRuleWins(facts, "Orvelo restored the previous touch mode. You can close this check.",
                      {
                          {[](Texts& f) { f.wizardCanResumeObservation = true; },
                           "Choose Continue Checking, place two fingers on the touchscreen, slide them apart, then "
                           "lift both."},
                          {[](Texts& f) { f.wizardRecovery = Recovery::originalModeUnconfirmed; },
                           "Orvelo didn’t receive enough touch input to verify multi-touch."},
                          {[](Texts& f) { f.wizardCanRetryAfterDisplayReconnect = true; },
                           "Orvelo restored the previous touch mode. Choose Check Touch Again when you’re ready, or "
                           "choose Done to close this check."},
                      },
                      text);
  facts.wizardRecovery.reset();  // nothing known of the mode counts as unconfirmed
  // expectFirstRuleWins worked on a copy, so none of the rule flags carry over here and only the
  // reset recovery decides the text.
  EXPECT_EQ(text(facts), "Orvelo didn’t receive enough touch input to verify multi-touch.");
}

// The title depends on the step and on whether a permission is still needed. With a permission,
// the guidance is a step-specific sentence followed by the permission constant itself.
TEST(TouchSetupWizardTexts, VerifiedInputTitleAndGuidanceByStepAndPermission) {
  struct Case {
    Kind step;
    std::optional<TouchSetupPermission> permission;
    std::string title;
    std::string guidance;
  };
  // The constants are turned into std::string so the expected guidance can be built with +.
  const std::string accessibility(Texts::kAccessibilityPermission);
  const std::string inputMonitoring(Texts::kInputMonitoringPermission);
  const std::vector<Case> cases = {
      {Kind::success, std::nullopt, "Two-finger input verified",
       "Choose Done, then try scrolling and pinching in the app you want to use."},
      {Kind::singleTouchSuccess, std::nullopt, "Basic touch input detected", "Choose Done to return to the desktop."},
      {Kind::success, TouchSetupPermission::accessibility, "Touch detected — permission needed",
       "Orvelo received two independent touches. " + accessibility},
      {Kind::singleTouchSuccess, TouchSetupPermission::inputMonitoring, "Touch detected — permission needed",
       "Orvelo received single-finger input. " + inputMonitoring},
  };
  for (const auto& c : cases) {
    Texts facts;
    facts.wizardStep = c.step;
    facts.touchSetupPermission = c.permission;
    // The guidance is streamed as the failure message so a mismatch in the title still names the
    // row.
    EXPECT_EQ(facts.verifiedInputTitle(), c.title) << c.guidance;
    EXPECT_EQ(facts.verifiedInputGuidance(), c.guidance);
  }
}

// On submissionFailed the title depends on the write: leaving wizardModeSubmissionWasAttempted
// unset gives the same texts as setting it true, and only an explicit false gives "Touch check
// could not start". On needsManualProfile, reading touch without matching outranks the display
// rows, a found display outranks a needed one, and otherwise the missing evidence picks the
// guidance.
TEST(TouchSetupWizardTexts, MissingInputTitleAndGuidance) {
  struct Case {
    const char* name;
    Kind step;
    Setter set;
    std::string title;
    std::string guidance;
  };
  const std::string modeChange = "Mode change could not be confirmed";
  const std::string unread = "Touch input could not be read";
  const std::string generic = "Review the support report for the current touch connection and input details.";
  const std::vector<Case> cases = {
      {"write attempted", Kind::submissionFailed,
       [](Texts& f) { f.wizardModeSubmissionWasAttempted = true; f.wizardReadTouchWithoutMatching = true; },
       modeChange, "Review the support report for the mode change and connection details."},
      {"write unknown", Kind::submissionFailed, [](Texts& f) { f.wizardCanRetryAfterDisplayReconnect = true; },
       modeChange, "Review the support report for the mode change and connection details."},
      {"no write, retry", Kind::submissionFailed,
       [](Texts& f) { f.wizardModeSubmissionWasAttempted = false; f.wizardCanRetryAfterDisplayReconnect = true; },
       "Touch check could not start",
       "No mode change was sent. Choose Check Touch Again to retry, or review the support report."},
      {"no write", Kind::submissionFailed,
       [](Texts& f) { f.wizardModeSubmissionWasAttempted = false; f.wizardModeCheckNeedsDisplay = true; },
       "Touch check could not start", "No mode change was sent. You can review the support report or choose Done."},
      {"read without matching", Kind::needsManualProfile,
       [](Texts& f) { f.wizardReadTouchWithoutMatching = f.wizardModeCheckNeedsDisplay = true;
                      // The attempted write is set too, to show that it does not change the texts
                      // on this step.
                      f.wizardModeSubmissionWasAttempted = true; },
       "Touch detected, setup incomplete",
       "Orvelo detected touch but couldn’t confirm which input method to use. Review the support report for details."},
      {"display found", Kind::needsManualProfile,
       [](Texts& f) { f.wizardModeCheckNeedsDisplay = f.wizardCanRetryAfterDisplayReconnect = true;
                      // The evidence is also set here, but the found display outranks it.
                      f.wizardMissingTouchEvidence = Evidence::noHIDActivity; },
       unread, "Orvelo found the display. You can check touch again."},
      {"display needed", Kind::needsManualProfile,
       [](Texts& f) { f.wizardModeCheckNeedsDisplay = true; f.wizardMissingTouchEvidence = Evidence::noHIDActivity; },
       unread,
       "Orvelo couldn’t read a touch point. Another touch mode is available once Orvelo can confirm which display "
       "belongs to this touchscreen. You can review the connection details in a support report."},
      {"no activity", Kind::needsManualProfile,
       [](Texts& f) { f.wizardMissingTouchEvidence = Evidence::noHIDActivity; }, unread,
       "Orvelo received no data from the touch interface during this check. Check the touchscreen’s USB connection."},
      {"activity without contact", Kind::needsManualProfile,
       [](Texts& f) { f.wizardMissingTouchEvidence = Evidence::hidActivityWithoutContact; }, unread,
       "Orvelo received data from the touch interface but could not read a touch point. The support report includes "
       "the input details."},
      {"stale only", Kind::needsManualProfile,
       [](Texts& f) { f.wizardMissingTouchEvidence = Evidence::staleHIDActivityOnly; }, unread,
       "Orvelo discarded input that could not be verified as current. The support report includes the connection "
       "details."},
      {"session changed", Kind::needsManualProfile,
       [](Texts& f) { f.wizardMissingTouchEvidence = Evidence::inputSessionChanged; }, unread, generic},
      {"no evidence", Kind::needsManualProfile, [](Texts&) {}, unread, generic},
  };
  for (const auto& c : cases) {
    Texts facts;
    facts.wizardStep = c.step;
    c.set(facts);
    EXPECT_EQ(facts.missingInputTitle(), c.title) << c.name;
    EXPECT_EQ(facts.missingInputGuidance(), c.guidance) << c.name;
  }
}

TEST(TouchSetupWizardTexts, ReconnectGuidanceTakesTheFirstRuleThatHolds) {
  Texts facts;
  facts.wizardStep = Kind::targetDisplayUnavailable;
  // With connected, able to set up and a bound display all true, no lower rule holds at first.
  // Each later setter turns one of them off to make its own rule hold.
  facts.isConnected = facts.canSetUpTouchscreen = facts.hasBoundDisplayFrame = true;
  // From highest to lowest: retry after a reconnect, a lost controller, a denied permission with a
  // permission pending, paused capture, being unable to set up, an unbound display, and a touch
  // mode check in progress.
  expectFirstRuleWins(
      facts, "Wait for the current touch operation to finish.",
      {
          {[](Texts& f) { f.wizardCanRetryAfterDisplayReconnect = true; },
           "The touchscreen is connected. Use your mouse or touchpad to choose Check Touch Again."},
          {[](Texts& f) { f.wizardTouchControllerDisconnected = true; f.isConnected = false; },
           "Reconnect the touchscreen’s USB touch cable."},
          {[](Texts& f) { f.inputPermissionDenied = true; f.touchSetupPermission = TouchSetupPermission::inputMonitoring; },
           ""},
          {[](Texts& f) { f.touchCapturePaused = true; }, "Resume touch capture to check touch again."},
          {[](Texts& f) { f.canSetUpTouchscreen = false; }, "Connect one touchscreen at a time to check touch."},
          {[](Texts& f) { f.hasBoundDisplayFrame = false; }, "Reconnect or confirm the touchscreen display."},
          {[](Texts& f) { f.isCheckingTouchMode = true; }, "Orvelo is checking the touch connection."},
      },
      [](const Texts& f) { return f.reconnectGuidance().value_or(""); });
  Texts stillConnected = facts;
  stillConnected.wizardTouchControllerDisconnected = true;  // reported lost, but back already
  EXPECT_EQ(stillConnected.reconnectGuidance(), "Wait for the current touch operation to finish.");
  Texts deniedOnly = facts;
  deniedOnly.inputPermissionDenied = true;  // denied, but no permission asked for: no silence
  EXPECT_EQ(deniedOnly.reconnectGuidance(), "Wait for the current touch operation to finish.");
}

// A positive contact count gives "N finger(s) detected" in both forms, and it outranks the signal.
// The minimal form alone shows the confirmSingle signal or the preview point count, and any
// preview hides the signal.
TEST(TouchSetupWizardTexts, ContactStatusFullAndMinimal) {
  struct Case {
    const char* name;
    Kind step;
    Setter set;
    std::string full;
    std::string minimal;
  };
  const std::vector<Case> cases = {
      {"one finger", Kind::confirmSingle, [](Texts& f) { f.wizardContactCount = 1; f.wizardTouchSignal = TouchSignal::released; },
       "1 finger detected", "1 finger detected"},
      {"three fingers", Kind::awaitingMultiTouch, [](Texts& f) { f.wizardContactCount = 3; }, "3 fingers detected",
       "3 fingers detected"},
      {"touched, lifted", Kind::confirmSingle, [](Texts& f) { f.wizardCanEndIncompleteInputCheck = true; },
       "Touch detected", "Touch detected"},
      {"display awaited", Kind::checkingCurrentMultitouch, [](Texts& f) { f.wizardCanContinueInputCheck = true; },
       "Waiting for touch", "Waiting for touch"},
      {"waiting for press", Kind::confirmSingle,
       [](Texts& f) { f.wizardTouchSignal = TouchSignal::waitingForPress; f.wizardCanContinueInputCheck = true; },
       "Touch detected", "Waiting for your touch"},
      {"pressed", Kind::confirmSingle, [](Texts& f) { f.wizardTouchSignal = TouchSignal::pressed; }, "Waiting for touch",
       "Press detected"},
      {"released", Kind::confirmSingle, [](Texts& f) { f.wizardTouchSignal = TouchSignal::released; }, "Waiting for touch",
       "Release detected"},
      {"signal off the single step", Kind::awaitingMultiTouch, [](Texts& f) { f.wizardTouchSignal = TouchSignal::pressed; },
       "Waiting for touch", "Waiting for touch"},
      {"empty preview", Kind::confirmSingle,
       [](Texts& f) { f.wizardHybridPreview = TouchFrame{}; f.wizardTouchSignal = TouchSignal::pressed; },
       "Waiting for touch", "Waiting for touch"},
      {"preview points", Kind::confirmSingle, [](Texts& f) { f.wizardHybridPreview = TouchFrame{{true, 1, 10, 10}, {true, 2, 90, 90}}; },
       "Waiting for touch", "2 touch points"},
  };
  for (const auto& c : cases) {
    Texts facts;
    facts.wizardStep = c.step;
    c.set(facts);
    EXPECT_EQ(facts.contactStatus(), c.full) << c.name;
    EXPECT_EQ(facts.minimalContactStatus(), c.minimal) << c.name;
  }
}

// Each row sets its own flag plus a lower one to show which one wins. Being able to start outranks
// an extra contact, which outranks a rechecked route, which outranks trying another mode.
TEST(TouchSetupWizardTexts, TwoFingerTitleAndInstructions) {
  struct Case {
    const char* name;
    Setter set;
    std::string title;
    std::string full;
    std::string minimal;
  };
  const std::string ready = "Ready to check two-finger touch";
  const std::string again = "Try the two-finger check again";
  const std::string place = "Place two fingers on the touchscreen";
  const std::string slide = "Slide them apart, then lift both.";
  const std::vector<Case> cases = {
      {"ready, capture ended", [](Texts& f) { f.wizardCanStartModeCheck = f.wizardCaptureEnded = true;
                                              f.wizardNeedsReleaseAfterExtraContact = true; },
       ready, "When you’re ready, use your mouse or touchpad to choose Start Check and reconnect touch input.",
       "Choose Start Check when you’re ready."},
      {"ready", [](Texts& f) { f.wizardCanStartModeCheck = f.wizardRecheckingInputRoute = true; }, ready,
       "When you’re ready, use your mouse or touchpad to choose Start Check. Then place two fingers on the "
       "touchscreen, slide them apart, and lift both.",
       "Choose Start Check when you’re ready."},
      {"extra contact", [](Texts& f) { f.wizardNeedsReleaseAfterExtraContact = f.wizardRecheckingInputRoute = true; },
       again, "More than two touches were detected. Once all fingers are off the screen, try again with two.",
       "Lift all fingers, then try again with two."},
      {"route rechecked", [](Texts& f) { f.wizardRecheckingInputRoute = f.wizardCanTryAnotherMode = true; }, place,
       "Orvelo adjusted the input. Slide both fingers apart again, then lift.",
       "Input adjusted. Slide both fingers apart again, then lift."},
      {"another mode", [](Texts& f) { f.wizardCanTryAnotherMode = true; }, place,
       "Slide them apart, then lift both. If Orvelo didn’t detect both fingers, use your mouse or touchpad to choose "
       "Two Fingers Didn’t Respond.",
       slide},
      {"observing", [](Texts&) {}, place, slide, slide},
  };
  for (const auto& c : cases) {
    Texts facts;
    facts.wizardStep = Kind::awaitingMultiTouch;
    c.set(facts);
    EXPECT_EQ(facts.twoFingerTitle(), c.title) << c.name;
    // The bool argument picks the minimal form when true.
    EXPECT_EQ(facts.twoFingerInstruction(false), c.full) << c.name;
    EXPECT_EQ(facts.twoFingerInstruction(true), c.minimal) << c.name;
  }
}

// In most rows the spoken text is the title, then ". ", then the minimal instruction. For example,
// "Try the two-finger check again" and "Lift all fingers, then try again with two." match the
// minimal text above. The failure row joins missingInputTitle and missingInputGuidance in the same
// way.
TEST(TouchSetupWizardTexts, SpokenInstructionByState) {
  // The two strings are the display choice's title and instruction, then the layout message, and
  // the last field, hasOptions, decides whether the message is spoken.
  const Texts::DisplayChoiceSpeech choice{{"Choose the display", "Touch the number."}, "Layout changed.", true};
  struct Case {
    const char* name;
    std::optional<Kind> step;
    Setter set;
    std::string spoken;
  };
  const std::vector<Case> cases = {
      {"no step", std::nullopt, [](Texts&) {}, ""},
      {"waiting to continue", Kind::confirmSingle,
       [](Texts& f) { f.wizardWaitingToContinue = f.wizardNeedsDisplaySelection = true; },
       "Continue when you’re ready. Choose Continue to keep checking, or Cancel to leave setup."},
      {"display choice", Kind::confirmSingle, [](Texts& f) { f.wizardNeedsDisplaySelection = true; },
       "Choose the display Touch the number. Layout changed."},
      {"intro, can begin", Kind::intro, [](Texts& f) { f.wizardCanBeginInputCheck = true; },
       "Check Touch Input. Choose Start when you’re ready."},
      {"intro", Kind::intro, [](Texts&) {},
       "Keep the touchscreen connected. Start becomes available when Orvelo can check it."},
      {"mode check ready", Kind::checkingCurrentMultitouch,
       [](Texts& f) { f.wizardCanStartModeCheck = f.wizardNeedsReleaseAfterExtraContact = true; },
       "Ready to check two-finger touch. Choose Start Check when you’re ready."},
      {"extra contact", Kind::awaitingMultiTouch,
       [](Texts& f) { f.wizardNeedsReleaseAfterExtraContact = f.wizardRecheckingInputRoute = true; },
       "Try the two-finger check again. Lift all fingers, then try again with two."},
      {"route rechecked", Kind::awaitingMultiTouch, [](Texts& f) { f.wizardRecheckingInputRoute = true; },
       "Place two fingers on the touchscreen. Input adjusted. Slide both fingers apart again, then lift."},
      {"two fingers", Kind::awaitingMultiTouch, [](Texts& f) { f.wizardCanTryAnotherMode = true; },
       "Place two fingers on the touchscreen. Slide them apart, then lift both."},
      {"paused", Kind::observationPaused, [](Texts&) {},
       "Multi-touch still unverified. Orvelo didn’t receive enough touch input to verify multi-touch."},
      {"single finger", Kind::confirmSingle, [](Texts& f) { f.wizardWaitingForInitialRelease = true; },
       "Start a new touch. If touching, lift first. Then slide one finger and lift it."},
      {"success", Kind::singleTouchSuccess, [](Texts&) {},
       "Basic touch input detected. Choose Done to return to the desktop."},
      {"failure", Kind::submissionFailed, [](Texts& f) { f.wizardModeSubmissionWasAttempted = true; },
       "Mode change could not be confirmed. Review the support report for the mode change and connection details."},
      {"interrupted", Kind::targetDisplayUnavailable, [](Texts&) {},
       "Touch check could not be confirmed. Review the connection guidance in this window. You can review a support "
       "report."},
  };
  for (const auto& c : cases) {
    Texts facts;
    facts.wizardStep = c.step;
    c.set(facts);
    EXPECT_EQ(facts.spokenInstruction(choice), c.spoken) << c.name;
  }
  Texts choosing;
  // With no step at all, display selection is still spoken, whereas the "no step" row above,
  // without it, gives an empty string.
  choosing.wizardNeedsDisplaySelection = true;
  auto noOptions = choice;
  noOptions.hasOptions = false;  // the message is neither shown nor spoken without a tile
  EXPECT_EQ(choosing.spokenInstruction(noOptions), "Choose the display Touch the number.");
}

// Content is made of an icon, an icon size, an optional title and styled lines. The minimal form
// keeps the title and lines but removes the icon.
TEST(TouchSetupWizardTexts, StepContentByStepWithIconsOnlyWhenNotMinimal) {
  using Icon = WizardStepContent::Icon;
  using Style = WizardTextLine::Style;
  Texts facts;
  // With no step, the content equals a value-initialized WizardStepContent.
  EXPECT_EQ(facts.stepContent(false), WizardStepContent{});

  facts.wizardStep = Kind::intro;
  facts.wizardSingleTouchOnly = facts.wizardCanBeginInputCheck = true;
  // Single-touch-only facts change the intro body to say basic touch is already available. The
  // intro has no title, only a body line and a callout.
  const WizardStepContent intro{
      Icon::brandIcon,
      52,
      std::nullopt,
      {{"Basic touch is available. Check whether the screen can also send multi-touch.", Style::body},
       {"Use your mouse or touchpad to choose Start when you’re ready.", Style::callout}}};
  EXPECT_EQ(facts.stepContent(false), intro);
  // The minimal intro differs only in having no icon and a size of 0.
  auto minimalIntro = intro;
  minimalIntro.icon = Icon::none;
  minimalIntro.iconSize = 0;
  EXPECT_EQ(facts.stepContent(true), minimalIntro);

  facts.wizardStep = Kind::observationPaused;
  // The paused step uses a 48-point icon where the intro uses 52, and the success, single-touch
  // success and manual-profile steps each get their own icon.
  EXPECT_EQ(facts.stepContent(false).iconSize, 48);
  EXPECT_EQ(facts.stepContent(false).title, "Multi-touch still unverified");
  facts.wizardStep = Kind::success;
  EXPECT_EQ(facts.stepContent(false).icon, Icon::checkmarkSeal);
  facts.wizardStep = Kind::singleTouchSuccess;
  EXPECT_EQ(facts.stepContent(false).icon, Icon::checkmarkCircle);
  facts.wizardStep = Kind::needsManualProfile;
  EXPECT_EQ(facts.stepContent(false).icon, Icon::warningTriangle);
  facts.wizardStep = Kind::confirmSingle;
  facts.wizardInputConnectionChanged = true;
  // The first line on confirmSingle is the single-touch instruction, full or minimal, matching the
  // connection-changed texts in the instruction table.
  EXPECT_EQ(facts.stepContent(false).lines.front().text, "Swipe again, then lift your finger.");
  EXPECT_EQ(facts.stepContent(true).lines.front().text, "Slide one finger again, then lift it.");
}

TEST(TouchSetupWizardTexts, InterruptedStepsListTheirLines) {
  const std::string support =
      "You can review a support report with the touchscreen’s current connection and input status.";
  const std::string released = "Orvelo released the touch interface before the check finished.";
  const std::string retry = "Use your mouse or touchpad to choose Check Touch Again when you’re ready.";
  const auto lines = [](const Texts& facts) {
    std::vector<std::string> texts;
    for (const auto& line : facts.stepContent(false).lines) texts.push_back(line.text);
    return texts;
  };
  Texts facts;
  // With capture paused, the interrupted step lists the reconnect guidance and then the support
  // line.
  facts.wizardStep = Kind::targetDisplayUnavailable;
  facts.wizardCaptureEnded = true;
  facts.touchCapturePaused = true;
  EXPECT_EQ(facts.stepContent(false).title, "Touchscreen connection interrupted");
  EXPECT_EQ(lines(facts), (std::vector<std::string>{"Resume touch capture to check touch again.", support}));

  facts.inputPermissionDenied = true;  // no reconnect guidance: the capture line takes its place
  facts.touchSetupPermission = TouchSetupPermission::inputMonitoring;
  // The withheld guidance is replaced by the released-capture line, because wizardCaptureEnded is
  // still set.
  EXPECT_EQ(lines(facts), (std::vector<std::string>{released, support}));

  facts.wizardStep = Kind::resultUnconfirmed;  // never the reconnect guidance
  facts.wizardCanRetryAfterDisplayReconnect = true;
  EXPECT_EQ(facts.stepContent(false).title, "Touch check could not be confirmed");
  // resultUnconfirmed lists the released line, then the retry line for the retry flag, then the
  // support line.
  EXPECT_EQ(lines(facts), (std::vector<std::string>{released, retry, support}));
  facts.wizardCaptureEnded = false;
  // Clearing the ended capture removes both the released line and the retry line, even though the
  // retry flag is still set, leaving only the support line.
  EXPECT_EQ(lines(facts), std::vector<std::string>{support});
}

TEST(TouchSetupWizardTexts, PermissionRetryAndReadoutElements) {
  Texts facts;
  facts.wizardStep = Kind::intro;
  // With no permission pending there is no permission text, and the retry message appears only
  // when the argument is true. Its wording comes from the step: the intro retry on intro, the
  // restart retry on resultUnconfirmed.
  EXPECT_EQ(facts.permissionText(), std::nullopt);
  EXPECT_EQ(facts.retryMessage(false), std::nullopt);
  EXPECT_EQ(facts.retryMessage(true), Texts::kIntroRetry);
  facts.wizardStep = Kind::resultUnconfirmed;
  EXPECT_EQ(facts.retryMessage(true), Texts::kRestartRetry);

  // A pending permission suppresses the retry message. Each permission has its own text constant
  // and its own settings button label.
  facts.touchSetupPermission = TouchSetupPermission::accessibility;
  EXPECT_EQ(facts.retryMessage(true), std::nullopt) << "the permission explains the refusal";
  EXPECT_EQ(facts.permissionText(), Texts::kAccessibilityPermission);
  EXPECT_EQ(facts.permissionButton(), "Show How to Allow Input Control");
  facts.touchSetupPermission = TouchSetupPermission::inputMonitoring;
  EXPECT_EQ(facts.permissionText(), Texts::kInputMonitoringPermission);
  EXPECT_EQ(facts.permissionButton(), "Show How to Allow Touch Input");
  // On both success steps the permission text stays, but the settings button goes away.
  for (const auto success : {Kind::success, Kind::singleTouchSuccess}) {
    facts.wizardStep = success;
    EXPECT_TRUE(facts.permissionText());
    EXPECT_EQ(facts.permissionButton(), std::nullopt) << "no settings button once the check succeeded";
  }

  struct Readout {
    std::optional<Kind> step;
    Setter set;
    bool shown;
  };
  // The readout shows on confirmSingle and awaitingMultiTouch, and on checkingCurrentMultitouch
  // even when a mode check can start. Being able to start hides it on awaitingMultiTouch, and
  // display selection, waiting to continue, the paused step and a missing step all hide it.
  const std::vector<Readout> readouts = {
      {Kind::confirmSingle, [](Texts&) {}, true},
      {Kind::checkingCurrentMultitouch, [](Texts& f) { f.wizardCanStartModeCheck = true; }, true},
      {Kind::awaitingMultiTouch, [](Texts&) {}, true},
      {Kind::awaitingMultiTouch, [](Texts& f) { f.wizardCanStartModeCheck = true; }, false},
      {Kind::confirmSingle, [](Texts& f) { f.wizardNeedsDisplaySelection = true; }, false},
      {Kind::confirmSingle, [](Texts& f) { f.wizardWaitingToContinue = true; }, false},
      {Kind::observationPaused, [](Texts&) {}, false},
      {std::nullopt, [](Texts&) {}, false},
  };
  for (const auto& r : readouts) {
    Texts readout;
    readout.wizardStep = r.step;
    r.set(readout);
    // toString names the step in the failure message, and a missing step is reported as "no step".
    EXPECT_EQ(readout.showsLiveReadout(), r.shown) << (r.step ? toString(*r.step) : "no step");
  }
}

}  // namespace
}  // namespace orvelo
