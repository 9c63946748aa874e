#pragma once
// The recognizer's synchronous publish/subscribe channel of GestureEvents.
//
// publish() calls every handler, in subscription order, on the calling thread, before it returns.
// The handler list is guarded by a mutex that is never held while a handler runs, so a handler
// may subscribe, unsubscribe or publish itself. Each publication works on the list as it was when
// the publication started: a handler removed meanwhile still receives that one event, and one
// added meanwhile first receives the next event.
//
// The bus is shared-owned (tokens refer to it weakly). A subscription lasts as long as its Token.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "gestures/GestureEvent.h"

namespace orvelo {

class GestureBus : public std::enable_shared_from_this<GestureBus> {
 public:
  using Handler = std::function<void(const GestureEvent&)>;

  // Ends its subscription when destroyed, unless the bus is already gone. Move-only; a
  // moved-from token does nothing.
  class Token {
   public:
    Token(Token&& other) noexcept : id_(other.id_), bus_(std::exchange(other.bus_, {})) {}
    Token& operator=(Token&& other) noexcept;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    ~Token();

    // The subscription number: 1 for the first subscription of a bus, then 2, 3, ...
    std::uint64_t id() const { return id_; }

   private:
    friend class GestureBus;
    Token(std::uint64_t id, std::weak_ptr<GestureBus> bus) : id_(id), bus_(std::move(bus)) {}

    std::uint64_t id_;
    std::weak_ptr<GestureBus> bus_;
  };

  static std::shared_ptr<GestureBus> create() { return std::shared_ptr<GestureBus>(new GestureBus()); }

  [[nodiscard]] Token subscribe(Handler handler);
  void publish(const GestureEvent& event) const;
  // Removes the token's subscription; the token itself stays harmless afterwards.
  void unsubscribe(const Token& token);

 private:
  GestureBus() = default;

  struct Entry {
    std::uint64_t id;
    Handler handler;
  };
  using Entries = std::vector<Entry>;

  mutable std::mutex lock_;
  std::uint64_t nextID_ = 0;
  // Replaced, never changed in place: a publication keeps its own reference to the list it
  // started with, so copying the handlers costs one reference count per publish.
  std::shared_ptr<const Entries> handlers_ = std::make_shared<const Entries>();
};

}  // namespace orvelo
