// Deferred interaction decisions: held frames, their replay or settlement, the early file click,
// the memory of a completed file click and the answer to an object-menu drag request.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "GestureHarness.h"
#include "output/GestureRouter.h"
#include "output/TouchGestureOutput.h"
#include "support/FileObjectFixtures.h"

namespace orvelo {
namespace {

using testing::contact;
using testing::FileBrowserWindow;
using testing::GestureHarness;
using Behavior = TouchInteractionDecision::Behavior;

TouchInteractionDecision decided(Behavior behavior) {
  return {behavior, behavior, TouchInteractionRegion::unknown, TouchInteractionDecision::Reason::verifiedFileBrowser};
}

// A harness whose coordinator defers every new contact sequence and records the deferral's ends.
struct DeferringHarness : GestureHarness {
  explicit DeferringHarness(bool retainReleasedTap = false) {
    recognizer->onContactSequenceBegan = [this, retainReleasedTap](Point) {
      calls.push_back("began");
      recognizer->deferInteractionForNewContact(retainReleasedTap);
    };
    recognizer->onDeferredInteractionExpired = [this] { calls.push_back("expired"); };
    recognizer->onDeferredInteractionAbandoned = [this] { calls.push_back("abandoned"); };
  }
  // A held touch-down leaves the recognizer idle; stepping it starts a touch.
  bool stepped() const { return !recognizer->state().is<IdleState>(); }
};

TEST(GestureDeferral, FramesWaitUntilTheLimitThenTheClassicDecisionReplaysThem) {
  struct Case {
    double secondFrameAfter;
    bool abandonedAtThatFrame;
  };
  for (const Case c : {Case{0.099, false}, Case{0.1, true}, Case{0.15, true}}) {
    SCOPED_TRACE(c.secondFrameAfter);
    DeferringHarness h;
    h.frame({contact(1, 100, 100)});
    EXPECT_TRUE(h.recognizer->isAwaitingInteractionEvidence());
    EXPECT_TRUE(h.recognizer->hasScheduledAction());
    EXPECT_FALSE(h.stepped());
    h.after(c.secondFrameAfter);
    h.frame({contact(1, 101, 100)});
    EXPECT_EQ(h.recognizer->isAwaitingInteractionEvidence(), !c.abandonedAtThatFrame);
    EXPECT_EQ(h.stepped(), c.abandonedAtThatFrame);
    if (c.abandonedAtThatFrame) {
      EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "expired", "abandoned"}));
      EXPECT_EQ(h.recognizer->context().singleFingerBehavior, Behavior::classic);
    }
  }
}

TEST(GestureDeferral, TheTimerGivesUpOnADecisionThatNeverComes) {
  DeferringHarness h;
  h.frame({contact(1, 100, 100)});
  h.after(0.03);
  h.frame({contact(1, 100, 100)});
  ASSERT_TRUE(h.scheduler->isPending());
  EXPECT_EQ(h.scheduler->scheduleCount(), 1U);  // scheduled once for the whole deferral
  h.after(0.07);
  EXPECT_TRUE(h.scheduler->fire());
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "expired", "abandoned"}));
  EXPECT_FALSE(h.recognizer->isAwaitingInteractionEvidence());
}

TEST(GestureDeferral, ADecisionBeforeTheLimitIsAppliedAndReplacesAnyEarlierOne) {
  DeferringHarness h;
  h.frame({contact(1, 100, 100)});
  h.after(0.04);
  h.frame({contact(1, 100, 100)});
  h.recognizer->resolveDeferredInteraction(decided(Behavior::directObject), std::nullopt, nullptr);
  EXPECT_TRUE(h.recognizer->state().is<DirectTouchPendingState>());
  EXPECT_EQ(h.recognizer->context().singleFingerBehavior, Behavior::directObject);
  EXPECT_FALSE(h.recognizer->context().replayTime.has_value());
  EXPECT_FALSE(h.recognizer->isAwaitingInteractionEvidence());
  // A later (changed) decision finds no deferral and changes nothing.
  h.recognizer->resolveDeferredInteraction(decided(Behavior::directNavigation), std::nullopt, nullptr);
  EXPECT_EQ(h.recognizer->context().singleFingerBehavior, Behavior::directObject);
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began"}));
}

TEST(GestureDeferral, WhichFramesMayKeepWaiting) {
  struct Case {
    const char* name;
    bool retain;
    std::vector<std::vector<TouchPoint>> frames;  // after the touch-down at (100, 100)
    bool stillWaiting;
  };
  const std::vector<Case> cases = {
      {"second finger", false, {{contact(1, 100, 100), contact(2, 300, 300)}}, false},
      {"still lift", false, {{}}, false},
      {"still lift, retainable", true, {{}}, true},
      {"lift after 8 points", false, {{contact(1, 108, 100)}, {}}, true},
      {"lift after 7.9 points", false, {{contact(1, 107, 100)}, {}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeferringHarness h(c.retain);
    h.frame({contact(1, 100, 100)});
    for (const auto& frame : c.frames) {
      h.after(0.01);
      h.frame(frame);
    }
    EXPECT_EQ(h.recognizer->isAwaitingInteractionEvidence(), c.stillWaiting);
  }
}

TEST(GestureDeferral, ANewSequenceSettlesTheHeldFramesOfTheLastOneFirst) {
  DeferringHarness h(true);
  h.frame({contact(1, 100, 100)});
  h.frame({});
  h.frame({contact(3, 100, 100)});
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "began", "abandoned", "ended"}));
  EXPECT_TRUE(h.recognizer->isAwaitingInteractionEvidence());  // the new sequence's own deferral
}

TEST(GestureDeferral, TheHundredTwentyNinthFrameAbandonsBeforeTheLimit) {
  DeferringHarness h;
  h.frame({contact(1, 100, 100)});
  for (int i = 1; i < 128; ++i) h.frame({contact(1, 100, 100)});
  EXPECT_TRUE(h.recognizer->isAwaitingInteractionEvidence());
  h.frame({contact(1, 100, 100)});
  EXPECT_FALSE(h.recognizer->isAwaitingInteractionEvidence());
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "abandoned"}));
}

TEST(GestureDeferral, AHeldLiftEndsTheSequenceOnlyWhenReplayed) {
  DeferringHarness h(true);
  h.frame({contact(1, 100, 100)});
  h.frame({});
  EXPECT_TRUE(h.recognizer->isAwaitingReleasedInteractionEvidence());
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began"}));
  h.recognizer->resolveDeferredInteraction(decided(Behavior::classic), std::nullopt, nullptr);
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "ended"}));
}

TEST(GestureDeferral, AResetWhileAbandoningStopsTheReplayAndTheFrame) {
  DeferringHarness h;
  h.frame({contact(1, 100, 100)});
  h.recognizer->onDeferredInteractionAbandoned = [&h] { h.recognizer->reset(); };
  h.frame({contact(1, 100, 100), contact(2, 300, 300)});
  EXPECT_FALSE(h.recognizer->isAwaitingInteractionEvidence());
  EXPECT_FALSE(h.recognizer->context().replayTime.has_value());
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began"}));  // no "two", no "ended"
  EXPECT_FALSE(h.scheduler->isPending());
}

TEST(GestureDeferral, AQuickStillTapOnAFileIsClickedBeforeTheDecisionAndCanBeDoubled) {
  DeferringHarness h(true);
  h.settings.enableDoubleTap.set(true);
  h.frame({contact(1, 100, 100)});
  h.after(0.02);
  h.frame({contact(1, 103, 100)});
  EXPECT_FALSE(h.recognizer->submitReleasedFinderTapIfReady());  // not lifted yet
  h.after(0.02);
  h.frame({});
  ASSERT_TRUE(h.recognizer->submitReleasedFinderTapIfReady());
  ASSERT_EQ(h.events.size(), 1U);
  const auto* click = h.events[0].as<GestureEvent::ObjectClick>();
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->at, h.at(100, 100));
  EXPECT_EQ(click->count, 1);
  EXPECT_FALSE(h.recognizer->submitReleasedFinderTapIfReady());  // once per deferral

  const double release = h.clock->uptime();
  h.recognizer->resolveDeferredInteraction(decided(Behavior::directObject), std::nullopt, nullptr);
  const auto* after = h.recognizer->state().as<DirectObjectAfterTapState>();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->at, h.at(100, 100));
  EXPECT_EQ(after->time, release);
  EXPECT_TRUE(after->firstDelivered);
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "ended"}));
  EXPECT_EQ(h.events.size(), 1U);  // the held frames were not replayed

  // The second tap inside the double-click window is left to the decision.
  h.frame({contact(1, 100, 100)});
  h.after(0.02);
  h.frame({});
  EXPECT_FALSE(h.recognizer->submitReleasedFinderTapIfReady());
}

TEST(GestureDeferral, TheEarlyClickNeedsAQuickStillTap) {
  struct Case {
    const char* name;
    double holdFor;
    std::uint16_t movedTo;
    bool tapEnabled;
    bool clicks;
  };
  for (const Case c : {Case{"quick and still", 0.1, 107, true, true}, Case{"moved 8 points", 0.1, 108, true, false},
                       Case{"taps disabled", 0.1, 100, false, false}}) {
    SCOPED_TRACE(c.name);
    DeferringHarness h(true);
    h.settings.enableTap.set(c.tapEnabled);
    h.frame({contact(1, 100, 100)});
    h.frame({contact(1, c.movedTo, 100)});
    h.after(0.05);
    h.frame({});
    EXPECT_EQ(h.recognizer->submitReleasedFinderTapIfReady(), c.clicks);
  }
  // Held beyond the tap time: the deferral's limit ends first, so a slow tap never clicks early.
  DeferringHarness slow(true);
  slow.frame({contact(1, 100, 100)});
  slow.after(0.3);
  slow.frame({});
  EXPECT_FALSE(slow.recognizer->submitReleasedFinderTapIfReady());
}

TEST(GestureDeferral, AResetWhileTheEarlyClickIsPublishedRecordsNoClick) {
  DeferringHarness h(true);
  h.recognizer->setOnGesture([&h](const GestureEvent&) { h.recognizer->reset(); });
  h.frame({contact(1, 100, 100)});
  h.frame({});
  EXPECT_FALSE(h.recognizer->submitReleasedFinderTapIfReady());
  EXPECT_FALSE(h.recognizer->isAwaitingInteractionEvidence());
}

TEST(GestureDeferral, AnUnsubmittedEarlyClickLeavesNoSecondClickPossible) {
  DeferringHarness h(true);
  h.settings.enableDoubleTap.set(true);
  h.recognizer->setFileClickSubmissionSucceeded([] { return false; });
  h.frame({contact(1, 100, 100)});
  h.frame({});
  ASSERT_TRUE(h.recognizer->submitReleasedFinderTapIfReady());
  h.recognizer->resolveDeferredInteraction(decided(Behavior::classic), std::nullopt, nullptr);
  EXPECT_TRUE(h.recognizer->state().is<IdleState>());
}

TEST(GestureDeferral, ChoicesActOnlyWhileTheSequenceBegins) {
  GestureHarness h;
  h.settings.enableRotate.set(true);
  h.recognizer->onContactSequenceBegan = [&h](Point) {
    h.recognizer->chooseNavigationForNewContact("com.apple.Maps");
    h.recognizer->chooseInteractionForNewContact(decided(Behavior::directNavigation), std::nullopt, nullptr);
  };
  h.frame({contact(1, 100, 100)});
  EXPECT_TRUE(h.recognizer->context().supportsMapPivot);
  EXPECT_EQ(h.recognizer->context().singleFingerBehavior, Behavior::directNavigation);

  h.recognizer->chooseInteractionForNewContact(decided(Behavior::suppressed), std::nullopt, nullptr);
  h.recognizer->chooseNavigationForNewContact("com.apple.Music");
  h.recognizer->deferInteractionForNewContact(false);
  EXPECT_EQ(h.recognizer->context().singleFingerBehavior, Behavior::directNavigation);
  EXPECT_TRUE(h.recognizer->context().permitsTwoFingerNavigation);
  EXPECT_FALSE(h.recognizer->isAwaitingInteractionEvidence());
}

TEST(GestureDeferral, MapsRotationShortcutsNeedRotationAndTheMapsApplication) {
  GestureHarness h;
  const GestureRouter router(h.settings);
  h.settings.enableRotate.set(true);
  EXPECT_TRUE(router.usesMapsRotationShortcuts("com.apple.Maps"));
  EXPECT_FALSE(router.usesMapsRotationShortcuts("com.apple.Music"));
  EXPECT_FALSE(router.usesMapsRotationShortcuts(std::nullopt));
  h.settings.enableRotate.set(false);
  EXPECT_FALSE(router.usesMapsRotationShortcuts("com.apple.Maps"));
  EXPECT_EQ(toString(TouchGestureOutput::zoom), "zoom");
}

TEST(GestureDeferral, PendingFileClickAnchorLastsTheDoubleClickInterval) {
  GestureHarness h;
  const double interval = h.recognizer->context().objectDoubleClickInterval;
  auto identity = std::make_shared<FileObjectMenuIdentity>();
  h.recognizer->setState(DirectObjectAfterTapState{.at = {5, 6}, .time = h.clock->uptime(), .identity = identity});
  EXPECT_EQ(h.recognizer->pendingFileClickAnchor(), (Point{5, 6}));
  EXPECT_FALSE(h.recognizer->retainCompletedFileClickForPointerMove({5, 6}, nullptr));  // no scope
  h.after(interval);
  EXPECT_FALSE(h.recognizer->pendingFileClickAnchor().has_value());
  h.recognizer->discardCompletedObjectClickHistory();
  EXPECT_TRUE(h.recognizer->state().is<IdleState>());
}

TEST(GestureDeferral, AnObjectMenuDragRequestIsAnsweredOnlyForItsToken) {
  struct Case {
    const char* name;
    bool accepted;
    bool dragEnabled;
    bool sameToken;
  };
  for (const Case c : {Case{"accepted", true, true, true}, Case{"drag disabled", true, false, true},
                       Case{"refused", false, true, true}, Case{"stale token", true, true, false}}) {
    SCOPED_TRACE(c.name);
    GestureHarness h;
    h.settings.enableDrag.set(c.dragEnabled);
    h.frame({contact(4, 100, 100)});
    const Uuid token = Uuid::random();
    h.recognizer->setState(PendingObjectMenuDragState{
        .token = token, .id = 4, .start = {10, 10}, .firstMovement = {20, 10}, .current = {30, 10}});
    h.events.clear();  // the touch-down's own events
    h.recognizer->resolveObjectMenuDrag(c.sameToken ? token : Uuid::random(), c.accepted);
    if (!c.sameToken) {
      EXPECT_TRUE(h.recognizer->state().is<PendingObjectMenuDragState>());
    } else if (c.accepted && c.dragEnabled) {
      ASSERT_EQ(h.events.size(), 1U);
      EXPECT_EQ(h.events[0], GestureEvent::dragBegan({10, 10}));
      const auto* starting = h.recognizer->state().as<StartingObjectDragState>();
      ASSERT_NE(starting, nullptr);
      EXPECT_EQ(starting->submitted, (Point{10, 10}));
      EXPECT_EQ(starting->deadline, h.clock->uptime() + StartingObjectDragState::kStepInterval);
      EXPECT_TRUE(h.recognizer->hasCommittedMotion());
      EXPECT_TRUE(h.scheduler->isPending());
    } else {
      EXPECT_TRUE(h.events.empty());
      EXPECT_EQ(h.recognizer->statusDescription(), "Menu opened");
    }
  }
}


TEST(GestureDeferral, AChoiceForANewSequenceIsNotLostToTheLastOnesHeldFrames) {
  // The coordinator deferred the first touch; for the next one it knows the answer at once.
  DeferringHarness h(true);
  int sequences = 0;
  h.recognizer->onContactSequenceBegan = [&](Point) {
    h.calls.push_back("began");
    if (++sequences == 1) {
      h.recognizer->deferInteractionForNewContact(true);
    } else {
      h.recognizer->chooseInteractionForNewContact(decided(Behavior::directNavigation), std::nullopt, nullptr);
    }
  };
  h.frame({contact(1, 1000, 1000)});
  h.after(0.02);
  h.frame({});
  h.after(0.02);
  h.frame({contact(2, 3000, 3000)});
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "began", "abandoned", "ended"}));
  EXPECT_FALSE(h.recognizer->isAwaitingInteractionEvidence());
  EXPECT_EQ(h.recognizer->context().singleFingerBehavior, Behavior::directNavigation);
  const auto* pending = h.recognizer->state().as<DirectTouchPendingState>();
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->start, h.at(3000, 3000));
  // The first touch was settled classically: a tap.
  EXPECT_EQ(h.events, (std::vector<GestureEvent>{GestureEvent::mouseMove(h.at(1000, 1000)), GestureEvent::tap(h.at(1000, 1000))}));
}

}  // namespace
}  // namespace orvelo
