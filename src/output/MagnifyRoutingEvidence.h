#pragma once
// How pinches were routed, for the support report: the front application's category, the magnify
// backend it has, whether a pinch is running, and the pinches cut short because another
// application came to the front (with the route of the last one).
//
// Encodable: JSON keys are the field names; an absent optional is left out. Filled by the event
// injector on the main thread when the report is made.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace orvelo {

struct MagnifyRoutingEvidence {
  std::string applicationCategory;  // AppCategory text
  std::string backend;              // "Keyboard Shortcuts" or "Scroll Wheel (Universal)"
  bool previewShortcuts = false;    // the keyboard backend uses Preview's shortcuts
  bool active = false;              // a pinch is in progress
  std::int64_t foregroundChangeCancellations = 0;  // at most 1,000,000
  std::optional<std::string> lastCancelledCategory;
  std::optional<std::string> lastCancelledBackend;

  friend bool operator==(const MagnifyRoutingEvidence&, const MagnifyRoutingEvidence&) = default;
};

void to_json(nlohmann::json& json, const MagnifyRoutingEvidence& evidence);

}  // namespace orvelo
