/*
 * Covers small shared helpers: enum-to-text mapping through an EnumText table, counters and adders
 * that clamp at the limits of their integer type, and a FakeClock whose uptime, host ticks and
 * wall time all move together when advanced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "foundation/Clock.h"
#include "foundation/Result.h"
#include "foundation/Saturating.h"

namespace orvelo {
namespace {
enum class Shade { light, dark };
}  // namespace

// The specialisation lives in orvelo rather than in the anonymous namespace, because an explicit
// specialisation must be declared in the template's own namespace. It supplies the pairs that the
// round-trip below expects toString and enumFromString to agree on.
template <>
struct EnumText<Shade> {
  static constexpr std::array<std::pair<Shade, std::string_view>, 2> entries{{{Shade::light, "light"}, {Shade::dark, "dark"}}};
};

namespace {

TEST(EnumText, RoundTripsAndRejectsUnknownText) {
  for (Shade s : allCases<Shade>()) EXPECT_EQ(enumFromString<Shade>(toString(s)), s);
  EXPECT_FALSE(enumFromString<Shade>("Light"));
  EXPECT_FALSE(enumFromString<Shade>(""));
  // A value with no entry maps to empty text rather than failing.
  EXPECT_EQ(toString(static_cast<Shade>(9)), "");
}

TEST(Saturating, CountersStopAtTheirLimits) {
  std::uint8_t c = 254;
  EXPECT_TRUE(saturatingIncrement(c));
  EXPECT_FALSE(saturatingIncrement(c));
  EXPECT_EQ(c, 255);
  EXPECT_EQ(saturatingAdd<std::uint64_t>(std::numeric_limits<std::uint64_t>::max() - 1, 5),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturatingAdd<std::int32_t>(std::numeric_limits<std::int32_t>::min(), -1),
            std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturatingAdd<std::int32_t>(3, -5), -2);
  EXPECT_EQ(saturatingSub<std::uint32_t>(3, 5), 0u);
}

TEST(Clock, FakeClockMovesUptimeTicksAndWallTogether) {
  FakeClock clock(10.0);
  clock.setTimebase({125, 3});  // a timebase where one tick is 41.67 ns
  const auto wall = clock.now();
  const auto ticks = clock.hostTicks();
  clock.advance(1.5);
  EXPECT_DOUBLE_EQ(clock.uptime(), 11.5);
  EXPECT_EQ(clock.now() - wall, std::chrono::milliseconds(1500));
  EXPECT_NEAR(clock.timebase().secondsForTicks(clock.hostTicks() - ticks), 1.5, 1e-6);
  // Negative seconds clamp to zero ticks.
  EXPECT_EQ(HostTimebase{}.ticksForSeconds(-1.0), 0u);
}

}  // namespace
}  // namespace orvelo
