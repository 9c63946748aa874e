#pragma once
// Per-application decisions for pinch and rotation over the user's settings: which magnify
// backend the front application gets, whether rotation becomes map shortcuts or rotate events.
// A small value over a shared settings object; every answer reads the settings afresh, so a
// change applies at the next gesture. Main thread.

#include <optional>
#include <string_view>

#include "gestures/MapsRotation.h"
#include "interaction/TouchInteractionDecision.h"
#include "interaction/TouchInteractionRequest.h"
#include "output/AppCategory.h"
#include "output/MagnifyBackend.h"
#include "settings/TouchSettings.h"

namespace orvelo {

class GestureRouter {
 public:
  static constexpr std::string_view kMapsApplicationID = ::orvelo::kMapsApplicationID;
  static constexpr std::string_view kPreviewApplicationID = "com.apple.Preview";
  static constexpr std::string_view kPhotosApplicationID = "com.apple.Photos";

  explicit GestureRouter(const TouchSettings& settings) : settings_(settings) {}

  // Keyboard shortcuts or wheel events, never `automatic`. The stored mode decides; "Auto" (and
  // any text this version does not know) gives the keyboard to Preview and Photos and wheel
  // events to everything else. The category does not change the answer.
  MagnifyBackendMode magnifyBackendMode(AppCategory category, std::optional<std::string_view> bundleID) const;

  bool usesMapsRotationShortcuts(std::optional<std::string_view> bundleID) const {
    return ::orvelo::usesMapsRotationShortcuts(settings_, bundleID);
  }

  // Rotate events go to photo applications only, and only with rotation enabled.
  bool shouldInjectRotate(AppCategory category) const;

  // The interaction policy's decision for a copy of the request, forced classic when the request
  // asks for it or the user's interaction mode is classic, with the user's scrolling switch.
  TouchInteractionDecision interactionDecision(const TouchInteractionRequest& request) const;

 private:
  const TouchSettings& settings_;
};

}  // namespace orvelo
