#pragma once
// A single finger that began in the edge zone of the screen: an inward swipe publishes an edge
// swipe, anything else falls back to an ordinary one-finger touch or a tap.

#include <optional>
#include <string_view>

#include "foundation/Geometry.h"
#include "gestures/GestureFrame.h"

namespace orvelo {

class GestureState;
class GestureContext;
class TouchSettings;

struct EdgeSwipeState {
  enum class Edge { left, right };

  Point startPos{};
  double startTime = 0;
  Edge edge = Edge::left;
  Rect screenRect{};               // carried along, not used for the decision
  std::optional<Point> lastPos{};  // none until a later frame reports the contact

  static constexpr double kGiveUpAfter = 0.8;  // seconds without the inward travel

  // The edge whose zone holds `pos`: strictly within screen width × edgeZoneFactor (read now) of
  // the left or right side of `screen`; none elsewhere. Edge gestures being on is the caller's test.
  static std::optional<Edge> zoneContaining(Point pos, const Rect& screen, const TouchSettings& settings);

  std::string_view statusDescription() const { return "Edge Swipe"; }
  std::optional<double> scheduledActionAt() const { return std::nullopt; }
  bool hasCommittedMotion() const { return false; }
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
};

}  // namespace orvelo
