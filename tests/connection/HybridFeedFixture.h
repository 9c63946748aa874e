#pragma once
// A single-slot hybrid touch report (report 1: one contact per report, Contact Count, Scan Time)
// and a feed that plays one- and two-finger touches into its observation on a virtual timeline,
// for the tests that need a verified hybrid release.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "decoding/DescriptorTouchReport.h"
#include "decoding/HIDFeatureLayout.h"
#include "decoding/HybridTouchObservation.h"
#include "support/HidFixtures.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo::testsupport {

inline constexpr std::uint32_t kHybridReport = 1;
inline constexpr std::uint64_t kMs = 1'000'000;  // host ticks per millisecond on a 1/1 timebase

inline std::vector<std::uint8_t> hybridDescriptor() {
  return fixtures::touchScreen(1, {}, {.scanTime = true, .capacityMax = 10});
}

inline DescriptorTouchReport hybridDecoder() {
  const auto reports = HIDFeatureLayout::parse(hybridDescriptor(), HIDFeatureLayout::kInputTag);
  return *DescriptorTouchReport::fromReport(reports->front(), true);
}

// Feeds one-contact reports to a hybrid observation on a virtual timeline, 5 ms apart.
struct HybridFeed {
  DescriptorTouchReport decoder = hybridDecoder();
  HybridTouchObservation observation{decoder, HostTimebase{1, 1}};
  std::uint64_t ticks = 5'000 * kMs;
  std::int64_t scan = 1;

  void send(fixtures::SlotValues slot, std::int64_t count, bool endsScan) {
    ticks += 5 * kMs;
    const auto bytes = fixtures::encodeReport(decoder, {slot}, count, scan, 10);
    observation.observe(std::span<const std::uint8_t>(bytes), ticks, static_cast<double>(ticks) / 1e9);
    if (endsScan) ++scan;
  }

  // An all-up frame arms the proof, two contacts move in turn, and both lift.
  std::uint64_t verifiedPairRelease() {
    send({.tip = 0, .id = 1, .x = 100, .y = 100}, 1, true);
    for (const auto& [x1, x2] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {100, 3000}, {200, 3000}, {200, 3100}, {200, 3100}}) {
      send({.tip = 1, .id = 1, .x = x1, .y = 100}, 2, false);
      send({.tip = 1, .id = 2, .x = x2, .y = 3000}, 0, true);
    }
    send({.tip = 0, .id = 1, .x = 200, .y = 100}, 2, false);
    send({.tip = 0, .id = 2, .x = 3100, .y = 3000}, 0, true);
    EXPECT_TRUE(observation.verifiedReleaseTimestamp());
    return ticks;
  }

  // One finger sweeps across the panel and lifts.
  std::uint64_t verifiedSingleRelease() {
    send({.tip = 0, .id = 1, .x = 100, .y = 100}, 1, true);
    for (std::int64_t x = 100; x <= 1600; x += 300) send({.tip = 1, .id = 1, .x = x, .y = 100}, 1, true);
    send({.tip = 0, .id = 1, .x = 1600, .y = 100}, 1, true);
    EXPECT_TRUE(observation.verifiedSingleReleaseTimestamp());
    return ticks;
  }
};

}  // namespace orvelo::testsupport
