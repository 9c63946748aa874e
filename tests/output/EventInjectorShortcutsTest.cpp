/*
 * Drives gestures through an event injector on the simulated platform and checks the short texts
 * it posts. Swipes, edge swipes and recognised strokes become intents. Rotation becomes rotate
 * events for photo applications or paced key presses for Maps. Most cases run once with and once
 * without system input. FrontFixture lets a test change the front application between injections,
 * and the manual queue decides when deferred work and key releases happen, so each check is placed
 * before or after the queue runs.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "output/InjectorFixture.h"

namespace orvelo {
namespace {

using testing::InjectorFixture;
using E = GestureEvent;
using Events = std::vector<std::string>;

// Every rotation is injected at this point, which the fixture's brief text renders as "(120,80)".
constexpr Point kShortcutPoint{120, 80};
// A fixture whose front application the test sets directly.
struct FrontFixture {
  // The hook captures this and reads front each time the injector asks, so assigning front later
  // changes the application the next injection sees. The fixture therefore has to stay at the
  // address where it was built.
  explicit FrontFixture(bool usesSystemInput) {
    EventInjector::ApplicationHooks hooks;
    hooks.foregroundApplication = [this] { return front; };
    fixture = std::make_unique<InjectorFixture>(usesSystemInput, std::move(hooks));
  }
  // Gives the InjectorFixture itself, so a test can bind InjectorFixture& f = *ff and use its
  // members directly.
  InjectorFixture& operator*() { return *fixture; }

  EventInjector::ForegroundApplication front;
  std::unique_ptr<InjectorFixture> fixture;
};

// Each swipe leaves as one intent, with or without system input, and posts no key event of the
// other desktop's chords (nothing else is created, nothing started).
TEST(EventInjectorShortcuts, SwipesPostTheirIntents) {
  // natural is written into the naturalScroll setting. Among these cases only four-finger
  // horizontal swipes depend on it: with natural scrolling a left swipe gives workspaceRight,
  // without it workspaceLeft.
  const struct {
    GestureEvent event;
    bool natural;
    const char* intent;
  } cases[] = {
      {E::twoFingerSwipeLeft(), true, "intent back"},
      {E::twoFingerSwipeRight(), true, "intent forward"},
      {E::threeFingerSwipeLeft(), true, "intent back"},
      {E::threeFingerSwipeRight(), true, "intent forward"},
      {E::threeFingerSwipeUp(), true, "intent overview"},
      {E::threeFingerSwipeDown(), true, "intent applicationWindows"},
      {E::fourFingerSwipeUp(), true, "intent overview"},
      {E::fourFingerSwipeDown(), true, "intent applicationWindows"},
      {E::fourFingerSwipeLeft(), true, "intent workspaceRight"},
      {E::fourFingerSwipeLeft(), false, "intent workspaceLeft"},
      {E::fourFingerSwipeRight(), true, "intent workspaceLeft"},
      {E::fourFingerSwipeRight(), false, "intent workspaceRight"},
      {E::edgeSwipeFromRight(), true, "intent notifications"},
  };
  for (const auto& c : cases) {
    for (const bool systemInput : {false, true}) {
      InjectorFixture f(systemInput);
      f.settings.naturalScroll.set(c.natural);
      // A swipe reports no touch gesture output, and its intent is read only after the queue has
      // run.
      EXPECT_EQ(f.inject(c.event), std::nullopt);
      f.queue->runUntilIdle();
      // The label only decorates failure messages, adding " natural" and " with system input" to
      // the event's description.
      const std::string name =
          c.event.description() + (c.natural ? " natural" : "") + (systemInput ? " with system input" : "");
      EXPECT_EQ(f.take(), Events{c.intent}) << name;
      // No event creation may be requested, so the intent is the only output and no key chord is
      // built for it.
      EXPECT_EQ(f.output->creationRequests(), 0u) << name;
      EXPECT_TRUE(f.workspace->openedApplications().empty()) << name;
      EXPECT_TRUE(f.workspace->launches().empty()) << name;
    }
  }
}

TEST(EventInjectorShortcuts, EdgeSwipeFromTheLeftShowsTheOverviewAfterTheDispatch) {
  InjectorFixture f(true);
  f.inject(E::edgeSwipeFromLeft());
  // With system input the overview is deferred: nothing is posted until the queue runs.
  EXPECT_TRUE(f.take().empty());
  f.queue->runUntilIdle();
  EXPECT_EQ(f.take(), Events{"intent overview"});
  EXPECT_TRUE(f.workspace->openedApplications().empty());
  EXPECT_TRUE(f.workspace->launches().empty());

  // Without system input it does nothing.
  InjectorFixture quiet(false);
  quiet.inject(E::edgeSwipeFromLeft());
  quiet.queue->runUntilIdle();
  // Without system input the left edge swipe posts nothing, even after the queue is drained.
  EXPECT_TRUE(quiet.take().empty());
}

TEST(EventInjectorShortcuts, StrokesPostTheirIntents) {
  const struct {
    std::string name;
    Events intents;
  } cases[] = {
      {"L", {"lock requested"}}, {"O", {"intent overview"}}, {"Z", {"intent undo"}}, {"V", {"intent confirm"}},
      {"X", {"intent closeWindow"}}, {"Q", {}}, {"l", {}}, {"", {}},
  };
  // The queue is never run here, so stroke intents must be posted inside inject itself. Names
  // match exactly, so "l", "Q" and the empty name post nothing either way.
  for (const auto& c : cases) {
    for (const bool systemInput : {false, true}) {
      InjectorFixture f(systemInput);
      f.inject(E::strokeRecognized(c.name));
      EXPECT_EQ(f.take(), c.intents) << "\"" << c.name << "\"" << (systemInput ? " with system input" : "");
    }
  }
}

TEST(EventInjectorShortcuts, RotationReachesPhotoApplicationsAsRotateEvents) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::optional<std::string> bundleID;
    bool enabled;
    bool began;
    double delta;
    Events events;
  } cases[] = {
      {"Preview", "com.apple.Preview", true, true, 0.25, {"rotate (120,80) 0.25"}},
      {"Lightroom, turning back", "com.adobe.Lightroom", true, true, -0.0123, {"rotate (120,80) -0.0123"}},
      {"rotation off", "com.apple.Preview", false, true, 0.25, {}},
      {"browser", "com.apple.Safari", true, true, 0.25, {}},
      {"no application", std::nullopt, true, true, 0.25, {}},
      {"NaN", "com.apple.Preview", true, true, kNaN, {}},
      {"infinite", "com.apple.Preview", true, true, kInf, {}},
      {"no rotation begun", "com.apple.Preview", true, false, 0.25, {}},
  };
  for (const auto& c : cases) {
    // A fresh fixture per case, so no rotation state or front application carries over from the
    // previous one.
    FrontFixture ff(false);
    InjectorFixture& f = *ff;
    ff.front = {c.bundleID, 5};
    f.settings.enableRotate.set(c.enabled);
    // The "no rotation begun" case skips rotateBegan, and a change without it posts nothing.
    // rotateEnded adds no text in any case, so a passing case posts at most the one rotate.
    if (c.began) f.inject(E::rotateBegan(kShortcutPoint));
    f.inject(E::rotateChanged(kShortcutPoint, c.delta));
    f.inject(E::rotateEnded(kShortcutPoint));
    EXPECT_EQ(f.take(), c.events) << c.name;
  }

  // The exact radians travel unconverted; the event is marked like every other.
  FrontFixture ff(false);
  ff.front = {"com.apple.Photos", 5};
  (*ff).inject(E::rotateBegan(kShortcutPoint));
  (*ff).inject(E::rotateChanged(kShortcutPoint, 0.1 + 0.2));
  // The raw event is read instead of take(), whose num() rounds to six decimals and would hide any
  // conversion of 0.1 + 0.2.
  ASSERT_EQ((*ff).output->posted().size(), 1u);
  const SynthEvent& rotate = (*ff).output->posted().front();
  EXPECT_EQ(rotate.type, SynthEvent::Type::rotate);
  // Exact equality with the same sum shows the radians pass through without rounding or unit
  // conversion.
  EXPECT_EQ(rotate.rotation, 0.1 + 0.2);
  EXPECT_TRUE(InteractionEventIdentity::isOwnEvent(rotate));
}

TEST(EventInjectorShortcuts, RotationInMapsBecomesOptionArrowPresses) {
  FrontFixture ff(true);
  InjectorFixture& f = *ff;
  CaptureLogSink log(LogLevel::info);
  ff.front = {"com.apple.Maps", 9};
  f.inject(E::rotateBegan(kShortcutPoint));
  f.inject(E::rotateChanged(kShortcutPoint, 0.3));
  // Maps gets key presses instead of rotate events. A positive change presses key 124 with flags
  // 0x80000, and the key-up follows only after 0.06 s of queue time.
  EXPECT_EQ(f.take(), (Events{"keydown 124 0x80000"}));
  f.queue->advance(0.06);
  EXPECT_EQ(f.take(), (Events{"keyup 124 0x0"}));
  f.inject(E::rotateEnded(kShortcutPoint));
  // The end logs how many presses each direction made; the one positive change counted as
  // Option-right.
  EXPECT_TRUE(log.contains("Maps rotation ended, Option-left=0, Option-right=1", "EventInjector"));

  // A new rotation starts its counters afresh and releases nothing it does not hold.
  log.clear();
  f.inject(E::rotateBegan(kShortcutPoint));
  f.inject(E::rotateEnded(kShortcutPoint));
  // rotateBegan resets both counters, so ending straight away logs zero for each and posts no
  // key-up.
  EXPECT_TRUE(log.contains("Option-left=0, Option-right=0"));
  EXPECT_TRUE(f.take().empty());

  // A key held when the rotation is cut short is released at once.
  f.inject(E::rotateBegan(kShortcutPoint));
  f.inject(E::rotateChanged(kShortcutPoint, -0.1));
  // A negative change presses key 123, and cancelling the motion releases it at once instead of
  // waiting for the queue.
  f.injector->cancelGestureMotion();
  EXPECT_EQ(f.take(), (Events{"keydown 123 0x80000", "keyup 123 0x0"}));

  // The map web application gets neither presses nor rotate events.
  ff.front = {"com.google.Chrome.app.Default-gmndgjeilophahpndjkablnabomdchdc", 10};
  f.inject(E::rotateBegan(kShortcutPoint));
  f.inject(E::rotateChanged(kShortcutPoint, 0.3));
  // Even a full second of queue time brings nothing for the map web application.
  f.queue->advance(1);
  EXPECT_TRUE(f.take().empty());
}

}  // namespace
}  // namespace orvelo
