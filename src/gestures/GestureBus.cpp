/*
 * Subscribe and unsubscribe build a new handler list under the mutex and swap it in, while publish
 * takes only the list pointer under the mutex and calls the handlers after releasing it. Tokens
 * end their own subscription through a weak reference to the bus.
 */
#include "gestures/GestureBus.h"

namespace orvelo {

GestureBus::Token& GestureBus::Token::operator=(Token&& other) noexcept {
  if (this != &other) {
    // End this token's own subscription before taking over the other's, or its handler would stay
    // subscribed with no token left to remove it.
    if (auto bus = bus_.lock()) bus->unsubscribe(*this);
    id_ = other.id_;
    bus_ = std::exchange(other.bus_, {});
  }
  return *this;
}

GestureBus::Token::~Token() {
  if (auto bus = bus_.lock()) bus->unsubscribe(*this);
}

GestureBus::Token GestureBus::subscribe(Handler handler) {
  std::lock_guard guard(lock_);
  const std::uint64_t id = ++nextID_;
  auto next = std::make_shared<Entries>(*handlers_);
  next->push_back(Entry{id, std::move(handler)});
  handlers_ = std::move(next);
  return Token(id, weak_from_this());
}

void GestureBus::publish(const GestureEvent& event) const {
  std::shared_ptr<const Entries> snapshot;
  {
    std::lock_guard guard(lock_);
    snapshot = handlers_;
  }
  for (const auto& entry : *snapshot) entry.handler(event);
}

void GestureBus::unsubscribe(const Token& token) {
  std::lock_guard guard(lock_);
  auto next = std::make_shared<Entries>();
  next->reserve(handlers_->size());
  for (const auto& entry : *handlers_) {
    if (entry.id != token.id_) next->push_back(entry);
  }
  if (next->size() != handlers_->size()) handlers_ = std::move(next);
}

}  // namespace orvelo
