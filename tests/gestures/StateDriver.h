#pragma once
// Steps recognizer states directly with exact screen points on a virtual clock, the way the
// recognizer steps them, and records what they publish.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/KeyValueStore.h"
#include "gestures/GestureContext.h"
#include "gestures/GestureState.h"
#include "settings/TouchSettings.h"

namespace orvelo::testing {

struct StateDriver {
  double now = 0;  // seconds
  TouchSettings settings{KeyValueStore::inMemory()};
  GestureContext ctx{settings, [this] { return now; }, 0.5};
  GestureState state;
  Rect screen{0, 0, 2000, 1000};
  std::vector<GestureEvent> events;
  GestureBus::Token token = ctx.bus->subscribe([this](const GestureEvent& e) { events.push_back(e); });

  StateDriver() {
    // Whole-point edge zones of 125 points, so that zone tests sit exactly on their edges.
    settings.edgeZoneFactor.set(0.0625);
  }

  // One frame, with the peak count kept as the recognizer keeps it.
  void step(const GestureFrame& frame) {
    ctx.peakFingerCount =
        frame.empty() ? 0 : std::max<std::int64_t>(ctx.peakFingerCount, static_cast<std::int64_t>(frame.size()));
    state = state.handle(frame, screen, ctx);
  }
  void lift() { step({}); }
  void after(double seconds) { now += seconds; }

  // The events published since the last call.
  std::vector<GestureEvent> take() { return std::exchange(events, {}); }
  std::string_view status() const { return state.statusDescription(); }
};

}  // namespace orvelo::testing
