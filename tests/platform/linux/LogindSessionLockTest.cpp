/*
 * Tests LogindSessionLock against a private dbus-daemon on which StubLogind plays logind. The stub
 * serves GetSessionByPID and Session.Lock on its own thread, because lock() waits for the replies
 * on the calling thread. The lock is driven by the "L" stroke through the Linux injector fixture.
 * The tests check the recorded call order, that no key chords are posted, and the error text when
 * there is no logind or no bus.
 */
#include "platform/linux/LogindSessionLock.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/LinuxOutputFixture.h"
#include "support/DbusDaemon.h"

namespace orvelo {
namespace {

using testing::DbusDaemon;

// GetSessionByPID answers this path and Lock is registered on it, so a Lock call arriving here
// proves the lock followed the answer.
constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_34";

// logind as far as locking needs it, on its own thread (the lock waits for the answers on the
// caller's): GetSessionByPID answers one session for our process, whose Lock calls are recorded.
class StubLogind {
 public:
  explicit StubLogind(const std::string& address) {
    if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0) {
      // On failure no objects are registered and no thread starts, leaving ready_ false.
      bus_ = sd_bus_flush_close_unref(bus_);
      return;
    }
    static const sd_bus_vtable manager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetSessionByPID", "u", "o", &StubLogind::getSessionByPID, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable session[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Lock", "", "", &StubLogind::lock, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    // Null slots make both registrations floating, so they are tied to the bus and released with
    // it.
    ready_ = sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                      manager, this) >= 0 &&
             sd_bus_add_object_vtable(bus_, nullptr, kSessionPath, "org.freedesktop.login1.Session", session, this) >=
                 0 &&
             sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
    // The thread starts only once every registration and the name request have succeeded.
    if (ready_) thread_ = std::thread([this] { serve(); });
  }
  ~StubLogind() {
    // The thread must be joined before the bus is closed, since serve still uses bus_ until it
    // sees stop_.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
  }

  bool ready() const { return ready_; }
  std::vector<std::string> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void serve() {
    while (!stop_) {
      const int processed = sd_bus_process(bus_, nullptr);
      if (processed < 0) return;
      // The timeout is in microseconds, so an idle loop checks stop_ every 50 ms and the
      // destructor waits at most that long.
      if (processed == 0) sd_bus_wait(bus_, 50'000);
    }
  }
  // Handlers run on the stub thread while calls() is read from the test thread, so both take the
  // mutex.
  void record(std::string call) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  static int getSessionByPID(sd_bus_message* message, void* self, sd_bus_error*) {
    std::uint32_t pid = 0;
    if (sd_bus_message_read(message, "u", &pid) < 0) return -EINVAL;
    // Any pid gets the same session; the pid is recorded so the test can check it is this process.
    static_cast<StubLogind*>(self)->record("GetSessionByPID " + std::to_string(pid));
    return sd_bus_reply_method_return(message, "o", kSessionPath);
  }
  static int lock(sd_bus_message* message, void* self, sd_bus_error*) {
    // The object path shows which session Lock was called on.
    static_cast<StubLogind*>(self)->record(std::string("Lock ") + sd_bus_message_get_path(message));
    return sd_bus_reply_method_return(message, "");
  }

  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  // Atomic because the destructor writes it on the test thread while serve reads it.
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class LogindSessionLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DbusDaemon::program()) GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon)";
    auto started = DbusDaemon::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    daemon_ = std::move(*started);
  }

  // The "L" stroke through an injector on the Linux output whose lock is logind on the test bus.
  testing::Chords lockStroke(const LogindSessionLock& lock, bool& failed) {
    // The callback runs when the stroke is handled; failed is set from whether lock() returned an
    // error.
    testing::LinuxInjectorFixture f([&] { failed = !lock.lock().has_value(); });
    f.inject({GestureEvent::strokeRecognized("L")});
    return f.take();
  }

  std::unique_ptr<DbusDaemon> daemon_;
};

TEST_F(LogindSessionLockTest, TheLockStrokeLocksOurSessionThroughLogindAndPostsNoKey) {
  StubLogind logind(daemon_->address());
  ASSERT_TRUE(logind.ready());
  const LogindSessionLock lock({.busAddress = daemon_->address()});
  // Starts true so that only a successful lock can clear it.
  bool failed = true;
  const auto posted = lockStroke(lock, failed);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(posted.chords.empty());
  // Exactly two calls, in this order: the session lookup for our pid, then Lock on the returned
  // path.
  EXPECT_EQ(logind.calls(),
            (std::vector<std::string>{"GetSessionByPID " + std::to_string(::getpid()), std::string("Lock ") + kSessionPath}));
}

TEST_F(LogindSessionLockTest, WithoutLogindNothingIsLockedOrPostedAndTheReasonIsGiven) {
  // No stub owns logind's name here, so the lookup has no one to answer it.
  const LogindSessionLock lock({.busAddress = daemon_->address()});
  // Starts false so that only a failing lock can set it.
  bool failed = false;
  const auto posted = lockStroke(lock, failed);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(posted.chords.empty());
  // Called again directly, because the stroke path gives only success or failure and not the error
  // text.
  const auto result = lock.lock();
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("logind has no session for process"), std::string::npos) << result.error();

  // A path that cannot exist, so the connect itself fails before any call.
  const LogindSessionLock unreachable({.busAddress = std::string("unix:path=/nonexistent/bus")});
  const auto noBus = unreachable.lock();
  ASSERT_FALSE(noBus.has_value());
  EXPECT_NE(noBus.error().find("cannot connect to the bus"), std::string::npos) << noBus.error();
}

}  // namespace
}  // namespace orvelo
