#pragma once
// A touchscreen's pointer route: the output rectangle in event coordinates, the display's
// desktop frame, the pointer target, the binding it was built from, the display's and the touch
// rotation in degrees and the touchscreen's own calibration.

#include <cstdint>
#include <optional>

#include "calibration/DeviceTouchCalibration.h"
#include "foundation/Geometry.h"
#include "routing/PointerTargetToken.h"
#include "routing/TouchscreenDisplayTarget.h"

namespace orvelo {

struct SourcePointerRoute {
  Rect bounds;
  Rect appKitFrame;
  PointerTargetToken token = PointerTargetToken::empty();
  TouchscreenDisplayTarget target;
  std::optional<std::int64_t> displayRotation{};
  std::int64_t rotation = 0;
  std::optional<DeviceTouchCalibration> calibration{};
  friend bool operator==(const SourcePointerRoute&, const SourcePointerRoute&) = default;
};

}  // namespace orvelo
