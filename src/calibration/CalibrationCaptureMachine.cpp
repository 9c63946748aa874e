/*
 * Implements the capture machine's transitions. handle switches on the phase kind and takes a
 * point only in waitingForDown. Each rejection or held finger passes through a phase that waits
 * for zero contacts before arming again. retry and reset re-arm a target directly, and
 * currentCorner maps each phase to the target the overlay shows.
 */
#include "calibration/CalibrationCaptureMachine.h"

#include <algorithm>

namespace orvelo {

std::optional<CalibrationCaptureMachine> CalibrationCaptureMachine::create(std::int64_t cornerCount) {
  if (cornerCount < 1) return std::nullopt;
  return CalibrationCaptureMachine(cornerCount);
}

CalibrationCaptureMachine::FrameOutcome CalibrationCaptureMachine::handle(std::int64_t contacts,
                                                                          std::optional<RawPoint> point) {
  const std::int64_t corner = phase_.corner();
  switch (phase_.kind()) {
    case Phase::Kind::waitingForDown: {
      // A zero or negative contact count leaves the target armed.
      if (contacts <= 0) return FrameOutcome::ignored();
      if (contacts >= 2) {
        phase_ = Phase::waitingForCleanUp(corner);
        return FrameOutcome::multiTouchRejected();
      }
      // One contact the frame gave no position for: nothing to take yet.
      if (!point) return FrameOutcome::ignored();
      // The coordinates are unsigned 16-bit, so only values above 32767 fail. For example, x =
      // 40000 moves to waitingForCleanUp for the same corner.
      if (point->x > kMaxRawCoordinate || point->y > kMaxRawCoordinate) {
        phase_ = Phase::waitingForCleanUp(corner);
        return FrameOutcome::invalidPositionRejected();
      }
      // With five targets, a tap on corner 4 gives 4 + 1 == 5, so the machine ends in done and the
      // outcome is final.
      const bool isFinal = corner + 1 == cornerCount_;
      phase_ = isFinal ? Phase::done() : Phase::captured(corner);
      return FrameOutcome::captured(corner, point->x, point->y, isFinal);
    }
    case Phase::Kind::captured:
      if (contacts == 0) {
        phase_ = Phase::waitingForDown(corner + 1);
        return FrameOutcome::armedForNextCorner(corner + 1);
      }
      // The finger stays down (or moved): the point already taken stands.
      phase_ = Phase::waitingForAllUp(corner + 1);
      return FrameOutcome::ignored();
    case Phase::Kind::waitingForAllUp:
    case Phase::Kind::waitingForCleanUp:
      if (contacts != 0) return FrameOutcome::ignored();
      phase_ = Phase::waitingForDown(corner);
      return FrameOutcome::armedForNextCorner(corner);
    case Phase::Kind::done:
      return FrameOutcome::ignored();
  }
  return FrameOutcome::ignored();
}

void CalibrationCaptureMachine::retry(std::int64_t corner) {
  if (corner < 0 || corner >= cornerCount_) return;
  phase_ = Phase::waitingForDown(corner);
}

void CalibrationCaptureMachine::reset() { phase_ = Phase::waitingForDown(0); }

std::int64_t CalibrationCaptureMachine::currentCorner() const {
  switch (phase_.kind()) {
    case Phase::Kind::waitingForDown:
    case Phase::Kind::captured:
    case Phase::Kind::waitingForCleanUp:
      return phase_.corner();
    case Phase::Kind::waitingForAllUp:
      // The target is clamped so the overlay is never given one beyond cornerCount − 1.
      return std::min(phase_.corner(), cornerCount_ - 1);
    case Phase::Kind::done:
      // done carries corner 0, so the last target is reported instead.
      return cornerCount_ - 1;
  }
  return cornerCount_ - 1;
}

}  // namespace orvelo
