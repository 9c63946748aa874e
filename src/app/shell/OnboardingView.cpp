#include "app/shell/OnboardingView.h"

#include <array>

namespace orvelo {

void openSettings(TouchSetupPermission permission, Permissions& permissions) {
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

std::span<const OnboardingTexts> OnboardingView::texts() {
  // Reading a touchscreen's hidraw node takes a udev rule for that controller, which the "Allow
  // Access" window shows (and installs where an administrator can be asked); applying it triggers
  // udev, so the nodes reach this session at once, and that window says what, if anything, is
  // left to do for each rule. Posting input takes an X display (XTest) or a writable /dev/uinput.
  static constexpr std::array<OnboardingTexts, 2> kTexts = {{
      {TouchSetupPermission::inputMonitoring, "Allow touch input",
       "This user may not read the touchscreen yet. Show How to Allow Touch Input shows the udev rule to add as an "
       "administrator. Orvelo checks again automatically.",
       "Show How to Allow Touch Input", Permissions::kInputMonitoringPaneAnchor},
      {TouchSetupPermission::accessibility, "Allow pointer and gesture control",
       "Orvelo cannot post pointer and key input on this desktop: it needs an X display, or write access to "
       "/dev/uinput. Show How to Allow Input Control shows the udev rule for /dev/uinput and what to do once it is "
       "applied. Orvelo checks again automatically.",
       "Show How to Allow Input Control", Permissions::kAccessibilityPaneAnchor},
  }};
  return kTexts;
}

const OnboardingTexts& OnboardingView::current() const {
  const auto rows = texts();
  for (const auto& row : rows) {
    if (row.permission == permission) return row;
  }
  return rows.front();
}

}  // namespace orvelo
