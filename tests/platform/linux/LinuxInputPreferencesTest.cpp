/*
 * Checks that LinuxInputPreferences reads key repeat timing from a live X server on each call
 * instead of keeping a copy. A private Xvfb server supplies its defaults, a second client changes
 * the rate, and the same object then reports the new values. When the server stops, or was never
 * reachable, the fixed class defaults are reported.
 */
#include "platform/linux/LinuxInputPreferences.h"

#include <gtest/gtest.h>

#include "support/XvfbServer.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace orvelo {
namespace {

using testing::XvfbServer;

TEST(LinuxInputPreferences, ReadsTheServersKeyRepeatRateAsItChanges) {
  if (!XvfbServer::program()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  auto server = XvfbServer::start();
  ASSERT_TRUE(server.has_value()) << server.error();
  const LinuxInputPreferences preferences((*server)->displayName());
  EXPECT_DOUBLE_EQ(preferences.keyRepeatDelay(), 0.66);  // the server's own defaults
  EXPECT_DOUBLE_EQ(preferences.keyRepeatInterval(), 0.04);

  Display* settings = XOpenDisplay((*server)->displayName().c_str());
  ASSERT_NE(settings, nullptr);
  // XKB takes the delay and interval in milliseconds, so 250 and 30 read back as 0.25 and 0.03
  // seconds.
  ASSERT_TRUE(XkbSetAutoRepeatRate(settings, XkbUseCoreKbd, 250, 30));
  // XSync makes the server apply the change before this connection closes and the preferences are
  // queried.
  XSync(settings, False);
  XCloseDisplay(settings);
  EXPECT_DOUBLE_EQ(preferences.keyRepeatDelay(), 0.25);
  EXPECT_DOUBLE_EQ(preferences.keyRepeatInterval(), 0.03);
  EXPECT_DOUBLE_EQ(preferences.doubleClickInterval(), 0.4);

  (*server)->stop();  // a lost server falls back to the defaults
  EXPECT_DOUBLE_EQ(preferences.keyRepeatDelay(), LinuxInputPreferences::kDefaultRepeatDelay);
  EXPECT_DOUBLE_EQ(preferences.keyRepeatInterval(), LinuxInputPreferences::kDefaultRepeatInterval);
}

TEST(LinuxInputPreferences, WithoutADisplayTheXDefaultsStand) {
  // A display name no server answers on makes every read fall back at once.
  const LinuxInputPreferences preferences(std::string("/nonexistent:0"));
  EXPECT_DOUBLE_EQ(preferences.keyRepeatDelay(), 0.66);
  EXPECT_DOUBLE_EQ(preferences.keyRepeatInterval(), 0.04);
  EXPECT_DOUBLE_EQ(preferences.doubleClickInterval(), 0.4);
}

}  // namespace
}  // namespace orvelo
