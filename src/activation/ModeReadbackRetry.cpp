/*
 * Hands out timed read-back retries, at most kMaxAttempts per session and one pending at a time,
 * and only while the journal's recovery allows a timed read retry. claim issues an attempt and
 * consume retires it.
 */
#include "activation/ModeReadbackRetry.h"

namespace orvelo {

// The delay doubles from one: attempt 1 gets 1.0, attempt 2 gets 2.0, attempt 3 gets 4.0.
std::optional<double> ModeReadbackRetry::delayFor(std::int64_t number) {
  switch (number) {
    case 1:
      return 1.0;
    case 2:
      return 2.0;
    case 3:
      return 4.0;
    default:
      return std::nullopt;
  }
}

std::optional<ModeReadbackRetry::Attempt> ModeReadbackRetry::claim(std::optional<ModeWriteJournal::Recovery> recovery,
                                                                   std::uint64_t session) {
  if (!recovery || !allowsTimedReadRetry(*recovery)) return std::nullopt;
  // A new session resets the count and drops the pending attempt, so an attempt from an earlier
  // session can no longer be consumed.
  if (session_ != session) {
    session_ = session;
    attempts_ = 0;
    pending_.reset();
  }
  if (pending_ || attempts_ >= kMaxAttempts) return std::nullopt;
  const std::int64_t number = attempts_ + 1;
  pending_ = Attempt{Uuid::random(), session, number, *delayFor(number)};
  attempts_ = number;
  return pending_;
}

bool ModeReadbackRetry::consume(const Attempt& attempt, std::uint64_t session,
                                std::optional<ModeWriteJournal::Recovery> recovery) {
  if (session_ != session || attempt.session != session) return false;
  if (pending_ != attempt) return false;
  pending_.reset();
  // The attempt is retired even when the recovery no longer allows the retry, and the result says
  // whether to read.
  return recovery && allowsTimedReadRetry(*recovery);
}

}  // namespace orvelo
