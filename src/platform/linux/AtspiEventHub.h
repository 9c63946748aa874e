#pragma once
// The one connection on which this process receives AT-SPI events, shared by every observer.
//
// AT-SPI applications emit an event only while some client has registered it with the registry
// (RegisterEvent), and the bus delivers a signal only to a connection that matches it. The hub
// does both for an event kind while at least one observer wants it (some kinds need a second
// registration, see AtspiEventSignal), and undoes both when the last one lets go; it likewise watches an application's unique name while an observer needs to
// know that the application left the bus. Wants and watches are counted per connection: after
// the connection was lost, the counts of the old one are void (their generation says so).
//
// Threads: want / unwant / watch / unwatch / attach are safe on any thread (the probes register
// from their queues) and never wait for the bus: they only write. Reading happens on the main
// queue the hub is attached to, which watches the connection's socket; received events reach the
// listeners there, in the order the bus delivered them, outside the hub's lock.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Logger.h"
#include "foundation/MainQueue.h"
#include "foundation/Result.h"
#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiEvents.h"

namespace orvelo {

// One event as the hub received it.
struct AtspiEvent {
  enum class Type {
    object,           // `kind` happened to the object (busName, path)
    applicationLeft,  // the connection busName left the bus, with every object it had
    busLost,          // the hub's connection broke: nothing more will arrive on it
  };
  Type type = Type::object;
  AtspiEventKind kind = AtspiEventKind::defunct;  // object events only
  std::string busName;
  std::string path;
};

class AtspiEventListener {
 public:
  virtual ~AtspiEventListener() = default;
  // Main thread.
  virtual void receive(const AtspiEvent& event) = 0;
};

class AtspiEventHub : public std::enable_shared_from_this<AtspiEventHub> {
 public:
  static std::shared_ptr<AtspiEventHub> create(std::shared_ptr<AtspiBus> bus);
  ~AtspiEventHub();
  AtspiEventHub(const AtspiEventHub&) = delete;
  AtspiEventHub& operator=(const AtspiEventHub&) = delete;

  // Opens the connection unless one is open; the generation of the open connection.
  Expected<std::uint64_t, AtspiFailure> connect();

  // Receives every event the hub reads from now on, for as long as the listener lives.
  void addListener(std::weak_ptr<AtspiEventListener> listener);

  // Counts a want of `kind` on the connection of `generation` (as connect answered); the first
  // want registers it. A want of a lost connection's generation is refused with noBus.
  Expected<void, AtspiFailure> want(AtspiEventKind kind, std::uint64_t generation);
  void unwant(AtspiEventKind kind, std::uint64_t generation);
  // The same for the departure of the connection `busName` (a unique name).
  Expected<void, AtspiFailure> watchApplication(const std::string& busName, std::uint64_t generation);
  void unwatchApplication(const std::string& busName, std::uint64_t generation);

  // Starts reading on `queue` (its main thread); later calls change nothing. The queue must
  // outlive the hub's use of it (the main queue does).
  void attach(std::shared_ptr<MainQueue> queue);

  // The bus the hub's connection goes to.
  const std::shared_ptr<AtspiBus>& bus() const { return bus_; }

 private:
  struct Private {};

 public:
  AtspiEventHub(Private, std::shared_ptr<AtspiBus> bus) : bus_(std::move(bus)) {}

 private:
  struct Callbacks;
  friend struct Callbacks;

  // One counted subscription: its match on the bus, and for an application the question, asked
  // after the match, whether its name still has an owner.
  struct Subscription {
    int count = 0;
    sd_bus_slot* match = nullptr;
    sd_bus_slot* ownerCheck = nullptr;
    bool left = false;  // announced: by the bus's signal or the answer, whichever came first
  };

  // Main thread: runs what the bus has, then hands the events out.
  void process();
  // Under the lock: after the connection broke.
  void dropConnectionLocked();
  // Under the lock: arms a turn of process() at the connection's next call time-out.
  void armTimeoutLocked();
  // Under the lock: has the main queue read what was just written and its answers.
  void scheduleProcessLocked();
  // Under the lock: counts a registration of the registry's `event` and sends the first; negative
  // (an errno) when it could not be sent. The registry's refusal arrives later and is logged.
  int registerEventLocked(std::string_view event);
  void deregisterEventLocked(std::string_view event);

  const std::shared_ptr<AtspiBus> bus_;
  std::mutex mutex_;
  AtspiConnection connection_;
  std::uint64_t generation_ = 0;
  std::map<AtspiEventKind, Subscription> kinds_;
  // Registrations with the registry, by its event name: two kinds may need the same one.
  std::map<std::string, int, std::less<>> registeredEvents_;
  std::map<std::string, Subscription> applications_;
  std::vector<std::weak_ptr<AtspiEventListener>> listeners_;
  // Held weakly: the queue may hold an observer (and so the hub) in a task it has yet to run.
  std::weak_ptr<MainQueue> queue_;
  bool attached_ = false;
  std::unique_ptr<FdWatch> watch_;
  std::shared_ptr<WorkItem> timeout_;
  bool processScheduled_ = false;
  // Filled by the match callbacks while process() runs the connection.
  std::vector<AtspiEvent> received_;
  Logger log_{"AtspiEvents"};
};

}  // namespace orvelo
