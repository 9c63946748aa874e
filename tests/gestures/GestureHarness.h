#pragma once
// Drives a GestureRecognizer with scripted frames on a virtual clock and records what it
// publishes and which callbacks it calls.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/ManualFlushScheduler.h"
#include "calibration/CalibrationMath.h"
#include "foundation/Clock.h"
#include "foundation/KeyValueStore.h"
#include "gestures/GestureRecognizer.h"
#include "settings/TouchSettings.h"

namespace orvelo {

// The recognizer's test-only hooks: a state or context value placed directly, and the timer armed
// for a placed state.
struct GestureRecognizerTestAccess {
  static void setState(GestureRecognizer& recognizer, GestureState state) { recognizer.state_ = std::move(state); }
  static GestureContext& context(GestureRecognizer& recognizer) { return recognizer.ctx_; }
  static void scheduleActionIfNeeded(GestureRecognizer& recognizer) { recognizer.scheduleActionIfNeeded(); }
};

}  // namespace orvelo

namespace orvelo::testing {

inline TouchPoint contact(std::uint8_t id, std::uint16_t x, std::uint16_t y) { return TouchPoint(true, id, x, y); }

struct GestureHarness {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualFlushScheduler> scheduler = std::make_shared<ManualFlushScheduler>();
  TouchSettings settings{KeyValueStore::inMemory()};
  std::shared_ptr<GestureRecognizer> recognizer =
      GestureRecognizer::create(settings, [c = clock] { return c->uptime(); }, scheduler);
  // One raw unit is one point: positions in tests read as raw coordinates.
  Rect screen{0, 0, TouchPoint::kMaxCoordinate, TouchPoint::kMaxCoordinate};
  std::vector<GestureEvent> events;
  std::vector<std::string> calls;  // callbacks in the order they were made

  GestureHarness() {
    recognizer->setOnGesture([this](const GestureEvent& event) { events.push_back(event); });
    recognizer->onContactSequenceBegan = [this](Point) { calls.push_back("began"); };
    recognizer->onContactSequenceEnded = [this] { calls.push_back("ended"); };
    recognizer->onTwoFingerContactsDetected = [this](Point, const std::vector<Point>&) { calls.push_back("two"); };
    recognizer->onScheduledActionFinished = [this] { calls.push_back("finished"); };
    recognizer->onScheduledInteractionInvalidated = [this] { calls.push_back("invalidated"); };
  }

  void frame(const std::vector<TouchPoint>& points) { recognizer->process(points, screen); }
  // Places `state` as if earlier frames had led there.
  void place(GestureState state) { GestureRecognizerTestAccess::setState(*recognizer, std::move(state)); }
  void armTimer() { GestureRecognizerTestAccess::scheduleActionIfNeeded(*recognizer); }
  GestureContext& context() { return GestureRecognizerTestAccess::context(*recognizer); }
  void lift() { frame({}); }
  void after(double seconds) { clock->advance(seconds); }

  // Where the recognizer places a raw position on `screen` without calibration or rotation.
  Point at(double x, double y) const { return CalibrationMath::linear(x, y, screen, 0); }
};

}  // namespace orvelo::testing
