/*
 * Keeps one sd-bus connection to the accessibility bus and turns counted wants and watches into
 * match rules and registry RegisterEvent calls, queued asynchronously under mutex_. Writers on any
 * thread call scheduleProcessLocked, which posts one process() turn to the attached main queue.
 * process() also runs when the socket is readable or when the next sd-bus call deadline passes.
 * Each turn drives sd_bus_process, whose handlers in Callbacks append to received_, and then hands
 * those events to live listeners outside the lock. A failing connection clears every subscription
 * and ends with a busLost event; connect() must then open a new generation.
 */
#include "platform/linux/AtspiEventHub.h"

#include <time.h>

#include <cstring>
#include <limits>
#include <utility>

namespace orvelo {

namespace {

// Both the destination of Ping and NameHasOwner and the only sender onNameOwnerChanged accepts.
constexpr const char* kBusDaemonName = "org.freedesktop.DBus";
// Messages one turn of the main queue reads before it lets other work run: an application that
// floods the bus must not starve the loop (the rest is read on the next turn).
constexpr int kMessagesPerTurn = 256;
// The longest wait for the bus daemon (never an application) to accept a new connection.
constexpr std::uint64_t kHandshakeTimeoutMicroseconds = 2'000'000;

// Microseconds on CLOCK_MONOTONIC, the clock sd-bus reports its call deadlines on, so
// armTimeoutLocked can subtract the two directly.
double hubMonotonicMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// sd-bus reports failures as negative errno values; negating gives what strerror expects, e.g.
// -EIO becomes EIO.
std::string hubErrnoText(int negative) { return std::strerror(-negative); }

// A unique connection name as the bus hands them out (":1.42"); anything else is refused before
// it becomes part of a match rule.
bool isUniqueBusName(const std::string& name) {
  // At least the colon and one more character, at most 255 bytes: ":1.42" passes, while
  // "org.freedesktop.DBus" fails on its first character.
  if (name.size() < 2 || name.size() > 255 || name[0] != ':') return false;
  for (std::size_t i = 1; i < name.size(); ++i) {
    const char c = name[i];
    // Only letters, digits, '.', '_' and '-' pass, so no quote or comma can end the arg0 value
    // early in watchApplication's rule.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// For interface I, member M and state S the rule reads
// type='signal',interface='I',member='M',arg0='S'; with no state the arg0 part is left off and
// every detail of that member matches.
std::string matchRuleFor(AtspiEventKind kind) {
  const auto& signal = atspiEventSignal(kind);
  std::string rule = "type='signal',interface='" + std::string(signal.interface) + "',member='" +
                     std::string(signal.member) + "'";
  if (!signal.state.empty()) rule += ",arg0='" + std::string(signal.state) + "'";
  return rule;
}

}  // namespace

// Static sd-bus handlers, each given the hub as userdata except onRegistryReply. They run only
// inside sd_bus_process, which process() calls with mutex_ held, so they use the hub's maps and
// received_ without locking again.
struct AtspiEventHub::Callbacks {
  static int onEvent(sd_bus_message* message, void* hub, sd_bus_error*) {
    auto* self = static_cast<AtspiEventHub*>(hub);
    const char* sender = sd_bus_message_get_sender(message);
    const char* path = sd_bus_message_get_path(message);
    const char* interface = sd_bus_message_get_interface(message);
    const char* member = sd_bus_message_get_member(message);
    // A signal missing any of these header fields cannot be tied to an object and is dropped;
    // returning 0 lets sd-bus go on dispatching it to other matches.
    if (!sender || !path || !interface || !member) return 0;
    // Every AT-SPI event starts (detail, detail1, detail2); what follows differs between
    // versions and is not needed.
    const char* detail = nullptr;
    std::int32_t detail1 = 0;
    std::int32_t detail2 = 0;
    // A body that does not start with a string and two 32-bit integers fails here and the signal
    // is dropped.
    if (sd_bus_message_read(message, "sii", &detail, &detail1, &detail2) < 0) return 0;
    // A null detail is passed as an empty string; a signal the classifier gives no kind for is
    // dropped.
    const auto kind = classifyAtspiSignal(interface, member, detail ? detail : "", detail1);
    if (!kind) return 0;
    if (std::strlen(path) > atspi::kMaxNameBytes) return 0;
    self->received_.push_back({AtspiEvent::Type::object, *kind, sender, path});
    return 0;
  }

  static int onNameOwnerChanged(sd_bus_message* message, void* hub, sd_bus_error*) {
    auto* self = static_cast<AtspiEventHub*>(hub);
    // Only the bus itself speaks for names; anyone else's signal of that name is ignored.
    const char* sender = sd_bus_message_get_sender(message);
    if (!sender || std::strcmp(sender, kBusDaemonName) != 0) return 0;
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    // An empty new owner means the name was released; acquisitions and hand-overs are not
    // announced.
    if (name && newOwner && *newOwner == '\0') {
      if (const auto found = self->applications_.find(name); found != self->applications_.end()) {
        // left is set once per watched name, so whichever of this signal and onOwnerChecked comes
        // second stays silent; a released name not in applications_ is announced without that
        // check.
        if (std::exchange(found->second.left, true)) return 0;
      }
      self->received_.push_back({AtspiEvent::Type::applicationLeft, AtspiEventKind::defunct, name, {}});
    }
    return 0;
  }

  // The answer to NameHasOwner for a watched application. An error answer says nothing of the
  // name: it stays watched.
  static int onOwnerChecked(sd_bus_message* message, void* hub, sd_bus_error*) {
    auto* self = static_cast<AtspiEventHub*>(hub);
    int owned = 1;
    // owned starts at 1, so an error reply or an unreadable body counts as still owned and
    // announces nothing.
    if (sd_bus_message_is_method_error(message, nullptr) || sd_bus_message_read(message, "b", &owned) < 0) owned = 1;
    // The reply body does not name the application, so the slot of this NameHasOwner call,
    // compared with each subscription's ownerCheck, identifies it.
    const sd_bus_slot* slot = sd_bus_get_current_slot(sd_bus_message_get_bus(message));
    for (auto& [name, subscription] : self->applications_) {
      if (subscription.ownerCheck != slot) continue;
      if (!owned && !std::exchange(subscription.left, true)) {
        self->received_.push_back({AtspiEvent::Type::applicationLeft, AtspiEventKind::defunct, name, {}});
      }
      break;
    }
    return 0;
  }

  static int onMatchInstalled(sd_bus_message* message, void* hub, sd_bus_error*) {
    if (sd_bus_message_is_method_error(message, nullptr)) {
      const sd_bus_error* error = sd_bus_message_get_error(message);
      static_cast<AtspiEventHub*>(hub)->log_.error("The accessibility bus refused a match: {}",
                                                   pub(error && error->message ? error->message : "unknown"));
    }
    return 0;
  }

  static int onRegistryReply(sd_bus_message* message, void*, sd_bus_error*) {
    if (sd_bus_message_is_method_error(message, nullptr)) {
      // No userdata: the call may be answered after the hub is gone.
      static Logger log("AtspiEvents");
      const sd_bus_error* error = sd_bus_message_get_error(message);
      log.error("The accessibility registry refused an event registration ({}): applications may not send it",
                pub(error && error->name ? error->name : "unknown"));
    }
    return 0;
  }
};

// Goes through make_shared because process() and the posted tasks rely on weak_from_this, which
// needs shared ownership.
std::shared_ptr<AtspiEventHub> AtspiEventHub::create(std::shared_ptr<AtspiBus> bus) {
  return std::make_shared<AtspiEventHub>(Private{}, std::move(bus));
}

AtspiEventHub::~AtspiEventHub() {
  // The socket watch goes first so no readable callback reaches a hub being torn down; then the
  // timer turn is cancelled and every slot released (unref of a null slot does nothing).
  watch_.reset();
  if (timeout_) timeout_->cancel();
  for (auto& [kind, subscription] : kinds_) sd_bus_slot_unref(subscription.match);
  for (auto& [name, subscription] : applications_) {
    sd_bus_slot_unref(subscription.match);
    sd_bus_slot_unref(subscription.ownerCheck);
  }
}

Expected<std::uint64_t, AtspiFailure> AtspiEventHub::connect() {
  {
    std::lock_guard lock(mutex_);
    // Already connected: the same generation comes back, so callers' counts stay valid.
    if (connection_) return generation_;
  }
  // Outside the lock: finding the bus may ask the session bus, which can take its time.
  auto opened = bus_->openConnection();
  if (!opened) return Unexpected(opened.error());
  // sd-bus authenticates and says Hello only as the connection is processed; until then every
  // match and registration waits in its queue for the main loop. Finished here, they leave when
  // they are made, so an application that quits right after cannot slip by unwatched.
  sd_bus_message* ping = nullptr;
  int result = sd_bus_message_new_method_call(opened->get(), &ping, kBusDaemonName, "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus.Peer", "Ping");
  // Blocks the caller for at most kHandshakeTimeoutMicroseconds, 2 s, while the bus daemon answers
  // Ping.
  if (result >= 0) result = sd_bus_call(opened->get(), ping, kHandshakeTimeoutMicroseconds, nullptr, nullptr);
  sd_bus_message_unref(ping);
  if (result < 0) {
    log_.error("The accessibility bus did not complete its handshake: {}", pub(hubErrnoText(result)));
    return Unexpected(classifyAtspiError({}, result));
  }
  std::lock_guard lock(mutex_);
  // Another thread connected meanwhile; its connection and generation win, and the one opened here
  // is discarded with opened.
  if (connection_) return generation_;
  connection_ = std::move(*opened);
  // Each new connection gets a fresh generation, e.g. 2 after a reconnect, so wants still carrying
  // 1 are refused.
  ++generation_;
  scheduleProcessLocked();
  return generation_;
}

void AtspiEventHub::addListener(std::weak_ptr<AtspiEventListener> listener) {
  std::lock_guard lock(mutex_);
  // Expired listeners are pruned on each add, so dead entries do not pile up between turns.
  std::erase_if(listeners_, [](const auto& entry) { return entry.expired(); });
  listeners_.push_back(std::move(listener));
}

Expected<void, AtspiFailure> AtspiEventHub::want(AtspiEventKind kind, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  // Refused while disconnected or for an older generation, since the counts it would join belong
  // to no live connection.
  if (!connection_ || generation != generation_) return Unexpected(AtspiFailure::noBus);
  // operator[] creates a zero-count entry for a new kind; the failure path below erases it again.
  auto& subscription = kinds_[kind];
  if (subscription.count == 0) {
    // The match first: the bus takes the calls in order, so it is in place before any
    // application learns of the registration and starts sending.
    const std::string rule = matchRuleFor(kind);
    int result = sd_bus_add_match_async(connection_.get(), &subscription.match, rule.c_str(), &Callbacks::onEvent,
                                        &Callbacks::onMatchInstalled, this);
    const auto& signal = atspiEventSignal(kind);
    if (result >= 0) result = registerEventLocked(signal.registryEvent);
    if (result >= 0 && !signal.companionEvent.empty()) {
      result = registerEventLocked(signal.companionEvent);
      // Undoes the first registration so a half-registered kind leaves registeredEvents_ as it
      // was.
      if (result < 0) deregisterEventLocked(signal.registryEvent);
    }
    if (result < 0) {
      log_.error("Cannot ask for {} events: {}", kind, pub(hubErrnoText(result)));
      // Dropping the slot withdraws the match; this failure is the send's errno, never a registry
      // refusal, which arrives later.
      sd_bus_slot_unref(subscription.match);
      kinds_.erase(kind);
      return Unexpected(classifyAtspiError({}, result));
    }
    // The calls are only queued; the main queue's turn writes them and reads the replies.
    scheduleProcessLocked();
  }
  // Counted only on success, so three wants and two unwants keep the match and registration in
  // place.
  ++subscription.count;
  return {};
}

void AtspiEventHub::unwant(AtspiEventKind kind, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (!connection_ || generation != generation_) return;
  const auto found = kinds_.find(kind);
  // An unknown kind is ignored; only the unwant that brings the count to zero tears anything down.
  if (found == kinds_.end() || --found->second.count > 0) return;
  // Releasing the match removes it from the bus (asynchronously).
  sd_bus_slot_unref(found->second.match);
  kinds_.erase(found);
  const auto& signal = atspiEventSignal(kind);
  // Counted too, so a registry event shared with another wanted kind stays registered.
  deregisterEventLocked(signal.registryEvent);
  if (!signal.companionEvent.empty()) deregisterEventLocked(signal.companionEvent);
  scheduleProcessLocked();
}

int AtspiEventHub::registerEventLocked(std::string_view event) {
  // Kinds sharing a registry event send RegisterEvent once; later registrations only raise the
  // count, e.g. 1 to 2.
  if (const auto found = registeredEvents_.find(event); found != registeredEvents_.end()) {
    ++found->second;
    return 0;
  }
  const std::string name(event);
  // The reply slot is floating and carries no userdata, so the call may outlive the hub;
  // onRegistryReply alone handles its answer.
  const int result = sd_bus_call_method_async(connection_.get(), nullptr, atspi::kRegistryService,
                                              atspi::kRegistryPath, atspi::kRegistryInterface, "RegisterEvent",
                                              &Callbacks::onRegistryReply, nullptr, "sass", name.c_str(), 0, "");
  // Counted only once queued, so a failed send leaves nothing to deregister later.
  if (result >= 0) registeredEvents_.emplace(name, 1);
  return result;
}

void AtspiEventHub::deregisterEventLocked(std::string_view event) {
  const auto found = registeredEvents_.find(event);
  if (found == registeredEvents_.end() || --found->second > 0) return;
  const std::string name(event);
  // Erased before the call, so a failed send is only logged and the name counts as unregistered
  // either way.
  registeredEvents_.erase(found);
  const int result = sd_bus_call_method_async(connection_.get(), nullptr, atspi::kRegistryService,
                                              atspi::kRegistryPath, atspi::kRegistryInterface, "DeregisterEvent",
                                              &Callbacks::onRegistryReply, nullptr, "s", name.c_str());
  if (result < 0) log_.notice("Cannot withdraw the {} registration: {}", pub(name), pub(hubErrnoText(result)));
}

Expected<void, AtspiFailure> AtspiEventHub::watchApplication(const std::string& busName, std::uint64_t generation) {
  // Checked before the lock because the name goes verbatim into the rule's arg0; anything not
  // shaped like a unique name fails with failed.
  if (!isUniqueBusName(busName)) return Unexpected(AtspiFailure::failed);
  std::lock_guard lock(mutex_);
  if (!connection_ || generation != generation_) return Unexpected(AtspiFailure::noBus);
  auto& subscription = applications_[busName];
  if (subscription.count == 0) {
    const std::string rule = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged',arg0='" + busName + "'";
    int result = sd_bus_add_match_async(connection_.get(), &subscription.match, rule.c_str(),
                                        &Callbacks::onNameOwnerChanged, &Callbacks::onMatchInstalled, this);
    // The match acts only once the bus daemon has read it: an application that quit before then
    // (or before this call) is never announced. The daemon reads one connection's messages in
    // order, so asked after the match, NameHasOwner tells of a departure the match missed.
    if (result >= 0) {
      // Kept in ownerCheck so onOwnerChecked can find this application from its reply and unwatch
      // can drop a pending question.
      result = sd_bus_call_method_async(connection_.get(), &subscription.ownerCheck, kBusDaemonName,
                                        "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                                        &Callbacks::onOwnerChecked, this, "s", busName.c_str());
      // Without the owner check the match alone could miss an early departure, so both are in
      // place or neither.
      if (result < 0) sd_bus_slot_unref(subscription.match);
    }
    if (result < 0) {
      applications_.erase(busName);
      return Unexpected(classifyAtspiError({}, result));
    }
    scheduleProcessLocked();
  }
  ++subscription.count;
  return {};
}

void AtspiEventHub::unwatchApplication(const std::string& busName, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (!connection_ || generation != generation_) return;
  const auto found = applications_.find(busName);
  if (found == applications_.end() || --found->second.count > 0) return;
  sd_bus_slot_unref(found->second.match);
  // Releasing ownerCheck also drops a still-unanswered NameHasOwner reply, so a late answer cannot
  // announce an unwatched name.
  sd_bus_slot_unref(found->second.ownerCheck);
  applications_.erase(found);
  scheduleProcessLocked();
}

void AtspiEventHub::attach(std::shared_ptr<MainQueue> queue) {
  if (!queue) return;
  std::lock_guard lock(mutex_);
  // Only the first queue counts; later attaches return without replacing it.
  if (attached_) return;
  attached_ = true;
  queue_ = queue;
  scheduleProcessLocked();
}

void AtspiEventHub::scheduleProcessLocked() {
  const auto queue = queue_.lock();
  // processScheduled_ keeps at most one posted turn waiting; process() clears it as it starts.
  if (!queue || processScheduled_) return;
  processScheduled_ = true;
  // The task holds the hub weakly, so a turn still queued after the hub is gone does nothing.
  queue->post([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->process();
  });
}

void AtspiEventHub::process() {
  std::vector<AtspiEvent> events;
  std::vector<std::shared_ptr<AtspiEventListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    processScheduled_ = false;
    const auto queue = queue_.lock();
    // With no connection or no living queue the turn ends with no events.
    if (!connection_ || !queue) return;
    if (!watch_) {
      // Installed once per connection, on its first turn; dropConnectionLocked resets it for the
      // next one.
      const int fd = sd_bus_get_fd(connection_.get());
      if (fd >= 0) {
        watch_ = queue->watchReadable(fd, [weak = weak_from_this()] {
          if (const auto self = weak.lock()) self->process();
        });
      }
    }
    bool lost = false;
    // Runs sd_bus_process until it reports no more work; each positive result is one step such as
    // a dispatched message.
    for (int handled = 0;; ++handled) {
      if (handled == kMessagesPerTurn) {
        // After kMessagesPerTurn steps the rest waits for a freshly posted turn.
        scheduleProcessLocked();
        break;
      }
      const int result = sd_bus_process(connection_.get(), nullptr);
      if (result < 0) {
        log_.error("The accessibility bus connection failed: {}; its events stop", pub(hubErrnoText(result)));
        lost = true;
        break;
      }
      if (result == 0) break;
    }
    // Takes everything the handlers appended, leaving received_ empty for the next turn.
    events.swap(received_);
    if (lost) {
      dropConnectionLocked();
      // busLost goes after the events read before the failure, so listeners see those first.
      events.push_back({AtspiEvent::Type::busLost, AtspiEventKind::defunct, {}, {}});
    } else {
      // Re-armed every healthy turn, since processing may have added or finished calls with
      // deadlines.
      armTimeoutLocked();
    }
    std::erase_if(listeners_, [](const auto& entry) { return entry.expired(); });
    for (const auto& entry : listeners_) {
      if (auto listener = entry.lock()) listeners.push_back(std::move(listener));
    }
  }
  // Delivered after the lock is released, so receive may call want, unwant or watchApplication
  // without deadlocking on mutex_; each event reaches every listener before the next one.
  for (const auto& event : events) {
    for (const auto& listener : listeners) listener->receive(event);
  }
}

void AtspiEventHub::dropConnectionLocked() {
  // Clears everything tied to the old connection. generation_ stays until the next connect raises
  // it, and old-generation calls meanwhile fail on the missing connection.
  watch_.reset();
  if (timeout_) timeout_->cancel();
  timeout_.reset();
  for (auto& [kind, subscription] : kinds_) sd_bus_slot_unref(subscription.match);
  for (auto& [name, subscription] : applications_) {
    sd_bus_slot_unref(subscription.match);
    sd_bus_slot_unref(subscription.ownerCheck);
  }
  kinds_.clear();
  applications_.clear();
  // Registry counts are cleared without sending DeregisterEvent, because the connection they were
  // made on is gone.
  registeredEvents_.clear();
  connection_.reset();
}

void AtspiEventHub::armTimeoutLocked() {
  if (timeout_) timeout_->cancel();
  timeout_.reset();
  std::uint64_t deadline = 0;
  // sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC deadline in microseconds, or UINT64_MAX
  // when no call waits; then no timer is armed.
  if (sd_bus_get_timeout(connection_.get(), &deadline) < 0 || deadline == std::numeric_limits<std::uint64_t>::max()) {
    return;
  }
  const auto queue = queue_.lock();
  if (!queue) return;
  // Seconds from now: a deadline of now + 25,000,000 µs gives 25.0, after which process() lets
  // sd-bus expire the overdue call.
  const double delay = (static_cast<double>(deadline) - hubMonotonicMicroseconds()) / 1e6;
  timeout_ = queue->postAfter(delay, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->process();
  });
}

}  // namespace orvelo
