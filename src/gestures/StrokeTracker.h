#pragma once
// Collects the path of the current classic one-finger touch so that its shape can be matched when
// the finger lifts. The tracker never clears itself: the state that ends one-finger tracking does.
//
// Its two-second window is measured on the recognizer's wall clock (`wallClock`, given at
// creation), never on the replay time of held frames. Main thread only.

#include <functional>
#include <optional>
#include <vector>

#include "foundation/Geometry.h"

namespace orvelo {

class GestureContext;

class StrokeTracker {
 public:
  explicit StrokeTracker(std::function<double()> wallClock) : wallClock_(std::move(wallClock)) {}

  std::vector<Point> path;         // positions of the current touch, screen points, in order
  std::optional<double> startTime;  // wall-clock seconds of the first appended point

  // Appends a position; the first one after a clear stamps `startTime`.
  void append(Point point) {
    if (!startTime) startTime = wallClock_();
    path.push_back(point);
  }

  // Empties the path and forgets the start time (keeps the path's storage).
  void clear() {
    path.clear();
    startTime.reset();
  }

  // Publishes at most one strokeRecognized on the context's bus when the path is a recognised
  // shape; leaves the path as it is.
  void checkAndEmit(GestureContext& ctx, const Rect& screen) const;

 private:
  std::function<double()> wallClock_;
};

}  // namespace orvelo
