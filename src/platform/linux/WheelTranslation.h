#pragma once
// How the Linux outputs read a scroll-wheel event. X11 and evdev know wheel notches and nothing
// of scroll phases or momentum, so:
// - a phase event (began, ended, cancelled, may begin) moves nothing; began starts a fresh
//   accumulation, so a remainder left by an earlier gesture does not add to the new one;
// - a changed event and a momentum event (phase 0) are wheel motion: a pixel-unit event moves by
//   its point deltas (by its wheel deltas when it has none, as the wheel backends' pixel events
//   do), a line-unit event by its wheel deltas in whole notches.
// Directions follow the event's axes: vertical positive is up (away from the user), horizontal
// positive is left. Main thread only, with the output that owns the accumulators.

#include <cstdint>
#include <optional>

#include "ports/EventOutput.h"

namespace orvelo {

struct WheelMotion {
  enum class Unit : std::uint8_t {
    // Points, turned into notches by an accumulator.
    points,
    // Whole notches, passed through.
    notches,
  };
  Unit unit = Unit::points;
  double vertical = 0;
  double horizontal = 0;
  friend bool operator==(const WheelMotion&, const WheelMotion&) = default;
};

// The motion of a scroll-wheel event; none for a phase event or another type.
std::optional<WheelMotion> wheelMotionOf(const SynthEvent& event);

// Whether the event begins a scroll gesture (its accumulators start over).
bool beginsScrollGesture(const SynthEvent& event);

// Whether the event is a zoom step: whole notches outside any scroll gesture (line units, not
// continuous, no phase, no momentum), which event output posts only for a pinch. Ctrl+wheel is the
// zoom of browsers, document and image viewers, editors and toolkits here, so both outputs hold
// Control over a burst of them; ordinary scrolling is pixel-unit and continuous.
bool isZoomNotch(const SynthEvent& event);

// Whole steps out of a running sum: each call adds an amount and answers the whole steps now
// reached (toward zero), keeping the rest for the next call. A non-finite amount or a sum beyond
// the 32-bit range clears the rest and answers 0.
class StepAccumulator {
 public:
  explicit StepAccumulator(double step) : step_(step) {}
  std::int32_t add(double amount);
  void reset() { rest_ = 0; }
  double rest() const { return rest_; }

 private:
  double step_;
  double rest_ = 0;
};

}  // namespace orvelo
