/*
 * Sorts scroll events for the Linux outputs and turns fractional motion into whole steps.
 * wheelMotionOf keeps only events with phase 0 or changed. Line units become notches, and other
 * units become point deltas, or wheel deltas when both point deltas are 0. StepAccumulator carries
 * each remainder over to the next call.
 */
#include "platform/linux/WheelTranslation.h"

#include <cmath>
#include <limits>

namespace orvelo {

namespace {

// beginsScrollGesture tests for phase 1 and wheelMotionOf for this value; phase 0 also counts as
// motion.
constexpr std::int64_t kPhaseChanged = 2;

bool isScroll(const SynthEvent& event) { return event.type == SynthEvent::Type::scrollWheel; }

}  // namespace

std::optional<WheelMotion> wheelMotionOf(const SynthEvent& event) {
  if (!isScroll(event)) return std::nullopt;
  if (event.scrollPhase != 0 && event.scrollPhase != kPhaseChanged) return std::nullopt;
  if (event.units == ScrollUnit::line) {
    return WheelMotion{WheelMotion::Unit::notches, static_cast<double>(event.wheel1),
                       static_cast<double>(event.wheel2)};
  }
  if (event.pointDeltaAxis1 != 0 || event.pointDeltaAxis2 != 0) {
    return WheelMotion{WheelMotion::Unit::points, event.pointDeltaAxis1, event.pointDeltaAxis2};
  }
  return WheelMotion{WheelMotion::Unit::points, static_cast<double>(event.wheel1), static_cast<double>(event.wheel2)};
}

bool beginsScrollGesture(const SynthEvent& event) { return isScroll(event) && event.scrollPhase == 1; }

bool isZoomNotch(const SynthEvent& event) {
  return isScroll(event) && event.units == ScrollUnit::line && !event.isContinuous && event.scrollPhase == 0 &&
         event.momentumPhase == 0;
}

std::int32_t StepAccumulator::add(double amount) {
  const double sum = rest_ + amount;
  // Example with step 120: a rest of 100 plus 50 gives a sum of 150, so 1 step and a rest of 30. A
  // rest of -100 plus -50 gives -1 step and a rest of -30, because trunc rounds toward zero.
  const double steps = std::trunc(sum / step_);
  if (!std::isfinite(sum) || !std::isfinite(steps) || steps > std::numeric_limits<std::int32_t>::max() ||
      steps < std::numeric_limits<std::int32_t>::min()) {
    rest_ = 0;
    return 0;
  }
  rest_ = sum - steps * step_;
  return static_cast<std::int32_t>(steps);
}

}  // namespace orvelo
