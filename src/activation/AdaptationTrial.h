#pragma once
// The observation window that follows one Device Mode write. The trial waits until every contact
// has lifted, is then opened by its owner once the write was submitted, and watches the frames of
// the same input session for a bounded time: two contacts that move independently prove the new
// mode; a window that runs out without that proof is inconclusive.
//
// A plain value without timers or devices: the owner (the device layer for automatic trials, the
// setup wizard for guided ones) feeds it frames and uptime seconds and arms its own timers. Every
// call after `begin` carries the trial's token, so late frames and timers of an earlier write or
// another input session are ignored. Main thread only.
//
// States:
//   idle -> (begin at a valid time) waitingForLift -> (frame with no contact down) readyToSubmit
//   waitingForLift | readyToSubmit -> (startObserving) observing
//   observing -> (frame completing the proof inside the window) verifiedForSession
//   observing -> (frame or expire at or after the deadline, nobody waiting) inconclusive
//   any -> (reset) idle

#include <optional>

#include "decoding/IndependentTouchVerifier.h"
#include "decoding/TouchPoint.h"
#include "foundation/Uuid.h"

namespace orvelo {

class AdaptationTrial {
 public:
  enum class State {
    idle,                // no trial, or begin was refused
    waitingForLift,      // begun; a contact may still be down
    readyToSubmit,       // all contacts were seen lifted; the write may go out
    observing,           // the write went out; frames inside the window feed the proof
    verifiedForSession,  // two independent contacts were proven for this input session (final)
    inconclusive,        // the window ended without proof, or could not be opened (final)
    submissionFailed,    // named for callers' records; no operation of the trial enters it
  };

  // Ties every call to one write in one input session.
  struct Token {
    Uuid deviceSession;  // the input session: the device layer's input epoch, or the wizard's own
    Uuid attempt;        // fresh for every trial

    friend bool operator==(const Token&, const Token&) = default;
  };

  // Seconds after a write before frames count: the controller may still report the switch.
  static constexpr double settlingDuration = 0.1;
  // Seconds the window stays open after settling, and by which an extension pushes it out.
  static constexpr double kObservationWindow = 8.0;

  // Starts a new trial and returns its token; at a negative or non-finite time nothing starts and
  // the trial is left idle without a token.
  std::optional<Token> begin(const Uuid& deviceSession, double now);

  // Feeds one frame. Ignored for another token, a non-finite time or one earlier than the last
  // accepted call.
  void observe(const TouchFrame& points, const Token& token, double now);

  // Opens the window after the write was submitted; frames count from now + settling. A settling
  // or window end that is negative or not finite makes the trial inconclusive. `confirmedAllUp`:
  // the submitter knows every contact is up, which arms the proof at once. Only after a successful
  // begin, while waiting for the lift or ready to submit.
  void startObserving(double now, double settling, bool waitsForUser, bool confirmedAllUp);

  // Pushes the deadline to at least now + kObservationWindow while the window is still open (after
  // settling); always true when the window waits for the user. False, with nothing changed, for a
  // window that has already ended or a call that does not fit.
  bool extendObservation(const Token& token, double now);

  // Ends the window once its deadline has passed; never ends a window that waits for the user.
  void expire(const Token& token, double now);

  // Back to idle without a token.
  void reset();

  State state() const { return state_; }
  const std::optional<Token>& token() const { return token_; }
  double earliestFrame() const { return earliestFrame_; }
  double deadline() const { return deadline_; }
  double lastTime() const { return lastTime_; }
  bool waitsForUser() const { return waitsForUser_; }

  // The proof, and whether the latest frame had every contact up (or the submitter confirmed it).
  // The owner may replace either, for example when it learns of a lift by another path.
  IndependentTouchVerifier verifier;
  bool hasConfirmedIdleBoundary = false;

  // Same state, token, times and proof (owners compare snapshots of their state).
  friend bool operator==(const AdaptationTrial&, const AdaptationTrial&) = default;

 private:
  bool matches(const Token& token) const { return token_ && *token_ == token; }

  State state_ = State::idle;
  std::optional<Token> token_;
  double earliestFrame_ = 0;  // uptime seconds; earlier frames are ignored while observing
  double deadline_ = 0;       // uptime seconds; end of the window
  double lastTime_ = 0;       // uptime seconds of the last accepted call
  bool waitsForUser_ = false;  // the window has no deadline
};

}  // namespace orvelo
