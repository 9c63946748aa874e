#pragma once
// The permission the user must grant next before touch can work, as the status views, the
// settings page and the first-run window show it, and the first-run decision made from the
// coordinator's flags. Plain values; main thread only.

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

// What the first-run window does: ask for one permission, wait, or nothing more to do.
class InitialTouchSetup {
 public:
  enum class Kind {
    request,  // ask the user for permission()
    wait,     // nothing to ask yet: capture is paused, or no touchscreen is detected
    ready,    // Input Monitoring not denied, Accessibility trusted and a touchscreen detected
  };

  static constexpr InitialTouchSetup request(TouchSetupPermission permission) {
    return InitialTouchSetup(Kind::request, permission);
  }
  static constexpr InitialTouchSetup wait() { return InitialTouchSetup(Kind::wait, std::nullopt); }
  static constexpr InitialTouchSetup ready() { return InitialTouchSetup(Kind::ready, std::nullopt); }

  // First match wins: a pause waits even with Input Monitoring denied, and a denied Input
  // Monitoring is asked for before detection or Accessibility are looked at.
  static constexpr InitialTouchSetup decide(bool paused, bool detected, bool inputDenied, bool accessibilityTrusted) {
    if (paused) return wait();
    if (inputDenied) return request(TouchSetupPermission::inputMonitoring);
    if (!detected) return wait();
    if (!accessibilityTrusted) return request(TouchSetupPermission::accessibility);
    return ready();
  }

  constexpr Kind kind() const { return kind_; }
  // With `request` only.
  constexpr std::optional<TouchSetupPermission> permission() const { return permission_; }

  friend constexpr bool operator==(const InitialTouchSetup&, const InitialTouchSetup&) = default;

 private:
  constexpr InitialTouchSetup(Kind kind, std::optional<TouchSetupPermission> permission)
      : kind_(kind), permission_(permission) {}

  Kind kind_;
  std::optional<TouchSetupPermission> permission_;
};

}  // namespace orvelo
