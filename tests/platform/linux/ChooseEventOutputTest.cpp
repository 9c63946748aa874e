// The session kind and the override decide which outputs are tried; a Wayland session never
// settles on XWayland's XTest.

#include "platform/linux/ChooseEventOutput.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/Logger.h"
#include "platform/linux/XTestEventOutput.h"
#include "support/TemporaryFolder.h"
#include "support/XvfbServer.h"

namespace orvelo {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

// Builds an EnvironmentLookup from a fixed map, so planning reads only the case's variables and
// never the process environment. A name that is absent yields nullopt, while a name set to ""
// yields an empty string; the WAYLAND_DISPLAY="" case still expects an X11 plan.
EnvironmentLookup lookupIn(Variables variables) {
  // The map is moved into the lambda, so each lookup owns its copy and stays valid after the
  // caller's Variables is gone.
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    // The transparent std::less<> lets find take the string_view without building a std::string.
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ChooseEventOutputTest, SessionKindAndOverridePickTheOutputs) {
  using K = EventOutputKind;
  // Each case gives an environment, the session it must be read as, the outputs in the order they
  // are tried, and the exact why text of the plan.
  struct Case {
    Variables environment;
    SessionKind session;
    std::vector<EventOutputKind> outputs;
    std::string why;
  };
  const std::vector<Case> cases{
      {{}, SessionKind::x11, {K::xtest, K::uinput}, "no Wayland display"},
      {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, SessionKind::x11, {K::xtest, K::uinput}, "XDG_SESSION_TYPE=x11"},
      {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, SessionKind::wayland, {K::uinput}, "XDG_SESSION_TYPE=wayland"},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, SessionKind::wayland, {K::uinput}, "WAYLAND_DISPLAY is set"},
      // A session that says X11 while a Wayland display is set is Wayland all the same.
      {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}}, SessionKind::wayland, {K::uinput},
       "WAYLAND_DISPLAY is set"},
      {{{"WAYLAND_DISPLAY", ""}}, SessionKind::x11, {K::xtest, K::uinput}, "no Wayland display"},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"ORVELO_EVENT_OUTPUT", "xtest"}}, SessionKind::wayland, {K::xtest},
       "ORVELO_EVENT_OUTPUT=xtest"},
      {{{"ORVELO_EVENT_OUTPUT", "uinput"}}, SessionKind::x11, {K::uinput}, "ORVELO_EVENT_OUTPUT=uinput"},
  };
  // In every case the plan must match all three expectations and report no rejected override.
  for (const auto& c : cases) {
    const auto plan = planEventOutput(lookupIn(c.environment));
    // The trace labels any failure with the case's why text.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(plan.session, c.session);
    EXPECT_EQ(plan.outputs, c.outputs);
    EXPECT_EQ(plan.why, c.why);
    EXPECT_EQ(plan.rejectedOverride, std::nullopt);
  }

  // "XTest " (capital letters, trailing space) matches neither accepted override, so it is
  // reported verbatim and the Wayland default of uinput alone still applies.
  const auto rejected = planEventOutput(lookupIn({{"WAYLAND_DISPLAY", "w"}, {"ORVELO_EVENT_OUTPUT", "XTest "}}));
  EXPECT_EQ(rejected.rejectedOverride, "XTest ");
  EXPECT_EQ(rejected.outputs, (std::vector<EventOutputKind>{K::uinput}));
}

// On Wayland the X display answers (XWayland) but its XTest reaches nothing: with uinput unwritable
// the output is unavailable and says why, where an X11 session takes the same display's XTest.
TEST(ChooseEventOutputTest, WaylandSessionDoesNotSettleOnXWaylandXTest) {
  // Without an X server to start, the test is skipped rather than failed.
  auto server = testing::XvfbServer::start();
  if (!server) GTEST_SKIP() << "no X server for the test: " << server.error();
  testing::TemporaryFolder folder;
  CaptureLogSink log;
  EventOutputOptions options;
  options.displayName = (*server)->displayName();
  // This path names a file that is never created in the folder, so opening uinput fails with "No
  // such file or directory".
  options.uinputPath = (folder / "uinput").string();

  options.environment = lookupIn({{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}});
  // The Wayland plan offers only uinput, and uinput cannot be opened, so the result is an
  // UnavailableEventOutput rather than XTest on the answering Xvfb display.
  const auto wayland = std::dynamic_pointer_cast<UnavailableEventOutput>(chooseEventOutput(options));
  ASSERT_NE(wayland, nullptr);
  EXPECT_NE(wayland->reason().find(options.uinputPath + ": No such file or directory"), std::string::npos)
      << wayland->reason();
  // Both accessors must give the same text.
  EXPECT_EQ(wayland->unavailableReason(), wayland->reason());
  EXPECT_TRUE(log.contains("Wayland session (XDG_SESSION_TYPE=wayland): no input can be posted", "EventOutput"));

  // The xtest override makes even a Wayland session take XTest on the same display.
  options.environment = lookupIn({{"WAYLAND_DISPLAY", "wayland-0"}, {"ORVELO_EVENT_OUTPUT", "xtest"}});
  EXPECT_NE(std::dynamic_pointer_cast<XTestEventOutput>(chooseEventOutput(options)), nullptr);
  EXPECT_TRUE(log.contains("Wayland session (ORVELO_EVENT_OUTPUT=xtest): posting input through XTest"));

  // Only the session kind differs from the first case, and an X11 session settles on XTest.
  options.environment = lookupIn({{"XDG_SESSION_TYPE", "x11"}});
  EXPECT_NE(std::dynamic_pointer_cast<XTestEventOutput>(chooseEventOutput(options)), nullptr);
  EXPECT_TRUE(log.contains("X11 session (XDG_SESSION_TYPE=x11): posting input through XTest"));
}

}  // namespace
}  // namespace orvelo
