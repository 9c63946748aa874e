// The two-finger tap's secondary click: under the fingers, the pointer moved there first, and the evidence.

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

// On a touchscreen the pointer is where the previous touch left it: wherever it is, and whatever
// the sequence did before, the click goes to the fingers' centre (clamped to the display), the
// pointer moved there first.
TEST(EventInjectorSecondaryTap, ClicksUnderTheFingersWhereverThePointerIs) {
  // The display is 1000 by 800, and the cases exercise clamping against it.
  const Rect display(0, 0, 1000, 800);
  struct Case {
    std::string name;
    Point cursor;
    std::function<void(InjectorFixture&)> script;  // runs before the two-finger tap
    Point fingers;
    Point click;
  };
  // The largest value below 800 shows that fingers below the display are clamped to a point just
  // inside its bottom edge, with x unchanged.
  const Point below{600, std::nextafter(800.0, 0.0)};
  const Case cases[] = {
      {"sequence begun with the cursor on the display", {300, 300},
       [](InjectorFixture& f) { f.injector->beginPointerSequence(); }, {600, 400}, {600, 400}},
      {"a tap elsewhere earlier in the sequence", {300, 300},
       [](InjectorFixture& f) {
         f.injector->beginPointerSequence();
         f.inject(E::tap({420, 310}));
       },
       {600, 400}, {600, 400}},
      {"one-finger motion before it", {300, 300},
       [](InjectorFixture& f) {
         f.injector->beginPointerSequence();
         f.inject(E::mouseMove({340, 320}));
         f.injector->prepareTwoFingerContext({600, 400}, {{580, 400}, {620, 400}});
       },
       {600, 400}, {600, 400}},
      {"sequence begun with the cursor off the display", {1500, 300},
       [](InjectorFixture& f) { f.injector->beginPointerSequence(); }, {600, 900}, below},
      {"outside any sequence, cursor on the display", {250, 350}, [](InjectorFixture&) {}, {600, 400}, {600, 400}},
      {"outside any sequence, fingers below the display", {-5, 350}, [](InjectorFixture&) {}, {600, 900}, below},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectorFixture f;
    f.setTarget(display);
    f.output->setCursorPosition(c.cursor);
    c.script(f);
    // Clearing here keeps each script's own events out of the count below.
    f.output->clearRecords();
    // The two-finger tap reports no gesture output, yet it always posts three events: a move to
    // the click point, then the secondary press and release.
    EXPECT_EQ(f.inject(E::twoFingerTap(c.fingers)), std::nullopt);
    ASSERT_EQ(f.output->posted().size(), 3u);
    EXPECT_EQ(f.output->posted()[0].type, SynthEvent::Type::mouseMoved);
    EXPECT_EQ(f.output->posted()[0].location, c.click);
    EXPECT_EQ(f.output->posted()[1].type, SynthEvent::Type::rightMouseDown);
    EXPECT_EQ(f.output->posted()[1].location, c.click);
    EXPECT_EQ(f.output->posted()[2].type, SynthEvent::Type::rightMouseUp);
    // The pointer is warped once to the click point, which matches the single restoration recorded
    // in the evidence.
    ASSERT_EQ(f.output->warps().size(), 1u);
    EXPECT_EQ(f.output->warps()[0].location, c.click);
    const auto& evidence = f.injector->secondaryTapEvidence();
    ASSERT_EQ(evidence.recentAttempts.size(), 1u);
    // In every case the click is anchored through the mapped-touch fallback and the cursor counts
    // as aligned before the click is submitted.
    EXPECT_EQ(evidence.recentAttempts[0].anchor, Anchor::mappedTouchFallback);
    EXPECT_EQ(evidence.recentAttempts[0].pointerRestorations, 1);
    EXPECT_TRUE(evidence.recentAttempts[0].cursorAlignedBeforeSubmission);
    EXPECT_EQ(evidence.menuSubmissions, 1);
  }
}

// With the pointer already under the fingers it is not moved again.
TEST(EventInjectorSecondaryTap, APointerAlreadyUnderTheFingersStays) {
  // With the pointer already at the tap point, there is no warp, no move event and no restoration.
  InjectorFixture f;
  f.setTarget(Rect(0, 0, 1000, 800));
  f.output->setCursorPosition(Point{500, 500});
  f.injector->beginPointerSequence();
  f.inject(E::mouseMove({500, 500}));
  f.output->clearRecords();
  f.inject(E::twoFingerTap({500, 500}));
  EXPECT_TRUE(f.output->warps().empty());
  EXPECT_EQ(f.take(), (Strings{"rdown (500,500)", "rup (500,500)"}));
  EXPECT_EQ(f.injector->secondaryTapEvidence().recentAttempts.at(0).pointerRestorations, 0);
}

TEST(EventInjectorSecondaryTap, EvidenceKeepsTheLastEightAttemptsAndTheLogStopsAfterEight) {
  InjectorFixture f(true);
  CaptureLogSink log;
  f.output->setCursorPosition(Point{100, 100});
  f.output->setPrimaryButtonDown(false);
  // Round i presses the primary button i times before its two-finger tap, so every attempt can be
  // told apart by its press count.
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
  // Only eight attempts are kept, so the first attempt (one press) is dropped, while the
  // submission counter still counts all nine.
  EXPECT_EQ(evidence.recentAttempts.front().primaryPresses, 2);
  EXPECT_EQ(evidence.recentAttempts.back().primaryPresses, 9);

  // Logging stops after eight attempts, so the ninth leaves no line.
  std::size_t logged = 0;
  for (const auto& record : log.records()) {
    if (record.message.rfind("Secondary tap submitted: ", 0) == 0) ++logged;
  }
  EXPECT_EQ(logged, 8u);
  // The first attempt has no earlier primary action to compare against, so its start is logged as
  // unknown; from the second attempt on it is true.
  EXPECT_TRUE(log.contains(
      "Secondary tap submitted: anchor=mappedTouchFallback, primaryPresses=1, dragUpdates=0, provisionalMoves=0, "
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
  // Each record counts one submission, so two records give a count of 2.
  evidence.record(attempt);
  attempt.beganAtLastPrimaryAction = true;
  attempt.nativePrimaryButtonDownBeforeSubmission = false;
  evidence.record(attempt);
  // The first attempt omits the two unset optional fields; keys are dumped in sorted order.
  EXPECT_EQ(nlohmann::json(evidence).dump(),
            R"({"menuSubmissions":2,"recentAttempts":[)"
            R"({"anchor":"pointerAtContact","cursorAlignedBeforeSubmission":false,"dragUpdates":0,)"
            R"("pointerRestorations":0,"primaryPresses":1,"provisionalMoves":0},)"
            R"({"anchor":"pointerAtContact","beganAtLastPrimaryAction":true,"cursorAlignedBeforeSubmission":false,)"
            R"("dragUpdates":0,"nativePrimaryButtonDownBeforeSubmission":false,"pointerRestorations":0,)"
            R"("primaryPresses":1,"provisionalMoves":0}]})");
  // The aggregate's fields, in order: new contact sequences, contacts after a scroll, may-begin
  // submissions, cancellation submissions, and whether app momentum is enabled.
  EXPECT_EQ(nlohmann::json(ScrollContactBoundaryEvidence{1, 2, 3, 4, true}).dump(),
            R"({"appMomentumEnabled":true,"cancellationSubmissions":4,"contactsAfterScroll":2,)"
            R"("mayBeginSubmissions":3,"newContactSequences":1})");
}

}  // namespace
}  // namespace orvelo
