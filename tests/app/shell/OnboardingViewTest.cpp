/*
 * Checks that the first-run view's title, body, primary button and settings anchor switch together
 * when its public permission field changes. Set Up Later calls the handler the view was built
 * with. For both permissions, opening settings opens the pane named by the anchor, but only the
 * accessibility permission also asks for an Accessibility prompt.
 */
#include "app/shell/OnboardingView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/SimPermissions.h"

namespace orvelo {
namespace {

TEST(OnboardingView, EveryTextAndTheAnchorFollowThePermissionTogether) {
  int done = 0;
  // The handler captures the counter by reference, so `done` counts Set Up Later calls.
  OnboardingView view{TouchSetupPermission::accessibility, [&] { ++done; }};
  EXPECT_EQ(view.title(), "Allow pointer and gesture control");
  EXPECT_NE(view.body().find("/dev/uinput"), std::string_view::npos);
  EXPECT_EQ(view.primaryButton(), "Show How to Allow Input Control");
  EXPECT_EQ(view.settingsAnchor(), "Privacy_Accessibility");

  // The texts are read from the field at each call, so assigning it switches them without building
  // a new view.
  view.permission = TouchSetupPermission::inputMonitoring;
  EXPECT_EQ(view.title(), "Allow touch input");
  EXPECT_NE(view.body().find("udev rule"), std::string_view::npos);
  // Applying the rule triggers udev: the one next step is the button, not a new login.
  EXPECT_EQ(view.body().find("log out"), std::string_view::npos);
  EXPECT_EQ(view.primaryButton(), "Show How to Allow Touch Input");
  EXPECT_EQ(view.settingsAnchor(), "Privacy_ListenEvent");

  view.setUpLater();
  EXPECT_EQ(done, 1);
}

TEST(OnboardingView, OpeningSettingsPromptsOnlyForAccessibility) {
  SimPermissions permissions;
  // The view is built with an empty handler.
  OnboardingView view{TouchSetupPermission::inputMonitoring, {}};
  view.openPermissionSettings(permissions);
  EXPECT_EQ(permissions.accessibilityPrompts(), 0);
  // The pane opened is the view's settings anchor for the current permission.
  EXPECT_EQ(permissions.openedPanes(), std::vector<std::string>{"Privacy_ListenEvent"});

  view.permission = TouchSetupPermission::accessibility;
  view.openPermissionSettings(permissions);
  EXPECT_EQ(permissions.accessibilityPrompts(), 1);
  EXPECT_EQ(permissions.openedPanes(), (std::vector<std::string>{"Privacy_ListenEvent", "Privacy_Accessibility"}));
  // Without a handler, "Set Up Later" does nothing rather than fail.
  view.setUpLater();
}

}  // namespace
}  // namespace orvelo
