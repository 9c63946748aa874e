#include "platform/linux/DesktopIntents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "gestures/StrokeRecognizer.h"
#include "platform/sim/SimEventOutput.h"
#include "platform/linux/LinuxOutputFixture.h"

namespace orvelo {
namespace {

using testing::chordsOf;
using testing::EncodedOutput;
using testing::InjectorFixture;
using testing::LinuxInjectorFixture;
using E = GestureEvent;
using Texts = std::vector<std::string>;

constexpr Point kAt{400, 300};

// Replays what the simulated output recorded, events and intents in their order, into `output`.
void replay(const SimEventOutput& recorded, EventOutput& output) {
  auto intent = recorded.intents().begin();
  for (std::size_t i = 0; i <= recorded.posted().size(); ++i) {
    for (; intent != recorded.intents().end() && intent->postedBefore == i; ++intent) output.postIntent(intent->intent);
    if (i < recorded.posted().size()) output.post(recorded.posted()[i]);
  }
}

// Each gesture's intent as event output sends it (recorded by the simulated output), then what
// the Linux output posts for it.
TEST(DesktopIntentsTest, GestureIntentsBecomeThisDesktopsShortcuts) {
  struct Case {
    const char* name;
    std::vector<GestureEvent> events;
    bool natural;
    const char* magnifyMode;
    Texts sent;
    Texts linuxChords;
    int locks = 0;
  };
  const std::vector<Case> cases{
      {"back", {E::twoFingerSwipeLeft()}, true, "Auto", {"intent back"}, {"Alt+LEFT"}},
      {"forward", {E::threeFingerSwipeRight()}, true, "Auto", {"intent forward"}, {"Alt+RIGHT"}},
      {"overview", {E::threeFingerSwipeUp()}, true, "Auto", {"intent overview"}, {"Super"}},
      {"application windows", {E::fourFingerSwipeDown()}, true, "Auto", {"intent applicationWindows"}, {"Super"}},
      {"workspace right (natural)", {E::fourFingerSwipeLeft()}, true, "Auto", {"intent workspaceRight"},
       {"Ctrl+Alt+RIGHT"}},
      {"workspace left", {E::fourFingerSwipeLeft()}, false, "Auto", {"intent workspaceLeft"}, {"Ctrl+Alt+LEFT"}},
      {"notifications: nothing", {E::edgeSwipeFromRight()}, true, "Auto", {"intent notifications"}, {}},
      {"lock: logind, no key", {E::strokeRecognized("L")}, true, "Auto", {"lock requested"}, {}, 1},
      {"overview stroke", {E::strokeRecognized("O")}, true, "Auto", {"intent overview"}, {"Super"}},
      {"undo", {E::strokeRecognized("Z")}, true, "Auto", {"intent undo"}, {"Ctrl+Z"}},
      {"confirm", {E::strokeRecognized("V")}, true, "Auto", {"intent confirm"}, {"ENTER"}},
      {"close", {E::strokeRecognized("X")}, true, "Auto", {"intent closeWindow"}, {"Ctrl+W"}},
      {"keyboard zoom in and out",
       {E::magnifyBegan(kAt), E::magnifyChanged(kAt, 0.15), E::magnifyChanged(kAt, -0.2), E::magnifyEnded(kAt)},
       true,
       "Keyboard Shortcuts",
       {"keydown 24 0x100000", "keyup 24 0x100000", "keydown 27 0x100000", "keyup 27 0x100000", "flags 55 0x0"},
       {"Ctrl+Shift+EQUAL", "Ctrl+MINUS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectorFixture sent(false);
    sent.settings.naturalScroll.set(c.natural);
    sent.settings.magnifyBackendMode.set(c.magnifyMode);
    sent.settings.setMagnifyStep(0.2);
    sent.injector->updateMagnifyBackend();
    for (const auto& event : c.events) sent.inject(event);
    const SimEventOutput recorded = *sent.output;
    EXPECT_EQ(sent.take(), c.sent);

    int locks = 0;
    EncodedOutput desktop(sent.queue, [&] { ++locks; });
    replay(recorded, desktop);
    sent.queue->runUntilIdle();
    const auto chords = chordsOf(desktop.writes);
    EXPECT_EQ(chords.chords, c.linuxChords);
    EXPECT_TRUE(chords.released);
    EXPECT_EQ(locks, c.locks);
  }
}

// "LEFTALT+" pressed, "LEFTALT-" released; "|" ends an evdev frame.
std::string strokeText(std::uint16_t evdevCode, bool down) {
  const std::string name = libevdev_event_code_get_name(EV_KEY, evdevCode);
  return (name.starts_with("KEY_") ? name.substr(4) : name) + (down ? "+" : "-");
}

// A chord reaches the desktop as its modifiers pressed once, the key pressed and released, and
// the modifiers released in reverse order: never a modifier released and pressed again around the
// key (a lone Alt tap opens the menu bar of many applications). Both encoders, from one table.
TEST(DesktopIntentsTest, AnIntentsChordPressesItsModifiersOnceAroundTheKey) {
  const struct {
    const char* name;
    DesktopIntent intent;
    Texts strokes;
    int locks = 0;
  } cases[] = {
      {"back", DesktopAction::back, {"LEFTALT+", "LEFT+", "LEFT-", "LEFTALT-"}},
      {"workspace right", DesktopAction::workspaceRight,
       {"LEFTCTRL+", "LEFTALT+", "RIGHT+", "RIGHT-", "LEFTALT-", "LEFTCTRL-"}},
      {"zoom in", DesktopAction::zoomIn, {"LEFTCTRL+", "LEFTSHIFT+", "EQUAL+", "EQUAL-", "LEFTSHIFT-", "LEFTCTRL-"}},
      {"confirm", DesktopAction::confirm, {"ENTER+", "ENTER-"}},
      {"overview", DesktopAction::overview, {"LEFTMETA+", "LEFTMETA-"}},
      {"a stored binding of its own", KeyShortcut{13, EventFlag::command | EventFlag::option | EventFlag::shift},
       {"LEFTCTRL+", "LEFTALT+", "LEFTSHIFT+", "W+", "W-", "LEFTSHIFT-", "LEFTALT-", "LEFTCTRL-"}},
      {"a stored binding of a named intent", KeyShortcut{33, EventFlag::command}, {"LEFTALT+", "LEFT+", "LEFT-", "LEFTALT-"}},
      {"lock", DesktopAction::lockScreen, {}, 1},
      {"notifications", DesktopAction::notifications, {}},
      {"a key the table does not know", KeyShortcut{10, EventFlag::command}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int locks = 0;
    // uinput: each stroke a frame of its own.
    const auto queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
    EncodedOutput uinput(queue, [&] { ++locks; });
    uinput.postIntent(c.intent);
    Texts frames;
    for (const auto& write : uinput.writes) {
      frames.push_back(write.type == EV_SYN ? "|" : strokeText(write.code, write.value != 0));
    }
    Texts expectedFrames;
    for (const auto& stroke : c.strokes) {
      expectedFrames.push_back(stroke);
      expectedFrames.push_back("|");
    }
    EXPECT_EQ(frames, expectedFrames);

    // XTest: the strokes it fakes, nothing held by the user.
    DesktopIntents xtest([&] { ++locks; });
    Texts strokes;
    for (const auto& stroke : xtest.strokesToPost(c.intent, [] { return EventFlags{0}; })) {
      strokes.push_back(strokeText(stroke.key.evdevCode, stroke.down));
    }
    EXPECT_EQ(strokes, c.strokes);
    EXPECT_EQ(locks, 2 * c.locks);
  }

  // XTest sees the user's own modifiers: one they hold is neither pressed nor released under them.
  DesktopIntents xtest;
  Texts strokes;
  for (const auto& stroke : xtest.strokesToPost(DesktopAction::workspaceLeft, [] { return EventFlag::control; })) {
    strokes.push_back(strokeText(stroke.key.evdevCode, stroke.down));
  }
  EXPECT_EQ(strokes, (Texts{"LEFTALT+", "LEFT+", "LEFT-", "LEFTALT-"}));
}

TEST(DesktopIntentsTest, AChordTheTableDoesNotKnowIsItsKeyWithTranslatedModifiers) {
  const struct {
    std::uint16_t key;
    EventFlags flags;
    Texts chords;
    int locks = 0;
  } cases[] = {
      {13, EventFlag::command | EventFlag::shift, {"Ctrl+Shift+W"}},
      {123, EventFlag::option, {"Alt+LEFT"}},
      {33, EventFlag::command | EventFlag::fn, {"Ctrl+LEFTBRACE"}},
      {10, EventFlag::command, {}},  // a key the key table does not know
      // The lock binding's key events: one lock, on the key-down; no key.
      {12, EventFlag::control | EventFlag::command, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
    int locks = 0;
    EncodedOutput desktop(queue, [&] { ++locks; });
    for (const bool down : {true, false}) {
      auto event = desktop.createKeyboardEvent(std::nullopt, c.key, down);
      ASSERT_TRUE(event.has_value());
      event->flags = c.flags;
      desktop.post(*event);
    }
    EXPECT_EQ(chordsOf(desktop.writes).chords, c.chords);
    EXPECT_EQ(locks, c.locks);
  }
}

// Each binding of the binding table does the same whether it arrives as its intent or as the
// stored shortcut it is: the same chord, the same lock, or nothing; never an end of the process.
TEST(DesktopIntentsTest, EveryBindingDoesTheSameAsItsIntentAndAsItsShortcut) {
  struct Outcome {
    std::optional<LinuxChord> chord;
    int locks = 0;
  };
  // A fresh handler each time: what one call logged once must not hide the next call's path.
  const auto handle = [](const DesktopIntent& intent) {
    Outcome outcome;
    DesktopIntents intents([&outcome] { ++outcome.locks; });
    outcome.chord = intents.chordToPost(intent);
    return outcome;
  };
  for (const auto& binding : keyBindings()) {
    SCOPED_TRACE(std::string(toString(binding.action)) + ", key " + std::to_string(binding.keyCode));
    const Outcome asIntent = handle(binding.action);
    const Outcome asShortcut = handle(KeyShortcut{binding.keyCode, binding.flags});
    EXPECT_EQ(asShortcut.chord, asIntent.chord);
    EXPECT_EQ(asShortcut.locks, asIntent.locks);
  }
}

// Every gesture and stroke the recognizer can publish, in each magnify mode and scroll direction,
// through the Linux output: nothing quits, escapes or types.
TEST(DesktopIntentsTest, NoGestureOrStrokePostsCtrlQCtrlBracketOrABareLetter) {
  std::vector<GestureEvent> walk{
      E::mouseMove(kAt), E::tap(kAt), E::doubleTap(kAt), E::objectClick(kAt, 2), E::dragBegan(kAt),
      E::dragChanged({410, 300}, {10, 0}), E::dragEnded({410, 300}), E::contextMenu(kAt),
      E::selectionDragBegan(kAt), E::dragEnded(kAt), E::scrollBegan(kAt), E::scrollChanged(kAt, 30, -90),
      E::scrollEnded(kAt), E::magnifyBegan(kAt), E::magnifyChanged(kAt, 0.4), E::magnifyChanged(kAt, -0.8),
      E::magnifyEnded(kAt), E::rotateBegan(kAt), E::rotateChanged(kAt, 0.3), E::rotateEnded(kAt),
      E::twoFingerTap(kAt), E::threeFingerDragBegan(kAt), E::threeFingerDragChanged({420, 300}, {20, 0}),
      E::threeFingerDragEnded({420, 300}), E::twoFingerSwipeLeft(), E::twoFingerSwipeRight(),
      E::threeFingerSwipeLeft(), E::threeFingerSwipeRight(), E::threeFingerSwipeUp(), E::threeFingerSwipeDown(),
      E::fourFingerSwipeUp(), E::fourFingerSwipeDown(), E::fourFingerSwipeLeft(), E::fourFingerSwipeRight(),
      E::edgeSwipeFromLeft(), E::edgeSwipeFromRight()};
  for (const auto& stroke : StrokeRecognizer::builtInTemplates()) walk.push_back(E::strokeRecognized(stroke.name));

  for (const char* mode : {"Auto", "Keyboard Shortcuts", "Scroll Wheel (Universal)"}) {
    for (const bool natural : {true, false}) {
      SCOPED_TRACE(std::string(mode) + (natural ? ", natural" : ""));
      int locks = 0;
      LinuxInjectorFixture f([&] { ++locks; });
      f.settings.naturalScroll.set(natural);
      f.settings.magnifyBackendMode.set(mode);
      f.injector->updateMagnifyBackend();
      for (const auto& event : walk) f.inject({event});
      const auto posted = f.take();
      EXPECT_TRUE(posted.released);
      EXPECT_EQ(locks, 1);
      for (const auto& chord : posted.chords) {
        SCOPED_TRACE(chord);
        EXPECT_THAT(chord, ::testing::Not(::testing::AnyOf("Ctrl+Q", "Ctrl+LEFTBRACE", "Ctrl+RIGHTBRACE")));
        const bool bareLetter = chord.size() == 1 && std::isalpha(static_cast<unsigned char>(chord[0]));
        EXPECT_FALSE(bareLetter);
      }
      EXPECT_THAT(posted.chords, ::testing::Contains("Super"));
    }
  }
}

TEST(DesktopIntentsTest, APinchZoomsWithControlOverEachBurstAndScrollingCarriesNoControl) {
  LinuxInjectorFixture f;
  f.injector->inject(E::magnifyBegan(kAt));
  f.injector->inject(E::magnifyChanged(kAt, 0.3));
  // Within the dispatch Control is still held; the main loop's next turn releases it.
  EXPECT_FALSE(chordsOf(f.output->writes).released);
  f.queue->runUntilIdle();
  f.injector->inject(E::magnifyChanged(kAt, -0.6));
  EXPECT_EQ(f.queue->runUntilIdle(), 1u) << "one release for the two notches of the burst";
  f.inject({E::magnifyEnded(kAt)});
  const auto writes = f.output->writes;
  EXPECT_EQ(f.take().chords, (Texts{"Ctrl+wheel up", "Ctrl+wheel down", "Ctrl+wheel down"}));
  const auto controlPresses = std::count_if(writes.begin(), writes.end(), [](const testing::EvdevWrite& w) {
    return w.type == EV_KEY && w.code == KEY_LEFTCTRL && w.value == 1;
  });
  EXPECT_EQ(controlPresses, 2) << "one Control press per burst";

  f.inject({E::scrollBegan(kAt), E::scrollChanged(kAt, 0, 90), E::scrollEnded(kAt)});
  const auto scrolled = f.take();
  EXPECT_EQ(scrolled.chords, (Texts{"wheel up", "wheel up"}));
  EXPECT_TRUE(scrolled.released);
}

TEST(DesktopIntentsTest, AnEventOtherThanANotchEndsTheZoomBurstFirst) {
  LinuxInjectorFixture f;
  // A pinch that ends and a scroll that starts within one dispatch.
  f.injector->inject(E::magnifyBegan(kAt));
  f.injector->inject(E::magnifyChanged(kAt, 0.3));
  f.injector->inject(E::magnifyEnded(kAt));
  f.injector->inject(E::scrollBegan(kAt));
  f.injector->inject(E::scrollChanged(kAt, 0, 90));
  // And a swipe right after another pinch: its chord carries no Control of the burst.
  f.injector->inject(E::magnifyBegan(kAt));
  f.injector->inject(E::magnifyChanged(kAt, 0.3));
  f.injector->inject(E::threeFingerSwipeLeft());
  const auto chords = f.take();
  EXPECT_EQ(chords.chords, (Texts{"Ctrl+wheel up", "wheel up", "wheel up", "Ctrl+wheel up", "Alt+LEFT"}));
  EXPECT_TRUE(chords.released);
}

}  // namespace
}  // namespace orvelo
