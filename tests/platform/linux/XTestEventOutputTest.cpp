#include "platform/linux/XTestEventOutput.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/ChooseEventOutput.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orvelo {
namespace {

using testing::XvfbServer;
using Type = SynthEvent::Type;

constexpr auto kEventTimeout = std::chrono::seconds(20);
constexpr std::uint16_t kEscape = 53;

// One input event as the test window saw it: the button number or the keysym, the modifier state
// before the event, and the root position of button events.
struct Seen {
  int type = 0;
  unsigned long detail = 0;
  unsigned int state = 0;
  int rootX = 0;
  int rootY = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  static const char* names[] = {"?", "?", "KeyPress", "KeyRelease", "ButtonPress", "ButtonRelease"};
  return out << (seen.type >= 2 && seen.type <= 5 ? names[seen.type] : "?") << " " << seen.detail << " state 0x"
             << std::hex << seen.state << std::dec << " at (" << seen.rootX << ", " << seen.rootY << ")";
}

Seen button(int type, unsigned long number, int x = 0, int y = 0, unsigned int state = 0) {
  return {type, number, state, x, y};
}
Seen key(int type, KeySym keysym, unsigned int state = 0) { return {type, keysym, state, 0, 0}; }

// A window over the whole screen on a connection of its own, taking the keyboard focus, that
// records the button and key events it receives.
class TestWindow {
 public:
  explicit TestWindow(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                                  DisplayHeight(display_, screen), 0, 0, 0);
    XSelectInput(display_, window_,
                 ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XFlush(display_);
    mapped_ = waitFor([](const XEvent& event) { return event.type == MapNotify; }).has_value();
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~TestWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  bool ready() const { return display_ != nullptr && mapped_; }
  Display* display() const { return display_; }

  // Posts a sentinel key through the output and returns what arrived before it. XTest events are
  // processed in order, so once the sentinel is seen everything posted before it has arrived.
  std::vector<Seen> receivedBefore(EventOutput& output) {
    postKey(output, kEscape, true, 0);
    postKey(output, kEscape, false, 0);
    std::vector<Seen> seen;
    for (;;) {
      const auto event = waitFor([](const XEvent& e) {
        return e.type == KeyPress || e.type == KeyRelease || e.type == ButtonPress || e.type == ButtonRelease;
      });
      if (!event) {
        ADD_FAILURE() << "the sentinel key did not arrive";
        return seen;
      }
      Seen record;
      record.type = event->type;
      if (event->type == KeyPress || event->type == KeyRelease) {
        XKeyEvent keyEvent = event->xkey;
        record.detail = XLookupKeysym(&keyEvent, 0);
        record.state = keyEvent.state;
        if (record.detail == XK_Escape) {
          if (event->type == KeyRelease) return seen;
          continue;
        }
      } else {
        record.detail = event->xbutton.button;
        record.state = event->xbutton.state & ~(Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
        record.rootX = event->xbutton.x_root;
        record.rootY = event->xbutton.y_root;
      }
      seen.push_back(record);
    }
  }

  static void postKey(EventOutput& output, std::uint16_t code, bool down, EventFlags flags) {
    auto event = output.createKeyboardEvent(std::nullopt, code, down);
    ASSERT_TRUE(event.has_value());
    event->flags = flags;
    output.post(*event);
  }

 private:
  template <class Predicate>
  std::optional<XEvent> waitFor(Predicate wanted) {
    const auto deadline = std::chrono::steady_clock::now() + kEventTimeout;
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (wanted(event)) return event;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd watch{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&watch, 1, static_cast<int>(left.count()));
    }
  }

  Display* display_;
  Window window_ = 0;
  bool mapped_ = false;
};

class XTestEventOutputTest : public ::testing::Test {
 protected:
  static constexpr Point kRootOrigin{40, 30};

  void SetUp() override {
    if (!XvfbServer::program()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    auto started = XvfbServer::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
    window_ = std::make_unique<TestWindow>(server_->displayName());
    ASSERT_TRUE(window_->ready()) << "the test window did not map on " << server_->displayName();
    auto connected = XTestEventOutput::connect(server_->displayName(), [] { return kRootOrigin; });
    ASSERT_TRUE(connected.has_value()) << connected.error();
    output_ = *connected;
  }

  void postMouse(Type type, Point location) {
    auto event = output_->createMouseEvent(std::nullopt, type, location, MouseButton::left);
    ASSERT_TRUE(event.has_value());
    output_->post(*event);
  }

  void postScroll(std::int64_t phase, double vertical, double horizontal, Point location = {}) {
    auto event = output_->createScrollWheelEvent(std::nullopt, ScrollUnit::pixel, 2, 0, 0);
    ASSERT_TRUE(event.has_value());
    event->location = location;
    event->isContinuous = true;
    event->scrollPhase = phase;
    event->pointDeltaAxis1 = vertical;
    event->pointDeltaAxis2 = horizontal;
    output_->post(*event);
  }

  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<TestWindow> window_;
  std::shared_ptr<XTestEventOutput> output_;
};

TEST_F(XTestEventOutputTest, MouseEventsPressButtonsAtTheRootPositionAndClickPairsRepeatAsTheyCome) {
  // (100.7, 200.2) is inside pixel (100, 200) of the primary output, whose origin is (40, 30).
  postMouse(Type::leftMouseDown, {100.7, 200.2});
  postMouse(Type::leftMouseUp, {100.7, 200.2});
  postMouse(Type::leftMouseDown, {100.7, 200.2});
  postMouse(Type::leftMouseUp, {100.7, 200.2});
  postMouse(Type::rightMouseDown, {300, 5});
  postMouse(Type::rightMouseUp, {300, 5});

  EXPECT_EQ(window_->receivedBefore(*output_),
            (std::vector<Seen>{button(ButtonPress, 1, 140, 230), button(ButtonRelease, 1, 140, 230),
                               button(ButtonPress, 1, 140, 230), button(ButtonRelease, 1, 140, 230),
                               button(ButtonPress, 3, 340, 35), button(ButtonRelease, 3, 340, 35)}));
}

TEST_F(XTestEventOutputTest, WheelMotionBecomesNotchesOfFortyPointsWithTheRestKept) {
  // Wheel clicks land where the pointer is.
  output_->warp({0, 0});
  postScroll(1, 0, 0);   // began: nothing
  postScroll(2, 90, 0);  // two notches up, 10 points kept
  postScroll(2, 30, 0);  // 40 with the rest: one more
  postScroll(0, 0, -45); // a momentum event to the right: one notch, 5 kept
  postScroll(4, 0, 0);   // ended: nothing
  postScroll(1, 0, 0);   // a new gesture forgets the rest
  postScroll(2, 0, -35);
  auto rotate = output_->createEvent(std::nullopt, Type::rotate);
  ASSERT_TRUE(rotate.has_value());
  output_->post(*rotate);

  const int x = static_cast<int>(kRootOrigin.x);
  const int y = static_cast<int>(kRootOrigin.y);
  const auto pair = [&](unsigned long number) {
    return std::vector<Seen>{button(ButtonPress, number, x, y), button(ButtonRelease, number, x, y)};
  };
  std::vector<Seen> expected;
  for (const unsigned long number : {4ul, 4ul, 4ul, 7ul}) {
    const auto clicks = pair(number);
    expected.insert(expected.end(), clicks.begin(), clicks.end());
  }
  EXPECT_EQ(window_->receivedBefore(*output_), expected);
  EXPECT_EQ(output_->droppedRotations(), 1u);
}

TEST_F(XTestEventOutputTest, CommandShortcutsAndZoomNotchesHaveControlPressedOnlyWhenNotAlreadyHeld) {
  const KeyCode control = XKeysymToKeycode(window_->display(), XK_Control_L);
  struct Case {
    const char* name;
    bool userHoldsControl;
    std::vector<Seen> expected;
  };
  const std::vector<Case> cases{
      {"nothing held",
       false,
       {key(KeyPress, XK_Control_L), key(KeyPress, XK_w, ControlMask), key(KeyRelease, XK_w, ControlMask),
        key(KeyRelease, XK_Control_L, ControlMask), key(KeyPress, XK_Control_L),
        button(ButtonPress, 4, 0, 0, ControlMask),
        button(ButtonRelease, 4, 0, 0, ControlMask), key(KeyRelease, XK_Control_L, ControlMask)}},
      {"Control held by the user",
       true,
       {key(KeyPress, XK_w, ControlMask), key(KeyRelease, XK_w, ControlMask),
        button(ButtonPress, 4, 0, 0, ControlMask), button(ButtonRelease, 4, 0, 0, ControlMask)}},
  };
  output_->warp({-kRootOrigin.x, -kRootOrigin.y});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.userHoldsControl) {
      XTestFakeKeyEvent(window_->display(), control, True, CurrentTime);
      XSync(window_->display(), False);
      // The user's press reaches the window first; take it out of the way.
      ASSERT_EQ(window_->receivedBefore(*output_), (std::vector<Seen>{key(KeyPress, XK_Control_L)}));
      ASSERT_EQ(output_->modifierFlags(), EventFlag::control);
    }
    TestWindow::postKey(*output_, 13, true, EventFlag::command);
    TestWindow::postKey(*output_, 13, false, EventFlag::command);
    // A zoom notch at the root origin, where the pointer already is.
    auto zoom = output_->createScrollWheelEvent(std::nullopt, ScrollUnit::line, 1, 1);
    ASSERT_TRUE(zoom.has_value());
    zoom->location = {-kRootOrigin.x, -kRootOrigin.y};
    output_->post(*zoom);
    EXPECT_EQ(window_->receivedBefore(*output_), c.expected);
    if (c.userHoldsControl) {
      // Still held: the shortcut did not release the user's key.
      EXPECT_EQ(output_->modifierFlags(), EventFlag::control);
      XTestFakeKeyEvent(window_->display(), control, False, CurrentTime);
      XSync(window_->display(), False);
    }
  }
}

// The held modifiers follow the user's keyboard between events, as each press and release is
// made, and after the output's own keys: each answer is the server's state at that moment.
TEST_F(XTestEventOutputTest, TheFlagsFollowTheKeysTheUserPressesAndReleases) {
  Display* user = window_->display();
  const auto press = [user](KeySym keysym, bool down) {
    XTestFakeKeyEvent(user, XKeysymToKeycode(user, keysym), down ? True : False, CurrentTime);
    XSync(user, False);
  };
  EXPECT_EQ(output_->modifierFlags(), 0u);
  press(XK_Shift_L, true);
  EXPECT_EQ(output_->modifierFlags(), EventFlag::shift);
  press(XK_Alt_L, true);
  EXPECT_EQ(output_->modifierFlags(), EventFlag::shift | EventFlag::option);
  press(XK_Shift_L, false);
  EXPECT_EQ(output_->modifierFlags(), EventFlag::option);
  // A chord of the output's own between: Control pressed and released around the key.
  TestWindow::postKey(*output_, 13, true, EventFlag::command);
  TestWindow::postKey(*output_, 13, false, EventFlag::command);
  EXPECT_EQ(output_->modifierFlags(), EventFlag::option);
  press(XK_Alt_L, false);
  EXPECT_EQ(output_->modifierFlags(), 0u);
  auto event = output_->createMouseEvent(std::nullopt, Type::mouseMoved, {5, 5}, MouseButton::left);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->flags, 0u);
  press(XK_Control_L, true);
  event = output_->createMouseEvent(std::nullopt, Type::mouseMoved, {5, 5}, MouseButton::left);
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(event->flags, EventFlag::control);
  press(XK_Control_L, false);
}

// What the test window sees of the intents and bindings whose meaning differs here: each chord
// whole, its modifiers pressed once around the key's press and release and released in reverse
// order, never released and pressed again around the key (a lone Alt tap opens menu bars).
TEST_F(XTestEventOutputTest, IntentsArriveAsThisDesktopsChordsWithTheModifiersPressedOnce) {
  struct Case {
    const char* name;
    DesktopIntent intent;
    std::vector<Seen> seen;
  };
  const std::vector<Seen> back{key(KeyPress, XK_Alt_L), key(KeyPress, XK_Left, Mod1Mask),
                               key(KeyRelease, XK_Left, Mod1Mask), key(KeyRelease, XK_Alt_L, Mod1Mask)};
  const std::vector<Case> cases{
      {"back", DesktopAction::back, back},
      {"overview", DesktopAction::overview, {key(KeyPress, XK_Super_L), key(KeyRelease, XK_Super_L)}},
      {"workspace right",
       DesktopAction::workspaceRight,
       {key(KeyPress, XK_Control_L), key(KeyPress, XK_Alt_L, ControlMask),
        key(KeyPress, XK_Right, ControlMask | Mod1Mask), key(KeyRelease, XK_Right, ControlMask | Mod1Mask),
        key(KeyRelease, XK_Alt_L, ControlMask | Mod1Mask), key(KeyRelease, XK_Control_L, ControlMask)}},
      {"zoom in",
       DesktopAction::zoomIn,
       {key(KeyPress, XK_Control_L), key(KeyPress, XK_Shift_L, ControlMask),
        key(KeyPress, XK_equal, ControlMask | ShiftMask), key(KeyRelease, XK_equal, ControlMask | ShiftMask),
        key(KeyRelease, XK_Shift_L, ControlMask | ShiftMask), key(KeyRelease, XK_Control_L, ControlMask)}},
      {"a binding of the back chord", KeyShortcut{33, EventFlag::command}, back},
      {"notifications: nothing", DesktopAction::notifications, {}},
      {"lock without a session lock: nothing", DesktopAction::lockScreen, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    output_->postIntent(c.intent);
    std::vector<Seen> seen;
    for (const auto& event : window_->receivedBefore(*output_)) {
      seen.push_back({event.type, event.detail, event.state & ~Mod4Mask, 0, 0});
    }
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(output_->modifierFlags(), 0u) << "every key released";
  }

  // A binding's key events (the map rotation's Option-arrow presses, the keyboard zoom) hold their
  // modifiers from the key-down to the key-up.
  TestWindow::postKey(*output_, 33, true, EventFlag::command);
  TestWindow::postKey(*output_, 33, false, EventFlag::command);
  std::vector<Seen> seen;
  for (const auto& event : window_->receivedBefore(*output_)) {
    seen.push_back({event.type, event.detail, event.state & ~Mod4Mask, 0, 0});
  }
  EXPECT_EQ(seen, back);
}

// A binding's key pressed when the output goes away (the map rotation's release still pending at
// quit): the key and its Alt are released, not left held on the server.
TEST_F(XTestEventOutputTest, ClosingTheOutputReleasesAKeyStillHeldWithItsModifiers) {
  TestWindow::postKey(*output_, 123, true, EventFlag::option);
  ASSERT_EQ(output_->modifierFlags(), EventFlag::option);
  output_.reset();
  auto connected = XTestEventOutput::connect(server_->displayName(), [] { return kRootOrigin; });
  ASSERT_TRUE(connected.has_value()) << connected.error();
  output_ = *connected;
  EXPECT_EQ(window_->receivedBefore(*output_),
            (std::vector<Seen>{key(KeyPress, XK_Alt_L), key(KeyPress, XK_Left, Mod1Mask),
                               key(KeyRelease, XK_Left, Mod1Mask), key(KeyRelease, XK_Alt_L, Mod1Mask)}));
  EXPECT_EQ(output_->modifierFlags(), 0u);
}

// After a tap in one place, a scroll in another: its wheel clicks arrive where the scroll is, with
// one pointer motion for the whole scroll; zoom notches arrive with Control held.
TEST_F(XTestEventOutputTest, WheelClicksArriveAtTheEventsLocation) {
  postMouse(Type::leftMouseDown, {10, 10});
  postMouse(Type::leftMouseUp, {10, 10});
  postScroll(1, 0, 0, {500, 400});
  postScroll(2, 80, 0, {500, 400});
  auto zoom = output_->createScrollWheelEvent(std::nullopt, ScrollUnit::line, 1, -1);
  ASSERT_TRUE(zoom.has_value());
  zoom->location = {200, 100};
  output_->post(*zoom);

  const auto at = [](unsigned long number, Point p, unsigned int state = 0) {
    const int x = static_cast<int>(p.x + kRootOrigin.x);
    const int y = static_cast<int>(p.y + kRootOrigin.y);
    return std::vector<Seen>{button(ButtonPress, number, x, y, state), button(ButtonRelease, number, x, y, state)};
  };
  std::vector<Seen> expected = at(1, {10, 10});
  for (const auto& clicks : {at(4, {500, 400}), at(4, {500, 400}), at(5, {200, 100}, ControlMask)}) {
    expected.insert(expected.end(), clicks.begin(), clicks.end());
  }
  auto seen = window_->receivedBefore(*output_);
  // Control's own press and release around the zoom notch.
  std::erase_if(seen, [](const Seen& s) { return s.type == KeyPress || s.type == KeyRelease; });
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(output_->modifierFlags(), 0u) << "Control released once the burst is over";
}

// With the main loop's hook Control stays down over a burst of notches: released when the
// dispatch returns, or before the next event that is not a notch.
TEST_F(XTestEventOutputTest, AZoomBurstHoldsControlUntilTheDispatchReturnsOrAnotherEventComes) {
  std::vector<std::function<void()>> afterDispatch;
  auto connected = XTestEventOutput::connect(server_->displayName(), [] { return kRootOrigin; },
                                             {.afterDispatch = [&](std::function<void()> task) {
                                               afterDispatch.push_back(std::move(task));
                                             }});
  ASSERT_TRUE(connected.has_value()) << connected.error();
  const auto output = *connected;
  output->warp({0, 0});
  const auto notch = [&](std::int32_t direction) {
    auto zoom = output->createScrollWheelEvent(std::nullopt, ScrollUnit::line, 1, direction);
    ASSERT_TRUE(zoom.has_value());
    output->post(*zoom);
  };
  notch(1);
  notch(1);
  EXPECT_EQ(output->modifierFlags(), EventFlag::control);
  TestWindow::postKey(*output, 33, true, EventFlag::command);
  TestWindow::postKey(*output, 33, false, EventFlag::command);
  notch(-1);
  EXPECT_EQ(output->modifierFlags(), EventFlag::control);
  // The release still pending from the first burst ends the second.
  ASSERT_EQ(afterDispatch.size(), 1u);
  afterDispatch.front()();

  const int x = static_cast<int>(kRootOrigin.x);
  const int y = static_cast<int>(kRootOrigin.y);
  std::vector<Seen> seen;
  for (const auto& event : window_->receivedBefore(*output)) {
    if (event.type == ButtonPress || (event.type == KeyPress && event.detail == XK_Left)) seen.push_back(event);
  }
  EXPECT_EQ(seen, (std::vector<Seen>{button(ButtonPress, 4, x, y, ControlMask), button(ButtonPress, 4, x, y, ControlMask),
                                     key(KeyPress, XK_Left, Mod1Mask), button(ButtonPress, 5, x, y, ControlMask)}));
  EXPECT_EQ(output->modifierFlags(), 0u);
}

TEST_F(XTestEventOutputTest, WarpMovesThePointerAndReadsBackExactly) {
  output_->warp({123, 456});
  EXPECT_EQ(output_->cursorPosition(), (Point{123, 456}));
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int windowX = 0;
  int windowY = 0;
  unsigned int mask = 0;
  XQueryPointer(window_->display(), DefaultRootWindow(window_->display()), &root, &child, &rootX, &rootY, &windowX,
                &windowY, &mask);
  EXPECT_EQ(rootX, 163);
  EXPECT_EQ(rootY, 486);
  EXPECT_EQ(output_->primaryButtonDown(), false);
}

TEST_F(XTestEventOutputTest, CreationFailsOnceTheConnectionIsLost) {
  ASSERT_TRUE(output_->createMouseEvent(std::nullopt, Type::mouseMoved, {1, 1}, MouseButton::left).has_value());
  window_.reset();
  server_->stop();

  EXPECT_FALSE(output_->createMouseEvent(std::nullopt, Type::mouseMoved, {1, 1}, MouseButton::left).has_value());
  EXPECT_FALSE(output_->createKeyboardEvent(std::nullopt, 33, true).has_value());
  EXPECT_TRUE(output_->connectionLost());
  EXPECT_EQ(output_->cursorPosition(), std::nullopt);
  // Posting on a lost connection neither crashes nor ends the process.
  output_->post(SynthEvent{});
}

TEST_F(XTestEventOutputTest, ChoiceTakesXTestWhenTheDisplayHasIt) {
  EventOutputOptions options;
  options.displayName = server_->displayName();
  options.uinputPath = "/nonexistent/uinput";
  options.environment = [](std::string_view) { return std::optional<std::string>(); };
  EXPECT_NE(std::dynamic_pointer_cast<XTestEventOutput>(chooseEventOutput(options)), nullptr);
}

}  // namespace
}  // namespace orvelo
