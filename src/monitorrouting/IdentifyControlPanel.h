#pragma once
// Where the Identify control panel goes, and when the "Identify Display" button is offered.
// Pure functions; any thread.

#include "foundation/Geometry.h"

namespace orvelo {

struct IdentifyControlPanelPlacement {
  // The panel's origin `inset` points inside the top right corner of `frame` (desktop
  // coordinates, y up), never beyond the frame's far edge nor past its near edge; centred on an
  // axis where the window is larger than the frame.
  static Point topRightOrigin(Size windowSize, const Rect& frame, double inset);
};

struct IdentifyAffordanceVisibility {
  // Shown while any of these holds; `everOffered` keeps it once it was offered.
  static bool showButton(bool deviceConnected, bool pendingAvailable, bool hasActiveController, bool everOffered) {
    return deviceConnected || pendingAvailable || hasActiveController || everOffered;
  }
  // The owner remembers that the button was offered (and passes it as `everOffered` from then on).
  static bool shouldLatchOffered(bool pendingAvailable, bool hasActiveController) {
    return pendingAvailable || hasActiveController;
  }
};

}  // namespace orvelo
