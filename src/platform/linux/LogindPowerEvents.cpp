/*
 * Connects to logind over sd-bus, listens for PrepareForSleep and keeps a sleep-delay inhibitor,
 * all driven from the main queue. connect opens the bus and builds the object, and only then calls
 * start, because start needs weak_from_this and so a shared owner. start installs the signal
 * match, watches the bus socket and sends the first Inhibit call. process then dispatches each
 * incoming message and arms a timer for sd-bus's next call time-out. Both static callbacks receive
 * the raw object pointer as user data, which is why the destructor drops their slots before the
 * object goes.
 */
#include "platform/linux/LogindPowerEvents.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/linux/LogindReplies.h"

namespace orvelo {

namespace {

// Well-known name, object path and interface of logind's manager; the signal match and the Inhibit
// call both use all three.
constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

// sd-bus reports failures as negative errno values, so the sign is flipped before strerror; for
// example -2 gives the text for ENOENT.
std::string errnoText(int negative) { return std::strerror(-negative); }

// Reads CLOCK_MONOTONIC because sd_bus_get_timeout gives its deadline as an absolute time on that
// clock, in microseconds.
double monotonicMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

}  // namespace

// Static functions with the C signature sd-bus expects; the user data carries the
// LogindPowerEvents pointer, and as a friend they reach its private state.
struct LogindPowerEvents::Callbacks {
  static int onPrepareForSleep(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onInhibitReply(sd_bus_message* message, void* self, sd_bus_error* error);
};

Expected<std::shared_ptr<LogindPowerEvents>, std::string> LogindPowerEvents::connect(std::shared_ptr<MainQueue> queue,
                                                                                    Options options) {
  sd_bus* bus = nullptr;
  int result = 0;
  // A given address needs a bare connection set up by hand: set_bus_client makes it greet the bus
  // as a client, so it can call methods and match signals, and start opens it.
  if (options.busAddress) {
    result = sd_bus_new(&bus);
    if (result >= 0) result = sd_bus_set_address(bus, options.busAddress->c_str());
    if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
    if (result >= 0) result = sd_bus_start(bus);
  } else {
    result = sd_bus_open_system(&bus);
  }
  // A bus half set up by sd_bus_new is still released on failure; the error names the address, or
  // the system bus, and the errno text.
  if (result < 0) {
    if (bus != nullptr) sd_bus_close_unref(bus);
    return Unexpected("cannot connect to the " + std::string(options.busAddress ? "bus " + *options.busAddress : "system bus") +
                      ": " + errnoText(result));
  }
  // start runs only after make_shared, because it takes weak_from_this, which is empty inside the
  // constructor.
  auto events = std::make_shared<LogindPowerEvents>(Private{}, std::move(queue), bus, std::move(options));
  if (!events->start()) return Unexpected(std::string("cannot listen for logind's sleep announcements"));
  return events;
}

LogindPowerEvents::LogindPowerEvents(Private, std::shared_ptr<MainQueue> queue, sd_bus* bus, Options options)
    : queue_(std::move(queue)), bus_(bus), options_(std::move(options)) {}

LogindPowerEvents::~LogindPowerEvents() {
  // Teardown order matters: the socket watch and the timer go first so process cannot run again.
  // Then both slots, whose callbacks hold the raw this pointer, are released so no reply or signal
  // reaches a destroyed object.
  watch_.reset();
  if (timeout_) timeout_->cancel();
  sd_bus_slot_unref(match_);
  sd_bus_slot_unref(inhibitCall_);
  releaseInhibitor();
  // Nothing waits to be sent at the end (the inhibitor is a descriptor), so do not wait on the bus.
  sd_bus_close_unref(bus_);
}

bool LogindPowerEvents::start() {
  // Passing kService as the sender limits the match to logind; the callback gets the raw this
  // pointer, which stays valid because the destructor drops match_.
  const int matched = sd_bus_match_signal_async(bus_, &match_, kService, kPath, kManager, "PrepareForSleep",
                                                &Callbacks::onPrepareForSleep, nullptr, this);
  if (matched < 0) {
    log_.error("Cannot subscribe to PrepareForSleep: {}", pub(errnoText(matched)));
    return false;
  }
  const int fd = sd_bus_get_fd(bus_);
  if (fd < 0) return false;
  std::weak_ptr<LogindPowerEvents> weak = weak_from_this();
  // The watch and the posted work hold only a weak pointer, so a callback that fires after
  // destruction does nothing.
  watch_ = queue_->watchReadable(fd, [weak] {
    if (auto self = weak.lock()) self->process();
  });
  requestInhibitor();
  // The connection's handshake and the calls above leave on the next turn.
  queue_->post([weak] {
    if (auto self = weak.lock()) self->process();
  });
  return true;
}

void LogindPowerEvents::process() {
  // A handler may let go of the last owner; stay alive until the loop is done.
  const auto keepAlive = shared_from_this();
  // sd_bus_process handles one message per call and returns a positive value while more may wait,
  // so it is called until it returns 0. A negative result ends all processing by dropping the
  // watch.
  for (;;) {
    const int result = sd_bus_process(bus_, nullptr);
    if (result < 0) {
      log_.error("Bus connection failed: {}; sleep and wake are no longer announced", pub(errnoText(result)));
      watch_.reset();
      return;
    }
    if (result == 0) break;
  }
  // Any earlier timer is replaced, since each pass computes the single next deadline anew.
  if (timeout_) timeout_->cancel();
  timeout_.reset();
  std::uint64_t deadline = 0;
  // UINT64_MAX means no call waits on a time-out. Example: a deadline of 5,000,000 µs with the
  // clock at 3,500,000 µs gives a delay of 1.5 seconds, after which process runs again so sd-bus
  // can fail the overdue call.
  if (sd_bus_get_timeout(bus_, &deadline) >= 0 && deadline != std::numeric_limits<std::uint64_t>::max()) {
    const double delay = (static_cast<double>(deadline) - monotonicMicroseconds()) / 1e6;
    std::weak_ptr<LogindPowerEvents> weak = weak_from_this();
    timeout_ = queue_->postAfter(delay, [weak] {
      if (auto self = weak.lock()) self->process();
    });
  }
}

void LogindPowerEvents::requestInhibitor() {
  // At most one inhibitor: nothing is asked while a descriptor is held or a request is still out,
  // so a repeated wake does not stack calls.
  if (inhibitorFd_ >= 0 || inhibitCall_ != nullptr) return;
  // The "ssss" arguments are what, who, why and mode; the reply carries the inhibitor descriptor,
  // and logind holds off sleep while that descriptor stays open.
  const int result = sd_bus_call_method_async(bus_, &inhibitCall_, kService, kPath, kManager, "Inhibit",
                                              &Callbacks::onInhibitReply, this, "ssss", "sleep",
                                              options_.who.c_str(), options_.why.c_str(), "delay");
  if (result < 0) log_.notice("Cannot ask logind to delay sleep: {}", pub(errnoText(result)));
}

void LogindPowerEvents::releaseInhibitor() {
  // Closing the descriptor is what lets logind go on with the sleep it delayed.
  if (inhibitorFd_ < 0) return;
  ::close(inhibitorFd_);
  inhibitorFd_ = -1;
}

int LogindPowerEvents::Callbacks::onInhibitReply(sd_bus_message* message, void* userData, sd_bus_error*) {
  auto* self = static_cast<LogindPowerEvents*>(userData);
  // The call is finished, so its slot is dropped and inhibitCall_ cleared; this lets
  // requestInhibitor ask again later.
  self->inhibitCall_ = sd_bus_slot_unref(self->inhibitCall_);
  if (sd_bus_message_is_method_error(message, nullptr)) {
    const sd_bus_error* error = sd_bus_message_get_error(message);
    self->refused_ = true;
    self->log_.notice("logind refused to delay sleep ({}: {}); sleep will not wait for touchscreens to be released",
                      pub(error && error->name ? error->name : "unknown"),
                      pub(error && error->message ? error->message : ""));
    return 0;
  }
  const auto fd = logindread::inhibitorDescriptor(message);
  if (!fd) {
    self->refused_ = true;
    self->log_.notice("logind's answer to the sleep delay carried no descriptor: {}", pub(errnoText(fd.error())));
    return 0;
  }
  // The message owns its descriptor; keep a copy of our own.
  const int own = ::fcntl(*fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) {
    self->refused_ = true;
    self->log_.notice("Cannot keep the sleep delay: {}", pub(std::strerror(errno)));
    return 0;
  }
  // A successful answer clears an earlier refusal, so inhibitorRefused reports only the last
  // request.
  self->refused_ = false;
  self->inhibitorFd_ = own;
  return 0;
}

int LogindPowerEvents::Callbacks::onPrepareForSleep(sd_bus_message* message, void* userData, sd_bus_error*) {
  auto* self = static_cast<LogindPowerEvents*>(userData);
  const auto sleeping = logindread::sleeping(message);
  // A message without its boolean is dropped rather than taken as a wake.
  if (!sleeping) {
    self->log_.error("PrepareForSleep without its argument ignored");
    return 0;
  }
  if (*sleeping) {
    self->log_.info("The system is going to sleep");
    // The handlers run while the inhibitor is still held, so logind waits for them; the descriptor
    // is closed only after they return.
    self->willSleep_.emit();
    // A request still in flight would only delay a sleep that has begun.
    self->inhibitCall_ = sd_bus_slot_unref(self->inhibitCall_);
    self->releaseInhibitor();
  } else {
    self->log_.info("The system woke up");
    // The inhibitor is requested before the wake handlers run, so the request is already in flight
    // when anything reacts to the wake.
    self->requestInhibitor();
    self->didWake_.emit();
  }
  return 0;
}

}  // namespace orvelo
