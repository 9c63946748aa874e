#include "platform/linux/DesktopIntents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "gestures/StrokeRecognizer.h"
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

// Each gesture's chord as event output sends it (recorded by the simulated output), then what
// the Linux output posts for it.
TEST(DesktopIntentsTest, GestureChordsBecomeThisDesktopsShortcuts) {
  struct Case {
    const char* name;
    std::vector<GestureEvent> events;
    bool natural;
    const char* magnifyMode;
    Texts specKeys;
    Texts linuxChords;
    int locks = 0;
  };
  const std::vector<Case> cases{
      {"back", {E::twoFingerSwipeLeft()}, true, "Auto", {"keydown 33 0x100000", "keyup 33 0x100000"}, {"Alt+LEFT"}},
      {"forward", {E::threeFingerSwipeRight()}, true, "Auto", {"keydown 30 0x100000", "keyup 30 0x100000"},
       {"Alt+RIGHT"}},
      {"overview", {E::threeFingerSwipeUp()}, true, "Auto", {"keydown 126 0x40000", "keyup 126 0x40000"}, {"Super"}},
      {"application windows", {E::fourFingerSwipeDown()}, true, "Auto", {"keydown 125 0x40000", "keyup 125 0x40000"},
       {"Super"}},
      {"workspace right (natural)", {E::fourFingerSwipeLeft()}, true, "Auto",
       {"keydown 124 0x40000", "keyup 124 0x40000"}, {"Ctrl+Alt+RIGHT"}},
      {"workspace left", {E::fourFingerSwipeLeft()}, false, "Auto", {"keydown 123 0x40000", "keyup 123 0x40000"},
       {"Ctrl+Alt+LEFT"}},
      {"notifications: nothing", {E::edgeSwipeFromRight()}, true, "Auto", {"keydown 45 0x800000", "keyup 45 0x800000"},
       {}},
      {"lock: logind, no key", {E::strokeRecognized("L")}, true, "Auto", {"keydown 12 0x140000", "keyup 12 0x140000"},
       {}, 1},
      {"overview stroke", {E::strokeRecognized("O")}, true, "Auto", {"keydown 126 0x40000", "keyup 126 0x40000"},
       {"Super"}},
      {"undo", {E::strokeRecognized("Z")}, true, "Auto", {"keydown 6 0x100000", "keyup 6 0x100000"}, {"Ctrl+Z"}},
      {"confirm", {E::strokeRecognized("V")}, true, "Auto", {"keydown 36 0x0", "keyup 36 0x0"}, {"ENTER"}},
      {"close", {E::strokeRecognized("X")}, true, "Auto", {"keydown 13 0x100000", "keyup 13 0x100000"}, {"Ctrl+W"}},
      {"keyboard zoom in and out",
       {E::magnifyBegan(kAt), E::magnifyChanged(kAt, 0.15), E::magnifyChanged(kAt, -0.2), E::magnifyEnded(kAt)},
       true,
       "Keyboard Shortcuts",
       {"keydown 24 0x100000", "keyup 24 0x100000", "keydown 27 0x100000", "keyup 27 0x100000", "flags 55 0x0"},
       {"Ctrl+Shift+EQUAL", "Ctrl+MINUS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectorFixture spec(false);
    spec.settings.naturalScroll.set(c.natural);
    spec.settings.magnifyBackendMode.set(c.magnifyMode);
    spec.settings.setMagnifyStep(0.2);
    spec.injector->updateMagnifyBackend();
    for (const auto& event : c.events) spec.inject(event);
    const auto posted = spec.output->posted();
    EXPECT_EQ(spec.take(), c.specKeys);

    int locks = 0;
    EncodedOutput desktop(spec.queue, [&] { ++locks; });
    for (const auto& event : posted) desktop.post(event);
    spec.queue->runUntilIdle();
    const auto chords = chordsOf(desktop.writes);
    EXPECT_EQ(chords.chords, c.linuxChords);
    EXPECT_TRUE(chords.released);
    EXPECT_EQ(locks, c.locks);
  }
}

TEST(DesktopIntentsTest, AChordTheTableDoesNotKnowIsItsKeyWithTranslatedModifiers) {
  const struct {
    std::uint16_t key;
    EventFlags flags;
    Texts chords;
  } cases[] = {
      {13, EventFlag::command | EventFlag::shift, {"Ctrl+Shift+W"}},
      {123, EventFlag::option, {"Alt+LEFT"}},
      {33, EventFlag::command | EventFlag::fn, {"Ctrl+LEFTBRACE"}},
      {10, EventFlag::command, {}},  // a key the key table does not know
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto queue = std::make_shared<ManualMainQueue>(std::make_shared<FakeClock>());
    EncodedOutput desktop(queue);
    for (const bool down : {true, false}) {
      auto event = desktop.createKeyboardEvent(std::nullopt, c.key, down);
      ASSERT_TRUE(event.has_value());
      event->flags = c.flags;
      desktop.post(*event);
    }
    EXPECT_EQ(chordsOf(desktop.writes).chords, c.chords);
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
  const auto chords = f.take();
  EXPECT_EQ(chords.chords, (Texts{"Ctrl+wheel up", "wheel up", "wheel up"}));
  EXPECT_TRUE(chords.released);
}

}  // namespace
}  // namespace orvelo
