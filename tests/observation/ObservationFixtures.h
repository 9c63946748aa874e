#pragma once
// Frames, decoders and comparison routes for the input observation tests.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "decoding/DescriptorInputRoute.h"
#include "decoding/DescriptorTouchReport.h"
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

}  // namespace orvelo::fixtures
