/*
 * Tests LogindPowerEvents against a private dbus-daemon, on which a bus client owned by the test
 * takes logind's well-known name and serves Inhibit and PrepareForSleep. Each test connects the
 * events object to that bus and pumps a polling main queue that also drives the fake logind's
 * socket on the same thread. The sleep delay is checked through the pipe the fake hands out for
 * each granted Inhibit call: a hang-up on the kept read end means every copy of the write end is
 * closed. The tests cover holding and retaking the delay, ignoring PrepareForSleep from other
 * senders, a refused delay, and an unreachable bus.
 */
#include "platform/linux/LogindPowerEvents.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/DbusDaemon.h"
#include "support/PollingMainQueue.h"

namespace orvelo {
namespace {

using testing::DbusDaemon;
using testing::PollingMainQueue;

// Shared by the vtable in actAsLogind and the signal in prepareForSleep, so the signal is emitted
// from the object that was registered.
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

// A bus client of the test's own; as `FakeLogind` it owns logind's name and answers Inhibit with
// one end of a pipe, keeping the other to see when the inhibitor is let go.
class BusPeer {
 public:
  // The steps short-circuit at the first failure; sd_bus_flush_close_unref returns null, so a
  // failed setup leaves bus_ null and ready() false.
  explicit BusPeer(const std::string& address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0) {
      bus_ = sd_bus_flush_close_unref(bus_);
    }
  }
  ~BusPeer() {
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
    // Only read ends are kept; each write end is closed in inhibit right after the reply carries
    // it.
    for (const int fd : inhibitors) ::close(fd);
  }
  bool ready() const { return bus_ != nullptr; }
  int fd() const { return sd_bus_get_fd(bus_); }
  void process() {
    // sd_bus_process returns a positive value while it handled something, 0 once the queue is
    // drained, and a negative error, which also ends the loop.
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
  }

  bool actAsLogind() {
    // Static because sd-bus keeps a pointer to the vtable for as long as the object is registered.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &BusPeer::inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("PrepareForSleep", "b", 0),
        SD_BUS_VTABLE_END,
    };
    return sd_bus_add_object_vtable(bus_, &slot_, kPath, kManager, vtable, this) >= 0 &&
           sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
  }

  // Sends PrepareForSleep and waits until the bus has taken it in (a round trip behind it).
  void prepareForSleep(bool sleeping) {
    ASSERT_GE(sd_bus_emit_signal(bus_, kPath, kManager, "PrepareForSleep", "b", static_cast<int>(sleeping)), 0);
    sd_bus_message* reply = nullptr;
    // Emitting only queues the signal; this blocking round trip to the bus daemon flushes it
    // first, and the daemon handles one connection's messages in order, so the signal is routed
    // before the call returns.
    ASSERT_GE(sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetId", nullptr, &reply, ""),
              0);
    sd_bus_message_unref(reply);
  }

  // Whether every copy of the write end of inhibitor `index` is closed.
  bool released(std::size_t index) const {
    pollfd watch{inhibitors.at(index), POLLIN, 0};
    // A zero timeout makes this a snapshot. at() throws for an index that Inhibit never granted.
    return ::poll(&watch, 1, 0) == 1 && (watch.revents & POLLHUP) != 0;
  }

  // When set, Inhibit is still recorded in requests but answered with AccessDenied and no pipe.
  bool refuse = false;
  std::vector<std::string> requests;  // "what who why mode"
  // One per granted Inhibit in call order, so index 1 is the delay taken after the first wake.
  std::vector<int> inhibitors;        // read ends

 private:
  static int inhibit(sd_bus_message* message, void* self, sd_bus_error* error) {
    auto* peer = static_cast<BusPeer*>(self);
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (sd_bus_message_read(message, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
    // Recorded before the refusal check, so refused calls count in requests too.
    peer->requests.push_back(std::string(what) + " " + who + " " + why + " " + mode);
    if (peer->refuse) return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "Permission denied");
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return -errno;
    peer->inhibitors.push_back(pipe[0]);
    // Appending an "h" argument makes sd-bus duplicate the descriptor, so closing pipe[1] next
    // leaves the receiver's copy as the only write end.
    const int result = sd_bus_reply_method_return(message, "h", pipe[1]);
    ::close(pipe[1]);
    return result;
  }

  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
};

class LogindPowerEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DbusDaemon::program()) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
    auto started = DbusDaemon::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    daemon_ = std::move(*started);
    logind_ = std::make_unique<BusPeer>(daemon_->address());
    ASSERT_TRUE(logind_->ready());
    // logind must own its name before any test connects, or the first Inhibit call would find no
    // one to answer it.
    ASSERT_TRUE(logind_->actAsLogind());
  }

  std::shared_ptr<LogindPowerEvents> connect() {
    // who and why become the second and third Inhibit arguments, which is why the first recorded
    // request reads "sleep Orvelo test delay".
    auto events = LogindPowerEvents::connect(queue_, {.busAddress = daemon_->address(), .who = "Orvelo", .why = "test"});
    EXPECT_TRUE(events.has_value()) << events.error();
    return events ? *events : nullptr;
  }

  bool pumpUntil(const std::function<bool()>& done) {
    // Watching the fake's descriptor lets Inhibit replies and signals flow while the queue waits;
    // gives up after 20 seconds and returns false.
    return queue_->pumpUntil(done, std::chrono::seconds(20), {{logind_->fd(), [this] { logind_->process(); }}});
  }

  std::shared_ptr<PollingMainQueue> queue_ = std::make_shared<PollingMainQueue>();
  std::unique_ptr<DbusDaemon> daemon_;
  std::unique_ptr<BusPeer> logind_;
};

TEST_F(LogindPowerEventsTest, HoldsTheSleepDelayUntilWillSleepHandlersReturnAndTakesItAgainOnWake) {
  const auto events = connect();
  ASSERT_TRUE(events);
  ASSERT_TRUE(pumpUntil([&] { return events->holdsInhibitor(); }));
  EXPECT_EQ(logind_->requests, (std::vector<std::string>{"sleep Orvelo test delay"}));

  int willSleep = 0;
  int didWake = 0;
  bool heldDuringHandler = false;
  const auto sleepSubscription = events->subscribeWillSleep([&] {
    ++willSleep;
    // Sampled inside the handler: the delay must still be held while will-sleep handlers run.
    heldDuringHandler = !logind_->released(0);
  });
  const auto wakeSubscription = events->subscribeDidWake([&] { ++didWake; });

  logind_->prepareForSleep(true);
  ASSERT_TRUE(pumpUntil([&] { return willSleep == 1; }));
  EXPECT_TRUE(heldDuringHandler);
  // Released once the handler has returned.
  EXPECT_TRUE(logind_->released(0));
  EXPECT_FALSE(events->holdsInhibitor());
  EXPECT_EQ(didWake, 0);

  logind_->prepareForSleep(false);
  // On wake a second Inhibit is made and its pipe, index 1, is still open.
  ASSERT_TRUE(pumpUntil([&] { return didWake == 1 && events->holdsInhibitor(); }));
  EXPECT_EQ(logind_->requests.size(), 2u);
  EXPECT_FALSE(logind_->released(1));
  EXPECT_EQ(willSleep, 1);
}

TEST_F(LogindPowerEventsTest, IgnoresPrepareForSleepFromAnyoneButLogind) {
  const auto events = connect();
  ASSERT_TRUE(events);
  ASSERT_TRUE(pumpUntil([&] { return events->holdsInhibitor(); }));
  int willSleep = 0;
  int didWake = 0;
  const auto sleepSubscription = events->subscribeWillSleep([&] { ++willSleep; });
  const auto wakeSubscription = events->subscribeDidWake([&] { ++didWake; });

  // An ordinary client that does not own logind's name, so its signal has another sender.
  BusPeer impostor(daemon_->address());
  ASSERT_TRUE(impostor.ready());
  impostor.prepareForSleep(true);
  logind_->prepareForSleep(false);  // delivered after the impostor's signal
  // Because both signals pass through the same daemon in order, seeing the wake proves the
  // impostor's sleep signal was already seen and dropped.
  ASSERT_TRUE(pumpUntil([&] { return didWake == 1; }));
  EXPECT_EQ(willSleep, 0);
  // The impostor did not make the delay go away.
  EXPECT_FALSE(logind_->released(0));
}

TEST_F(LogindPowerEventsTest, ARefusedDelayStillAnnouncesSleep) {
  logind_->refuse = true;
  const auto events = connect();
  ASSERT_TRUE(events);
  // The refusal is reported as a state rather than as a failed connect.
  ASSERT_TRUE(pumpUntil([&] { return events->inhibitorRefused(); }));
  EXPECT_FALSE(events->holdsInhibitor());
  int willSleep = 0;
  const auto subscription = events->subscribeWillSleep([&] { ++willSleep; });
  logind_->prepareForSleep(true);
  ASSERT_TRUE(pumpUntil([&] { return willSleep == 1; }));
}

TEST(LogindPowerEvents, ABusThatCannotBeReachedIsAnError) {
  const auto queue = std::make_shared<PollingMainQueue>();
  const auto events = LogindPowerEvents::connect(queue, {.busAddress = "unix:path=/nonexistent/orvelo-bus"});
  ASSERT_FALSE(events.has_value());
  // The error text has to name the address that could not be reached.
  EXPECT_NE(events.error().find("/nonexistent/orvelo-bus"), std::string::npos) << events.error();
}

}  // namespace
}  // namespace orvelo
