#pragma once
// The door through which the event injector posts mouse events. CGEventMouseSink is the one
// production implementation (over the event-output port); tests and other hosts may give their
// own. A conformer need only implement post, warp and currentCursor: the click, secondary click
// and selection drag have default implementations in terms of post.
//
// Positions are event coordinates (origin top-left of the primary display, y down), points.
// Held by reference (std::shared_ptr); main thread only.

#include <cstdint>

#include "foundation/Geometry.h"
#include "ports/EventOutput.h"

namespace orvelo {

class MouseEventSink {
 public:
  virtual ~MouseEventSink() = default;

  // Posts one mouse event of `type` at `position`. A click state of 0 or less leaves the system's
  // own click count.
  virtual void post(SynthEvent::Type type, Point position, MouseButton button, std::int64_t clickState) = 0;

  // Left down, then left up, both with `clickState`. The default posts both and answers true;
  // false means nothing was posted.
  virtual bool postClick(Point position, std::int64_t clickState);

  // Right down, then right up, with the system's click count. The default posts both and answers
  // true; false means nothing was posted.
  virtual bool postSecondaryClick(Point position);

  // A double click whose second press stays down (left down and up with click state 1, then left
  // down with click state 2), so the drag events that follow extend a selection. The default
  // makes the click with postClick and posts the press only when the click answered true; it
  // answers what the click answered.
  virtual bool beginSelectionDrag(Point position);

  // Moves the visible cursor without posting an event.
  virtual void warp(Point position) = 0;

  // Where the cursor is now.
  virtual Point currentCursor() = 0;
};

}  // namespace orvelo
