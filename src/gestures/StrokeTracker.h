#pragma once
// Collects the path of the current classic one-finger touch so that its shape can be matched when
// the finger lifts. The tracker never clears itself: the state that ends one-finger tracking does.
//
// Its two-second window is measured on the recognizer's wall clock (`wallClock`, given at
// creation), never on the replay time of held frames. Main thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "foundation/Geometry.h"
#include "gestures/StrokeRecognizer.h"

namespace orvelo {

class GestureContext;

class StrokeTracker {
 public:
  // Built with the normalised built-in templates.
  explicit StrokeTracker(std::function<double()> wallClock)
      : recognizer(StrokeRecognizer::builtInTemplates()), wallClock_(std::move(wallClock)) {}

  static constexpr std::size_t kMinimumPoints = 10;
  static constexpr double kMaximumDuration = 2;       // seconds; a stroke drawn this long is not one
  static constexpr int kTurnTestPoints = 32;          // the path is resampled to this for the turn test
  static constexpr double kTurnThreshold = 0.7853981633974483;  // π/4 radians

  std::vector<Point> path;         // positions of the current touch, screen points, in order
  std::optional<double> startTime;  // wall-clock seconds of the first appended point
  StrokeRecognizer recognizer;

  // Every this many points the path asks whether its window has passed.
  static constexpr std::size_t kWindowCheckPoints = 256;

  // Appends a position; the first one after a clear stamps `startTime`. A touch held past the
  // window can no longer be a stroke (the clock only moves on), so from the first check that
  // finds it past, its path stops growing (each later point meets the same check): a finger
  // resting for minutes keeps no more than the window's worth of points, and its frames allocate
  // nothing.
  void append(Point point) {
    if (!startTime) startTime = wallClock_();
    if (path.size() >= kWindowCheckPoints && path.size() % kWindowCheckPoints == 0 &&
        !(wallClock_() - *startTime < kMaximumDuration)) {
      return;
    }
    path.push_back(point);
  }

  // Empties the path and forgets the start time (keeps the path's storage).
  void clear() {
    path.clear();
    startTime.reset();
  }

  // Publishes at most one strokeRecognized on the context's bus when the path is a recognised
  // shape; leaves the path as it is. The gates, in order: stroke recognition on, a start time, at
  // least 10 points, less than 2 s since the first point, a path and a bounding box long enough
  // for the screen's width, at least one turn sharper than 45° (straight swipes never match), and
  // a template score of at least the confidence threshold.
  void checkAndEmit(GestureContext& ctx, const Rect& screen) const;

 private:
  std::function<double()> wallClock_;
};

}  // namespace orvelo
