#pragma once
// The budget of timed retries of an interrupted-mode reconciliation while an attachment is
// listened to passively. A recovery that only says the record or the controller's current report
// could not be read often clears by itself shortly after the controller enumerates, so the device
// layer tries again after 1, 2 and 4 s; this value decides whether another retry may be
// scheduled, how long it waits, and whether a retry that fires is still wanted.
//
// One budget per passive listening session, identified by the host time at which passive
// listening began. A plain value kept in the attachment's record; main thread only.

#include <cstdint>
#include <optional>

#include "activation/ModeWriteJournal.h"
#include "foundation/Uuid.h"

namespace orvelo {

class ModeReadbackRetry {
 public:
  static constexpr std::int64_t kMaxAttempts = 3;

  // One scheduled retry.
  struct Attempt {
    Uuid id;  // new per attempt, so a stale one is never mistaken for the pending one
    std::uint64_t session = 0;
    std::int64_t number = 0;  // 1, 2 or 3
    double delay = 0;         // seconds to wait before the retry fires
    friend bool operator==(const Attempt&, const Attempt&) = default;
  };

  // Seconds before attempt `number` (1 s, 2 s, 4 s); nothing outside 1...3.
  static std::optional<double> delayFor(std::int64_t number);

  // The next retry for `session` when `recovery` is one that a timed read may clear, none is
  // pending and the session's budget is not spent; it becomes the pending one. A new session
  // starts the budget over and forgets the old pending retry.
  std::optional<Attempt> claim(std::optional<ModeWriteJournal::Recovery> recovery, std::uint64_t session);

  // Called when `attempt` fires: false, changing nothing, unless it is exactly the pending retry
  // of the current session. Otherwise the retry is no longer pending, and the answer says
  // whether `recovery` still calls for the reconciliation to run again.
  bool consume(const Attempt& attempt, std::uint64_t session, std::optional<ModeWriteJournal::Recovery> recovery);

  const std::optional<std::uint64_t>& session() const { return session_; }
  std::int64_t attempts() const { return attempts_; }
  const std::optional<Attempt>& pending() const { return pending_; }

 private:
  std::optional<std::uint64_t> session_;
  std::int64_t attempts_ = 0;
  std::optional<Attempt> pending_;
};

}  // namespace orvelo
