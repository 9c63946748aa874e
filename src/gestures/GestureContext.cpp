/*
 * Builds the shared recognizer state, with the one system double-click interval used for both
 * object timings, and routes point centroids through the frame's centroidOf.
 */
#include "gestures/GestureContext.h"

#include "gestures/GestureFrame.h"
#include "settings/TouchSettings.h"

namespace orvelo {

// strokeTracker is handed clock after clock is set, which holds because clock is declared before
// strokeTracker and members initialise in declaration order.
GestureContext::GestureContext(TouchSettings& touchSettings, std::function<double()> now,
                               double systemDoubleClickInterval)
    : settings(touchSettings),
      clock(std::move(now)),
      strokeTracker(clock),
      objectDoubleClickInterval(systemDoubleClickInterval),
      objectPressDuration(systemDoubleClickInterval) {}

TouchExperience GestureContext::experience() const { return settings.experienceRecord().get().values; }

Point GestureContext::centroid(const std::vector<Point>& points) {
  return centroidOf(points, [](Point point) { return point; });
}

}  // namespace orvelo
