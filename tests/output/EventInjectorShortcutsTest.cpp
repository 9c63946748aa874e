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

constexpr Point kShortcutPoint{120, 80};
const std::string kScriptPrefix = "tell application \"System Events\" to key code ";

std::string script(int key, const char* modifier = "control") {
  return kScriptPrefix + std::to_string(key) + " using " + modifier + " down";
}

// A fixture whose front application the test sets directly.
struct FrontFixture {
  explicit FrontFixture(bool usesSystemInput) {
    EventInjector::ApplicationHooks hooks;
    hooks.foregroundApplication = [this] { return front; };
    fixture = std::make_unique<InjectorFixture>(usesSystemInput, std::move(hooks));
  }
  InjectorFixture& operator*() { return *fixture; }

  EventInjector::ForegroundApplication front;
  std::unique_ptr<InjectorFixture> fixture;
};

TEST(EventInjectorShortcuts, SwipesWithoutSystemInputPostKeyPairs) {
  const struct {
    GestureEvent event;
    bool natural;
    Events events;
  } cases[] = {
      {E::twoFingerSwipeLeft(), true, {"keydown 33 0x100000", "keyup 33 0x100000"}},
      {E::twoFingerSwipeRight(), true, {"keydown 30 0x100000", "keyup 30 0x100000"}},
      {E::threeFingerSwipeLeft(), true, {"keydown 33 0x100000", "keyup 33 0x100000"}},
      {E::threeFingerSwipeRight(), true, {"keydown 30 0x100000", "keyup 30 0x100000"}},
      {E::threeFingerSwipeUp(), true, {"keydown 126 0x40000", "keyup 126 0x40000"}},
      {E::threeFingerSwipeDown(), true, {"keydown 125 0x40000", "keyup 125 0x40000"}},
      {E::fourFingerSwipeUp(), true, {"keydown 126 0x40000", "keyup 126 0x40000"}},
      {E::fourFingerSwipeDown(), true, {"keydown 125 0x40000", "keyup 125 0x40000"}},
      {E::fourFingerSwipeLeft(), true, {"keydown 124 0x40000", "keyup 124 0x40000"}},
      {E::fourFingerSwipeLeft(), false, {"keydown 123 0x40000", "keyup 123 0x40000"}},
      {E::fourFingerSwipeRight(), true, {"keydown 123 0x40000", "keyup 123 0x40000"}},
      {E::fourFingerSwipeRight(), false, {"keydown 124 0x40000", "keyup 124 0x40000"}},
      {E::edgeSwipeFromRight(), true, {"keydown 45 0x800000", "keyup 45 0x800000"}},
      {E::edgeSwipeFromLeft(), true, {}},
  };
  for (const auto& c : cases) {
    InjectorFixture f(false);
    f.settings.naturalScroll.set(c.natural);
    // A modifier the user holds is replaced, not added to.
    f.output->setModifierFlags(EventFlag::option);
    EXPECT_EQ(f.inject(c.event), std::nullopt);
    f.queue->runUntilIdle();
    const std::string name = c.event.description() + (c.natural ? " natural" : "");
    for (const auto& e : f.output->posted()) EXPECT_TRUE(InteractionEventIdentity::isOwnEvent(e)) << name;
    EXPECT_EQ(f.take(), c.events) << name;
    EXPECT_TRUE(f.scripts->texts().empty()) << name;
    EXPECT_TRUE(f.workspace->openedApplications().empty()) << name;
    EXPECT_TRUE(f.workspace->launches().empty()) << name;
  }

  // Both keys or neither.
  InjectorFixture f(false);
  f.output->refuseCreations(1, 1);
  f.inject(E::twoFingerSwipeLeft());
  EXPECT_TRUE(f.take().empty());
}

TEST(EventInjectorShortcuts, WithSystemInputControlArrowsRunOneCompiledScriptPerCommand) {
  InjectorFixture f(true);
  f.inject(E::threeFingerSwipeUp());
  f.inject(E::fourFingerSwipeUp());
  f.inject(E::threeFingerSwipeDown());
  f.inject(E::fourFingerSwipeLeft());  // natural scrolling: the right arrow
  f.settings.naturalScroll.set(false);
  f.inject(E::fourFingerSwipeLeft());
  f.inject(E::fourFingerSwipeDown());
  EXPECT_EQ(f.scripts->compilations(), (std::vector<std::string>{script(126), script(125), script(124), script(123)}));
  EXPECT_EQ(f.scripts->texts(), f.scripts->compilations());
  EXPECT_EQ(f.scripts->runs(),
            (std::vector<std::string>{script(126), script(126), script(125), script(124), script(123), script(125)}));
  EXPECT_TRUE(f.take().empty());

  // Other shortcuts stay key pairs.
  f.inject(E::threeFingerSwipeLeft());
  EXPECT_EQ(f.take(), (Events{"keydown 33 0x100000", "keyup 33 0x100000"}));
}

TEST(EventInjectorShortcuts, AScriptThatCannotBeMadeIsLoggedAndTriedAgain) {
  InjectorFixture f(true);
  CaptureLogSink log(LogLevel::error);
  f.scripts->setRefusesCompilation(true);
  f.inject(E::threeFingerSwipeUp());
  EXPECT_TRUE(log.contains("NSAppleScript init failed for key 126", "EventInjector"));
  EXPECT_TRUE(f.scripts->runs().empty());
  EXPECT_TRUE(f.take().empty()) << "no key pair in place of the script";

  f.scripts->setRefusesCompilation(false);
  f.inject(E::threeFingerSwipeUp());
  EXPECT_EQ(f.scripts->texts(), (std::vector<std::string>{script(126), script(126)}));
  EXPECT_EQ(f.scripts->runs(), (std::vector<std::string>{script(126)}));
}

TEST(EventInjectorShortcuts, EdgeSwipeFromTheLeftOpensMissionControlAfterTheDispatch) {
  const std::string system = "/System/Applications/Mission Control.app";
  const std::string local = "/Applications/Mission Control.app";
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> opened;
    std::vector<SimWorkspace::Launch> launches;
  } cases[] = {
      {"both installed", {system, local}, {system}, {}},
      {"only in Applications", {local}, {local}, {}},
      {"neither", {}, {}, {{"/usr/bin/open", {"-a", "Mission Control"}}}},
  };
  for (const auto& c : cases) {
    InjectorFixture f(true);
    for (const auto& file : c.files) f.workspace->addFile(file);
    f.workspace->setLaunchResult(false);  // a failed start is ignored
    f.inject(E::edgeSwipeFromLeft());
    EXPECT_TRUE(f.workspace->openedApplications().empty()) << c.name;
    EXPECT_TRUE(f.workspace->launches().empty()) << c.name;
    f.queue->runUntilIdle();
    EXPECT_EQ(f.workspace->openedApplications(), c.opened) << c.name;
    EXPECT_EQ(f.workspace->launches(), c.launches) << c.name;
    EXPECT_TRUE(f.take().empty()) << c.name;
  }
}

TEST(EventInjectorShortcuts, StrokesPostTheirShortcuts) {
  const struct {
    std::string name;
    bool systemInput;
    Events events;
    std::vector<std::string> scripts;
  } cases[] = {
      {"L", false, {"keydown 12 0x140000", "keyup 12 0x140000"}, {}},
      {"L", true, {"keydown 12 0x140000", "keyup 12 0x140000"}, {}},
      {"O", false, {"keydown 126 0x40000", "keyup 126 0x40000"}, {}},
      {"O", true, {}, {script(126)}},
      {"Z", false, {"keydown 6 0x100000", "keyup 6 0x100000"}, {}},
      {"V", false, {"keydown 36 0x0", "keyup 36 0x0"}, {}},
      {"X", true, {"keydown 13 0x100000", "keyup 13 0x100000"}, {}},
      {"Q", false, {}, {}},
      {"Q", true, {}, {}},
      {"l", false, {}, {}},
      {"", true, {}, {}},
  };
  for (const auto& c : cases) {
    InjectorFixture f(c.systemInput);
    f.output->setModifierFlags(EventFlag::shift);
    f.inject(E::strokeRecognized(c.name));
    const std::string name = "\"" + c.name + "\"" + (c.systemInput ? " with system input" : "");
    EXPECT_EQ(f.take(), c.events) << name;
    EXPECT_EQ(f.scripts->runs(), c.scripts) << name;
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
    FrontFixture ff(false);
    InjectorFixture& f = *ff;
    ff.front = {c.bundleID, 5};
    f.settings.enableRotate.set(c.enabled);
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
  ASSERT_EQ((*ff).output->posted().size(), 1u);
  const SynthEvent& rotate = (*ff).output->posted().front();
  EXPECT_EQ(rotate.type, SynthEvent::Type::rotate);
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
  EXPECT_EQ(f.take(), (Events{"keydown 124 0x80000"}));
  f.queue->advance(0.06);
  EXPECT_EQ(f.take(), (Events{"keyup 124 0x0"}));
  f.inject(E::rotateEnded(kShortcutPoint));
  EXPECT_TRUE(log.contains("Maps rotation ended, Option-left=0, Option-right=1", "EventInjector"));

  // A new rotation starts its counters afresh and releases nothing it does not hold.
  log.clear();
  f.inject(E::rotateBegan(kShortcutPoint));
  f.inject(E::rotateEnded(kShortcutPoint));
  EXPECT_TRUE(log.contains("Option-left=0, Option-right=0"));
  EXPECT_TRUE(f.take().empty());

  // A key held when the rotation is cut short is released at once.
  f.inject(E::rotateBegan(kShortcutPoint));
  f.inject(E::rotateChanged(kShortcutPoint, -0.1));
  f.injector->cancelGestureMotion();
  EXPECT_EQ(f.take(), (Events{"keydown 123 0x80000", "keyup 123 0x0"}));

  // The map web application gets neither presses nor rotate events.
  ff.front = {"com.google.Chrome.app.Default-gmndgjeilophahpndjkablnabomdchdc", 10};
  f.inject(E::rotateBegan(kShortcutPoint));
  f.inject(E::rotateChanged(kShortcutPoint, 0.3));
  f.queue->advance(1);
  EXPECT_TRUE(f.take().empty());
}

}  // namespace
}  // namespace orvelo
