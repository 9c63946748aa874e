#pragma once
// A new touch contact as the surface probe and the collector see it: the application it is
// routed to, the display and bounds the touchscreen drives, the connection's input epoch when
// the contact began, the contact position, and two extras the coordinator may add. Built on the
// main thread, then copied to a probe queue.

#include <optional>

#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "interaction/TouchSurfaceApplication.h"
#include "routing/PointerTargetToken.h"

namespace orvelo {

struct TouchSurfaceProbeSeed {
  TouchSurfaceApplication application;
  PointerTargetToken displayTarget = PointerTargetToken::empty();
  // Global points that the touchscreen's pointer output is confined to on that display.
  Rect targetBounds{};
  Uuid inputEpoch{};
  // The contact, in global screen points.
  Point position{};
  // Set only when the touch is routed to another application than the frontmost one.
  std::optional<TouchSurfaceApplication> foregroundApplication = std::nullopt;
  // The pending file-click anchor of a touch on the file manager.
  std::optional<Point> fileClickAnchor = std::nullopt;

  friend bool operator==(const TouchSurfaceProbeSeed&, const TouchSurfaceProbeSeed&) = default;
};

}  // namespace orvelo
