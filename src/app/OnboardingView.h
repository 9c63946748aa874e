#pragma once
// The first-run permission window's content: asks for the one permission still missing, with a
// button that opens the matching privacy settings and one to postpone. A toolkit-free model: the
// shell lays it out (header with title and symbol, body, divider, button row) and routes Escape
// to "Set Up Later" and Return to the primary button.
//
// The delegate replaces `permission` in place when the missing permission changes while the
// window is open; every text and the anchor follow it together. Main thread only.

#include <functional>
#include <string_view>

#include "coordinator/TouchSetupPermission.h"
#include "ports/Permissions.h"

namespace orvelo {

// Asks the system for the permission's grant: for Accessibility its own prompt first (which
// also lists the application there), then the privacy pane by its anchor. Nothing is reported
// when no pane can be opened; the user can still open the settings by hand.
void openSettings(TouchSetupPermission permission, Permissions& permissions);

struct OnboardingView {
  static constexpr double kWidth = 440;   // points
  static constexpr double kHeight = 198;  // points
  static constexpr std::string_view kWindowTitle = "Orvelo Setup";
  static constexpr std::string_view kSymbol = "hand.tap";
  static constexpr std::string_view kLaterButton = "Set Up Later";

  TouchSetupPermission permission;
  // Called by "Set Up Later"; the delegate passes one that closes the window.
  std::function<void()> onDone;

  std::string_view title() const;
  std::string_view body() const;
  std::string_view primaryButton() const;
  std::string_view settingsAnchor() const;

  // Escape, or the "Set Up Later" button.
  void setUpLater() const {
    if (onDone) onDone();
  }
  // Return, or the primary button.
  void openPermissionSettings(Permissions& permissions) const { openSettings(permission, permissions); }
};

}  // namespace orvelo
