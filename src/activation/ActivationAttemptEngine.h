#pragma once
// One unattended activation attempt: hands candidates to a send function one after another until
// the transport takes one, then keeps an observation window open for proof of multi-touch (two
// simultaneous contacts). The attempt ends with exactly one Result: activated at the first frame
// of two or more contacts, or inconclusive when the window closes, every send failed, there was
// nothing to send, or the controller already reported several contacts before anything was sent.
// Only the first submitted candidate is observed; the ones after it are never sent.
//
// States: inactive → (start with candidates) sending → (a send submitted) window open →
// (two contacts, or the window's timer) inactive with a result; sending → (every send failed)
// inactive with allSendsFailed; any active state → (cancel, a new start, destruction) inactive
// without a result.
//
// The result is delivered after the engine has already gone inactive, so its handler may start a
// new attempt on the same engine. A send function that cancels or restarts the engine ends that
// run silently. Every timer callback carries the generation it was armed with and does nothing
// once the engine moved on.
//
// Ownership: always held by std::shared_ptr (create()); the window's timer holds the engine
// weakly. Main thread only; no locks.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "activation/ActivationCandidate.h"
#include "activation/ActivationSendResult.h"
#include "decoding/FlushScheduler.h"
#include "foundation/MainQueue.h"

namespace orvelo {

class ActivationAttemptEngine : public std::enable_shared_from_this<ActivationAttemptEngine> {
 public:
  struct Result {
    // Why an attempt proved nothing.
    struct SingleTouchOnly {
      std::int64_t maxContacts = 0;  // most simultaneous contacts seen in the window
      friend bool operator==(const SingleTouchOnly&, const SingleTouchOnly&) = default;
    };
    struct AllSendsFailed {
      std::vector<ActivationSendFailure> failures;  // in candidate order
      friend bool operator==(const AllSendsFailed&, const AllSendsFailed&) = default;
    };
    struct EmptyCandidates {
      friend bool operator==(const EmptyCandidates&, const EmptyCandidates&) = default;
    };
    struct BaselineAlreadyMultiTouch {
      friend bool operator==(const BaselineAlreadyMultiTouch&, const BaselineAlreadyMultiTouch&) = default;
    };
    struct NoTouchObserved {
      friend bool operator==(const NoTouchObserved&, const NoTouchObserved&) = default;
    };
    using Reason = std::variant<SingleTouchOnly, AllSendsFailed, EmptyCandidates, BaselineAlreadyMultiTouch,
                                NoTouchObserved>;

    struct Activated {
      ActivationCandidate candidate;  // the submitted candidate that two contacts followed
      friend bool operator==(const Activated&, const Activated&) = default;
    };
    struct Inconclusive {
      Reason reason;
      friend bool operator==(const Inconclusive&, const Inconclusive&) = default;
    };
    using Outcome = std::variant<Activated, Inconclusive>;

    Outcome outcome;

    static Result activated(ActivationCandidate candidate) { return {Activated{std::move(candidate)}}; }
    static Result inconclusive(Reason reason) { return {Inconclusive{std::move(reason)}}; }

    // The candidate of an activated outcome; nothing otherwise.
    std::optional<ActivationCandidate> activatedCandidate() const;
    // That candidate's report ID followed by its payload; nothing otherwise.
    std::optional<std::vector<std::uint8_t>> activationBytes() const;

    friend bool operator==(const Result&, const Result&) = default;
  };

  using Send = std::function<ActivationSendResult(const ActivationCandidate&)>;
  using ResultHandler = std::function<void(const Result&)>;

  // An engine whose window runs on `scheduler`. The engine cancels that scheduler whenever it
  // closes a window, so it should be the engine's own.
  static std::shared_ptr<ActivationAttemptEngine> create(std::shared_ptr<FlushScheduler> scheduler);
  // The application's engine: a scheduler of its own on `mainQueue`.
  static std::shared_ptr<ActivationAttemptEngine> onMainQueue(std::shared_ptr<MainQueue> mainQueue);

  ~ActivationAttemptEngine();
  ActivationAttemptEngine(const ActivationAttemptEngine&) = delete;
  ActivationAttemptEngine& operator=(const ActivationAttemptEngine&) = delete;

  // Starts an attempt, ending a running one without its result first. An empty list, or a
  // baseline of two or more contacts, delivers its result before returning and sends nothing.
  // A negative window counts as 0 ms.
  void start(std::vector<ActivationCandidate> candidates, std::int64_t baselineContactCount, Send send,
             std::int64_t timeoutPerCandidateMs, ResultHandler onResult);

  // The number of contacts in the latest input frame. Counts only while a window is open; two or
  // more end the attempt as activated at once.
  void observeContactCount(std::int64_t count);

  // Ends a running attempt without a result. Harmless when inactive.
  void cancel();

  bool isActive() const { return isActive_; }

 private:
  struct Passkey {};

 public:
  ActivationAttemptEngine(Passkey, std::shared_ptr<FlushScheduler> scheduler);

 private:
  void deactivate();
  void tryNext();
  void openWindow(const ActivationCandidate& candidate);
  void onTimeout();

  std::shared_ptr<FlushScheduler> scheduler_;
  std::uint64_t generation_ = 0;  // moves on with every window, deactivation and immediate result
  bool isActive_ = false;
  bool windowScheduled_ = false;
  std::vector<ActivationCandidate> candidates_;
  std::size_t currentIndex_ = 0;  // next candidate to send
  Send send_;
  std::int64_t timeoutMs_ = 0;
  ResultHandler onResult_;
  std::vector<ActivationSendFailure> failures_;          // refused sends of this attempt, in order
  std::optional<ActivationCandidate> activeCandidate_;  // the submitted candidate being observed
  bool touchObserved_ = false;
  std::int64_t maxContacts_ = 0;
};

}  // namespace orvelo
