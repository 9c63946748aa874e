#include "gestures/GestureContext.h"

#include "settings/TouchSettings.h"

namespace orvelo {

GestureContext::GestureContext(TouchSettings& touchSettings, std::function<double()> now,
                               double systemDoubleClickInterval)
    : settings(touchSettings),
      clock(std::move(now)),
      strokeTracker(clock),
      objectDoubleClickInterval(systemDoubleClickInterval),
      objectPressDuration(systemDoubleClickInterval) {}

TouchExperience GestureContext::experience() const { return settings.experienceRecord().get().values; }

Point GestureContext::centroid(const std::vector<Point>& points) {
  if (points.empty()) return {};
  Point sum;
  for (const auto& point : points) sum += point;
  const auto count = static_cast<double>(points.size());
  return {sum.x / count, sum.y / count};
}

}  // namespace orvelo
