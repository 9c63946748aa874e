/*
 * Turns each TouchConnectionStatus into the text the panel shows: a title, an optional route line,
 * gesture evidence, and the numbered row used when connections are listed. accessibleText joins a
 * row's lines into one string separated by newlines.
 */
#include "app/panel/TouchConnectionStatusList.h"

namespace orvelo {

std::string title(const TouchConnectionStatus& status) {
  // The contact count outranks the state: 5 contacts give "5 simultaneous contacts observed",
  // whatever the state is.
  if (status.maximumObservedContacts && *status.maximumObservedContacts >= 3) {
    return std::to_string(*status.maximumObservedContacts) + " simultaneous contacts observed";
  }
  using S = TouchConnectionStatus::State;
  switch (status.state) {
    case S::detected:
      return "Touchscreen detected";
    case S::observing:
      return "Watching for touch";
    case S::released:
      return "Touch capture released";
    case S::awaitingTouch:
      return "Connected · waiting for touch";
    case S::awaitingLift:
      return "Checking the touch connection";
    case S::readyForTouch:
      return "Ready for your next touch";
    case S::basicTouch:
      return "Basic touch detected";
    case S::multipleContacts:
      return "Multiple contacts detected";
    case S::independentTouch:
      return "Two-finger input verified";
    case S::checkingTouchMode:
      return "Checking touch input · output paused";
  }
  // This is reached only for a state value outside the listed enumerators.
  return "Touchscreen detected";
}

std::optional<std::string_view> routeLine(const std::optional<TouchConnectionStatus::OutputRoute>& route) {
  // No route and a routed connection both produce no line.
  if (!route) return std::nullopt;
  using R = TouchConnectionStatus::OutputRoute;
  switch (*route) {
    case R::routed:
      return std::nullopt;
    case R::waitingForDisplay:
      return "Waiting for a display · touch output paused";
    case R::releasedAfterDisplayLoss:
      return "Display was unavailable when capture ended";
    case R::releasedAfterInputChange:
      return "Touch input changed. Orvelo returned touch control to the desktop.";
  }
  return std::nullopt;
}

std::vector<std::string_view> touchGestureEvidence(const TouchConnectionStatus& status) {
  std::vector<std::string_view> lines;
  // Evidence of an earlier route would claim that touch reaches the desktop now.
  if (status.outputRoute != TouchConnectionStatus::OutputRoute::routed) return lines;
  if (status.scrollSubmitted) lines.emplace_back("Scroll sent to the desktop");
  if (status.fourFingerSwipeRecognized) lines.emplace_back("Four-finger swipe recognized");
  if (status.zoomSubmitted) lines.emplace_back("Zoom sent to the desktop");
  return lines;
}

std::string TouchConnectionStatusRow::accessibleText() const {
  // The lines come in a fixed order: name, title, lift sentence, route, each evidence line, and
  // then the recovery note.
  std::string text = nameLine + "\n" + title;
  const auto add = [&text](std::string_view line) {
    text += '\n';
    text += line;
  };
  if (liftSentence) add(*liftSentence);
  if (routeLine) add(*routeLine);
  for (const auto line : evidence) add(line);
  if (showsRecoveryNote) add(TouchModeRecoveryNote::kText);
  return text;
}

std::vector<TouchConnectionStatusRow> touchConnectionStatusRows(std::span<const TouchConnectionStatus> statuses) {
  std::vector<TouchConnectionStatusRow> rows;
  rows.reserve(statuses.size());
  for (std::size_t index = 0; index < statuses.size(); ++index) {
    const auto& status = statuses[index];
    // Positions count from 1. An unnamed second screen becomes "Touchscreen 2", and a named one
    // becomes "2. " followed by its name.
    const auto position = std::to_string(index + 1);
    rows.push_back({
        .id = status.id,
        .nameLine = status.name ? position + ". " + *status.name : "Touchscreen " + position,
        .title = title(status),
        .liftSentence = status.state == TouchConnectionStatus::State::awaitingLift
                            ? std::optional(TouchConnectionStatusRow::kLiftSentence)
                            : std::nullopt,
        .routeLine = routeLine(status.outputRoute),
        .evidence = touchGestureEvidence(status),
        .showsRecoveryNote = status.modeRecoveryPending,
    });
  }
  return rows;
}

}  // namespace orvelo
