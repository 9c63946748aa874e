/*
 * Checks that HIDReportParser::resolveConfig turns its inputs into the expected FlushConfig for
 * each row of a table. The inputs are an optional profile flush policy, whether the report has
 * Contact Count and Scan Time usages, and an optional watchdog interval. Each row is resolved and
 * compared whole, and a mismatch message names the row's inputs along with the resolved
 * configuration's summary.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "decoding/HIDReportParser.h"

namespace orvelo {
namespace {

using Config = HIDReportParser::FlushConfig;
using Policy = ProfileFlushPolicy;

// Fills FlushConfig's fields in positional order: tip press, tip release (fixed to true here),
// Scan Time, Contact Count, watchdog milliseconds, automatic boundaryless assembly. Tables can
// then state only the fields that vary.
Config config(bool press, bool scan, bool count, std::optional<std::int64_t> watchdog, bool automatic) {
  return Config{press, true, scan, count, watchdog, automatic};
}

TEST(HIDReportParserResolveConfig, FramingTable) {
  struct Case {
    std::optional<Policy> policy;
    bool hasContactCount;
    bool hasScanTime;
    std::optional<std::int64_t> interval;
    Config expected;
  };
  // Watchdog rows show the interval handling: an absent interval resolves to 16 ms, while an
  // explicit 0 stays 0 rather than taking that value. Without a policy or any boundary usage, an
  // interval of 25 yields watchdog 25 with automatic set.
  const std::vector<Case> cases{
      // A named policy decides alone; only the watchdog policy uses the interval.
      {Policy::tipSwitchEdge, false, false, 8, config(true, true, false, std::nullopt, false)},
      {Policy::tipSwitchEdge, true, true, std::nullopt, config(true, true, false, std::nullopt, false)},
      {Policy::scanTimeChange, false, false, 8, config(false, true, false, std::nullopt, false)},
      {Policy::scanTimeChange, true, false, std::nullopt, config(false, true, false, std::nullopt, false)},
      {Policy::contactCountWrite, false, false, 8, config(false, false, true, std::nullopt, false)},
      {Policy::contactCountWrite, false, true, std::nullopt, config(false, false, true, std::nullopt, false)},
      {Policy::watchdog, false, false, 8, config(false, true, true, 8, false)},
      {Policy::watchdog, true, true, std::nullopt, config(false, true, true, 16, false)},
      {Policy::watchdog, true, false, 0, config(false, true, true, 0, false)},
      // No policy: a boundary usage is enough; without one the automatic watchdog takes over.
      {std::nullopt, true, false, 25, config(false, true, true, std::nullopt, false)},
      {std::nullopt, false, true, std::nullopt, config(false, true, true, std::nullopt, false)},
      {std::nullopt, true, true, std::nullopt, config(false, true, true, std::nullopt, false)},
      {std::nullopt, false, false, std::nullopt, config(false, true, true, 16, true)},
      {std::nullopt, false, false, 25, config(false, true, true, 25, true)},
  };
  for (const auto& c : cases) {
    const auto resolved = HIDReportParser::resolveConfig(c.policy, c.hasContactCount, c.hasScanTime, c.interval);
    // The policy is printed by name, or as "no policy" when absent. The flags stream as 1 or 0.
    EXPECT_EQ(resolved, c.expected) << (c.policy ? toString(*c.policy) : "no policy") << ", contact count "
                                    << c.hasContactCount << ", scan time " << c.hasScanTime << ": "
                                    << resolved.diagnosticSummary();
  }
}

}  // namespace
}  // namespace orvelo
