/*
 * Turns one coordinator status snapshot into the Overview page's title, its guidance sentence and
 * two flags for what the page may offer. title() walks one ordered chain of checks and returns a
 * fixed title by index, a row's own title or a count. guidanceRule() walks a similar chain that
 * splits into connected, disconnected and single-display-choice sub-chains, and returns a rule
 * number from 1 to 37 that guidance() turns into a sentence. Both chains share the small
 * predicates, so changing one can move both outcomes. Only displayChoiceGuidanceRule reads the
 * coordinator's display topology.
 */
#include "app/overview/OverviewStatus.h"

#include <array>

#include "app/panel/TouchConnectionStatusList.h"
#include "app/setup/TouchSetupWizardTexts.h"

namespace orvelo {
namespace {

using State = TouchConnectionStatus::State;
using Route = TouchConnectionStatus::OutputRoute;

// Guidance sentences in rule order; the sentence for rule n is at index n - 1.
constexpr std::array<std::string_view, 37> kGuidance = {
    "Orvelo has released its input capture. Any touch the system supports can work directly.",
    // The setup window's sentences for the same permissions: one way to grant each on this desktop.
    TouchSetupWizardTexts::kInputMonitoringPermission,
    TouchSetupWizardTexts::kAccessibilityPermission,
    "Touch one screen you want to reconnect, then lift your fingers.",
    "Orvelo is checking the touchscreen’s previous mode. Basic touch may still work through the desktop.",
    "The previous check couldn’t confirm multi-touch. Choose Check Touch Input to try again, or review the support "
    "report.",
    "Touch the screen and lift your fingers. Orvelo will check whether it can reconnect.",
    "Orvelo returned touch input to the system for a screen whose display was unavailable. Reconnect the display or "
    "check Screen Mapping in Settings.",
    "Only this computer’s built-in display is visible. If you’re using an external touchscreen, connect its video "
    "cable.",
    "The only visible display is listed as non-touch. Check the touchscreen’s video cable. If this is your "
    "touchscreen, choose Check Touch Input to confirm it.",
    "Touch input detected. Use the touch check to confirm which display should receive touch.",
    "Orvelo is preparing touch input.",
    "If you’re touching the screen, lift your fingers. Then slide one finger and lift it. If Orvelo is still "
    "waiting, choose Check Touch Input.",
    "Slide one finger on the touchscreen, then lift it. If Orvelo is still waiting, choose Check Touch Input.",
    "Reconnect the saved display, or choose Check Touch Input to verify the touchscreen and select a display.",
    "Reconnect the saved display, or use Screen Mapping in Settings to check each touchscreen.",
    "Orvelo is preparing touch input. Use the screen normally when the check finishes.",
    "Orvelo is preparing touch input for one or more screens. Screens that are ready can still be used.",
    "Use each screen normally. Orvelo checks touch separately for each connection.",
    "If the screen is clear, tap it once. If you’re touching it, lift your fingers first.",
    "Try using the touchscreen again. If it still doesn’t respond, choose Check Touch Input.",
    "Try scrolling with two fingers. If it doesn’t respond, run the touch check below.",
    "Multiple contacts have reached Orvelo. Gesture response and screen alignment are checked separately.",
    "Two independent contacts have been checked for this connection. Gesture response and screen alignment are "
    "checked separately.",
    "Use the screen normally to check for touch input.",
    "Orvelo released touch input because it couldn’t confirm that the previous touch mode was restored.",
    "Orvelo couldn’t confirm multi-touch and released the touchscreen. To check multi-touch again, unplug the "
    "touchscreen’s USB touch cable, then plug it back in.",
    "Touch input changed. Use the screen normally to let Orvelo check the connection again.",
    "Touch input changed. Orvelo returned touch control to the desktop. Use Try Touch Capture to check the "
    "connection again.",
    "Touch input changed. Orvelo returned touch control to the desktop.",
    "Orvelo returned input to the system after receiving no usable touch. Touch the screen normally to let Orvelo "
    "try connecting again.",
    "Orvelo returned touch input to the desktop. You can try touch capture again or review a support report.",
    "Orvelo returned touch input to the desktop. Review the support report for details about this connection.",
    "Connect the screen’s USB touch cable. Orvelo will look for it automatically.",
    "The touchscreen is detected. Orvelo will check touch automatically when the saved display returns. No setup is "
    "needed while the display reconnects.",
    "Use the touchscreen normally. Orvelo watches for a completed touch before trying to take over.",
    "Check the USB touch connection and display mapping in Settings.",
};

// Indexed by the number title() passes to fixed(), 0 through 16.
constexpr std::array<std::string_view, 17> kFixedTitles = {
    "Orvelo is paused",
    "Allow touch input",
    "Allow pointer and gesture control",
    "Touch check open",
    "Choose a touchscreen by touch",
    "Multi-touch paused",
    "Multi-touch not confirmed",
    "Waiting for the touchscreen display",
    "Waiting for touch",
    "Choose the touch display",
    "Touchscreen bindings need attention",
    "Selected display unavailable",
    "Connected · waiting for touch",
    "Touch capture released",
    "Watching for touch",
    "Touchscreen detected",
    "Connect your touchscreen",
};

// These three states count as contact seen; needsInputBeforeDisplayChoice asks this only of the
// first row.
bool hasSeenContact(State state) {
  return state == State::basicTouch || state == State::multipleContacts || state == State::independentTouch;
}

}  // namespace

std::span<const std::string_view> OverviewStatus::fixedTitles() { return kFixedTitles; }
std::span<const std::string_view> OverviewStatus::guidanceTexts() { return kGuidance; }

const TouchConnectionStatus* OverviewStatus::onlyStatus() const {
  // Null for zero rows as well as for several.
  return state_.connection.rows.size() == 1 ? &state_.connection.rows.front() : nullptr;
}

bool OverviewStatus::anyStatus(bool (*matches)(const TouchConnectionStatus&)) const {
  for (const auto& status : state_.connection.rows) {
    if (matches(status)) return true;
  }
  return false;
}

bool OverviewStatus::waitingForModeRecovery() const {
  const auto* only = onlyStatus();
  // Needs the connection down and exactly one row, which must be waiting on mode recovery.
  return !state_.connection.isConnected && only && only->modeRecoveryPending;
}

bool OverviewStatus::isWatchingForFirstTouch() const {
  return !state_.connection.isConnected && !state_.capture.releases.has(CaptureRelease::released) &&
         anyStatus([](const TouchConnectionStatus& s) { return s.state == State::observing; });
}

bool OverviewStatus::isWaitingForDisplayBeforeCapture() const {
  return !state_.connection.isConnected &&
         anyStatus([](const TouchConnectionStatus& s) { return s.outputRoute == Route::waitingForDisplay; });
}

bool OverviewStatus::needsOneDisplayChoice() const {
  const auto& bindings = state_.routing.bindings;
  // True only when attention is flagged, there is exactly one binding and it has no target; two or
  // more bindings never qualify.
  return state_.routing.bindingsNeedAttention && bindings.size() == 1 && !bindings.front().target;
}

bool OverviewStatus::needsInputBeforeDisplayChoice() const {
  const auto& statuses = state_.connection.rows;
  // Only the first row is consulted. No rows, or a first row with no contact seen, means input is
  // still needed before the choice.
  return needsOneDisplayChoice() && (statuses.empty() || !hasSeenContact(statuses.front().state));
}

bool OverviewStatus::canCheckTouchFromOverview() const {
  // Never while setup can't be offered or the touch mode is being checked. Routing problems and a
  // deferred retry always allow it; otherwise the first row's state decides, and no rows means no.
  if (!coordinator_.canOfferTouchSetup() || state_.capture.checkingTouchMode) return false;
  if (state_.routing.bindingsNeedAttention || state_.routing.targetDisplayUnavailable || state_.connection.deferredModeRetryAttachment) {
    return true;
  }
  const auto& statuses = state_.connection.rows;
  if (statuses.empty()) return false;
  const auto first = statuses.front().state;
  return first == State::awaitingTouch || first == State::awaitingLift || first == State::readyForTouch ||
         first == State::basicTouch;
}

bool OverviewStatus::shouldOfferSupportReport() const {
  // Never while paused; a plain release counts only when no touch is being watched for after it.
  if (state_.capture.paused) return false;
  return state_.capture.releases.has(CaptureRelease::modeTrial) || state_.capture.releases.has(CaptureRelease::unconfirmedModeWrite) ||
         state_.connection.deferredModeRetryAttachment.has_value() ||
         (state_.capture.releases.has(CaptureRelease::released) && !state_.capture.watchingForTouchAfterRelease) ||
         anyStatus([](const TouchConnectionStatus& s) {
           return s.modeRecoveryPending || s.outputRoute == Route::releasedAfterInputChange;
         });
}

std::string OverviewStatus::title() const {
  using P = TouchSetupPermission;
  const auto& s = state_;
  const auto& statuses = s.connection.rows;
  const auto fixed = [](int rule) { return std::string(kFixedTitles[static_cast<std::size_t>(rule)]); };
  // The order is the priority: pause, missing permissions, an open touch check, choosing a screen,
  // and then the connection. An earlier match hides every later one.
  if (s.capture.paused) return fixed(0);
  if (s.permissions.required == P::inputMonitoring) return fixed(1);
  if (s.permissions.required == P::accessibility) return fixed(2);
  if (s.setupCheck.active) return fixed(3);
  if (s.capture.choosingTouchscreen) return fixed(4);
  if (waitingForModeRecovery()) return fixed(5);
  if (s.connection.deferredModeRetryAttachment) return fixed(6);
  if (isWaitingForDisplayBeforeCapture()) return fixed(7);
  if (s.connection.isConnected) {
    // orvelo:: reaches the free title() for a row rather than this member. With no rows, a fixed
    // wait title is used.
    if (needsInputBeforeDisplayChoice()) return statuses.empty() ? fixed(8) : orvelo::title(statuses.front());
    if (needsOneDisplayChoice()) return fixed(9);
    if (s.routing.bindingsNeedAttention) return fixed(10);
    if (s.routing.targetDisplayUnavailable) return fixed(11);
    // Several rows are counted, e.g. 3 rows give "3 touchscreens detected"; zero rows give the
    // connected-waiting title.
    if (statuses.size() >= 2) return std::to_string(statuses.size()) + " touchscreens detected";
    if (statuses.empty()) return fixed(12);
    return orvelo::title(statuses.front());
  }
  // When disconnected, a release outranks watching for a first touch, which outranks a detected
  // touchscreen.
  if (s.capture.releases.has(CaptureRelease::released)) return fixed(13);
  if (isWatchingForFirstTouch()) return fixed(14);
  if (s.connection.hasDetectedTouchscreen) return fixed(15);
  return fixed(16);
}

std::string_view OverviewStatus::guidance() const {
  // guidanceRule returns only 1 through 37, so the index stays within the 37 sentences.
  return kGuidance[static_cast<std::size_t>(guidanceRule() - 1)];
}

int OverviewStatus::guidanceRule() const {
  using P = TouchSetupPermission;
  const auto& s = state_;
  if (s.capture.paused) return 1;
  if (s.permissions.required == P::inputMonitoring) return 2;
  if (s.permissions.required == P::accessibility) return 3;
  // Unlike title(), this chain has no step for an open touch check, so that case falls to the
  // later rules.
  if (s.capture.choosingTouchscreen) return 4;
  if (waitingForModeRecovery()) return 5;
  if (s.connection.deferredModeRetryAttachment) return 6;
  // A release for an unavailable target outranks the connection state. Rule 7, which asks for a
  // touch and a lift, is chosen only while disconnected with some row observing after the display
  // loss; otherwise it is rule 8.
  if (s.capture.releases.has(CaptureRelease::unavailableTarget)) {
    const bool watchingAfterDisplayLoss = anyStatus([](const TouchConnectionStatus& status) {
      return status.outputRoute == Route::releasedAfterDisplayLoss && status.state == State::observing;
    });
    return !s.connection.isConnected && watchingAfterDisplayLoss ? 7 : 8;
  }
  return s.connection.isConnected ? connectedGuidanceRule() : disconnectedGuidanceRule();
}

int OverviewStatus::connectedGuidanceRule() const {
  const auto& s = state_;
  // A single display choice is checked before wider routing problems. Those pick 15 or 16
  // depending on whether the page can offer a touch check.
  if (needsOneDisplayChoice()) return displayChoiceGuidanceRule();
  if (s.routing.bindingsNeedAttention || s.routing.targetDisplayUnavailable) return canCheckTouchFromOverview() ? 15 : 16;
  if (anyStatus([](const TouchConnectionStatus& status) { return status.state == State::checkingTouchMode; })) {
    // This is reached only with at least one row, so it gives 17 for exactly one row and 18 for
    // several.
    return onlyStatus() ? 17 : 18;
  }
  if (s.connection.rows.size() >= 2) return 19;
  const auto* only = onlyStatus();
  // No rows while connected falls to rule 25. One row picks its sentence by state, and 25 also
  // covers any state the switch doesn't list.
  if (!only) return 25;
  switch (only->state) {
    case State::awaitingLift:
      return 20;
    case State::readyForTouch:
      return 21;
    case State::basicTouch:
      return 22;
    case State::multipleContacts:
      return 23;
    case State::independentTouch:
      return 24;
    case State::detected:
    case State::observing:
    case State::released:
    case State::awaitingTouch:
    case State::checkingTouchMode:
      return 25;
  }
  return 25;
}

int OverviewStatus::displayChoiceGuidanceRule() const {
  // The one topology read of an evaluation.
  const auto topology = coordinator_.currentDisplayTopology();
  const auto* primary = topology.primary();
  // The short-circuit dereferences primary only when exactly one display exists; a lone built-in
  // display gives rule 9.
  if (topology.displays().size() == 1 && primary->isBuiltin == true) return 9;
  if (coordinator_.onlyDisplayIsDocumentedNonTouch(topology)) return 10;
  // needsOneDisplayChoice already holds here, so false means the first row has seen contact, and
  // rule 11 points to the touch check.
  if (!needsInputBeforeDisplayChoice()) return 11;
  if (state_.capture.checkingTouchMode) return 12;
  const auto& statuses = state_.connection.rows;
  // Rule 13 asks for a lift first when the first row is waiting for one; otherwise rule 14 asks
  // for a slide.
  if (!statuses.empty() && statuses.front().state == State::awaitingLift) return 13;
  return 14;
}

int OverviewStatus::disconnectedGuidanceRule() const {
  const auto& s = state_;
  const auto* only = onlyStatus();
  // Mode releases come first, an unconfirmed write (26) before a mode trial (27). Next comes a
  // single row released after an input change (28 to 30), where canRequest picks 29 or 30.
  if (s.capture.releases.has(CaptureRelease::unconfirmedModeWrite)) return 26;
  if (s.capture.releases.has(CaptureRelease::modeTrial)) return 27;
  if (only && only->outputRoute == Route::releasedAfterInputChange) {
    if (s.capture.watchingForTouchAfterRelease) return 28;
    return s.capture.canRequest ? 29 : 30;
  }
  // Watching after a release outranks the release itself, and among releases canRequest picks 32
  // or 33.
  if (s.capture.watchingForTouchAfterRelease) return 31;
  if (s.capture.releases.has(CaptureRelease::released)) return s.capture.canRequest ? 32 : 33;
  // With no touchscreen detected, the cable sentence wins over waiting for a display and over
  // watching for a first touch; 37 is the fallback.
  if (!s.connection.hasDetectedTouchscreen) return 34;
  if (isWaitingForDisplayBeforeCapture()) return 35;
  if (isWatchingForFirstTouch()) return 36;
  return 37;
}

}  // namespace orvelo
