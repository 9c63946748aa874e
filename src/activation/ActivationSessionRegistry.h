#pragma once
// At most one running unattended activation attempt per connection key. Starting an attempt for a
// key cancels the key's previous one; a result is forwarded only while the registry still holds
// the very session that produced it (matched by a token that only grows), so a result of a
// replaced or cancelled session is dropped, including one an engine delivers at once.
//
// Ownership: held by std::shared_ptr (create()); each engine's result handler holds the registry
// weakly. Destroying the registry cancels every engine it holds. Main thread only; no locks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "activation/ActivationAttemptEngine.h"
#include "decoding/DispatchFlushScheduler.h"
#include "decoding/FlushScheduler.h"
#include "foundation/MainQueue.h"

namespace orvelo {

template <class Key>
class ActivationSessionRegistry : public std::enable_shared_from_this<ActivationSessionRegistry<Key>> {
 public:
  using MakeScheduler = std::function<std::shared_ptr<FlushScheduler>()>;
  using Result = ActivationAttemptEngine::Result;

  // `makeScheduler` gives every new session's engine a scheduler of its own.
  static std::shared_ptr<ActivationSessionRegistry> create(MakeScheduler makeScheduler) {
    return std::make_shared<ActivationSessionRegistry>(Passkey{}, std::move(makeScheduler));
  }
  // The application's registry: a new scheduler on `mainQueue` for each session.
  static std::shared_ptr<ActivationSessionRegistry> onMainQueue(std::shared_ptr<MainQueue> mainQueue) {
    return create([queue = std::move(mainQueue)]() -> std::shared_ptr<FlushScheduler> {
      return std::make_shared<DispatchFlushScheduler>(queue);
    });
  }

  ~ActivationSessionRegistry() {
    for (auto& [key, session] : sessions_) session.engine->cancel();
  }
  ActivationSessionRegistry(const ActivationSessionRegistry&) = delete;
  ActivationSessionRegistry& operator=(const ActivationSessionRegistry&) = delete;

  // Starts an attempt for `key` on a new engine, replacing (and cancelling) the key's session.
  void start(const Key& key, std::vector<ActivationCandidate> candidates, std::int64_t baselineContactCount,
             ActivationAttemptEngine::Send send, std::int64_t timeoutMs, ActivationAttemptEngine::ResultHandler onResult) {
    cancel(key);
    const std::uint64_t token = ++nextToken_;
    auto engine = ActivationAttemptEngine::create(makeScheduler_ ? makeScheduler_() : nullptr);
    sessions_.insert_or_assign(key, Session{token, engine});
    std::weak_ptr<ActivationSessionRegistry> weak = this->weak_from_this();
    engine->start(std::move(candidates), baselineContactCount, std::move(send), timeoutMs,
                  [weak, key, token, onResult = std::move(onResult)](const Result& result) {
                    const auto self = weak.lock();
                    if (!self) return;
                    const auto it = self->sessions_.find(key);
                    if (it == self->sessions_.end() || it->second.token != token) return;
                    self->sessions_.erase(it);
                    if (onResult) onResult(result);
                  });
  }

  // Removes the key's session; its engine stops without a result.
  void cancel(const Key& key) {
    const auto it = sessions_.find(key);
    if (it == sessions_.end()) return;
    const auto engine = std::move(it->second.engine);
    sessions_.erase(it);
    engine->cancel();
  }

  // Removes every session; their engines stop without results.
  void cancelAll() {
    auto sessions = std::exchange(sessions_, {});
    for (auto& [key, session] : sessions) session.engine->cancel();
  }

 private:
  struct Passkey {};

 public:
  ActivationSessionRegistry(Passkey, MakeScheduler makeScheduler) : makeScheduler_(std::move(makeScheduler)) {}

 private:
  struct Session {
    std::uint64_t token = 0;
    std::shared_ptr<ActivationAttemptEngine> engine;
  };

  std::map<Key, Session> sessions_;
  std::uint64_t nextToken_ = 0;
  MakeScheduler makeScheduler_;
};

}  // namespace orvelo
