#pragma once
// The first-run permission window's content: asks for the one permission still missing, with a
// button that opens the matching privacy settings and one to postpone. A toolkit-free model: the
// shell lays it out (header with title and symbol, body, divider, button row) and routes Escape
// to "Set Up Later" and Return to the primary button.
//
// The delegate replaces `permission` in place when the missing permission changes while the
// window is open; every text and the anchor follow it together. Main thread only.

#include <functional>
#include <span>
#include <string_view>

#include "coordinator/TouchSetupPermission.h"
#include "ports/Permissions.h"

namespace orvelo {

// Asks the system for the permission's grant: for Accessibility its own prompt first (which
// also lists the application there), then the privacy pane by its anchor. Nothing is reported
// when no pane can be opened; the user can still open the settings by hand.
void openSettings(TouchSetupPermission permission, Permissions& permissions);

// What the window shows for one missing permission, and the settings anchor its button opens.
struct OnboardingTexts {
  TouchSetupPermission permission;
  std::string_view title;
  std::string_view body;
  std::string_view primaryButton;
  std::string_view settingsAnchor;
};

struct OnboardingView {
  static constexpr double kWidth = 440;   // points
  static constexpr double kHeight = 198;  // points
  static constexpr std::string_view kWindowTitle = "Orvelo Setup";
  static constexpr std::string_view kSymbol = "hand.tap";
  static constexpr std::string_view kLaterButton = "Set Up Later";

  TouchSetupPermission permission;
  // Called by "Set Up Later"; the delegate passes one that closes the window.
  std::function<void()> onDone;
  // Called by the primary button (and Return) in a window; the shell presenter passes one that
  // opens the settings of the permission the window shows at that moment.
  std::function<void()> onOpenSettings{};

  // Every text the window can show: one row per permission, in the enumeration's order.
  static std::span<const OnboardingTexts> texts();

  std::string_view title() const { return current().title; }
  std::string_view body() const { return current().body; }
  std::string_view primaryButton() const { return current().primaryButton; }
  std::string_view settingsAnchor() const { return current().settingsAnchor; }

  // Escape, or the "Set Up Later" button.
  void setUpLater() const {
    if (onDone) onDone();
  }
  // Return, or the primary button.
  void openPermissionSettings(Permissions& permissions) const { openSettings(permission, permissions); }
  void openPermissionSettings() const {
    if (onOpenSettings) onOpenSettings();
  }

 private:
  const OnboardingTexts& current() const;
};

}  // namespace orvelo
