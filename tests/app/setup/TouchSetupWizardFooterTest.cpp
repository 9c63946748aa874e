/*
 * Tests the wizard footer as pure functions of a `TouchSetupWizardTexts` value.
 * `touchCheckOutcome` files a step and its flags under a support-report outcome. `footer` builds
 * the whole button row, `footerActions` builds the step's own actions, and `controlsButton` gives
 * the optional button above the row. The `describeFooter` overloads flatten buttons into short
 * strings, so each expected row reads as a list. The last test sweeps every step, permission and
 * flag combination to check rules that must hold for every row.
 */
#include "app/setup/TouchSetupWizardFooter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/OnboardingView.h"

namespace orvelo {
namespace {

using FooterFacts = TouchSetupWizardTexts;
using FooterStep = TouchSetupWizardStep::Kind;
using FooterOutcome = TouchSetupWizardFooter::Outcome;
using FooterSignal = TouchSetupWizardTexts::TouchSignal;

// Starts from default facts, sets only the step, then applies the optional mutator; an empty
// `std::function` is skipped.
FooterFacts footerFactsOn(std::optional<FooterStep> step, const std::function<void(FooterFacts&)>& more = {}) {
  FooterFacts facts;
  facts.wizardStep = step;
  if (more) more(facts);
  return facts;
}

// One button as the user sees it: its title, then "*" when prominent, "~" for the automatic
// style, "⏎" when Ctrl+Return presses it, "(off)" when disabled.
std::string describeFooter(const WizardButton& button) {
  std::string text(button.title);
  // Only the prominent and automatic styles are marked; any other style adds nothing.
  if (button.style == WizardButton::Style::borderedProminent) text += "*";
  if (button.style == WizardButton::Style::automatic) text += "~";
  if (button.ctrlReturn) text += "⏎";
  if (!button.enabled) text += "(off)";
  return text;
}

// Describes the buttons in row order, with the busy label, when present, last.
std::vector<std::string> describeFooter(const WizardFooterActions& row) {
  std::vector<std::string> texts;
  for (const auto& button : row.buttons) texts.push_back(describeFooter(button));
  if (row.busyLabel) texts.push_back("busy: " + std::string(*row.busyLabel));
  return texts;
}

TEST(TouchSetupWizardFooter, FilesTheReportUnderTheOutcomeOfTheStep) {
  struct Case {
    const char* name;
    FooterFacts facts;
    std::optional<FooterOutcome> outcome;
  };
  // Steps that are still running or ended well file no outcome. Each flag can change the outcome
  // of its step, and in the cases below the later, more specific flag wins.
  const std::vector<Case> cases = {
      {"no step", footerFactsOn(std::nullopt), std::nullopt},
      {"intro", footerFactsOn(FooterStep::intro), std::nullopt},
      {"awaiting multi-touch", footerFactsOn(FooterStep::awaitingMultiTouch), std::nullopt},
      {"success", footerFactsOn(FooterStep::success), std::nullopt},
      {"checking current", footerFactsOn(FooterStep::checkingCurrentMultitouch), std::nullopt},
      {"paused", footerFactsOn(FooterStep::observationPaused), FooterOutcome::insufficientTouchEvidence},
      {"submission, attempt unknown", footerFactsOn(FooterStep::submissionFailed), FooterOutcome::modeSubmissionFailed},
      {"submission attempted",
       footerFactsOn(FooterStep::submissionFailed, [](auto& f) { f.wizardModeSubmissionWasAttempted = true; }),
       FooterOutcome::modeSubmissionFailed},
      {"submission not attempted",
       footerFactsOn(FooterStep::submissionFailed, [](auto& f) { f.wizardModeSubmissionWasAttempted = false; }),
       FooterOutcome::modeSubmissionNotStarted},
      {"display gone", footerFactsOn(FooterStep::targetDisplayUnavailable), FooterOutcome::targetDisplayUnavailable},
      {"controller gone",
       footerFactsOn(FooterStep::targetDisplayUnavailable, [](auto& f) { f.wizardTouchControllerDisconnected = true; }),
       FooterOutcome::touchControllerDisconnected},
      {"unconfirmed", footerFactsOn(FooterStep::resultUnconfirmed), FooterOutcome::resultUnconfirmed},
      {"confirm single", footerFactsOn(FooterStep::confirmSingle), std::nullopt},
      {"confirm single, choice with options", footerFactsOn(FooterStep::confirmSingle,
                                                     [](auto& f) {
                                                       // With a selection needed and options to pick from
                                                       // there is no outcome. The same step without options
                                                       // is filed as `targetDisplayUnavailable`.
                                                       f.wizardNeedsDisplaySelection = true;
                                                       f.hasDisplayOptions = true;
                                                     }),
       std::nullopt},
      {"confirm single, choice without options",
       footerFactsOn(FooterStep::confirmSingle, [](auto& f) { f.wizardNeedsDisplaySelection = true; }),
       FooterOutcome::targetDisplayUnavailable},
      {"single-touch success", footerFactsOn(FooterStep::singleTouchSuccess), FooterOutcome::basicTouchOnly},
      {"no mode", footerFactsOn(FooterStep::needsManualProfile), FooterOutcome::noApplicableMode},
      {"needs display", footerFactsOn(FooterStep::needsManualProfile, [](auto& f) { f.wizardModeCheckNeedsDisplay = true; }),
       FooterOutcome::modeCheckNeedsDisplay},
      {"read without match", footerFactsOn(FooterStep::needsManualProfile,
                                    [](auto& f) {
                                      // Both flags are set, and reading touch without a match wins
                                      // over needing a display. Needing a display alone gives
                                      // `modeCheckNeedsDisplay`, and neither flag gives
                                      // `noApplicableMode`.
                                      f.wizardModeCheckNeedsDisplay = true;
                                      f.wizardReadTouchWithoutMatching = true;
                                    }),
       FooterOutcome::touchReadWithoutMatch},
  };
  // The case name is printed with any failure, so a failing row can be found among the many cases.
  for (const auto& c : cases) EXPECT_EQ(TouchSetupWizardFooter::touchCheckOutcome(c.facts), c.outcome) << c.name;
}

TEST(TouchSetupWizardFooter, OffersTheButtonsOfTheStep) {
  struct Case {
    const char* name;
    FooterFacts facts;
    std::vector<std::string> row;
  };
  // Returns a mutator that sets the permission the step still needs.
  const auto withPermission = [](TouchSetupPermission permission) {
    return [permission](FooterFacts& f) { f.touchSetupPermission = permission; };
  };
  // The permission button titles come from `OnboardingView`, so these rows follow its wording
  // rather than repeating it here.
  const std::string accessibility(OnboardingView{TouchSetupPermission::accessibility, {}}.primaryButton());
  const std::string inputMonitoring(OnboardingView{TouchSetupPermission::inputMonitoring, {}}.primaryButton());
  // Running steps offer Cancel. Ended steps offer a report button and Done, and Done stays
  // prominent and keyed to Ctrl+Return unless a retry, resume or permission button takes that
  // place. Waiting to continue replaces the step's buttons with a Continue button, which is
  // disabled unless continuing is possible.
  const std::vector<Case> cases = {
      {"no step", footerFactsOn(std::nullopt), {"Cancel"}},
      {"waiting to continue, no step", footerFactsOn(std::nullopt, [](auto& f) { f.wizardWaitingToContinue = true; }),
       {"Cancel", "Continue*⏎(off)"}},
      {"waiting to continue on a result",
       footerFactsOn(FooterStep::singleTouchSuccess,
              [](auto& f) {
                f.wizardWaitingToContinue = true;
                f.wizardCanContinueWaitingCheck = true;
                // The retry flag is set here, yet the row shows only Continue, because waiting to
                // continue overrides the step's own buttons.
                f.wizardCanRetryAfterDisplayReconnect = true;
              }),
       {"Cancel", "Continue*⏎"}},
      {"intro, not ready", footerFactsOn(FooterStep::intro), {"Cancel", "Start*⏎(off)"}},
      {"intro, ready", footerFactsOn(FooterStep::intro, [](auto& f) { f.wizardCanBeginInputCheck = true; }),
       {"Cancel", "Start*⏎"}},
      {"mode ready", footerFactsOn(FooterStep::awaitingMultiTouch, [](auto& f) { f.wizardCanStartModeCheck = true; }),
       {"Cancel", "Start Check*"}},
      {"mode observed", footerFactsOn(FooterStep::awaitingMultiTouch, [](auto& f) { f.wizardCanReportNoMultitouch = true; }),
       {"Cancel", "Two Fingers Didn’t Respond"}},
      {"checking current", footerFactsOn(FooterStep::checkingCurrentMultitouch), {"Cancel", "Keep Basic Touch~"}},
      {"paused, resumable", footerFactsOn(FooterStep::observationPaused, [](auto& f) { f.wizardCanResumeObservation = true; }),
       {"Review Support Report…", "Done", "Continue Checking*⏎"}},
      {"paused", footerFactsOn(FooterStep::observationPaused), {"Review Support Report…", "Done*⏎"}},
      {"paused, retry possible",
       footerFactsOn(FooterStep::observationPaused, [](auto& f) { f.wizardCanRetryAfterDisplayReconnect = true; }),
       {"Review Support Report…", "Done", "Check Touch Again*⏎"}},
      {"submission failed", footerFactsOn(FooterStep::submissionFailed), {"Review Support Report…", "Done*⏎"}},
      {"no mode, retry possible",
       footerFactsOn(FooterStep::needsManualProfile, [](auto& f) { f.wizardCanRetryAfterDisplayReconnect = true; }),
       {"Review Support Report…", "Done", "Check Touch Again*⏎"}},
      {"display gone", footerFactsOn(FooterStep::targetDisplayUnavailable), {"Review Support Report…", "Done*⏎"}},
      {"unconfirmed", footerFactsOn(FooterStep::resultUnconfirmed), {"Review Support Report…", "Done*⏎"}},
      {"confirm single, nothing to do", footerFactsOn(FooterStep::confirmSingle), {"Cancel"}},
      {"confirm single, no display to choose",
       footerFactsOn(FooterStep::confirmSingle,
              [](auto& f) {
                // A selection is needed but `hasDisplayOptions` stays false, so this
                // `confirmSingle` step gets the ended-step row even though touch recovery is
                // possible.
                f.wizardNeedsDisplaySelection = true;
                f.wizardCanRecoverMissingTouch = true;
              }),
       {"Review Support Report…", "Done*⏎"}},
      {"confirm single, comparing", footerFactsOn(FooterStep::confirmSingle,
                                           [](auto& f) {
                                             // While descriptors are compared, a busy label
                                             // replaces the action button, even though recovery is
                                             // possible.
                                             f.wizardWaitingForDescriptorComparison = true;
                                             f.wizardCanRecoverMissingTouch = true;
                                           }),
       {"Cancel", "busy: Checking input"}},
      {"confirm single, touch missing", footerFactsOn(FooterStep::confirmSingle,
                                               [](auto& f) {
                                                 // When both are possible, "Touch Didn’t Respond" is
                                                 // shown and "Finish & View Result" is not.
                                                 f.wizardCanRecoverMissingTouch = true;
                                                 f.wizardCanEndIncompleteInputCheck = true;
                                               }),
       {"Cancel", "Touch Didn’t Respond"}},
      {"confirm single, swipe short",
       footerFactsOn(FooterStep::confirmSingle, [](auto& f) { f.wizardCanEndIncompleteInputCheck = true; }),
       {"Cancel", "Finish & View Result"}},
      {"success", footerFactsOn(FooterStep::success), {"Done*⏎"}},
      {"success, retry possible",
       footerFactsOn(FooterStep::success, [](auto& f) { f.wizardCanRetryAfterDisplayReconnect = true; }),
       {"Done", "Check Touch Again*⏎"}},
      {"success, pointer output missing", footerFactsOn(FooterStep::success, withPermission(TouchSetupPermission::accessibility)),
       {"Done", accessibility + "*⏎"}},
      {"basic touch", footerFactsOn(FooterStep::singleTouchSuccess), {"Review Support Report…", "Done*⏎"}},
      {"basic touch, reading missing",
       footerFactsOn(FooterStep::singleTouchSuccess, withPermission(TouchSetupPermission::inputMonitoring)),
       {"Review Support Report…", "Done", inputMonitoring + "*⏎"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeFooter(TouchSetupWizardFooter::footer(c.facts)), c.row) << c.name;
  }
}

TEST(TouchSetupWizardFooter, DisablesTheTouchButtonsWhileAFingerIsDown) {
  struct Case {
    const char* name;
    FooterFacts facts;
    bool enabled;
  };
  // Each builder passes `more` into a lambda that captures it by reference. This is sound only
  // because `footerFactsOn` calls the lambda at once, while `more` is still alive.
  const auto modeReady = [](const std::function<void(FooterFacts&)>& more) {
    return footerFactsOn(FooterStep::awaitingMultiTouch, [&](auto& f) {
      f.wizardCanStartModeCheck = true;
      more(f);
    });
  };
  const auto observed = [](const std::function<void(FooterFacts&)>& more) {
    return footerFactsOn(FooterStep::awaitingMultiTouch, [&](auto& f) {
      f.wizardCanReportNoMultitouch = true;
      more(f);
    });
  };
  const auto missing = [](const std::function<void(FooterFacts&)>& more) {
    return footerFactsOn(FooterStep::confirmSingle, [&](auto& f) {
      f.wizardCanRecoverMissingTouch = true;
      more(f);
    });
  };
  // An active sequence, a nonzero contact count or a pressed signal each disables the button,
  // while a released signal does not. An ended capture disables Start Check unless a retry is
  // possible. Without the report flag the button is still present but off.
  const std::vector<Case> cases = {
      {"start check", modeReady([](auto&) {}), true},
      {"start check, sequence", modeReady([](auto& f) { f.hasActiveTouchSequence = true; }), false},
      {"start check, pressed", modeReady([](auto& f) { f.wizardTouchSignal = FooterSignal::pressed; }), false},
      {"start check, released", modeReady([](auto& f) { f.wizardTouchSignal = FooterSignal::released; }), true},
      {"start check, capture ended", modeReady([](auto& f) { f.wizardCaptureEnded = true; }), false},
      {"start check, capture ended, retry possible", modeReady([](auto& f) {
         f.wizardCaptureEnded = true;
         f.wizardCanRetryAfterDisplayReconnect = true;
       }),
       true},
      {"no multi-touch", observed([](auto&) {}), true},
      {"no multi-touch, not reportable", footerFactsOn(FooterStep::awaitingMultiTouch), false},
      {"no multi-touch, sequence", observed([](auto& f) { f.hasActiveTouchSequence = true; }), false},
      {"no multi-touch, contact", observed([](auto& f) { f.wizardContactCount = 1; }), false},
      {"no multi-touch, pressed", observed([](auto& f) { f.wizardTouchSignal = FooterSignal::pressed; }), false},
      {"keep basic touch", footerFactsOn(FooterStep::checkingCurrentMultitouch), true},
      {"keep basic touch, sequence",
       footerFactsOn(FooterStep::checkingCurrentMultitouch, [](auto& f) { f.hasActiveTouchSequence = true; }), false},
      {"keep basic touch, contact",
       footerFactsOn(FooterStep::checkingCurrentMultitouch, [](auto& f) { f.wizardContactCount = 2; }), false},
      {"touch didn’t respond", missing([](auto&) {}), true},
      {"touch didn’t respond, pressed", missing([](auto& f) { f.wizardTouchSignal = FooterSignal::pressed; }), false},
  };
  for (const auto& c : cases) {
    // For these facts `footerActions` yields exactly one button, the step's action, without the
    // Cancel that `footer` shows beside it.
    const auto row = TouchSetupWizardFooter::footerActions(c.facts);
    ASSERT_EQ(row.buttons.size(), 1u) << c.name;
    EXPECT_EQ(row.buttons.front().enabled, c.enabled) << c.name;
  }
}

TEST(TouchSetupWizardFooter, ShowsTheCurrentModesReportAboveTheRowOnlyWhileItsCheckRuns) {
  const auto report = [](const std::function<void(FooterFacts&)>& more) {
    // Every call builds fresh `checkingCurrentMultitouch` facts, so each case starts from defaults
    // plus its own mutator.
    return TouchSetupWizardFooter::controlsButton(footerFactsOn(FooterStep::checkingCurrentMultitouch, more));
  };
  ASSERT_TRUE(report([](auto&) {}));
  EXPECT_EQ(report([](auto&) {})->action, WizardButton::Action::reportCurrentMultitouchNoResponse);
  EXPECT_TRUE(report([](auto&) {})->enabled);
  // The button above the row is disabled by the same three touch signals that disable the footer
  // buttons.
  EXPECT_FALSE(report([](auto& f) { f.hasActiveTouchSequence = true; })->enabled);
  EXPECT_FALSE(report([](auto& f) { f.wizardContactCount = 1; })->enabled);
  EXPECT_FALSE(report([](auto& f) { f.wizardTouchSignal = FooterSignal::pressed; })->enabled);
  // Waiting to continue removes the button entirely, and another step has none to begin with.
  EXPECT_FALSE(report([](auto& f) { f.wizardWaitingToContinue = true; }));
  EXPECT_FALSE(TouchSetupWizardFooter::controlsButton(footerFactsOn(FooterStep::awaitingMultiTouch)));
}

TEST(TouchSetupWizardFooter, NeverGivesCtrlReturnTwoTargets) {
  const std::vector<std::function<void(FooterFacts&, bool)>> flags = {
      [](FooterFacts& f, bool on) { f.wizardWaitingToContinue = on; },
      [](FooterFacts& f, bool on) { f.wizardCanContinueWaitingCheck = on; },
      [](FooterFacts& f, bool on) { f.wizardCanRetryAfterDisplayReconnect = on; },
      [](FooterFacts& f, bool on) { f.wizardCanResumeObservation = on; },
      [](FooterFacts& f, bool on) { f.wizardCanStartModeCheck = on; },
      [](FooterFacts& f, bool on) { f.wizardNeedsDisplaySelection = on; },
      [](FooterFacts& f, bool on) { f.wizardCanRecoverMissingTouch = on; },
      [](FooterFacts& f, bool on) { f.wizardCanEndIncompleteInputCheck = on; },
      [](FooterFacts& f, bool on) { f.wizardCanBeginInputCheck = on; },
  };
  // The step list includes no step at all. The loop below assumes the step kinds run contiguously
  // from 0 up to `needsManualProfile`.
  std::vector<std::optional<FooterStep>> steps = {std::nullopt};
  for (int kind = 0; kind <= static_cast<int>(FooterStep::needsManualProfile); ++kind) {
    steps.push_back(static_cast<FooterStep>(kind));
  }
  const std::vector<std::optional<TouchSetupPermission>> permissions = {
      std::nullopt, TouchSetupPermission::accessibility, TouchSetupPermission::inputMonitoring};
  for (const auto step : steps) {
    for (const auto permission : permissions) {
      // Each of the 9 flags follows its own bit of `mask`, so the 512 masks cover every on/off
      // combination for each step and permission.
      for (unsigned mask = 0; mask < (1u << flags.size()); ++mask) {
        FooterFacts facts = footerFactsOn(step, [&](auto& f) { f.touchSetupPermission = permission; });
        // Bit `flag` of `mask` switches flag number `flag` on or off.
        for (std::size_t flag = 0; flag < flags.size(); ++flag) flags[flag](facts, ((mask >> flag) & 1u) != 0);
        const auto row = TouchSetupWizardFooter::footer(facts);
        int keyed = 0;
        for (const auto& button : row.buttons) {
          if (button.ctrlReturn) {
            ++keyed;
            // A keyed button must also be the prominent one.
            EXPECT_EQ(button.style, WizardButton::Style::borderedProminent) << describeFooter(button);
          }
        }
        // `ASSERT` stops at the first bad combination, and the message prints the step index (-1
        // for no step) and the mask to replay it.
        ASSERT_LE(keyed, 1) << "step " << (step ? static_cast<int>(*step) : -1) << " flags " << mask;
        // A row without any way out would trap the user in the window.
        const bool canLeave = std::ranges::any_of(row.buttons, [](const WizardButton& button) {
          return button.action == WizardButton::Action::cancel || button.action == WizardButton::Action::done;
        });
        ASSERT_TRUE(canLeave) << "step " << (step ? static_cast<int>(*step) : -1) << " flags " << mask;
      }
    }
  }
}

}  // namespace
}  // namespace orvelo
