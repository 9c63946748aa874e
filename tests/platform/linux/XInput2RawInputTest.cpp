// What raw X input becomes for the monitors beyond what an XTest client can post (scroll
// valuators, several devices holding one button, starting again from the pointer state), and the
// conversion of the X server's wrapping millisecond clock.

#include "platform/linux/XInput2RawInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace orvelo {
namespace {

using EventType = InputMonitor::EventType;
using RawKind = XRawInputKind;

TEST(XInput2RawInput, EachRawEventBecomesTheTypeItsButtonsAndKeysSay) {
  struct Case {
    const char* name;
    std::vector<unsigned> held;
    XRawInput input;
    std::optional<EventType> expected;
  };
  const std::vector<Case> cases{
      {"motion, nothing held", {}, {RawKind::motion, 0, false, false}, EventType::mouseMoved},
      {"motion with right held", {3}, {RawKind::motion, 0, false, false}, EventType::rightMouseDragged},
      {"left wins over right", {3, 1}, {RawKind::motion, 0, false, false}, EventType::leftMouseDragged},
      {"a side button held", {8}, {RawKind::motion, 0, false, false}, EventType::otherMouseDragged},
      {"a wheel button never counts as held", {4}, {RawKind::motion, 0, false, false}, EventType::mouseMoved},
      {"smooth scrolling while dragging", {1}, {RawKind::motion, 0, true, false}, EventType::scrollWheel},
      {"horizontal wheel click", {}, {RawKind::buttonPress, 6, false, false}, EventType::scrollWheel},
      {"wheel release", {}, {RawKind::buttonRelease, 7, false, false}, std::nullopt},
      {"side button press", {}, {RawKind::buttonPress, 9, false, false}, EventType::otherMouseDown},
      {"disabled button", {}, {RawKind::buttonPress, 0, false, false}, std::nullopt},
      {"modifier press", {}, {RawKind::keyPress, 50, false, true}, EventType::flagsChanged},
      {"modifier release", {}, {RawKind::keyRelease, 50, false, true}, EventType::flagsChanged},
      {"plain key press", {}, {RawKind::keyPress, 38, false, false}, EventType::keyDown},
      {"plain key release", {}, {RawKind::keyRelease, 38, false, false}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XHeldButtons held;
    for (const unsigned button : c.held) held.press(button);
    EXPECT_EQ(monitorEventType(c.input, held), c.expected);
  }
}

TEST(XInput2RawInput, HeldButtonsCountDevicesAndStartAgainFromThePointerState) {
  struct Case {
    const char* name;
    std::function<void(XHeldButtons&)> steps;
    std::optional<EventType> dragged;
  };
  const std::vector<Case> cases{
      {"two devices press left, one lets go",
       [](XHeldButtons& held) {
         held.press(1);
         held.press(1);
         held.release(1);
       },
       EventType::leftMouseDragged},
      {"a release without a press is ignored",
       [](XHeldButtons& held) {
         held.release(1);
         held.press(1);
       },
       EventType::leftMouseDragged},
      {"starting again from a pointer state with no button down",
       [](XHeldButtons& held) {
         held.press(1);
         held.press(8);
         held.resetTo(0);
       },
       std::nullopt},
      {"starting again from a pointer state with right down",
       [](XHeldButtons& held) { held.resetTo(1u << 2); },
       EventType::rightMouseDragged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XHeldButtons held;
    c.steps(held);
    EXPECT_EQ(held.draggedType(), c.dragged);
  }
}

TEST(XInput2RawInput, TheServerClockCountsAsUptimeWithinASecondAcrossItsWrap) {
  constexpr double kWrapSeconds = 4294967.296;  // 2^32 milliseconds
  struct Case {
    const char* name;
    std::uint32_t serverMs;
    double uptime;
    bool matches;
  };
  const std::vector<Case> cases{
      {"same moment", 64769009, 64769.009, true},
      {"a second behind", 64768009, 64769.009, true},
      {"just over a second ahead", 64770010, 64769.009, false},
      {"an hour off", 68369009, 64769.009, false},
      {"uptime past the wrap", 5, kWrapSeconds + 0.105, true},
      {"server just before the wrap", 4294967295u, kWrapSeconds + 0.1, true},
      {"negative uptime", 0, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xServerClockIsUptime(c.serverMs, c.uptime), c.matches);
  }

  struct Conversion {
    const char* name;
    std::uint32_t eventMs;
    double now;
    double uptime;
  };
  const std::vector<Conversion> conversions{
      {"ten milliseconds ago", 64768999, 64769.009, 64768.999},
      {"a millisecond ahead", 64769010, 64769.009, 64769.010},
      {"before the wrap, read after it", 4294967290u, kWrapSeconds + 0.004, kWrapSeconds - 0.006},
  };
  for (const auto& c : conversions) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(uptimeOfXServerTime(c.eventMs, c.now), c.uptime, 1e-6);
  }
}

}  // namespace
}  // namespace orvelo
