#pragma once
// Sleep and wake of the machine as logind announces them on the system bus (sd-bus):
// PrepareForSleep(true) from org.freedesktop.login1 is "will sleep", PrepareForSleep(false) is
// "did wake". Only signals sent by the name's owner count, so no other client can fake a sleep.
//
// While awake the adapter holds a delay inhibitor ("sleep", mode "delay"), so logind waits
// (up to its own limit) until the will-sleep handlers have returned; the inhibitor is released
// right after them and taken again on wake. When logind refuses it, sleep goes on without
// waiting for us, which is logged once per refusal.
//
// Nothing here blocks: calls are asynchronous, and the bus connection's socket is watched on the
// main queue, where the handlers then run. The bus address is a parameter so tests can use a
// private bus. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Logger.h"
#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "foundation/Result.h"

struct sd_bus;
struct sd_bus_slot;

namespace orvelo {

class LogindPowerEvents : public std::enable_shared_from_this<LogindPowerEvents> {
 public:
  using Handler = std::function<void()>;

  struct Options {
    // "unix:path=…"; none: the system bus.
    std::optional<std::string> busAddress{};
    // Who and why, as `systemd-inhibit --list` shows the inhibitor.
    std::string who = "Orvelo";
    std::string why = "Return touchscreens to the system before sleep";
  };

  // Connects and starts listening; the error names what failed (no bus, refused connection).
  static Expected<std::shared_ptr<LogindPowerEvents>, std::string> connect(std::shared_ptr<MainQueue> queue,
                                                                           Options options);
  ~LogindPowerEvents();
  LogindPowerEvents(const LogindPowerEvents&) = delete;
  LogindPowerEvents& operator=(const LogindPowerEvents&) = delete;

  Subscription subscribeWillSleep(Handler handler) { return willSleep_.subscribe(std::move(handler)); }
  Subscription subscribeDidWake(Handler handler) { return didWake_.subscribe(std::move(handler)); }

  // Whether a delay inhibitor is held now.
  bool holdsInhibitor() const { return inhibitorFd_ >= 0; }
  // Whether the last inhibitor request was answered with a refusal.
  bool inhibitorRefused() const { return refused_; }

 private:
  struct Private {};

 public:
  LogindPowerEvents(Private, std::shared_ptr<MainQueue> queue, sd_bus* bus, Options options);

 private:
  // The bus's callbacks, defined beside the sd-bus header.
  struct Callbacks;
  friend struct Callbacks;

  bool start();
  // Runs everything the bus has for us, then arms the next time-out of a pending call.
  void process();
  void requestInhibitor();
  void releaseInhibitor();

  std::shared_ptr<MainQueue> queue_;
  sd_bus* bus_;
  Options options_;
  sd_bus_slot* match_ = nullptr;
  sd_bus_slot* inhibitCall_ = nullptr;
  int inhibitorFd_ = -1;
  bool refused_ = false;
  std::unique_ptr<FdWatch> watch_;
  std::shared_ptr<WorkItem> timeout_;
  Signal<> willSleep_;
  Signal<> didWake_;
  Logger log_{"PowerEvents"};
};

}  // namespace orvelo
