/*
 * Drives the trial's states. begin clears every field and issues a fresh token. observe advances
 * from waiting for a lift, and while observing feeds the verifier. startObserving fixes the
 * window's bounds, and extendObservation and expire move or close its deadline. Every later call
 * must carry the current token and a time no earlier than the last accepted one.
 */
#include "activation/AdaptationTrial.h"

#include <algorithm>
#include <cmath>

namespace orvelo {

std::optional<AdaptationTrial::Token> AdaptationTrial::begin(const Uuid& deviceSession, double now) {
  // Clearing comes before the time check, so a refused begin still leaves the trial idle with no
  // token.
  token_.reset();
  hasConfirmedIdleBoundary = false;
  waitsForUser_ = false;
  verifier = IndependentTouchVerifier();
  state_ = State::idle;
  if (!std::isfinite(now) || now < 0) return std::nullopt;

  token_ = Token{deviceSession, Uuid::random()};
  lastTime_ = now;
  state_ = State::waitingForLift;
  return token_;
}

void AdaptationTrial::observe(const TouchFrame& points, const Token& token, double now) {
  if (!matches(token) || !std::isfinite(now) || now < lastTime_) return;
  lastTime_ = now;

  switch (state_) {
    case State::waitingForLift:
      if (!anyContactDown(points)) state_ = State::readyToSubmit;
      return;
    case State::observing:
      // Settling frames are dropped without touching the proof, though lastTime_ has already moved
      // on.
      if (now < earliestFrame_) return;
      if (waitsForUser_ || now < deadline_) {
        hasConfirmedIdleBoundary = !anyContactDown(points);
        verifier.observe(points);
        if (verifier.verified()) state_ = State::verifiedForSession;
      } else {
        // The window has ended: this frame came too late to count for the proof.
        state_ = State::inconclusive;
      }
      return;
    case State::idle:
    case State::readyToSubmit:
    case State::verifiedForSession:
    case State::inconclusive:
    case State::submissionFailed:
      return;
  }
}

void AdaptationTrial::startObserving(double now, double settling, bool waitsForUser, bool confirmedAllUp) {
  if (!token_) return;
  switch (state_) {
    case State::waitingForLift:
    case State::readyToSubmit:
      break;
    case State::idle:
    case State::observing:
    case State::verifiedForSession:
    case State::inconclusive:
    case State::submissionFailed:
      return;
  }

  if (!std::isfinite(settling) || settling < 0) {
    state_ = State::inconclusive;
    return;
  }
  const double earliest = now + settling;
  // With now 10 and settling 0.1, frames count from 10.1 and the window closes at 18.1.
  const double deadline = earliest + kObservationWindow;
  if (!std::isfinite(earliest) || !std::isfinite(deadline)) {
    state_ = State::inconclusive;
    return;
  }
  earliestFrame_ = earliest;
  deadline_ = deadline;
  waitsForUser_ = waitsForUser;
  lastTime_ = now;
  verifier = IndependentTouchVerifier();
  state_ = State::observing;
  if (confirmedAllUp) {
    hasConfirmedIdleBoundary = true;
    // An empty frame gives the fresh verifier the all-up frame a seen lift would have given.
    verifier.observe(TouchFrame{});
  }
}

bool AdaptationTrial::extendObservation(const Token& token, double now) {
  if (!matches(token) || state_ != State::observing || !std::isfinite(now) || now < lastTime_ ||
      now < earliestFrame_) {
    return false;
  }
  // A window that waits for the user has no deadline to push.
  if (waitsForUser_) return true;
  if (now >= deadline_) return false;  // an ended window is not reopened
  // extendObservation does not update lastTime_, so a later call may carry an earlier time; max
  // keeps the later deadline. An extension at 12 after one at 13 leaves 21, not 20.
  deadline_ = std::max(deadline_, now + kObservationWindow);
  return true;
}

void AdaptationTrial::expire(const Token& token, double now) {
  // This check comes before the token check, so a window that waits for the user is never ended
  // here, whatever the token.
  if (waitsForUser_) return;
  if (matches(token) && state_ == State::observing && std::isfinite(now) && now >= deadline_) {
    state_ = State::inconclusive;
  }
}

void AdaptationTrial::reset() {
  token_.reset();
  hasConfirmedIdleBoundary = false;
  verifier = IndependentTouchVerifier();
  state_ = State::idle;
  waitsForUser_ = false;
}

}  // namespace orvelo
