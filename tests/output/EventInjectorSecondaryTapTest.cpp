// The two-finger tap's secondary click: its anchor, the pointer restoration and the evidence.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Logger.h"
#include "output/InjectorFixture.h"

namespace orvelo {
namespace {

using testing::InjectorFixture;
using E = GestureEvent;
using Anchor = SecondaryTapAttempt::Anchor;
using Strings = std::vector<std::string>;

TEST(EventInjectorSecondaryTap, AnchorsAtTheContactTheLastActionTheCursorOrTheClampedTouch) {
  const Rect display(0, 0, 1000, 800);
  struct Case {
    std::string name;
    Point cursor;
    std::function<void(InjectorFixture&)> script;  // runs before the two-finger tap at (600, 900)
    Anchor anchor;
    Point click;
  };
  const Case cases[] = {
      {"sequence begun with the cursor on the display", {300, 300},
       [](InjectorFixture& f) { f.injector->beginPointerSequence(); }, Anchor::pointerAtContact, {300, 300}},
      {"a tap earlier in the sequence", {300, 300},
       [](InjectorFixture& f) {
         f.injector->beginPointerSequence();
         f.inject(E::tap({420, 310}));
       },
       Anchor::completedPrimaryAction, {420, 310}},
      {"sequence begun with the cursor off the display", {1500, 300},
       [](InjectorFixture& f) { f.injector->beginPointerSequence(); }, Anchor::mappedTouchFallback,
       {600, std::nextafter(800.0, 0.0)}},
      {"outside any sequence, cursor on the display", {250, 350}, [](InjectorFixture&) {}, Anchor::currentPointer,
       {250, 350}},
      {"outside any sequence, cursor off the display", {-5, 350}, [](InjectorFixture&) {},
       Anchor::mappedTouchFallback, {600, std::nextafter(800.0, 0.0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectorFixture f;
    f.setTarget(display);
    f.output->setCursorPosition(c.cursor);
    c.script(f);
    f.output->clearRecords();
    EXPECT_EQ(f.inject(E::twoFingerTap({600, 900})), std::nullopt);
    ASSERT_EQ(f.output->posted().size(), 2u);
    EXPECT_EQ(f.output->posted()[0].type, SynthEvent::Type::rightMouseDown);
    EXPECT_EQ(f.output->posted()[0].location, c.click);
    EXPECT_EQ(f.output->posted()[1].type, SynthEvent::Type::rightMouseUp);
    const auto& evidence = f.injector->secondaryTapEvidence();
    ASSERT_EQ(evidence.recentAttempts.size(), 1u);
    EXPECT_EQ(evidence.recentAttempts[0].anchor, c.anchor);
    EXPECT_EQ(evidence.menuSubmissions, 1);
  }
}

TEST(EventInjectorSecondaryTap, OneFingerMotionIsUndoneBeforeTheClickAndCounted) {
  const Rect display(0, 0, 1000, 800);
  {
    InjectorFixture f;
    f.setTarget(display);
    f.output->setCursorPosition(Point{300, 300});
    f.injector->beginPointerSequence();
    f.inject(E::mouseMove({340, 320}));
    f.inject(E::twoFingerTap({500, 500}));
    EXPECT_EQ(f.output->warps().size(), 1u);
    EXPECT_EQ(f.output->warps()[0].location, Point(300, 300));
    EXPECT_EQ(f.take(), (Strings{"moved (340,320)", "moved (300,300)", "rdown (300,300)", "rup (300,300)"}));
    const SecondaryTapAttempt& attempt = f.injector->secondaryTapEvidence().recentAttempts.at(0);
    EXPECT_EQ(attempt.pointerRestorations, 1);
    EXPECT_EQ(attempt.provisionalMoves, 1);
    EXPECT_TRUE(attempt.cursorAlignedBeforeSubmission);
  }
  {
    // Two contacts seen: the cursor goes back before a possible tap, once.
    InjectorFixture f;
    f.setTarget(display);
    f.output->setCursorPosition(Point{300, 300});
    f.injector->beginPointerSequence();
    f.inject(E::mouseMove({340, 320}));
    f.injector->prepareTwoFingerContext({400, 400}, {{380, 400}, {420, 400}});
    f.inject(E::twoFingerTap({400, 400}));
    EXPECT_EQ(f.take(), (Strings{"moved (340,320)", "moved (300,300)", "rdown (300,300)", "rup (300,300)"}));
    EXPECT_EQ(f.injector->secondaryTapEvidence().recentAttempts.at(0).pointerRestorations, 1);
  }
  {
    InjectorFixture f;
    f.setTarget(display);
    f.output->setCursorPosition(Point{300, 300});
    f.injector->beginPointerSequence();
    f.inject(E::twoFingerTap({500, 500}));
    EXPECT_TRUE(f.output->warps().empty());
    EXPECT_EQ(f.take(), (Strings{"rdown (300,300)", "rup (300,300)"}));
    EXPECT_EQ(f.injector->secondaryTapEvidence().recentAttempts.at(0).pointerRestorations, 0);
  }
}

TEST(EventInjectorSecondaryTap, EvidenceKeepsTheLastEightAttemptsAndTheLogStopsAfterEight) {
  InjectorFixture f(true);
  CaptureLogSink log;
  f.output->setCursorPosition(Point{100, 100});
  f.output->setPrimaryButtonDown(false);
  for (int i = 1; i <= 9; ++i) {
    f.injector->beginPointerSequence();
    // Each attempt differs in the number of presses before it.
    for (int press = 0; press < i; ++press) f.inject(E::tap({100, 100}));
    f.inject(E::twoFingerTap({100, 100}));
    f.injector->endPointerSequence();
  }
  const auto& evidence = f.injector->secondaryTapEvidence();
  EXPECT_EQ(evidence.menuSubmissions, 9);
  ASSERT_EQ(evidence.recentAttempts.size(), 8u);
  EXPECT_EQ(evidence.recentAttempts.front().primaryPresses, 2);
  EXPECT_EQ(evidence.recentAttempts.back().primaryPresses, 9);

  std::size_t logged = 0;
  for (const auto& record : log.records()) {
    if (record.message.rfind("Secondary tap submitted: ", 0) == 0) ++logged;
  }
  EXPECT_EQ(logged, 8u);
  EXPECT_TRUE(log.contains(
      "Secondary tap submitted: anchor=completedPrimaryAction, primaryPresses=1, dragUpdates=0, provisionalMoves=0, "
      "restorations=0, startedAtLastPrimary=unknown, cursorAligned=true, nativePrimaryDown=false"));
  EXPECT_TRUE(log.contains("primaryPresses=2, dragUpdates=0, provisionalMoves=0, restorations=0, "
                           "startedAtLastPrimary=true"));

  // A click pair that cannot be created records nothing.
  f.output->refuseType(SynthEvent::Type::rightMouseUp);
  f.inject(E::twoFingerTap({100, 100}));
  EXPECT_EQ(f.injector->secondaryTapEvidence().menuSubmissions, 9);
}

TEST(EventInjectorSecondaryTap, EvidenceEncodesUnderItsFieldNamesLeavingUnknownsOut) {
  SecondaryTapEvidence evidence;
  SecondaryTapAttempt attempt;
  attempt.anchor = Anchor::pointerAtContact;
  attempt.primaryPresses = 1;
  evidence.record(attempt);
  attempt.beganAtLastPrimaryAction = true;
  attempt.nativePrimaryButtonDownBeforeSubmission = false;
  evidence.record(attempt);
  EXPECT_EQ(nlohmann::json(evidence).dump(),
            R"({"menuSubmissions":2,"recentAttempts":[)"
            R"({"anchor":"pointerAtContact","cursorAlignedBeforeSubmission":false,"dragUpdates":0,)"
            R"("pointerRestorations":0,"primaryPresses":1,"provisionalMoves":0},)"
            R"({"anchor":"pointerAtContact","beganAtLastPrimaryAction":true,"cursorAlignedBeforeSubmission":false,)"
            R"("dragUpdates":0,"nativePrimaryButtonDownBeforeSubmission":false,"pointerRestorations":0,)"
            R"("primaryPresses":1,"provisionalMoves":0}]})");
  EXPECT_EQ(nlohmann::json(ScrollContactBoundaryEvidence{1, 2, 3, 4, true}).dump(),
            R"({"appMomentumEnabled":true,"cancellationSubmissions":4,"contactsAfterScroll":2,)"
            R"("mayBeginSubmissions":3,"newContactSequences":1})");
}

}  // namespace
}  // namespace orvelo
