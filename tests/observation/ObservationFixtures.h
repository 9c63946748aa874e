#pragma once
// Frames, decoders and comparison routes for the input observation tests.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "decoding/DescriptorInputRoute.h"
#include "decoding/DescriptorTouchReport.h"
#include "decoding/HIDFeatureLayout.h"
#include "decoding/HybridTouchObservation.h"
#include "decoding/TouchPoint.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo::fixtures {

// A two-finger touch screen's report `reportID`.
inline DescriptorTouchReport twoFingerDecoder(std::uint8_t reportID) {
  return *DescriptorTouchReport::fromDescriptor(touchScreen(2, {}, {}, reportID), reportID);
}

// Touching contacts {id, x, y}.
inline TouchFrame touching(const std::vector<std::array<int, 3>>& contacts) {
  TouchFrame frame;
  for (const auto& [id, x, y] : contacts) {
    frame.emplace_back(true, static_cast<std::uint8_t>(id), static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
  }
  return frame;
}

// Two contacts that take turns moving while the other holds still, over four frames.
inline std::vector<TouchFrame> independentPair() {
  return {touching({{1, 1000, 1000}, {2, 20000, 20000}}), touching({{1, 2000, 1000}, {2, 20000, 20000}}),
          touching({{1, 2000, 1000}, {2, 21000, 20000}}), touching({{1, 2000, 1000}, {2, 21000, 20000}})};
}

// Feeds a route an all-up report, the independent pair and a release, starting at timestamp
// `start` (one tick per report), so its proof ends verified and its last report all-up. With
// `elementSinglesAlongside` the element path reports one contact at each pair report.
inline void provePair(DescriptorInputRoute& route, std::uint64_t start = 1, bool elementSinglesAlongside = false) {
  std::uint64_t t = start;
  route.observeRaw(TouchFrame{}, t++);
  for (const auto& frame : independentPair()) {
    if (elementSinglesAlongside) route.observeElements(1, t);
    route.observeRaw(frame, t++);
  }
  route.observeRaw(TouchFrame{}, t);
}

// A single-slot hybrid observation (one contact per report, Scan Time and a capacity of 10) that
// proved two independent contacts over five frames; `release` receives the timestamp (host ticks,
// 1/1 timebase) of the all-lifted report that completed the proof.
inline HybridTouchObservation provenHybrid(std::uint64_t& release) {
  const auto layout = HIDFeatureLayout::parse(touchScreen(1, {}, {.scanTime = true, .capacityMax = 10}),
                                              HIDFeatureLayout::kInputTag);
  const auto decoder = *DescriptorTouchReport::fromReport(layout->front(), true);
  HybridTouchObservation hybrid(decoder, HostTimebase{1, 1});
  std::uint64_t ticks = 1'000'000'000;
  double uptime = 1.0;
  std::int64_t scan = 1;
  const auto send = [&](std::int64_t tip, std::int64_t id, std::int64_t x, std::int64_t y, std::int64_t count) {
    ticks += 5'000'000;
    uptime += 0.005;
    const auto bytes = encodeReport(decoder, {{.tip = tip, .id = id, .x = x, .y = y}}, count, scan, 10);
    hybrid.observe(std::span<const std::uint8_t>(bytes), ticks, uptime);
  };
  // An all-lifted frame arms the proof; then each contact moves while the other holds still, and
  // both lift.
  send(0, 1, 100, 100, 1);
  ++scan;
  for (const auto& [x1, x2] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {100, 3000}, {200, 3000}, {200, 3100}, {200, 3100}}) {
    send(1, 1, x1, 100, 2);
    send(1, 2, x2, 3000, 0);
    ++scan;
  }
  send(0, 1, 400, 100, 2);
  send(0, 2, 3000, 3000, 0);
  release = ticks;
  return hybrid;
}

}  // namespace orvelo::fixtures
