/*
 * Supplies the onboarding window's texts and settings anchor for the missing permission, and opens
 * the matching privacy settings.
 */
#include "app/OnboardingView.h"

namespace orvelo {

void openSettings(TouchSetupPermission permission, Permissions& permissions) {
  // Each case returns at once; a value outside the listed cases opens nothing.
  switch (permission) {
    case TouchSetupPermission::inputMonitoring:
      (void)permissions.openPrivacyPane(Permissions::kInputMonitoringPaneAnchor);
      return;
    case TouchSetupPermission::accessibility:
      (void)permissions.promptForAccessibility();
      (void)permissions.openPrivacyPane(Permissions::kAccessibilityPaneAnchor);
      return;
  }
}

std::string_view OnboardingView::title() const {
  switch (permission) {
    case TouchSetupPermission::inputMonitoring: return "Allow touch input";
    case TouchSetupPermission::accessibility: return "Allow pointer and gesture control";
  }
  // Reached only for a value outside the enum's listed cases, and then the title is empty.
  return {};
}

std::string_view OnboardingView::body() const {
  switch (permission) {
    case TouchSetupPermission::inputMonitoring:
      return "Allow Orvelo in Input Monitoring. If touch stays unavailable after granting access, reopen Orvelo.";
    case TouchSetupPermission::accessibility:
      return "Allow Orvelo in Accessibility. Orvelo will check again automatically.";
  }
  return {};
}

std::string_view OnboardingView::primaryButton() const {
  switch (permission) {
    case TouchSetupPermission::inputMonitoring: return "Open Input Monitoring";
    case TouchSetupPermission::accessibility: return "Open Accessibility Settings";
  }
  return {};
}

std::string_view OnboardingView::settingsAnchor() const {
  switch (permission) {
    // These are the same anchors openSettings opens, so the shown anchor and the opened pane
    // always match.
    case TouchSetupPermission::inputMonitoring: return Permissions::kInputMonitoringPaneAnchor;
    case TouchSetupPermission::accessibility: return Permissions::kAccessibilityPaneAnchor;
  }
  return {};
}

}  // namespace orvelo
