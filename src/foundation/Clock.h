#pragma once
// Time sources. Logic never reads the system clocks directly: it is given a Clock.
//
// - uptime(): monotonic seconds since boot, for deadlines and windows.
// - hostTicks(): the timestamp unit of HID input reports ("host ticks"); convert with timebase().
//   On Linux a tick is one nanosecond of CLOCK_MONOTONIC.
// - now(): wall-clock time, only for dates that are stored or shown.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace orvelo {

// nanoseconds = ticks * numer / denom
struct HostTimebase {
  std::uint32_t numer = 1;
  std::uint32_t denom = 1;

  double secondsPerTick() const { return static_cast<double>(numer) / denom / 1e9; }
  // Ticks in `seconds`, rounded down; negative or NaN durations give 0.
  std::uint64_t ticksForSeconds(double seconds) const;
  double secondsForTicks(std::uint64_t ticks) const { return static_cast<double>(ticks) * secondsPerTick(); }

  friend bool operator==(const HostTimebase&, const HostTimebase&) = default;
};

class Clock {
 public:
  using WallTime = std::chrono::system_clock::time_point;

  virtual ~Clock() = default;
  virtual double uptime() const = 0;
  virtual std::uint64_t hostTicks() const = 0;
  virtual HostTimebase timebase() const = 0;
  virtual WallTime now() const = 0;
};

// The real clocks of this machine.
class SystemClock final : public Clock {
 public:
  double uptime() const override;
  std::uint64_t hostTicks() const override;
  HostTimebase timebase() const override { return {}; }
  WallTime now() const override;

  static std::shared_ptr<SystemClock> shared();
};

// A clock that only moves when told to. Uptime and host ticks advance together. Uptime may be
// read from any thread while the thread that drives the clock moves it; the wall time and the
// timebase belong to that thread.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(double uptimeSeconds = 1000.0,
                     WallTime wall = WallTime{std::chrono::seconds{1'800'000'000}})
      : uptime_(uptimeSeconds), wall_(wall) {}

  double uptime() const override { return uptime_.load(std::memory_order_relaxed); }
  std::uint64_t hostTicks() const override;
  HostTimebase timebase() const override { return timebase_; }
  WallTime now() const override { return wall_; }

  void advance(double seconds);
  void setUptime(double seconds) { uptime_.store(seconds, std::memory_order_relaxed); }
  void setWallTime(WallTime wall) { wall_ = wall; }
  void setTimebase(HostTimebase timebase) { timebase_ = timebase; }

 private:
  std::atomic<double> uptime_;
  WallTime wall_;
  HostTimebase timebase_{};
};

}  // namespace orvelo
