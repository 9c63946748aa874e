/*
 * Applies cheap geometric gates to the tracked path and runs the recognizer only when every gate
 * passes, publishing at most one event.
 */
#include "gestures/StrokeTracker.h"

#include "gestures/GestureContext.h"
#include "settings/TouchSettings.h"

namespace orvelo {

void StrokeTracker::checkAndEmit(GestureContext& ctx, const Rect& screen) const {
  const TouchSettings& settings = ctx.settings;
  if (!settings.enableStrokeRecognition.get()) return;
  if (!startTime) return;
  if (path.size() < kMinimumPoints) return;
  // The negated comparison also rejects a NaN clock difference.
  if (!(wallClock_() - *startTime < kMaximumDuration)) return;
  const double width = screen.width();
  // For example, a screen 400 wide with a factor of 0.3 needs a path of at least 120 points.
  if (!(StrokeRecognizer::pathLength(path) >= width * settings.strokeMinPathFactor.get())) return;
  const Rect box = StrokeRecognizer::boundingBox(path);
  const double minimumSide = width * settings.strokeMinBboxFactor.get();
  if (!(box.width() >= minimumSide || box.height() >= minimumSide)) return;
  // The turn test resamples the raw path to 32 points on its own, separately from recognize's
  // 64-point normalisation.
  if (StrokeRecognizer::directionChanges(StrokeRecognizer::resample(path, kTurnTestPoints), kTurnThreshold) < 1) {
    return;
  }
  const auto match = recognizer.recognize(path);
  if (!match) return;
  if (!(match->score >= settings.strokeConfidenceThreshold.get())) return;
  ctx.publish(GestureEvent::strokeRecognized(match->name));
}

}  // namespace orvelo
