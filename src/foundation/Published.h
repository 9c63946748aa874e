#pragma once
// An observable value: the stand-in for a published property of an observable model object.
//
// set() announces the change to will-change observers (with the old value still in place), stores
// the new value, then delivers it to subscribers in subscription order, synchronously on the
// writing thread. A subscriber may unsubscribe itself or others, subscribe, or write the value
// again during delivery: delivery reaches the subscribers of the moment it began and skips anyone
// unsubscribed meanwhile. Not thread-safe: use from the main thread, like every model object.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orvelo {

// Ends a subscription when destroyed (or on reset()). Movable, not copyable.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
  }
  bool isActive() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

// A list of callbacks with the delivery rules above; the building block of Published<T> and of
// will-change announcements on model objects.
template <class... Args>
class Signal {
 public:
  using Handler = std::function<void(const Args&...)>;

  // Subscribing does not change what is observed, so it is allowed on a const signal.
  Subscription subscribe(Handler handler) const {
    auto entry = std::make_shared<Entry>(Entry{std::move(handler), true});
    state_->entries.push_back(entry);
    std::weak_ptr<State> weakState = state_;
    std::weak_ptr<Entry> weakEntry = entry;
    return Subscription([weakState, weakEntry] {
      auto entryPtr = weakEntry.lock();
      if (entryPtr) entryPtr->active = false;
      auto statePtr = weakState.lock();
      if (!statePtr) return;
      // During a delivery the list only grows, so the delivery's positions stay valid; the
      // delivery drops what was unsubscribed once it is over.
      if (statePtr->delivering > 0) {
        statePtr->unsubscribedDuringDelivery = true;
      } else {
        std::erase(statePtr->entries, entryPtr);
      }
    });
  }

  void emit(const Args&... args) const {
    // Many signals go unheard on every frame: nothing to keep alive then.
    if (state_->entries.empty()) return;
    // Keep the state alive even if the owner is destroyed by a handler.
    const auto state = state_;
    // The subscribers of the moment, by position: later ones join the next delivery. No copy of
    // the list, so a delivery allocates nothing.
    const std::size_t count = state->entries.size();
    ++state->delivering;
    for (std::size_t i = 0; i < count; ++i) {
      // Borrowed: while a delivery runs nothing leaves the list (an unsubscribed entry only goes
      // inactive), and a subscription that grows the list moves the pointers, not the entries.
      Entry& entry = *state->entries[i];
      if (entry.active) entry.handler(args...);
    }
    if (--state->delivering == 0 && state->unsubscribedDuringDelivery) {
      state->unsubscribedDuringDelivery = false;
      std::erase_if(state->entries, [](const std::shared_ptr<Entry>& entry) { return !entry->active; });
    }
  }

  std::size_t subscriberCount() const {
    std::size_t active = 0;
    for (const auto& entry : state_->entries) active += entry->active ? 1 : 0;
    return active;
  }

 private:
  struct Entry {
    Handler handler;
    bool active;
  };
  struct State {
    std::vector<std::shared_ptr<Entry>> entries;
    int delivering = 0;  // deliveries in progress (a handler may emit again)
    bool unsubscribedDuringDelivery = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <class T>
class Published {
 public:
  Published() = default;
  explicit Published(T initial) : value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

  // Announces, stores, delivers; every write is delivered, even one that stores an equal value
  // (a published property does not compare).
  void set(T newValue) {
    willChange_.emit();
    value_ = std::move(newValue);
    deliver();
  }

  // set() for a value copied into the stored one's own storage: a value no larger than the last
  // reuses its buffer, so a value written on every frame allocates nothing.
  void assign(const T& newValue) {
    willChange_.emit();
    value_ = newValue;
    deliver();
  }

  // Called with each new value after it is stored.
  Subscription subscribe(std::function<void(const T&)> handler) const { return didChange_.subscribe(std::move(handler)); }
  // Called before each change, while get() still returns the old value.
  Subscription subscribeWillChange(std::function<void()> handler) const { return willChange_.subscribe(std::move(handler)); }

 private:
  void deliver() {
    // Nobody to deliver to, nothing to copy.
    if (didChange_.subscriberCount() == 0) return;
    // Deliver a copy: a subscriber that writes again must not change what later subscribers of
    // this delivery see.
    const T delivered = value_;
    didChange_.emit(delivered);
  }

  T value_{};
  Signal<> willChange_;
  Signal<T> didChange_;
};

}  // namespace orvelo
