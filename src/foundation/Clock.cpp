/*
 * Implements the time sources: SystemClock reads CLOCK_MONOTONIC for both uptime and nanosecond
 * host ticks, and the system clock for wall time. FakeClock derives host ticks from its stored
 * uptime through its timebase, so the two always move together.
 */
#include "foundation/Clock.h"

#include <time.h>

#include <cmath>
#include <limits>

namespace orvelo {

std::uint64_t HostTimebase::ticksForSeconds(double seconds) const {
  if (!(seconds > 0)) return 0;
  // Inverts nanoseconds = ticks * numer / denom: with numer 125 and denom 3, one second gives 1e9
  // * 3 / 125 = 24,000,000 ticks.
  const double ticks = seconds * 1e9 * denom / numer;
  // Saturates, since converting an out-of-range double to an integer is undefined behaviour.
  if (ticks >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(ticks);
}

double SystemClock::uptime() const {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::uint64_t SystemClock::hostTicks() const {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

Clock::WallTime SystemClock::now() const { return std::chrono::system_clock::now(); }

std::shared_ptr<SystemClock> SystemClock::shared() {
  // Created on the first call; every later call shares the same instance.
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

std::uint64_t FakeClock::hostTicks() const { return timebase_.ticksForSeconds(uptime()); }

void FakeClock::advance(double seconds) {
  setUptime(uptime() + seconds);
  // Converts the seconds to the wall clock's duration type, truncating any finer fraction.
  const auto delta = std::chrono::duration_cast<WallTime::duration>(std::chrono::duration<double>(seconds));
  wall_ += delta;
}

}  // namespace orvelo
