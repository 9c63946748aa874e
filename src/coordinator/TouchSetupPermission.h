#pragma once
// The permission the user must grant next before touch can work, as the status views, the
// settings page and the first-run window show it. Plain values; main thread only.

#include <optional>

namespace orvelo {

enum class TouchSetupPermission {
  inputMonitoring,
  accessibility,
};

// Input Monitoring when it is denied (it keeps every touch out, so it comes first); otherwise
// Accessibility once a touchscreen is detected and the process is not trusted; otherwise none.
// Without a touchscreen there is nothing to ask Accessibility for yet.
constexpr std::optional<TouchSetupPermission> requiredTouchSetupPermission(bool detected, bool inputDenied,
                                                                           bool accessibilityTrusted) {
  if (inputDenied) return TouchSetupPermission::inputMonitoring;
  if (detected && !accessibilityTrusted) return TouchSetupPermission::accessibility;
  return std::nullopt;
}

}  // namespace orvelo
