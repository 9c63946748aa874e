/*
 * Answers per-application routing questions for pinch, rotation and touch interaction from the
 * user's settings, reading them afresh on every call.
 */
#include "output/GestureRouter.h"

#include "interaction/TouchInteractionPolicy.h"

namespace orvelo {

namespace {

// Stored by earlier versions for what is now the scroll-wheel mode.
constexpr std::string_view kLegacyNativeMode = "Native Events (Experimental)";

}  // namespace

MagnifyBackendMode GestureRouter::magnifyBackendMode(AppCategory, std::optional<std::string_view> bundleID) const {
  const std::string& stored = settings_.magnifyBackendMode.get();
  // The legacy text maps straight to wheel events before the known texts are looked up.
  if (stored == kLegacyNativeMode) return MagnifyBackendMode::native;
  const auto mode = magnifyBackendModeFromString(stored);
  // Comparing the optional against a mode is false when the text is unknown, so unknown text falls
  // through with automatic to the per-application choice.
  if (mode == MagnifyBackendMode::keyboard || mode == MagnifyBackendMode::native) return *mode;
  const bool keyboardApplication =
      bundleID && (*bundleID == kPreviewApplicationID || *bundleID == kPhotosApplicationID);
  return keyboardApplication ? MagnifyBackendMode::keyboard : MagnifyBackendMode::native;
}

bool GestureRouter::shouldInjectRotate(AppCategory category) const {
  return category == AppCategory::photo && settings_.enableRotate.get();
}

TouchInteractionDecision GestureRouter::interactionDecision(const TouchInteractionRequest& request) const {
  // A copy, so the caller's request keeps its own forceClassic.
  TouchInteractionRequest copy = request;
  copy.forceClassic = request.forceClassic || settings_.prefersClassicTouchInteraction();
  return TouchInteractionPolicy::decide(copy, settings_.enableScroll.get());
}

}  // namespace orvelo
