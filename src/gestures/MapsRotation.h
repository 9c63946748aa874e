#pragma once
// Whether a rotation over the front application becomes the maps application's rotation
// shortcuts. The recognizer decides it at touch-down (a map pivot) and event output decides it
// again when it posts, so both read this one rule; it sits here, below event output. Main thread.

#include <optional>
#include <string_view>

#include "settings/TouchSettings.h"

namespace orvelo {

inline constexpr std::string_view kMapsApplicationID = "com.apple.Maps";

// True only with rotation enabled and the maps application frontmost; false for no application.
// (A map web application gets no map shortcuts: its page has its own rotation.)
inline bool usesMapsRotationShortcuts(const TouchSettings& settings, std::optional<std::string_view> bundleID) {
  return settings.enableRotate.get() && bundleID && *bundleID == kMapsApplicationID;
}

}  // namespace orvelo
