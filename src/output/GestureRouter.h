#pragma once
// The gesture router's rule that the recognizer shares: whether the frontmost application takes
// rotation through map-style shortcuts. Header-only so that the recognizer, which sits below event
// output, can ask it without linking it.

#include <optional>
#include <string_view>

#include "settings/TouchSettings.h"

namespace orvelo {

class GestureRouter {
 public:
  static constexpr std::string_view kMapsBundleID = "com.apple.Maps";

  explicit GestureRouter(const TouchSettings& settings) : settings_(settings) {}

  // True only with rotation enabled and the maps application frontmost; false for no application.
  bool usesMapsRotationShortcuts(std::optional<std::string_view> bundleID) const {
    return settings_.enableRotate.get() && bundleID && *bundleID == kMapsBundleID;
  }

 private:
  const TouchSettings& settings_;
};

}  // namespace orvelo
