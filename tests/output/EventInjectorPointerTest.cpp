// Pointer motion, clicks, drags and pointer-target changes of the event injector, on the simulated
// event output.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "output/InjectorFixture.h"

namespace orvelo {
namespace {

using testing::InjectorFixture;
using E = GestureEvent;
using Strings = std::vector<std::string>;

// Collects the location of each posted event, in the order the events were posted.
std::vector<Point> postedLocations(const SimEventOutput& output) {
  std::vector<Point> out;
  for (const auto& e : output.posted()) out.push_back(e.location);
  return out;
}

TEST(EventInjectorPointer, MovesFollowTheFingerAbsolutelyOnJumpsAndRelativelyOtherwise) {
  // Moves that would reach the right edge of the 1920-wide target end at the largest double below
  // 1920.
  const double justInsideRight = std::nextafter(1920.0, 0.0);
  struct Case {
    std::string name;
    double speed;
    std::vector<Point> fingers;
    std::vector<Point> cursor;
  };
  // The first move of a sequence lands on the finger. Later moves add the finger's delta times the
  // speed, unless the jump is longer than 80 points: 100 to 180 at speed 2 gives 100 + 80 × 2 =
  // 260, while 180.01 lands on the finger.
  const Case cases[] = {
      {"first move of a sequence lands on the finger", 2, {{100, 100}}, {{100, 100}}},
      {"speed 1 follows the finger", 1, {{100, 100}, {110, 105}}, {{100, 100}, {110, 105}}},
      {"speed 2 doubles the motion", 2, {{100, 100}, {110, 100}}, {{100, 100}, {120, 100}}},
      {"a jump of exactly 80 points is relative", 2, {{100, 100}, {180, 100}}, {{100, 100}, {260, 100}}},
      {"a jump beyond 80 points lands on the finger", 2, {{100, 100}, {180.01, 100}}, {{100, 100}, {180.01, 100}}},
      {"relative motion stops just inside the right edge", 2, {{1900, 500}, {1910, 500}},
       {{1900, 500}, {justInsideRight, 500}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectorFixture f;
    f.settings.setPointerSpeedMultiplier(c.speed);
    f.setTarget(Rect(0, 0, 1920, 1080));
    f.injector->beginPointerSequence();
    // Each move is expected to return an empty result from inject.
    for (Point finger : c.fingers) EXPECT_EQ(f.inject(E::mouseMove(finger)), std::nullopt);
    EXPECT_EQ(postedLocations(*f.output), c.cursor);
    // Pointer moves post only mouseMoved events, never drags or clicks.
    for (const auto& e : f.output->posted()) EXPECT_EQ(e.type, SynthEvent::Type::mouseMoved);
  }
}

TEST(EventInjectorPointer, ANewSequencePlacesTheCursorOnTheFingerAgain) {
  InjectorFixture f;
  f.settings.setPointerSpeedMultiplier(2);
  f.injector->beginPointerSequence();
  f.inject(E::mouseMove({100, 100}));
  f.inject(E::mouseMove({110, 100}));
  f.injector->endPointerSequence();
  f.injector->beginPointerSequence();
  // A new sequence starts absolute again, so the cursor lands at 115, not at 120 + 5 × 2 = 130.
  f.inject(E::mouseMove({115, 100}));
  EXPECT_EQ(f.take(), (Strings{"moved (100,100)", "moved (120,100)", "moved (115,100)"}));
}

TEST(EventInjectorPointer, ClicksPostTheirPairsAndSayWhetherTheFileClickWentOut) {
  const Point at{300, 200};
  struct Case {
    std::string name;
    std::function<void(InjectorFixture&)> script;
    Strings posted;
    bool warped;
    bool fileClickSubmitted;
  };
  // A tap warps and posts a pair with no click state. A double tap moves without a warp and posts
  // click states 1 and 2. An object click posts one pair with its count as the click state. Each
  // of these except the plain tap reports a submitted file click, as long as all its events were
  // created.
  const Case cases[] = {
      {"tap", [&](InjectorFixture& f) { f.inject(E::tap(at)); },
       {"moved (300,200)", "down (300,200)", "up (300,200)"}, true, false},
      {"double tap moves without a warp, then click states 1 and 2",
       [&](InjectorFixture& f) { f.inject(E::doubleTap(at)); },
       {"moved (300,200)", "down (300,200) 1", "up (300,200) 1", "down (300,200) 2", "up (300,200) 2"}, false, true},
      {"double tap whose second pair cannot be created",
       [&](InjectorFixture& f) {
         // With creation refused as configured, only the first pair of the double tap goes out,
         // and no file click counts as submitted.
         f.output->refuseCreations(1, 3);
         f.inject(E::doubleTap(at));
       },
       {"moved (300,200)", "down (300,200) 1", "up (300,200) 1"}, false, false},
      {"object click, count 1", [&](InjectorFixture& f) { f.inject(E::objectClick(at, 1)); },
       {"moved (300,200)", "down (300,200) 1", "up (300,200) 1"}, true, true},
      {"object click, count 2", [&](InjectorFixture& f) { f.inject(E::objectClick(at, 2)); },
       {"moved (300,200)", "down (300,200) 2", "up (300,200) 2"}, true, true},
      {"object click, count 3, after a submitted one",
       [&](InjectorFixture& f) {
         f.inject(E::objectClick(at, 1));
         f.take();
         // Dropping the records of the first click leaves only the count-3 click to check: it
         // posts nothing, warps nothing and reports no submitted file click.
         f.output->clearRecords();
         f.inject(E::objectClick(at, 3));
       },
       {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectorFixture f;
    c.script(f);
    // An empty list of warps means no warp happened.
    EXPECT_EQ(f.output->warps().empty(), !c.warped);
    EXPECT_EQ(f.take(), c.posted);
    EXPECT_EQ(f.injector->fileClickPairSubmitted(), c.fileClickSubmitted);
  }
}

TEST(EventInjectorPointer, DragsHoldTheButtonFromBeginToEnd) {
  InjectorFixture f;
  f.inject(E::dragBegan({10, 10}));
  EXPECT_TRUE(f.injector->isDragging());
  f.inject(E::dragChanged({20, 15}, {10, 5}));
  f.inject(E::dragEnded({20, 15}));
  // The button goes down at the begin point and comes up at the end point, with dragged events in
  // between.
  EXPECT_EQ(f.take(), (Strings{"down (10,10)", "dragged (20,15)", "up (20,15)"}));
  EXPECT_FALSE(f.injector->isDragging());
  // A second end posts nothing.
  f.inject(E::dragEnded({20, 15}));
  // The injector is no longer dragging, so a repeated end posts no second up.
  EXPECT_EQ(f.take(), Strings{});
}

TEST(EventInjectorPointer, ASelectionDragExtendsWithClickState2AndAFailedOneIsSuppressedUntilItsEnd) {
  {
    InjectorFixture f;
    f.inject(E::selectionDragBegan({50, 60}));
    EXPECT_TRUE(f.injector->hasActiveSelectionDrag());
    EXPECT_EQ(f.injector->activeDragClickState(), 2);
    f.inject(E::dragChanged({70, 60}, {20, 0}));
    f.inject(E::dragEnded({70, 60}));
    // A selection drag first clicks once with state 1, then presses again with state 2 and keeps
    // that state through the drag and its release.
    EXPECT_EQ(f.take(), (Strings{"moved (50,60)", "down (50,60) 1", "up (50,60) 1", "down (50,60) 2",
                                 "dragged (70,60) 2", "up (70,60) 2"}));
    EXPECT_FALSE(f.injector->hasActiveSelectionDrag());
    EXPECT_EQ(f.injector->activeDragClickState(), 0);
  }
  {
    InjectorFixture f;
    // The move goes out; the selection drag's third event cannot be created.
    f.output->refuseCreations(1, 3);
    f.inject(E::selectionDragBegan({50, 60}));
    EXPECT_FALSE(f.injector->isDragging());
    // The failed begin leaves no drag but sets dragSuppressed. Later drag events of the same
    // gesture post nothing, and the end clears the suppression.
    EXPECT_TRUE(f.injector->dragSuppressed());
    EXPECT_FALSE(f.injector->hasActiveSelectionDrag());
    f.inject(E::dragChanged({70, 60}, {20, 0}));
    f.inject(E::dragEnded({70, 60}));
    EXPECT_EQ(f.take(), Strings{"moved (50,60)"});
    EXPECT_FALSE(f.injector->dragSuppressed());
  }
}

TEST(EventInjectorPointer, AThreeFingerDragPressesWhereTheCursorIsAndFollowsTheDeltas) {
  InjectorFixture f;
  f.setTarget(Rect(0, 0, 1000, 800));
  f.output->setCursorPosition(Point{500, 400});
  // The press happens at the cursor's position (500,400), not at the finger's (10,10).
  f.inject(E::threeFingerDragBegan({10, 10}));
  f.inject(E::threeFingerDragChanged({15, 15}, {5, -5}));
  f.inject(E::threeFingerDragChanged({2000, 15}, {2000, 0}));
  f.inject(E::threeFingerDragEnded({2000, 15}));
  const double right = std::nextafter(1000.0, 0.0);
  // Each change moves by its delta: (5,−5) gives (505,395). The large x delta stops just inside
  // the right edge of the 1000-wide target, as does the release.
  EXPECT_EQ(postedLocations(*f.output),
            (std::vector<Point>{{500, 400}, {505, 395}, {right, 395}, {right, 395}}));
  // The text form prints the clamped x as 1000 even though the posted location is just below it.
  EXPECT_EQ(f.take(), (Strings{"down (500,400)", "dragged (505,395)", "dragged (1000,395)", "up (1000,395)"}));
}

TEST(EventInjectorPointer, AfterTheHandOverToTheUsersButtonTheTouchDragPostsNothing) {
  InjectorFixture f;
  f.inject(E::dragBegan({10, 10}));
  f.take();
  // After the hand-over, the touch drag posts no up of its own, and its later events are dropped
  // until the end clears the suppression.
  f.injector->relinquishDragToExternalPrimaryButton();
  EXPECT_FALSE(f.injector->isDragging());
  EXPECT_TRUE(f.injector->dragSuppressed());
  f.inject(E::dragChanged({30, 10}, {20, 0}));
  f.inject(E::dragEnded({30, 10}));
  EXPECT_EQ(f.take(), Strings{});
  EXPECT_FALSE(f.injector->dragSuppressed());
}

TEST(EventInjectorPointer, CancellingReleasesADragWhereItWasAndEndsTheSequence) {
  InjectorFixture f;
  f.injector->beginPointerSequence();
  f.inject(E::selectionDragBegan({40, 40}));
  f.inject(E::dragChanged({60, 40}, {20, 0}));
  f.take();
  f.injector->cancelActiveInteraction();
  // The release comes at the last dragged position and keeps the selection drag's click state 2.
  EXPECT_EQ(f.take(), Strings{"up (60,40) 2"});
  EXPECT_FALSE(f.injector->isDragging());
  EXPECT_FALSE(f.injector->hasActiveSelectionDrag());
  // The rest of the drag is ignored.
  f.inject(E::dragChanged({80, 40}, {20, 0}));
  f.inject(E::dragEnded({80, 40}));
  EXPECT_EQ(f.take(), Strings{});
}

TEST(EventInjectorPointer, TheLongPressMenuAndThePreviewKeepTheCursorOnTheDisplay) {
  const Rect display(0, 0, 1000, 800);
  const double right = std::nextafter(1000.0, 0.0);
  const double bottom = std::nextafter(800.0, 0.0);
  struct Case {
    std::string name;
    Point touch;
    Point cursor;
  };
  // Points beyond the right or bottom edge stop just inside them. A negative x goes to 0, so the
  // left edge itself lies inside the display.
  const Case cases[] = {
      {"inside", {300, 200}, {300, 200}},
      {"beyond the bottom right corner", {1200, 900}, {right, bottom}},
      {"left of the display", {-40, 300}, {0, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      InjectorFixture f;
      f.setTarget(display);
      f.inject(E::contextMenu(c.touch));
      EXPECT_TRUE(f.injector->contextMenuPairSubmitted());
      ASSERT_FALSE(f.output->warps().empty());
      // The context menu warps the cursor to the clamped point before posting.
      EXPECT_EQ(f.output->warps().front().location, c.cursor);
      const auto posted = f.output->posted();
      ASSERT_EQ(posted.size(), 3u);
      // The second of the three events is the right button press, and all three lie at the clamped
      // point.
      EXPECT_EQ(posted[1].type, SynthEvent::Type::rightMouseDown);
      for (const auto& e : posted) EXPECT_EQ(e.location, c.cursor);
    }
    {
      // The preview only warps: no event, and nothing on a second preview of the same point.
      InjectorFixture f;
      f.setTarget(display);
      f.injector->previewDirectPointer(c.touch);
      f.injector->previewDirectPointer(c.touch);
      // Two previews of the same point leave one warp, and no events are posted.
      EXPECT_EQ(f.output->warps(), (std::vector<SimEventOutput::Warp>{{c.cursor, 0}}));
      EXPECT_EQ(f.take(), Strings{});
    }
  }
  InjectorFixture f;
  f.setTarget(display);
  f.injector->previewDirectPointer({std::nan(""), 100});
  // A NaN coordinate causes no warp at all.
  EXPECT_TRUE(f.output->warps().empty());
}

TEST(EventInjectorPointer, ASettingsChangeEndsTheScrollMomentumAndDragInProgress) {
  struct Case {
    std::string name;
    std::function<void(InjectorFixture&)> start;
    Strings posted;
    std::vector<GestureEvent> rest;  // what the old gesture still sends
  };
  // The drag is released at its last position (60,40), and the scroll ends with phase 4 and zero
  // deltas. Momentum that was already running ends with its end event.
  const Case cases[] = {
      {"a drag is released where it was",
       [](InjectorFixture& f) {
         f.inject(E::dragBegan({10, 10}));
         f.inject(E::dragChanged({60, 40}, {50, 30}));
       },
       {"up (60,40)"},
       {E::dragChanged({80, 40}, {20, 0}), E::dragEnded({80, 40})}},
      {"a scroll ends with phase ended",
       [](InjectorFixture& f) {
         f.inject(E::scrollBegan({100, 100}));
         f.inject(E::scrollChanged({100, 120}, 0, 20));
       },
       {"scroll phase 4 dx 0 dy 0"},
       {E::scrollChanged({100, 140}, 0, 20)}},
      {"momentum stops with its end event",
       [](InjectorFixture& f) {
         f.inject(E::scrollBegan({100, 100}));
         f.inject(E::scrollChanged({100, 100}, 0, 40));
         f.inject(E::scrollEnded({100, 100}));
         // Momentum runs for 2/60 s before the settings change.
         f.queue->advance(2.0 / 60);
       },
       {"momentum 3/19 dx 0 dy 0"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectorFixture f;
    // Decay is set so that momentum starts after the scroll ends.
    f.settings.setMomentumDecay(0.95);
    f.injector->beginPointerSequence();
    c.start(f);
    f.take();
    f.injector->prepareForSettingsChange();
    EXPECT_EQ(f.take(), c.posted);
    EXPECT_FALSE(f.injector->isDragging());
    // Momentum does not resume, and what the old gesture still sends is dropped.
    f.queue->advance(1);
    // Events of the gesture that was ended are expected to return an empty result from inject and
    // post nothing.
    for (const auto& event : c.rest) EXPECT_EQ(f.inject(event), std::nullopt);
    EXPECT_EQ(f.take(), Strings{});
  }
}

TEST(EventInjectorPointer, ATargetChangeReleasesADragAndEndsScrollingButTheSameTargetKeepsThem) {
  const Rect display(0, 0, 1000, 800);
  // Builds a legacy-index target token. Equal indices are the same target.
  const auto token = [](std::int64_t index) {
    return PointerTargetToken(PointerTargetToken::LegacyIndex{index, std::nullopt});
  };
  struct Case {
    std::string name;
    std::optional<Rect> bounds;
    PointerTargetToken token;
    Strings posted;
  };
  // Only a different token, different bounds or missing bounds count as a change. The drag is
  // released at (just inside 1000, 300), because its position 1200 was clamped to the display.
  const Case cases[] = {
      {"same token, equal bounds", display, token(0), {}},
      {"another token", display, token(1), {"up (1000,300)"}},
      {"same token, other bounds", Rect(1000, 0, 1000, 800), token(0), {"up (1000,300)"}},
      {"same token, bounds gone", std::nullopt, token(0), {"up (1000,300)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InjectorFixture f;
    f.injector->updatePointerTarget(display, token(0));
    f.injector->beginPointerSequence();
    f.inject(E::dragBegan({10, 10}));
    // A drag position beyond the display is released at the display's edge.
    f.inject(E::dragChanged({1200, 300}, {1190, 290}));
    f.take();
    f.injector->updatePointerTarget(c.bounds, c.token);
    const bool released = !c.posted.empty();
    if (released) {
      EXPECT_EQ(f.output->posted().back().location, Point(std::nextafter(1000.0, 0.0), 300));
    }
    EXPECT_EQ(f.take(), c.posted);
    EXPECT_EQ(f.injector->isDragging(), !released);
    // The interaction target takes the new token and bounds, or becomes empty when the bounds are
    // gone.
    if (c.bounds) EXPECT_EQ(f.injector->interactionPointerTarget(), (EventInjector::PointerTarget{c.token, *c.bounds}));
    else EXPECT_EQ(f.injector->interactionPointerTarget(), std::nullopt);
  }

  // A scroll in progress ends with phase ended at its last position.
  InjectorFixture f;
  f.injector->updatePointerTarget(display, token(0));
  f.inject(E::scrollBegan({100, 100}));
  f.inject(E::scrollChanged({100, 120}, 0, 20));
  f.take();
  // Only the token changes here, with the same bounds, and that is enough to end the scroll.
  f.injector->updatePointerTarget(display, token(2));
  EXPECT_EQ(f.take(), Strings{"scroll phase 4 dx 0 dy 0"});
  // Later scroll changes of the ended gesture are dropped.
  EXPECT_EQ(f.inject(E::scrollChanged({100, 140}, 0, 20)), std::nullopt);
}

}  // namespace
}  // namespace orvelo
