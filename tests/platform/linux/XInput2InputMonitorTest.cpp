// The X input monitor on a private Xvfb, with a second client posting through XTest as a user's
// devices would: what the monitors hear, how our own devices are told apart, the timestamps, and
// the pointer state it reads back.

#include "platform/linux/XInput2InputMonitor.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "output/InteractionEventIdentity.h"
#include "support/PollingMainQueue.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orvelo {
namespace {

using testing::PollingMainQueue;
using testing::XvfbServer;
using EventType = InputMonitor::EventType;

// Root pixels minus this origin give the event location, so a move to (100, 50) is reported at
// (60, 20).
constexpr Point kMonitorRootOrigin{40, 30};

// The default for listen(): every type a monitor can ask for, 13 in all.
constexpr std::array<EventType, 13> kEveryMonitorType{
    EventType::leftMouseDown,     EventType::leftMouseUp,       EventType::rightMouseDown, EventType::rightMouseUp,
    EventType::mouseMoved,        EventType::leftMouseDragged,  EventType::rightMouseDragged, EventType::keyDown,
    EventType::flagsChanged,      EventType::scrollWheel,       EventType::otherMouseDown, EventType::otherMouseUp,
    EventType::otherMouseDragged,
};

class XInput2InputMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbServer::program()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    auto started = XvfbServer::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
    // This connection plays the user, posting fake input through XTest separately from the
    // monitor's own connection.
    user_ = XOpenDisplay(server_->displayName().c_str());
    ASSERT_NE(user_, nullptr);
  }
  void TearDown() override {
    if (user_ != nullptr) XCloseDisplay(user_);
  }

  std::shared_ptr<XInput2InputMonitor> makeMonitor(XInput2InputMonitor::OwnDevice ownDevice,
                                                   std::shared_ptr<const Clock> clock = SystemClock::shared()) {
    auto monitor = XInput2InputMonitor::create(queue_, std::move(clock),
                                               {.displayName = server_->displayName(),
                                                .ownDevice = std::move(ownDevice),
                                                .primaryRootOrigin = [] { return kMonitorRootOrigin; }});
    // A monitor that did connect reports no unavailable reason.
    EXPECT_EQ(monitor->unavailableReason(), std::nullopt);
    return monitor;
  }

  // A global monitor of `types` that appends what it hears to `heard`.
  static std::optional<InputMonitor::Token> listen(InputMonitor& monitor, std::vector<InputMonitor::Event>& heard,
                                                   std::span<const EventType> types = kEveryMonitorType) {
    return monitor.addGlobal(types, [&heard](const InputMonitor::Event& event) { heard.push_back(event); });
  }

  bool pumpUntilHeard(const std::vector<InputMonitor::Event>& heard, std::size_t count) {
    return queue_->pumpUntil([&] { return heard.size() >= count; });
  }

  // The user's input, through the server's XTest devices.
  void moveTo(int x, int y) { XTestFakeMotionEvent(user_, -1, x, y, CurrentTime); }
  // These are core X button numbers: 1 is left, 2 is middle, 3 is right and 4 is one wheel step
  // up.
  void button(unsigned number, bool down) { XTestFakeButtonEvent(user_, number, down ? True : False, CurrentTime); }
  void key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(user_, XKeysymToKeycode(user_, keysym), down ? True : False, CurrentTime);
  }
  // Without the sync, the fake events could stay in Xlib's buffer and never reach the server while
  // the queue is pumped.
  void send() { XSync(user_, False); }

  std::shared_ptr<PollingMainQueue> queue_ = std::make_shared<PollingMainQueue>();
  std::unique_ptr<XvfbServer> server_;
  Display* user_ = nullptr;
};

TEST_F(XInput2InputMonitorTest, InputArrivesByKindAndIsMarkedWhenItsDeviceIsOurs) {
  struct Case {
    const char* name;
    XInput2InputMonitor::OwnDevice ownDevice;
    std::int64_t userData;
  };
  const std::vector<Case> cases{
      {"XTest's devices are ours", XInput2InputMonitor::isXTestDevice, InteractionEventIdentity::marker()},
      {"no device is ours", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto monitor = makeMonitor(c.ownDevice);
    std::vector<InputMonitor::Event> heard;
    const auto token = listen(*monitor, heard);
    ASSERT_TRUE(token.has_value());

    moveTo(100, 50);
    button(1, true);
    moveTo(110, 60);
    button(1, false);
    button(3, true);
    button(3, false);
    button(2, true);
    moveTo(120, 70);
    button(2, false);
    button(4, true);  // one wheel click: its release adds nothing
    button(4, false);
    key(XK_Shift_L, true);
    key(XK_Shift_L, false);
    key(XK_a, true);  // a plain key's release is not reported
    key(XK_a, false);
    key(XK_b, true);
    key(XK_b, false);
    send();

    // The middle button maps to the "other" types. A wheel press is one scrollWheel. Shift gives
    // flagsChanged on both press and release. Plain keys give keyDown only, which makes 14 events
    // from 17 posted actions.
    const std::vector<EventType> expected{
        EventType::mouseMoved,     EventType::leftMouseDown,     EventType::leftMouseDragged,
        EventType::leftMouseUp,    EventType::rightMouseDown,    EventType::rightMouseUp,
        EventType::otherMouseDown, EventType::otherMouseDragged, EventType::otherMouseUp,
        EventType::scrollWheel,    EventType::flagsChanged,      EventType::flagsChanged,
        EventType::keyDown,        EventType::keyDown,
    };
    ASSERT_TRUE(pumpUntilHeard(heard, expected.size())) << heard.size() << " events heard";
    std::vector<EventType> types;
    for (const auto& event : heard) {
      types.push_back(event.type);
      EXPECT_EQ(event.userData, c.userData);
    }
    EXPECT_EQ(types, expected);
    // The token is removed so that the next case's monitor is the only one that hears.
    monitor->remove(*token);
  }
}

TEST_F(XInput2InputMonitorTest, EventsArePlacedAtThePointerAndTimedOnlyOnTheMachinesClock) {
  struct Case {
    const char* name;
    std::shared_ptr<const Clock> clock;
    bool timed;
  };
  const std::vector<Case> cases{
      {"the server's clock is the uptime", SystemClock::shared(), true},
      {"a clock an hour away from the server's", std::make_shared<FakeClock>(SystemClock().uptime() + 3600), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto monitor = makeMonitor({}, c.clock);
    EXPECT_EQ(monitor->hasTimestamps(), c.timed);
    std::vector<InputMonitor::Event> heard;
    const auto token = listen(*monitor, heard);
    const double before = SystemClock().uptime();
    moveTo(100, 50);
    send();
    ASSERT_TRUE(pumpUntilHeard(heard, 1));
    const double after = SystemClock().uptime();

    // (100 - 40, 50 - 30) = (60, 20).
    EXPECT_EQ(heard.front().location, (Point{60, 20}));
    if (c.timed) {
      ASSERT_TRUE(heard.front().timestamp.has_value());
      // The server counts whole milliseconds.
      EXPECT_GE(*heard.front().timestamp, before - 0.002);
      EXPECT_LE(*heard.front().timestamp, after + 0.002);
    } else {
      EXPECT_EQ(heard.front().timestamp, std::nullopt);
    }
    monitor->remove(*token);
  }
}

TEST_F(XInput2InputMonitorTest, LocalMonitorsAreGrantedAndSilentAndRemovedOnesHearNothingMore) {
  const auto monitor = makeMonitor({});
  std::vector<InputMonitor::Event> everything;
  std::vector<InputMonitor::Event> keys;
  std::vector<InputMonitor::Event> local;
  const auto all = listen(*monitor, everything);
  const std::array keyTypes{EventType::keyDown};
  const auto keysOnly = listen(*monitor, keys, keyTypes);
  const auto localToken =
      monitor->addLocal(kEveryMonitorType, [&local](const InputMonitor::Event& event) { local.push_back(event); });
  ASSERT_TRUE(all && keysOnly && localToken);

  button(1, true);
  button(1, false);
  key(XK_a, true);
  key(XK_a, false);
  send();
  // The key press is the last event sent. Once keys has it, everything holds leftMouseDown,
  // leftMouseUp and keyDown, which is 3.
  ASSERT_TRUE(pumpUntilHeard(keys, 1));
  EXPECT_EQ(everything.size(), 3u);

  monitor->remove(*all);
  key(XK_b, true);
  key(XK_b, false);
  send();
  ASSERT_TRUE(pumpUntilHeard(keys, 2));
  // After removal the global monitor stays at 3, while the keys monitor still hears the new key
  // press.
  EXPECT_EQ(everything.size(), 3u);
  EXPECT_TRUE(local.empty());
}

TEST_F(XInput2InputMonitorTest, PressedButtonsAndModifiersAreThoseHeldNow) {
  const auto monitor = makeMonitor({});
  struct ButtonCase {
    unsigned button;
    std::uint32_t pressed;
  };
  // The bits follow the order left, right, middle, not the X button numbers: button 3 is bit 1 and
  // button 2 is bit 2.
  for (const auto& c : {ButtonCase{1, 1u << 0}, ButtonCase{3, 1u << 1}, ButtonCase{2, 1u << 2}}) {
    SCOPED_TRACE("button " + std::to_string(c.button));
    button(c.button, true);
    send();
    // The state is read back straight away, with no pumping, once send() has synced.
    EXPECT_EQ(monitor->pressedMouseButtons(), c.pressed);
    EXPECT_EQ(monitor->modifierFlags(), 0u);
    button(c.button, false);
    send();
    EXPECT_EQ(monitor->pressedMouseButtons(), 0u);
  }
  struct KeyCase {
    KeySym keysym;
    EventFlags flags;
  };
  // Alt maps to option and Super maps to command.
  for (const auto& c : {KeyCase{XK_Shift_L, EventFlag::shift}, KeyCase{XK_Control_L, EventFlag::control},
                        KeyCase{XK_Alt_L, EventFlag::option}, KeyCase{XK_Super_L, EventFlag::command}}) {
    SCOPED_TRACE(XKeysymToString(c.keysym));
    key(c.keysym, true);
    send();
    EXPECT_EQ(monitor->modifierFlags(), c.flags);
    EXPECT_EQ(monitor->pressedMouseButtons(), 0u);
    key(c.keysym, false);
    send();
    EXPECT_EQ(monitor->modifierFlags(), 0u);
  }
}

TEST_F(XInput2InputMonitorTest, NoMonitorIsGrantedOnceTheServerIsGone) {
  const auto monitor = makeMonitor({});
  // The user connection is closed and nulled first, so that TearDown does not close it a second
  // time.
  XCloseDisplay(user_);
  user_ = nullptr;
  server_->stop();
  // Once the server is gone, the pointer state reads as nothing held.
  EXPECT_EQ(monitor->pressedMouseButtons(), 0u);

  EXPECT_EQ(monitor->addGlobal(kEveryMonitorType, [](const InputMonitor::Event&) {}), std::nullopt);
  EXPECT_EQ(monitor->addLocal(kEveryMonitorType, [](const InputMonitor::Event&) {}), std::nullopt);
  // Every refusal comes with a reason.
  EXPECT_NE(monitor->unavailableReason(), std::nullopt);
}

TEST(XInput2InputMonitor, WithoutADisplayNoMonitorIsGranted) {
  const auto queue = std::make_shared<PollingMainQueue>();
  // A display number no server listens on.
  const auto monitor = XInput2InputMonitor::create(queue, SystemClock::shared(), {.displayName = ":64997"});

  EXPECT_EQ(monitor->addGlobal(kEveryMonitorType, [](const InputMonitor::Event&) {}), std::nullopt);
  EXPECT_EQ(monitor->addLocal(kEveryMonitorType, [](const InputMonitor::Event&) {}), std::nullopt);
  ASSERT_TRUE(monitor->unavailableReason().has_value());
  // The reason names the display that could not be reached.
  EXPECT_NE(monitor->unavailableReason()->find(":64997"), std::string::npos) << *monitor->unavailableReason();
  EXPECT_EQ(monitor->pressedMouseButtons(), 0u);
  EXPECT_EQ(monitor->modifierFlags(), 0u);
}

}  // namespace
}  // namespace orvelo
