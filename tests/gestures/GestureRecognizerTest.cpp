/*
 * Tests for how GestureRecognizer turns raw touch frames into screen points, contact sequences,
 * palm rejection, timed steps and published gestures, plus the starting values of GestureContext.
 * Most tests drive the recognizer through GestureHarness, which feeds frames, advances a fake
 * clock and records published events and callback names in order. Table-driven tests build a fresh
 * harness for each case, so settings, frozen palms or pending steps from one case never reach the
 * next. Timed steps run only when a test arms the timer and fires the manual scheduler, so each
 * test controls exactly when a deadline is reached.
 */
#include "gestures/GestureRecognizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "GestureHarness.h"

namespace orvelo {
namespace {

using testing::contact;
using testing::GestureHarness;

// One mapping scenario: a raw contact, an optional rotation reported by the device, the rotation
// stored in settings, and the screen point the contact should land on.
struct MappingCase {
  const char* name;
  std::uint16_t x, y;
  std::optional<std::int64_t> deviceRotation;
  std::int64_t settingsRotation;
  Point expected;
};

TEST(GestureRecognizer, MapsRawContactsOntoTheScreenWithTheRotationInForce) {
  // The screen is offset to (100, 50), so every expected point includes the offset. For example,
  // "middle" puts raw x 16384 at 100 + 16384 / 32767 * 1000, about 600.02. The rotation cases send
  // raw origin to a different screen corner: 90 to top-right, 180 to bottom-right, 270 to
  // bottom-left. -90 and 450 are treated as 270 and 90, and 45, which is not a quarter turn,
  // leaves the point unrotated.
  const Rect screen(100, 50, 1000, 500);
  const MappingCase cases[] = {
      {"origin", 0, 0, std::nullopt, 0, {100, 50}},
      {"full range reaches the far edges", 32767, 32767, std::nullopt, 0, {1100, 550}},
      {"beyond the range stays on the edge", 40000, 65535, std::nullopt, 0, {1100, 550}},
      {"middle", 16384, 0, std::nullopt, 0, {100 + 16384.0 / 32767 * 1000, 50}},
      {"device 90", 0, 0, 90, 0, {1100, 50}},
      {"device 180", 0, 0, 180, 0, {1100, 550}},
      {"device 270", 0, 0, 270, 0, {100, 550}},
      {"device -90 acts as 270", 0, 0, -90, 0, {100, 550}},
      {"device 450 acts as 90", 0, 0, 450, 0, {1100, 50}},
      {"device 45 does not rotate", 0, 0, 45, 0, {100, 50}},
      {"device rotation wins over the setting", 0, 0, 0, 180, {100, 50}},
      {"setting applies without a device rotation", 0, 0, std::nullopt, 270, {100, 550}},
  };
  for (const auto& c : cases) {
    GestureHarness h;
    // The settings rotation is written before the frame. The expected points show it is used only
    // when deviceRotation is nullopt.
    h.settings.touchRotation.set(c.settingsRotation);
    const std::vector<TouchPoint> frame{contact(1, c.x, c.y)};
    // Passes this test's offset screen rather than the harness screen. The last argument is the
    // device calibration, absent here.
    h.recognizer->process(frame, screen, c.deviceRotation, std::nullopt);
    // previousPositions keeps the mapped point per contact id. find returns null for an id that
    // was not kept, which is why the pointer is asserted before it is read.
    const Point* mapped = h.recognizer->previousPositions().find(1);
    ASSERT_NE(mapped, nullptr) << c.name;
    EXPECT_DOUBLE_EQ(mapped->x, c.expected.x) << c.name;
    EXPECT_DOUBLE_EQ(mapped->y, c.expected.y) << c.name;
  }
}

TEST(GestureRecognizer, ADeviceCalibrationWinsOverRotationAndSharedCalibration) {
  GestureHarness h;
  const Rect screen(0, 0, 1920, 1080);
  const DeviceTouchCalibration calibration{
      .version = 1,
      .displayRotation = 0,
      .displaySize = {1920, 1080},
      .rawCorners = {{2000, 3000}, {30000, 3000}, {2000, 29000}, {30000, 29000}},
  };
  // The expectation comes from the calibration's own map. The test therefore checks that the
  // recognizer hands the contact to that calibration, even though the frame below also reports a
  // device rotation of 90.
  const auto expected = calibration.map(contact(1, 2000, 3000), screen);
  ASSERT_TRUE(expected.has_value());
  EXPECT_NEAR(expected->x, 80, 1e-6);  // the calibration target of the top-left corner

  const std::vector<TouchPoint> frame{contact(1, 2000, 3000)};
  h.recognizer->process(frame, screen, 90, calibration);
  EXPECT_EQ(*h.recognizer->previousPositions().find(1), *expected);
  // The same calibration and rotation also decide tap tolerance. A 400 raw-unit move, judged in
  // calibrated screen space, counts as movement beyond a tap.
  EXPECT_TRUE(h.recognizer->unpublishedMovementExceedsTapTolerance(contact(1, 2000, 3000), contact(1, 2400, 3000),
                                                                  screen, 90, calibration));
}

// Stores four shared corner calibrations. Each pairs a raw position with a fixed target inset 80
// points from the edges of a 1920x1080 screen: (80,80), (1840,80), (80,1000), (1840,1000).
void setSharedCorners(TouchSettings& settings, Point tl, Point tr, Point bl, Point br) {
  settings.calibrationTopLeft.set({tl.x, tl.y, 80, 80});
  settings.calibrationTopRight.set({tr.x, tr.y, 1840, 80});
  settings.calibrationBottomLeft.set({bl.x, bl.y, 80, 1000});
  settings.calibrationBottomRight.set({br.x, br.y, 1840, 1000});
}

TEST(GestureRecognizer, TheSharedCalibrationPlacesCornersOnTheirTargetsAndLimitsTheRest) {
  GestureHarness h;
  // An axis-aligned raw square from 10000 to 20000 maps onto the target rectangle. Raw 15000 is
  // halfway, so it lands at 80 + 1760 / 2 = 960 and 80 + 920 / 2 = 540. Raw 0 would extrapolate to
  // 80 - 1760 = -1680 and is clamped to 0. Raw 32767 would overshoot 1920 and is clamped to it.
  setSharedCorners(h.settings, {10000, 10000}, {20000, 10000}, {10000, 20000}, {20000, 20000});
  ASSERT_TRUE(h.settings.hasCalibration());
  const Rect screen(0, 0, 1920, 1080);
  struct Case {
    const char* name;
    std::uint16_t x, y;
    Point expected;
  };
  const Case cases[] = {
      {"top-left corner", 10000, 10000, {80, 80}},
      {"bottom-right corner", 20000, 20000, {1840, 1000}},
      {"middle", 15000, 15000, {960, 540}},
      {"far outside, limited to the screen", 0, 0, {0, 0}},
      {"far outside the other way", 32767, 32767, {1920, 1080}},
  };
  for (const auto& c : cases) {
    // mappedPoint only maps the contact. It processes no frame, so the loop leaves sequence state
    // untouched.
    const Point mapped = h.recognizer->mappedPoint(contact(1, c.x, c.y), screen);
    EXPECT_NEAR(mapped.x, c.expected.x, 1e-9) << c.name;
    EXPECT_NEAR(mapped.y, c.expected.y, 1e-9) << c.name;
  }

  // A skewed quadrilateral: each corner still lands on its target.
  setSharedCorners(h.settings, {1000, 1500}, {30000, 800}, {1800, 31000}, {31500, 30500});
  ASSERT_TRUE(h.settings.hasCalibration());
  // A processed frame goes through the same shared calibration, so the skewed bottom-right corner
  // lands on its (1840, 1000) target.
  const std::vector<TouchPoint> frame{contact(1, 31500, 30500)};
  h.recognizer->process(frame, screen);
  EXPECT_NEAR(h.recognizer->previousPositions().find(1)->x, 1840, 1e-6);
  EXPECT_NEAR(h.recognizer->previousPositions().find(1)->y, 1000, 1e-6);

  // A screen of 160 points or less either way ignores it and scales plainly with the rotation.
  const Rect narrow(0, 0, 160, 1080);
  // The expectation is the plain linear mapping with the stored rotation, so the calibration
  // corners play no part on the narrow screen.
  EXPECT_EQ(h.recognizer->mappedPoint(contact(1, 31500, 30500), narrow),
            CalibrationMath::linear(31500, 30500, narrow, h.settings.touchRotation.get()));
}

TEST(GestureRecognizer, TwoContactsWithOneIdCountAsOneAtTheLaterPosition) {
  GestureHarness h;
  // Both contacts carry id 4. The recognizer keeps one contact, at the position of the later entry
  // in the frame.
  h.frame({contact(4, 100, 100), contact(4, 900, 700)});
  EXPECT_EQ(h.recognizer->currentContactCount(), 1u);
  // h.at gives the harness screen's linear mapping with no rotation, the same mapping the
  // recognizer applies here.
  EXPECT_EQ(*h.recognizer->previousPositions().find(4), h.at(900, 700));
}

TEST(GestureRecognizer, CallsTheSequenceCallbacksAtTheRightFrames) {
  struct Case {
    const char* name;
    std::vector<std::vector<TouchPoint>> frames;
    std::vector<std::string> calls;
  };
  // The contacts sit 200 raw units apart, and the third is 200 from the centroid (1100, 1000) of
  // the first two. That is inside the palm distance, so no case loses a contact to palm rejection.
  const auto one = std::vector<TouchPoint>{contact(1, 1000, 1000)};
  const auto two = std::vector<TouchPoint>{contact(1, 1000, 1000), contact(2, 1200, 1000)};
  const auto three = std::vector<TouchPoint>{contact(1, 1000, 1000), contact(2, 1200, 1000), contact(3, 1100, 1200)};
  const std::vector<TouchPoint> none;
  // "three down to two" shows that dropping from three fingers to two does not call the two-finger
  // callback. "second empty frame" shows that "ended" comes once per sequence. Empty frames with
  // no contacts before them call nothing.
  const Case cases[] = {
      {"one then two", {one, two, none}, {"began", "two", "ended"}},
      {"two at once", {two, none}, {"began", "two", "ended"}},
      {"three down to two", {three, two, none}, {"began", "ended"}},
      {"second empty frame", {one, none, none}, {"began", "ended"}},
      {"empty frames only", {none, none}, {}},
  };
  for (const auto& c : cases) {
    GestureHarness h;
    for (const auto& frame : c.frames) h.frame(frame);
    EXPECT_EQ(h.calls, c.calls) << c.name;
  }
}

TEST(GestureRecognizer, RejectsAContactLandingFartherThanThePalmDistance) {
  struct Case {
    double distance;
    bool kept;
  };
  // The boundary is inclusive: at exactly 300 points from the finger the contact is kept, and at
  // 301 it is rejected. Because the harness maps one raw unit to one point, the raw x offset
  // equals the distance.
  const Case cases[] = {{299, true}, {300, true}, {301, false}};
  for (const auto& c : cases) {
    GestureHarness h;
    // A fresh in-memory store holds 300. The table depends on this value.
    ASSERT_EQ(h.settings.palmDistanceThreshold.get(), 300);
    h.frame({contact(1, 5000, 5000)});
    h.frame({contact(1, 5000, 5000), contact(2, static_cast<std::uint16_t>(5000 + c.distance), 5000)});
    EXPECT_EQ(h.recognizer->previousPositions().contains(2), c.kept) << c.distance;
    // A contact is either kept in previousPositions or listed in rejectedContacts, never both.
    EXPECT_EQ(h.recognizer->rejectedContacts().contains(2), !c.kept) << c.distance;
  }

  GestureHarness off;
  // With palm rejection off, a contact 4000 points away is kept.
  off.settings.enablePalmRejection.set(false);
  off.frame({contact(1, 5000, 5000)});
  off.frame({contact(1, 5000, 5000), contact(2, 9000, 5000)});
  EXPECT_TRUE(off.recognizer->previousPositions().contains(2));
}

// Two fingers 2000 points apart are down; a third contact lands. Only the newcomer is judged,
// wherever its id falls among theirs, and the two fingers, each 1000 points from their centroid,
// always stay.
TEST(GestureRecognizer, JudgesOnlyTheContactThatLandedWhereverItsIdFalls) {
  // newID places the landing contact below, between or above the ids 2 and 6 already down.
  struct Case {
    const char* name;
    std::uint8_t newID;
    std::uint16_t newX;
    bool kept;
  };
  const Case cases[] = {
      {"below both, at the centroid", 1, 6000, true},
      {"between them, at the centroid", 4, 6000, true},
      {"above both, at the centroid", 9, 6000, true},
      {"below both, far", 1, 9000, false},
      {"between them, far", 4, 9000, false},
      {"above both, far", 9, 9000, false},
  };
  for (const auto& c : cases) {
    GestureHarness h;
    // The first frame puts fingers 2 and 6 down. Their centroid is x 6000, so a newcomer at 6000
    // is 0 points from it and one at 9000 is 3000 points away.
    h.frame({contact(2, 5000, 5000), contact(6, 7000, 5000)});
    std::vector<TouchPoint> frame{contact(2, 5000, 5000), contact(6, 7000, 5000)};
    // Inserts the newcomer so the frame stays sorted by id, which puts it first, in the middle or
    // last.
    frame.insert(c.newID < 2 ? frame.begin() : c.newID < 6 ? frame.begin() + 1 : frame.end(),
                 contact(c.newID, c.newX, 5000));
    h.frame(frame);
    // Fingers 2 and 6 are each 1000 points from the centroid, well beyond 300. They are kept
    // because only the contact that just landed is judged.
    EXPECT_TRUE(h.recognizer->previousPositions().contains(2)) << c.name;
    EXPECT_TRUE(h.recognizer->previousPositions().contains(6)) << c.name;
    EXPECT_EQ(h.recognizer->previousPositions().contains(c.newID), c.kept) << c.name;
  }
}

TEST(GestureRecognizer, AContactLandingAsEveryOtherLiftsIsNotJudged) {
  GestureHarness h;
  h.frame({contact(1, 5000, 5000)});
  h.frame({contact(2, 9000, 5000)});  // no finger of the last frame remains to judge it by
  EXPECT_TRUE(h.recognizer->previousPositions().contains(2));
  // Nothing is rejected, because contact 2 had no earlier finger to be measured against.
  EXPECT_TRUE(h.recognizer->rejectedContacts().empty());
}

TEST(GestureRecognizer, APalmStaysDroppedForTheFreezeDurationThenIsJudgedAgain) {
  GestureHarness h;
  // The freeze length is read from settings, so the test follows whatever value the fresh store
  // holds.
  const double freeze = h.settings.palmFreezeDuration.get();
  h.frame({contact(1, 5000, 5000)});
  h.frame({contact(1, 5000, 5000), contact(2, 9000, 5000)});
  ASSERT_FALSE(h.recognizer->previousPositions().contains(2));

  // Still frozen before the end, even right next to the finger.
  h.after(freeze / 2);
  // 10 points is well inside the palm distance, so the only thing keeping contact 2 dropped is the
  // freeze.
  h.frame({contact(1, 5000, 5000), contact(2, 5010, 5000)});
  EXPECT_FALSE(h.recognizer->previousPositions().contains(2));
  // At the end of the freeze it is judged again, as a newcomer: close to the finger, it counts.
  h.after(freeze / 2);
  h.frame({contact(1, 5000, 5000), contact(2, 5010, 5000)});
  EXPECT_TRUE(h.recognizer->previousPositions().contains(2));
}

TEST(GestureRecognizer, AFrameOfRejectedContactsOnlyEndsTheSequence) {
  GestureHarness h;
  h.frame({contact(1, 5000, 5000)});
  h.frame({contact(1, 5000, 5000), contact(2, 9000, 5000)});
  h.frame({contact(2, 9000, 5000)});  // the finger lifted; only the palm remains
  // Only the frozen palm is left, so no contact counts. The sequence ends, and the palm does not
  // start a new one.
  EXPECT_EQ(h.recognizer->currentContactCount(), 0u);
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "ended"}));
}

TEST(GestureRecognizer, SchedulesOneTimedStepForTheStatesMoment) {
  struct Case {
    const char* name;
    double ahead;  // seconds from now
    std::optional<std::int64_t> delayMs;
  };
  // Delays are in whole milliseconds. 0.0504 s is 50.4 ms, which rounds up to 51. A deadline 2 s
  // in the past gives 0, and 3600 s is capped at 60000 ms. A NaN deadline schedules nothing,
  // leaving pendingDelayMs nullopt.
  const Case cases[] = {
      {"rounded up to whole milliseconds", 0.0504, 51},
      {"already past: at once", -2, 0},
      {"far ahead: capped at a minute", 3600, 60000},
      {"not a real time: nothing", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& c : cases) {
    GestureHarness h;
    // Placing the state skips the frames that would normally lead to it. The deadline is counted
    // from the fake clock's current uptime.
    h.place(StartingObjectDragState{.deadline = h.clock->uptime() + c.ahead});
    // The state reports a scheduled action even before the timer is armed, and even for the NaN
    // deadline.
    EXPECT_TRUE(h.recognizer->hasScheduledAction()) << c.name;
    h.armTimer();
    EXPECT_EQ(h.scheduler->pendingDelayMs(), c.delayMs) << c.name;
  }
}

TEST(GestureRecognizer, ATimedStepRunsOnlyWhenValidatedAndStillCurrent) {
  {
    GestureHarness h;
    int asked = 0;
    // The validator counts how often it is asked and always approves. A deadline of now makes the
    // step due at once.
    h.recognizer->validateScheduledInteraction = [&] { return ++asked > 0; };
    h.place(StartingObjectDragState{.deadline = h.clock->uptime()});
    h.armTimer();
    // fire reports whether a pending step ran.
    ASSERT_TRUE(h.scheduler->fire());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(h.calls, (std::vector<std::string>{"finished"}));
  }
  {
    GestureHarness h;
    // A rejected step resets the recognizer. The test checks that the contact down before it is
    // forgotten and that "invalidated" is called instead of "finished", with no "ended".
    h.recognizer->validateScheduledInteraction = [] { return false; };
    h.frame({contact(1, 5000, 5000)});
    h.place(StartingObjectDragState{.deadline = h.clock->uptime()});
    h.armTimer();
    ASSERT_TRUE(h.scheduler->fire());
    EXPECT_TRUE(h.recognizer->state().is<IdleState>());
    EXPECT_EQ(h.recognizer->currentContactCount(), 0u);  // reset: the next frame begins anew
    EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "invalidated"}));
  }
  {
    // A reset while the step is being validated makes the step's result stale.
    GestureHarness h;
    // The validator resets the recognizer and then approves. The approval is ignored, so neither
    // "finished" nor "invalidated" is recorded.
    h.recognizer->validateScheduledInteraction = [&h] {
      h.recognizer->reset();
      return true;
    };
    h.place(StartingObjectDragState{.deadline = h.clock->uptime()});
    h.armTimer();
    ASSERT_TRUE(h.scheduler->fire());
    EXPECT_TRUE(h.calls.empty());
  }
  {
    // A reset after scheduling cancels the step.
    GestureHarness h;
    // A deadline a second ahead keeps the step pending when reset runs.
    h.place(StartingObjectDragState{.deadline = h.clock->uptime() + 1});
    h.armTimer();
    h.recognizer->reset();
    // After the reset the scheduler has nothing left to fire.
    EXPECT_FALSE(h.scheduler->fire());
    EXPECT_FALSE(h.recognizer->hasScheduledAction());
  }
}

TEST(GestureRecognizer, WithoutASchedulerNoTimedStepEverRuns) {
  FakeClock clock;
  TouchSettings settings(KeyValueStore::inMemory());
  // With a null scheduler, arming a due step and then processing a frame still calls
  // onScheduledActionFinished zero times.
  auto recognizer = GestureRecognizer::create(settings, [&] { return clock.uptime(); }, nullptr);
  int finished = 0;
  recognizer->onScheduledActionFinished = [&] { ++finished; };
  GestureRecognizerTestAccess::setState(*recognizer, StartingObjectDragState{.deadline = clock.uptime()});
  GestureRecognizerTestAccess::scheduleActionIfNeeded(*recognizer);
  recognizer->process(std::vector<TouchPoint>{}, Rect(0, 0, 100, 100));
  EXPECT_EQ(finished, 0);
}

TEST(GestureRecognizer, SettingOnGestureAgainReplacesTheHandler) {
  GestureHarness h;
  std::vector<GestureEvent> second;
  h.recognizer->setOnGesture([&](const GestureEvent& e) { second.push_back(e); });
  // Publishing straight on the bus reaches only the handler set last, not the harness's first
  // handler.
  h.recognizer->bus()->publish(GestureEvent::tap({1, 2}));
  EXPECT_TRUE(h.events.empty());
  EXPECT_EQ(second, (std::vector<GestureEvent>{GestureEvent::tap({1, 2})}));

  // A null handler removes it: the next tap reaches no one, and onGesture() tests false.
  h.recognizer->setOnGesture(nullptr);
  h.recognizer->bus()->publish(GestureEvent::tap({3, 4}));
  EXPECT_EQ(second.size(), 1u);
  EXPECT_FALSE(h.recognizer->onGesture());
}

TEST(GestureRecognizer, ResetReturnsToRestWithoutCallbacksAndKeepsTheNavigationFlags) {
  GestureHarness h;
  // Contact 3 lands far from the other two: a palm, dropped for the freeze duration.
  h.frame({contact(1, 5000, 5000), contact(2, 5200, 5000)});
  // Contact 3 is 3900 points from the centroid x 5100 of the first two, far beyond 300, so it is
  // rejected.
  h.frame({contact(1, 5000, 5000), contact(2, 5200, 5000), contact(3, 9000, 5000)});
  ASSERT_TRUE(h.recognizer->rejectedContacts().contains(3));
  // Marks the context so the test can see which fields reset clears and which it keeps.
  h.context().permitsTwoFingerNavigation = false;
  h.context().singleFingerBehavior = TouchInteractionDecision::Behavior::directObject;
  h.context().fileObjectIdentity = std::make_shared<FileObjectMenuIdentity>();
  h.context().strokeTracker.append({1, 1});
  // Drops the "began" and "two" recorded by the frames above, so only calls made by reset would
  // remain.
  h.calls.clear();

  h.recognizer->reset();
  // No "ended" is called, even though three contacts were down.
  EXPECT_TRUE(h.calls.empty());
  EXPECT_EQ(h.recognizer->statusDescription(), "Idle");
  EXPECT_EQ(h.recognizer->currentContactCount(), 0u);
  EXPECT_TRUE(h.recognizer->rejectedContacts().empty());
  EXPECT_EQ(h.recognizer->context().peakFingerCount, 0);
  EXPECT_EQ(h.recognizer->context().singleFingerBehavior, TouchInteractionDecision::Behavior::classic);
  EXPECT_EQ(h.recognizer->context().fileObjectIdentity, nullptr);
  // permitsTwoFingerNavigation keeps the false written above. Only the start of the next sequence
  // restores it.
  EXPECT_FALSE(h.recognizer->context().permitsTwoFingerNavigation);
  EXPECT_TRUE(h.recognizer->context().strokeTracker.path.empty());
  EXPECT_FALSE(h.recognizer->context().strokeTracker.startTime);

  // The next frame with contacts begins a new sequence, and the sequence clears the flags. The
  // former palm counts again at once: it is this sequence's first contact.
  h.frame({contact(3, 9000, 5000)});
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began"}));
  EXPECT_TRUE(h.recognizer->context().permitsTwoFingerNavigation);
  EXPECT_TRUE(h.recognizer->previousPositions().contains(3));
}

TEST(GestureRecognizer, ANewSequenceStartsWithoutTheLastOnesChoices) {
  GestureHarness h;
  h.frame({contact(1, 5000, 5000)});
  h.lift();
  h.context().supportsMapPivot = true;
  h.context().permitsTwoFingerNavigation = false;
  h.context().singleFingerBehavior = TouchInteractionDecision::Behavior::directObject;
  TouchInteractionScope scope;
  scope.applicationID = "com.example.files";
  h.context().interactionScope = scope;
  h.context().fileObjectIdentity = std::make_shared<FileObjectMenuIdentity>();

  // What the coordinator sees when it is asked to choose for the new contact.
  struct Seen {
    // Each field starts opposite to its expected value, so if the callback never ran, every check
    // below would fail.
    bool mapPivot = true;
    bool twoFingerNavigation = false;
    TouchInteractionDecision::Behavior behavior = TouchInteractionDecision::Behavior::suppressed;
    bool scope = true;
    bool identity = true;
  } seen;
  // Replaces the harness callback to read the context at the moment the new sequence begins,
  // before anything else can choose for it.
  h.recognizer->onContactSequenceBegan = [&](Point) {
    const GestureContext& ctx = h.recognizer->context();
    seen = {ctx.supportsMapPivot, ctx.permitsTwoFingerNavigation, ctx.singleFingerBehavior,
            ctx.interactionScope.has_value(), ctx.fileObjectIdentity != nullptr};
  };
  h.frame({contact(1, 5000, 5000)});
  EXPECT_FALSE(seen.mapPivot);
  EXPECT_TRUE(seen.twoFingerNavigation);
  EXPECT_EQ(seen.behavior, TouchInteractionDecision::Behavior::classic);
  EXPECT_FALSE(seen.scope);
  EXPECT_FALSE(seen.identity);
}

TEST(GestureRecognizer, PeakCountFollowsTheRawContactsOfTheSequence) {
  GestureHarness h;
  // All three contacts land in one first frame, so none is measured against earlier fingers and
  // all count toward the peak.
  h.frame({contact(1, 5000, 5000), contact(2, 5100, 5000), contact(3, 5200, 5000)});
  h.frame({contact(1, 5000, 5000)});
  EXPECT_EQ(h.recognizer->context().peakFingerCount, 3);
  h.lift();
  // Lifting every contact ends the sequence and resets the peak to 0.
  EXPECT_EQ(h.recognizer->context().peakFingerCount, 0);
}

TEST(GestureRecognizer, ScriptedDoubleTapPublishesPointerMovesAndBothClicks) {
  GestureHarness h;
  // Each touch is held for 0.1 s, and the second lands 0.1 s after the first lift, 4 and 3 raw
  // units away. On lift the first touch publishes a pointer move and a tap. The second publishes a
  // pointer move and an object click with count 2.
  h.frame({contact(1, 5000, 5000)});
  h.after(0.1);
  h.lift();
  h.after(0.1);
  h.frame({contact(2, 5004, 5003)});
  h.after(0.1);
  h.lift();
  EXPECT_EQ(h.events, (std::vector<GestureEvent>{GestureEvent::mouseMove(h.at(5000, 5000)),
                                                 GestureEvent::tap(h.at(5000, 5000)),
                                                 GestureEvent::mouseMove(h.at(5004, 5003)),
                                                 GestureEvent::objectClick(h.at(5004, 5003), 2)}));
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "ended", "began", "ended"}));
}

TEST(GestureRecognizer, AClassicTapContinuesOnlyForANearbyTouchWithinItsWindow) {
  struct Case {
    const char* name;
    double after;
    std::vector<TouchPoint> second;
    bool continuing;
  };
  // A touch 10 points away 0.1 s after the lift continues the tap. 100 points away, or 0.35 s
  // later, does not. A two-finger frame continues it when it comes soon and its first contact is
  // near.
  const Case cases[] = {
      {"near and soon", 0.1, {contact(2, 5010, 5000)}, true},
      {"far", 0.1, {contact(2, 5100, 5000)}, false},
      {"late", 0.35, {contact(2, 5010, 5000)}, false},
      {"two fingers soon", 0.1, {contact(2, 5010, 5000), contact(3, 5100, 5000)}, true},
      {"two fingers late", 0.35, {contact(2, 5010, 5000), contact(3, 5100, 5000)}, false},
  };
  for (const auto& c : cases) {
    GestureHarness h;
    std::optional<bool> seen;
    // The answer is read inside the began callback, so the decision must already be made when the
    // new sequence starts.
    h.recognizer->onContactSequenceBegan = [&](Point) { seen = h.recognizer->isContinuingClassicTap(); };
    h.frame({contact(1, 5000, 5000)});
    h.lift();
    // As soon as the first tap lifts, the recognizer counts as continuing it, before any window
    // has passed.
    ASSERT_TRUE(h.recognizer->isContinuingClassicTap()) << c.name;
    h.after(c.after);
    h.frame(c.second);
    EXPECT_EQ(seen, c.continuing) << c.name;
  }
}

TEST(GestureRecognizer, AHandlerThatResetsDuringAStepDropsTheStepsResult) {
  GestureHarness h;
  // The handler resets the recognizer on the tap that the lift publishes, which is while the lift
  // is still being handled.
  h.recognizer->setOnGesture([&h](const GestureEvent& event) {
    h.events.push_back(event);
    if (event.kind() == GestureEvent::Kind::tap) h.recognizer->reset();
  });
  h.frame({contact(1, 5000, 5000)});
  h.after(0.1);
  h.lift();
  EXPECT_EQ(h.events.back(), GestureEvent::tap(h.at(5000, 5000)));
  // The reset wins over the lift's own outcome, so the recognizer does not wait for a second tap.
  EXPECT_TRUE(h.recognizer->state().is<IdleState>());           // not waiting for a second tap
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began"}));      // the lift's callback was dropped
}

TEST(GestureRecognizer, CommittedMotionIsStickyUntilTheNextSequence) {
  GestureHarness h;
  // Two fingers 200 points apart move 20 points together after 0.3 s, which the recognizer reports
  // as "Scroll".
  h.frame({contact(1, 5000, 5000), contact(2, 5200, 5000)});
  h.after(0.3);
  h.frame({contact(1, 5020, 5000), contact(2, 5220, 5000)});
  ASSERT_EQ(h.recognizer->statusDescription(), "Scroll");
  EXPECT_TRUE(h.recognizer->hasCommittedMotion());
  h.frame({contact(1, 5020, 5000)});
  EXPECT_EQ(h.recognizer->statusDescription(), "1 Finger");
  // Committed motion outlives the drop to one finger and the lift. It clears only when the next
  // sequence's first frame arrives.
  EXPECT_TRUE(h.recognizer->hasCommittedMotion());
  h.lift();
  EXPECT_TRUE(h.recognizer->hasCommittedMotion());
  h.frame({contact(1, 5000, 5000)});
  EXPECT_FALSE(h.recognizer->hasCommittedMotion());
}

TEST(GestureContext, StartsClassicWithNavigationAndReadsNowFromReplayTimeFirst) {
  double now = 42;
  TouchSettings settings(KeyValueStore::inMemory());
  // The third argument sets both the object double-click interval and the object press duration to
  // 0.4.
  GestureContext ctx(settings, [&] { return now; }, 0.4);
  EXPECT_EQ(ctx.singleFingerBehavior, TouchInteractionDecision::Behavior::classic);
  EXPECT_TRUE(ctx.permitsTwoFingerNavigation);
  EXPECT_FALSE(ctx.supportsMapPivot);
  EXPECT_FALSE(ctx.interactionScope);
  EXPECT_FALSE(ctx.fileObjectIdentity);
  EXPECT_EQ(ctx.peakFingerCount, 0);
  EXPECT_EQ(ctx.maxFingerCount, 0);
  EXPECT_EQ(ctx.objectDoubleClickInterval, 0.4);
  EXPECT_EQ(ctx.objectPressDuration, 0.4);
  EXPECT_EQ(ctx.now(), 42);
  // Once replayTime is set, now() returns it and ignores the clock function, which here has moved
  // on to 99.
  ctx.replayTime = 7;
  now = 99;
  EXPECT_EQ(ctx.now(), 7);

  // The stroke tracker's window runs on the clock, not on the replay time.
  ctx.strokeTracker.append({1, 1});
  // The start time is 99 from the clock, not the replay time of 7.
  EXPECT_EQ(ctx.strokeTracker.startTime, 99);

  // centroid is the mean of the points. With no points it returns the origin.
  EXPECT_EQ(GestureContext::centroid({{3, 4}}), (Point{3, 4}));
  EXPECT_EQ(GestureContext::centroid({}), (Point{0, 0}));
  EXPECT_EQ(GestureContext::centroid({{0, 0}, {4, 2}}), (Point{2, 1}));
}

}  // namespace
}  // namespace orvelo
