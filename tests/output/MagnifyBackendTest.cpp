/*
 * Tests the pieces that turn magnify motion into zoom input: parsing the stored backend text, the
 * step accumulator and the Leaflet level arithmetic. It also covers the keyboard backend, which
 * posts zoom keys with a held-key repeat or per-application pacing, and the scroll-wheel backend,
 * which posts lines, Command wheels or Leaflet pixels. The factory test checks which backend each
 * mode yields. Rig wires each backend to a fake clock starting at 100 s, a manual queue on that
 * clock and a recording event output, with a magnify step of 0.1. queue->advance runs timed work
 * such as the key repeat, while the pacing tests move the clock directly before each change.
 */
#include "output/MagnifyBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "output/KeyboardMagnifyBackend.h"
#include "output/MagnifyBackendFactory.h"
#include "output/ScrollWheelMagnifyBackend.h"
#include "platform/sim/SimDisplayServices.h"
#include "platform/sim/SimEventOutput.h"
#include "platform/sim/SimInputPreferences.h"

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using Type = SynthEvent::Type;
using ReceiverStatus = ChromePageZoomTarget::ReceiverStatus;
using orvelo::nonfinite::kNaN;
// The flags of a zoom-in key under Preview shortcuts, which add Shift to Command.
constexpr EventFlags kCommandShift = EventFlag::command | EventFlag::shift;

TEST(MagnifyBackendMode, ReadsOnlyTheExactStoredTexts) {
  // Only these three exact texts parse; letter case, a trailing space or another label give
  // nullopt.
  EXPECT_EQ(magnifyBackendModeFromString("Auto"), MagnifyBackendMode::automatic);
  EXPECT_EQ(magnifyBackendModeFromString("Keyboard Shortcuts"), MagnifyBackendMode::keyboard);
  EXPECT_EQ(magnifyBackendModeFromString("Scroll Wheel (Universal)"), MagnifyBackendMode::native);
  for (const char* other : {"auto", "Native Events (Experimental)", "", "Keyboard Shortcuts "}) {
    EXPECT_EQ(magnifyBackendModeFromString(other), std::nullopt) << other;
  }
}

TEST(MagnifyAccumulator, TurnsSummedMotionIntoWholeStepsInItsOwnDirection) {
  struct Case {
    const char* name;
    double remaining;
    double delta;
    double step;
    bool canSubmit;
    bool ready;
    std::optional<std::int64_t> steps;
    double remainingAfter;
  };
  // consume adds delta to remaining and, when ready, returns whole steps in this delta's
  // direction, keeping the fraction: 0.02 + 0.23 gives 2 steps and 0.05 left. A sum whose sign
  // opposes the delta emits nothing, so 0.25 - 0.1 stays at 0.15. Not ready keeps whole steps;
  // cannot submit drops them but keeps the fraction, 0.27 leaving 0.07. Results clamp to ±32 with
  // the fraction kept. Any non-finite value, or a step not above zero, gives nullopt and resets
  // remaining to 0.
  const Case cases[] = {
      {"below one step", 0, 0.05, 0.1, true, true, 0, 0.05},
      {"whole steps and remainder", 0.02, 0.23, 0.1, true, true, 2, 0.05},
      {"zoom out keeps the sign", 0, -0.25, 0.1, true, true, -2, -0.05},
      {"reversal within one step emits nothing", 0.25, -0.1, 0.1, true, true, 0, 0.15},
      {"reversal back below one step", 0.15, -0.1, 0.1, true, true, 0, 0.05},
      {"zero delta never emits", 0.3, 0, 0.1, true, true, 0, 0.3},
      {"not ready keeps whole steps", 0, 0.25, 0.1, true, false, 0, 0.25},
      {"cannot submit drops whole steps", 0.05, 0.22, 0.1, false, true, 0, 0.07},
      {"clamped to +32", 0, 100.25, 0.5, true, true, 32, 0.25},
      {"clamped to -32", 0, -100.25, 0.5, true, true, -32, -0.25},
      {"non-finite delta", 0.05, kNaN, 0.1, true, true, std::nullopt, 0},
      {"infinite sum", 0.05, std::numeric_limits<double>::infinity(), 0.1, true, true, std::nullopt, 0},
      {"zero step", 0.05, 0.1, 0, true, true, std::nullopt, 0},
      {"negative step", 0.05, 0.1, -0.1, true, true, std::nullopt, 0},
      {"NaN step", 0.05, 0.1, kNaN, true, true, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    MagnifyAccumulator accumulator{c.remaining};
    int asked = 0;
    const auto steps = accumulator.consume(c.delta, c.step, c.canSubmit, [&] {
      ++asked;
      return c.ready;
    });
    EXPECT_EQ(steps, c.steps) << c.name;
    EXPECT_NEAR(accumulator.remaining, c.remainingAfter, 1e-9) << c.name;
    // Readiness is a question about submitting in the motion's direction, asked only then.
    if (!steps || *steps == 0) {
      EXPECT_LE(asked, 1) << c.name;
    }
  }
  MagnifyAccumulator defaultReady;
  // The readiness callback is optional; without it whole steps go out, 0.35 at 0.1 giving 3.
  EXPECT_EQ(defaultReady.consume(0.35, 0.1, true), 3);
}

TEST(LeafletMagnification, WheelPixelsPerLevelAndScale) {
  struct Case {
    std::int64_t levels;
    double scale;
    std::optional<std::int32_t> pixels;
  };
  // Pixels are not linear in levels or scale: one level is 275 at scale 1 but 551 at scale 2, so
  // exact values are listed. Levels must be 1 to 3 in either sign and the scale finite and
  // positive. A result under one pixel or beyond a 32-bit delta gives nullopt.
  const Case cases[] = {
      {1, 1, 275},   {2, 1, 634},   {3, 1, 1198},   {1, 2, 551},    {2, 2, 1269},
      {3, 2, 2397},  {-1, 1, -275}, {-3, 2, -2397}, {0, 1, std::nullopt}, {4, 1, std::nullopt},
      {-4, 1, std::nullopt}, {1, 0, std::nullopt}, {1, -1, std::nullopt}, {1, kNaN, std::nullopt},
      {1, std::numeric_limits<double>::infinity(), std::nullopt},
      {1, 1e-3, std::nullopt},  // less than one pixel
      {3, 1e7, std::nullopt},   // beyond a 32-bit delta
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LeafletMagnification::wheelPixels(c.levels, c.scale), c.pixels) << c.levels << " @ " << c.scale;
  }
}

TEST(LeafletMagnification, SendsWholeLevelsOnlyInTheMotionsDirectionAndWhenReady) {
  // consume turns a scale change x into log2(1 + x) levels, adds them to pendingLevels and sends
  // the rounded whole levels. Rounding up leaves a negative remainder, here 0.642 - 1.
  LeafletMagnification leaflet;
  EXPECT_EQ(leaflet.consume(0.2), 0);  // log2(1.2) rounds to 0
  EXPECT_EQ(leaflet.consume(0.3), 1);  // 0.263 + 0.379 rounds to 1
  EXPECT_NEAR(leaflet.pendingLevels, std::log2(1.2 * 1.3) - 1, 1e-9);

  // Invalid changes keep what is pending.
  const double pending = leaflet.pendingLevels;
  // 0 adds nothing, -1 and below have no logarithm, and NaN is rejected; none of them touches
  // pendingLevels.
  for (double x : {0.0, -1.0, -2.0, kNaN}) EXPECT_EQ(leaflet.consume(x), 0);
  EXPECT_EQ(leaflet.pendingLevels, pending);

  LeafletMagnification big;
  EXPECT_EQ(big.consume(255, [] { return false; }), 0);  // 8 levels, receiver not ready
  EXPECT_NEAR(big.pendingLevels, 8, 1e-9);
  // 255 gave log2(256) = 8 pending levels; once ready, at most 3 go out and about 5 stay.
  EXPECT_EQ(big.consume(0.0001), 3);  // clamped; the rest stays pending
  EXPECT_NEAR(big.pendingLevels, 5, 1e-3);

  // Levels pending against a small opposite motion are not sent in the old direction.
  EXPECT_EQ(big.consume(-0.01), 0);
}

struct Rig {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(100.0);
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<SimEventOutput> output = std::make_shared<SimEventOutput>();
  std::shared_ptr<SimInputPreferences> preferences = std::make_shared<SimInputPreferences>();
  std::shared_ptr<SimDisplayServices> displays = std::make_shared<SimDisplayServices>();
  TouchSettings settings{KeyValueStore::inMemory()};

  // The per-test comments below give the step each keyboard mode derives from this setting.
  Rig() { settings.setMagnifyStep(0.1); }

  EventPoster poster() {
    return [out = output](SynthEvent event) { out->post(event); };
  }

  std::shared_ptr<KeyboardMagnifyBackend> keyboard(KeyboardMagnifyBackend::ModifierFlags modifierFlags = {}) {
    // The keyboard backend reads time through the fake clock's uptime and posts through the same
    // recording output.
    return KeyboardMagnifyBackend::make({settings, output, queue, preferences,
                                         [c = clock] { return c->uptime(); }, EventSource::State::hidSystem,
                                         std::move(modifierFlags), poster()});
  }
  std::shared_ptr<ScrollWheelMagnifyBackend> wheel() {
    return std::make_shared<ScrollWheelMagnifyBackend>(ScrollWheelMagnifyBackend::Dependencies{
        settings, output, displays, EventSource::State::hidSystem, poster()});
  }

  // Key codes of the key-downs posted since the last call.
  std::vector<std::uint16_t> keyDowns() {
    // Keeps only key codes and clears the records, so the next call sees only newer keys.
    std::vector<std::uint16_t> keys;
    for (const auto& event : output->posted()) {
      if (event.type == Type::keyDown) keys.push_back(event.keyCode);
    }
    output->clearRecords();
    return keys;
  }
  void advance(double seconds) { queue->advance(seconds); }
};

using Keys = std::vector<std::uint16_t>;

TEST(KeyboardMagnifyBackend, GenericModeRepeatsAHeldPinchUntilItTurnsAround) {
  Rig rig;
  auto backend = rig.keyboard();
  backend->magnifyBegan({10, 10});
  backend->magnifyChanged({10, 10}, 0.1);  // step 0.08: one zoom-in key
  EXPECT_TRUE(backend->didSubmitChange());
  // One key press is a key-down and a key-up, both carrying Command and the own-event marker.
  ASSERT_EQ(rig.output->posted().size(), 2u);
  for (const auto& event : rig.output->posted()) {
    EXPECT_EQ(event.flags, EventFlag::command);
    EXPECT_TRUE(InteractionEventIdentity::isOwnEvent(event));
  }
  EXPECT_EQ(rig.keyDowns(), Keys{24});

  // The repeat waits an initial delay after the first key: none within 0.2 s, one by 0.28 s, then
  // two more within another 0.16 s.
  rig.advance(0.2);
  EXPECT_EQ(rig.keyDowns(), Keys{});  // the initial delay posts nothing
  rig.advance(0.08);
  EXPECT_EQ(rig.keyDowns(), Keys{24});
  rig.advance(0.16);
  EXPECT_EQ(rig.keyDowns(), (Keys{24, 24}));

  // Turning around stops the old direction before a whole step the other way is reached.
  backend->magnifyChanged({10, 10}, -0.05);
  EXPECT_FALSE(backend->didSubmitChange());
  rig.advance(1.0);
  EXPECT_EQ(rig.keyDowns(), Keys{});

  backend->magnifyChanged({10, 10}, -0.1);  // the sum passes one step out
  EXPECT_EQ(rig.keyDowns(), Keys{27});
  // The new direction repeats with the same initial delay.
  rig.advance(0.2);
  EXPECT_EQ(rig.keyDowns(), Keys{});
  rig.advance(0.08);
  EXPECT_EQ(rig.keyDowns(), Keys{27});

  // The end stops the repeat and releases Command.
  backend->magnifyEnded({10, 10});
  // The end posts only a flags-changed release of key 55 with no flags left, and the repeat timer
  // is gone.
  ASSERT_EQ(rig.output->posted().size(), 1u);
  const SynthEvent release = rig.output->posted().front();
  EXPECT_EQ(release.type, Type::flagsChanged);
  EXPECT_EQ(release.keyCode, 55);
  EXPECT_EQ(release.flags, 0u);
  rig.output->clearRecords();
  rig.advance(1.0);
  EXPECT_TRUE(rig.output->posted().empty());
}

TEST(KeyboardMagnifyBackend, ReleasedBackendStopsItsRepeat) {
  Rig rig;
  auto backend = rig.keyboard();
  backend->requiresShift = true;
  backend->magnifyBegan({});
  backend->magnifyChanged({}, 0.36);  // step 0.05: seven keys
  EXPECT_EQ(rig.keyDowns(), Keys(7, 24));
  // Dropping the last reference stops the pending repeat, so the queue posts nothing afterwards.
  backend.reset();
  rig.advance(1.0);
  EXPECT_TRUE(rig.output->posted().empty());
}

TEST(KeyboardMagnifyBackend, ApplicationShortcutsArePacedOneKeyPerChangeHalfAStepFirst) {
  Rig rig;
  // The modifier function returns 0, which becomes the key-up's flags, as the check below shows.
  auto backend = rig.keyboard([](const SynthEvent&) { return EventFlags{0}; });
  backend->magnifyBegan({});
  backend->usesPreviewShortcuts = true;

  // Preview shortcuts wait for half a step before the first key: 0.03 is short of 0.047, and 0.06
  // passes it.
  backend->magnifyChanged({}, 0.03);  // first step is half: 0.047
  EXPECT_EQ(rig.keyDowns(), Keys{});
  backend->magnifyChanged({}, 0.03);
  ASSERT_EQ(rig.output->posted().size(), 2u);
  EXPECT_EQ(rig.output->posted()[0].flags, kCommandShift);  // zooming in always carries Shift
  EXPECT_EQ(rig.output->posted()[1].flags, 0u);             // key-up from the modifier function
  EXPECT_EQ(rig.keyDowns(), Keys{24});

  // Keys are at least 0.09 s apart by the clock. At 0.05 s the whole steps are dropped; at 0.1 s
  // one key goes out however many steps the motion covers.
  rig.clock->advance(0.05);  // sooner than 0.09 s: nothing, whole steps dropped
  backend->magnifyChanged({}, 0.3);
  EXPECT_EQ(rig.keyDowns(), Keys{});
  rig.clock->advance(0.05);
  backend->magnifyChanged({}, 0.3);  // several steps, still one key
  EXPECT_EQ(rig.keyDowns(), Keys{24});

  // A reversal clears the remainder; zooming out carries Command alone.
  rig.clock->advance(0.1);
  backend->magnifyChanged({}, -0.3);
  ASSERT_EQ(rig.output->posted().size(), 2u);
  EXPECT_EQ(rig.output->posted()[0].flags, EventFlag::command);
  EXPECT_EQ(rig.keyDowns(), Keys{27});
  // Queue time after the key produces no repeat.
  rig.advance(1.0);
  EXPECT_EQ(rig.keyDowns(), Keys{});  // no key repeat with application shortcuts

  // Photos paces at half the key-repeat delay when that is longer.
  backend->magnifyBegan({});
  backend->usesPreviewShortcuts = false;
  backend->usesPhotosShortcuts = true;
  // With a key-repeat delay of 0.5 s the Photos pace is 0.25 s: 0.2 s is too soon, and 0.26 s is
  // enough.
  rig.preferences->setKeyRepeatDelay(0.5);
  backend->magnifyChanged({}, 0.06);
  EXPECT_EQ(rig.keyDowns(), Keys{24});
  rig.clock->advance(0.2);
  backend->magnifyChanged({}, 0.2);
  EXPECT_EQ(rig.keyDowns(), Keys{});
  rig.clock->advance(0.06);
  backend->magnifyChanged({}, 0.2);
  EXPECT_EQ(rig.keyDowns(), Keys{24});
}

TEST(KeyboardMagnifyBackend, ChromePageStatusGatesEachKey) {
  Rig rig;
  auto backend = rig.keyboard();
  backend->magnifyBegan({});
  backend->usesChromePageShortcuts = true;
  // Each paced key asks the page status once. recheck posts nothing and current posts. changed
  // drops the status, so later changes neither post nor ask, and only three answers are used.
  std::vector<ReceiverStatus> answers{ReceiverStatus::recheck, ReceiverStatus::current, ReceiverStatus::changed};
  std::size_t asked = 0;
  backend->chromePageStatus = [&] { return answers.at(asked++); };

  const auto pinch = [&] {
    rig.clock->advance(0.1);
    backend->magnifyChanged({}, 0.2);
    return rig.keyDowns();
  };
  EXPECT_EQ(pinch(), Keys{});    // recheck
  EXPECT_EQ(pinch(), Keys{24});  // current
  EXPECT_EQ(pinch(), Keys{});    // changed: the status is dropped
  EXPECT_EQ(pinch(), Keys{});    // and without one nothing is posted
  EXPECT_EQ(asked, 3u);
}

TEST(KeyboardMagnifyBackend, InvalidInputOrAMissingKeyPostsNothingHalfDone) {
  Rig rig;
  auto backend = rig.keyboard();
  backend->magnifyBegan({});
  backend->magnifyChanged({}, 0.1);
  rig.keyDowns();
  backend->magnifyChanged({}, kNaN);  // cancels everything, the repeat included
  rig.advance(1.0);
  EXPECT_TRUE(rig.output->posted().empty());

  // With the key-up refused, postKey returns false without posting the key-down either.
  rig.output->refuseCreations(1, 1);  // the key-up cannot be created
  EXPECT_FALSE(backend->postKey(24, EventFlag::command));
  EXPECT_TRUE(rig.output->posted().empty());

  // A step of 0 makes the accumulator refuse, so nothing is submitted.
  rig.settings.setMagnifyStep(0);
  backend->magnifyChanged({}, 0.5);
  EXPECT_FALSE(backend->didSubmitChange());
  EXPECT_TRUE(rig.output->posted().empty());
}

TEST(ScrollWheelMagnifyBackend, PostsOneLinePerStepAndKeepsTheRemainderOnZero) {
  Rig rig;
  auto backend = rig.wheel();
  backend->magnifyBegan({5, 6});
  // 0.08 alone is short of the 0.1 step and a zero change keeps it; adding 0.05 reaches 0.13,
  // giving one line and keeping 0.03.
  backend->magnifyChanged({7, 8}, 0.08);
  backend->magnifyChanged({7, 8}, 0);  // nothing, remainder kept
  EXPECT_TRUE(rig.output->posted().empty());
  backend->magnifyChanged({7, 8}, 0.05);
  EXPECT_TRUE(backend->didSubmitChange());
  ASSERT_EQ(rig.output->posted().size(), 1u);
  const SynthEvent wheel = rig.output->posted().front();
  EXPECT_EQ(wheel.type, Type::scrollWheel);
  EXPECT_EQ(wheel.units, ScrollUnit::line);
  EXPECT_EQ(wheel.wheel1, 1);
  EXPECT_EQ(wheel.location, (Point{7, 8}));
  EXPECT_TRUE(InteractionEventIdentity::isOwnEvent(wheel));
  rig.output->clearRecords();
  // 0.03 - 0.25 = -0.22 gives two steps out, posted as two separate -1 line events.
  backend->magnifyChanged({7, 8}, -0.25);
  ASSERT_EQ(rig.output->posted().size(), 2u);
  EXPECT_EQ(rig.output->posted()[1].wheel1, -1);
}

TEST(ScrollWheelMagnifyBackend, CommandModeAddsCommandUnlessTheUserHoldsIt) {
  Rig rig;
  auto backend = rig.wheel();
  backend->magnifyBegan({});
  // In command mode the wheel carries Command on top of the user's flags, followed by a
  // flags-changed for key 55 that restores only the user's flags.
  backend->chromeWheelMode = ChromePageZoomTarget::WheelMode::command;
  rig.output->setModifierFlags(EventFlag::shift);
  ASSERT_TRUE(backend->postWheel(3, {1, 2}, ScrollUnit::line));
  ASSERT_EQ(rig.output->posted().size(), 2u);
  EXPECT_EQ(rig.output->posted()[0].flags, EventFlag::shift | EventFlag::command);
  const SynthEvent release = rig.output->posted()[1];
  EXPECT_EQ(release.type, Type::flagsChanged);
  EXPECT_EQ(release.keyCode, 55);
  EXPECT_EQ(release.flags, EventFlag::shift);
  rig.output->clearRecords();

  // If the user already holds Command, the wheel is posted unchanged with no release.
  rig.output->setModifierFlags(EventFlag::command);
  ASSERT_TRUE(backend->postWheel(3, {1, 2}, ScrollUnit::line));
  ASSERT_EQ(rig.output->posted().size(), 1u);  // posted unchanged, no flags-changed
  rig.output->clearRecords();

  rig.output->setModifierFlags(0);
  // When the release cannot be created, the wheel is not posted either and postWheel returns
  // false.
  rig.output->refuseType(Type::flagsChanged);
  EXPECT_FALSE(backend->postWheel(3, {1, 2}, ScrollUnit::line));
  EXPECT_TRUE(rig.output->posted().empty());
}

TEST(ScrollWheelMagnifyBackend, LeafletLevelsFollowTheElementStatus) {
  Rig rig;
  // The second screen starts at x = 1000 with backing scale 2, so the gesture point at x = 1500
  // lies on it.
  rig.displays->setScreens({
      {.frame = {0, 0, 1000, 800}, .displayID = 1u},
      {.frame = {1000, 0, 1000, 800}, .displayID = 2u, .backingScaleFactor = 2},
  });
  auto backend = rig.wheel();
  backend->magnifyBegan({1500, 100});
  backend->chromeWheelMode = ChromePageZoomTarget::WheelMode::leaflet;
  std::vector<ReceiverStatus> answers{ReceiverStatus::recheck, ReceiverStatus::current, ReceiverStatus::changed,
                                      ReceiverStatus::current};
  std::size_t asked = 0;
  backend->chromeElementStatus = [&] { return answers.at(asked++); };

  // Each change of 1 is log2(2), one level. recheck keeps it pending; current then sends both
  // pending levels as one pixel wheel of 1269, the value for two levels at scale 2.
  backend->magnifyChanged({1500, 100}, 1);  // one level, recheck: kept
  EXPECT_TRUE(rig.output->posted().empty());
  backend->magnifyChanged({1500, 100}, 1);  // two levels, current: both at once
  ASSERT_EQ(rig.output->posted().size(), 1u);
  EXPECT_EQ(rig.output->posted()[0].units, ScrollUnit::pixel);
  EXPECT_EQ(rig.output->posted()[0].wheel1, 1269);  // the second screen is at scale 2
  rig.output->clearRecords();

  // After changed the status is not asked again, so asked stays at 3 with one answer unused.
  backend->magnifyChanged({1500, 100}, 1);  // changed: refused for the rest of the gesture
  backend->magnifyChanged({1500, 100}, 1);
  backend->magnifyChanged({1500, 100}, 1);
  EXPECT_TRUE(rig.output->posted().empty());
  EXPECT_EQ(asked, 3u);

  // Without a status a Leaflet map is never served; outside every screen nothing is posted.
  backend->magnifyBegan({});
  // The wheel mode is set again for the new gesture, but no status function is given, so the
  // change posts nothing.
  backend->chromeWheelMode = ChromePageZoomTarget::WheelMode::leaflet;
  backend->magnifyChanged({500, 100}, 1);
  EXPECT_TRUE(rig.output->posted().empty());
  // Posting directly needs a point on some screen; -1 level on the first screen, at scale 1, gives
  // -275.
  EXPECT_FALSE(backend->postLeafletLevels(1, {5000, 100}));
  EXPECT_TRUE(backend->postLeafletLevels(-1, {500, 100}));
  EXPECT_EQ(rig.output->posted().back().wheel1, -275);
}

TEST(MagnifyBackendFactory, BuildsTheKeyboardBackendOnlyForKeyboardMode) {
  Rig rig;
  // The factory takes every dependency any backend uses, including the displays the wheel backend
  // needs and a time source fixed at 0.
  const MagnifyBackendFactory::Dependencies d{rig.settings, rig.output, rig.queue, rig.preferences, rig.displays,
                                              [] { return 0.0; }, EventSource::State::privateState, rig.poster()};
  EXPECT_NE(std::dynamic_pointer_cast<KeyboardMagnifyBackend>(MagnifyBackendFactory::make(MagnifyBackendMode::keyboard, d)),
            nullptr);
  // Automatic and native both yield the scroll-wheel backend.
  for (auto mode : {MagnifyBackendMode::automatic, MagnifyBackendMode::native}) {
    EXPECT_NE(std::dynamic_pointer_cast<ScrollWheelMagnifyBackend>(MagnifyBackendFactory::make(mode, d)), nullptr);
  }
}

}  // namespace
}  // namespace orvelo
