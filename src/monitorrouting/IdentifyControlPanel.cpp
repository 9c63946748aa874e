#include "monitorrouting/IdentifyControlPanel.h"

#include <algorithm>

namespace orvelo {

namespace {

// One axis: `minimum` and `extent` of the frame, `window` the panel's extent along it.
double identifyPanelAxisOrigin(double minimum, double extent, double window, double inset) {
  if (window > extent) return minimum + (extent - window) * 0.5;
  const double maximum = minimum + extent;
  return std::min(maximum - window, std::max(minimum, maximum - inset - window));
}

}  // namespace

Point IdentifyControlPanelPlacement::topRightOrigin(Size windowSize, const Rect& frame, double inset) {
  return Point{identifyPanelAxisOrigin(frame.minX(), frame.width(), windowSize.width, inset),
               identifyPanelAxisOrigin(frame.minY(), frame.height(), windowSize.height, inset)};
}

}  // namespace orvelo
