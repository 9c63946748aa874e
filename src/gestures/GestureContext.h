#pragma once
// What the recognizer's states share: the settings, the clock, the event bus, the stroke tracker,
// the interaction behaviour chosen for the current contact sequence, the callbacks of the
// file-click machinery and the finger counts. One per recognizer, which owns it; the context owns
// its bus, tracker and callbacks. Main thread only.
//
// Times are seconds on the recognizer's clock. "Now" for states and recognizer is `replayTime`
// while held frames are replayed, else the clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "gestures/GestureBus.h"
#include "gestures/GestureEvent.h"
#include "gestures/StrokeTracker.h"
#include "interaction/FileClickDecisionEvidence.h"
#include "interaction/FileObjectMenuIdentity.h"
#include "interaction/TouchInteractionDecision.h"
#include "interaction/TouchInteractionScope.h"
#include "settings/TouchExperience.h"

namespace orvelo {

class TouchSettings;

class GestureContext {
 public:
  using Behavior = TouchInteractionDecision::Behavior;

  // `now` is the recognizer's clock; `systemDoubleClickInterval` (seconds) is read once, for both
  // object intervals.
  GestureContext(TouchSettings& settings, std::function<double()> now, double systemDoubleClickInterval);
  GestureContext(const GestureContext&) = delete;
  GestureContext& operator=(const GestureContext&) = delete;

  TouchSettings& settings;             // gesture switches, thresholds, touch-feel values
  std::function<double()> clock;       // seconds
  std::optional<double> replayTime;    // "now" while held frames are replayed
  std::shared_ptr<GestureBus> bus = GestureBus::create();
  StrokeTracker strokeTracker;

  // How a single finger acts in the current contact sequence.
  Behavior singleFingerBehavior = Behavior::classic;
  // Two-finger horizontal swipes may be recognised in the frontmost application.
  bool permitsTwoFingerNavigation = true;
  // The frontmost application takes map-style rotation: angles fold into a half turn.
  bool supportsMapPivot = false;
  std::optional<TouchInteractionScope> interactionScope;
  std::shared_ptr<const FileObjectMenuIdentity> fileObjectIdentity;

  // Called by a direct state when it commits a file action (marks the recognizer's motion).
  std::function<void()> commitFileAction;
  // Asked after a direct file click was published: did the click reach its target?
  std::function<bool()> fileClickSubmissionSucceeded;
  // Records the timing sample of a direct file click.
  std::function<void(const FileClickDecisionEvidence::Sample&)> observeFileClick;
  double objectDoubleClickInterval;  // seconds: window for a second click on an object
  double objectPressDuration;        // seconds: hold before a direct object press opens its menu
  // Asks whether a held object menu may become a drag: token, start point, current point.
  std::function<void(const Uuid&, Point, Point)> requestObjectMenuDrag;
  // Announces the start point of a one-finger direct scroll before its first event.
  std::function<void(Point)> prepareDirectScrollTarget;
  std::optional<GestureBus::Token> legacyCallbackToken;  // subscription of the onGesture handler
  std::function<void(const GestureEvent&)> emitCallback;  // the onGesture handler

  std::int64_t maxFingerCount = 0;   // largest count of the current multi-finger gesture
  std::int64_t peakFingerCount = 0;  // largest raw count of the sequence; 0 after an empty frame
  std::optional<double> gestureStartTime;

  double now() const { return replayTime ? *replayTime : clock(); }
  void publish(const GestureEvent& event) const { bus->publish(event); }
  // The current touch-feel values, read afresh.
  TouchExperience experience() const;

  // The arithmetic mean of the points; (0, 0) for none.
  static Point centroid(const std::vector<Point>& points);
};

}  // namespace orvelo
