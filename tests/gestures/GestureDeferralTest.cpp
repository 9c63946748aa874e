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

// Builds a decision whose two behavior fields hold the same value, with an unknown region and the
// verified-file-browser reason, so the tests vary only the behavior the recognizer applies.
TouchInteractionDecision decided(Behavior behavior) {
  return {behavior, behavior, TouchInteractionRegion::unknown, TouchInteractionDecision::Reason::verifiedFileBrowser};
}

// A harness whose coordinator defers every new contact sequence and records the deferral's ends.
struct DeferringHarness : GestureHarness {
  // retainReleasedTap is passed to every deferral and decides whether a still lift may be held
  // while the decision is awaited, as the "still lift" cases show. The deferral is requested
  // inside the sequence-began callback, the only moment such choices take effect (see
  // ChoicesActOnlyWhileTheSequenceBegins).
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

// The limit is 0.1 s and includes its end point: a frame 0.099 s after the touch-down is still
// held, while one at exactly 0.1 s or later ends the wait. Ending it calls expired and then
// abandoned, falls back to classic and replays the held frames, so the recognizer leaves idle.
TEST(GestureDeferral, FramesWaitUntilTheLimitThenTheClassicDecisionReplaysThem) {
  struct Case {
    double secondFrameAfter;
    bool abandonedAtThatFrame;
  };
  for (const Case c : {Case{0.099, false}, Case{0.1, true}, Case{0.15, true}}) {
    SCOPED_TRACE(c.secondFrameAfter);
    DeferringHarness h;
    h.frame({contact(1, 100, 100)});
    // The touch-down frame is held, so the recognizer has not stepped yet, although a timer for
    // the limit is already scheduled.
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

// The second frame at 0.03 s reuses the pending timer. At 0.03 + 0.07 = 0.1 s the timer fires with
// no frame arriving and ends the deferral through the same expired and abandoned callbacks that a
// late frame would trigger.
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

// A decision at 0.04 s replays both held frames under directObject and leaves the touch pending,
// with replayTime cleared once the replay is done. No expired or abandoned callback runs, because
// the deferral ended by being resolved.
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

// A second finger ends the wait at once, and so does a still lift unless it is retainable. A lift
// after the contact moved 8 points (100 to 108) is held even without retaining; one after moving
// to 107 is not.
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

// The lift of contact 1 is held. Contact 3 then starts a new sequence, which first settles the
// held frames (abandoned, then the old sequence's ended) and only after that reports began and
// defers again.
TEST(GestureDeferral, ANewSequenceSettlesTheHeldFramesOfTheLastOneFirst) {
  DeferringHarness h(true);
  h.frame({contact(1, 100, 100)});
  h.frame({});
  h.frame({contact(3, 100, 100)});
  // The old sequence ends before the new one begins: the coordinator clears its per-sequence
  // state when a sequence ends, and must not clear the new one's.
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "abandoned", "ended", "began"}));
  EXPECT_TRUE(h.recognizer->isAwaitingInteractionEvidence());  // the new sequence's own deferral
}

// The expected events trace both touches. The first, settled classically, gives a mouse move and a
// tap at its own position. The second, 3 points away and 30 ms after that lift, gives a mouse move
// and an object click with count 2.
TEST(GestureDeferral, ATouchAfterAHeldTapMeetsTheTapsSettledStateAndCanDoubleIt) {
  // The first touch is deferred and its lift held; the second comes 30 ms after the lift, 3
  // points away, and is known at once to be classic.
  DeferringHarness h(true);
  int sequences = 0;
  h.recognizer->onContactSequenceBegan = [&](Point) {
    h.calls.push_back("began");
    // Only the first sequence is deferred; the second gets no choice in its callback.
    if (++sequences == 1) h.recognizer->deferInteractionForNewContact(true);
  };
  h.frame({contact(1, 10000, 10000)});
  h.after(0.03);
  h.frame({});
  // The still lift is held only because this harness retains released taps.
  ASSERT_TRUE(h.recognizer->isAwaitingReleasedInteractionEvidence());
  h.after(0.03);
  h.frame({contact(1, 10003, 10000)});
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "abandoned", "ended", "began"}));
  EXPECT_EQ(h.recognizer->statusDescription(), "Touch pending");  // the second touch of a double tap
  h.after(0.03);
  h.lift();
  using E = GestureEvent;
  EXPECT_EQ(h.events, (std::vector<GestureEvent>{E::mouseMove(h.at(10000, 10000)), E::tap(h.at(10000, 10000)),
                                                 E::mouseMove(h.at(10003, 10000)),
                                                 E::objectClick(h.at(10003, 10000), 2)}));
}

// The reset runs inside the abandoned callback raised by contact 3's frame, and that frame is then
// dropped whole: it begins no sequence, the first touch's tap is not replayed, no contacts are
// counted and no events are published.
TEST(GestureDeferral, AResetWhileTheLastSequenceSettlesDropsTheNewSequencesFirstFrame) {
  DeferringHarness h(true);
  h.frame({contact(1, 100, 100)});
  h.frame({});
  h.recognizer->onDeferredInteractionAbandoned = [&] {
    h.calls.push_back("abandoned");
    h.recognizer->reset();
  };
  h.frame({contact(3, 100, 100)});
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "abandoned"}));
  EXPECT_EQ(h.recognizer->currentContactCount(), 0u);
  EXPECT_TRUE(h.events.empty());
  // The next frame begins the sequence afresh.
  h.frame({contact(3, 100, 100)});
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "abandoned", "began"}));
}

// The first sequence is suppressed and lifted twice, and the second empty frame must leave nothing
// behind: a classic touch 1 s later, lifted after 0.05 s, still gives its mouse move and tap.
TEST(GestureDeferral, AnExtraEmptyFrameAfterASuppressedTouchLeavesTheNextTouchItsEvents) {
  GestureHarness h;
  int sequences = 0;
  h.recognizer->onContactSequenceBegan = [&](Point) {
    // The counter picks the behavior per sequence: suppressed for the first and classic for every
    // later one.
    const Behavior behavior = ++sequences == 1 ? Behavior::suppressed : Behavior::classic;
    h.recognizer->chooseInteractionForNewContact(decided(behavior), std::nullopt, nullptr);
  };
  h.frame({contact(1, 10000, 10000)});
  h.lift();
  h.lift();
  EXPECT_EQ(h.recognizer->statusDescription(), "Idle");
  h.after(1);
  h.frame({contact(1, 10000, 10000)});
  h.after(0.05);
  h.lift();
  EXPECT_EQ(h.events, (std::vector<GestureEvent>{GestureEvent::mouseMove(h.at(10000, 10000)),
                                                 GestureEvent::tap(h.at(10000, 10000))}));
}

// The first touch's held lift is settled classically into a tap before the second sequence begins.
// The directNavigation choice made in the second sequence's callback is kept, not overwritten by
// that settlement, and the pending touch starts at (3000, 3000).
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
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "abandoned", "ended", "began"}));
  EXPECT_FALSE(h.recognizer->isAwaitingInteractionEvidence());
  EXPECT_EQ(h.recognizer->context().singleFingerBehavior, Behavior::directNavigation);
  const auto* pending = h.recognizer->state().as<DirectTouchPendingState>();
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->start, h.at(3000, 3000));
  // The first touch was settled classically: a tap.
  EXPECT_EQ(h.events, (std::vector<GestureEvent>{GestureEvent::mouseMove(h.at(1000, 1000)),
                                                 GestureEvent::tap(h.at(1000, 1000))}));
}

// The clock never advances here, so the time limit cannot apply: 128 held frames keep waiting and
// the 129th abandons. No expired call is logged for this end by frame count.
TEST(GestureDeferral, TheHundredTwentyNinthFrameAbandonsBeforeTheLimit) {
  DeferringHarness h;
  h.frame({contact(1, 100, 100)});
  for (int i = 1; i < 128; ++i) h.frame({contact(1, 100, 100)});
  EXPECT_TRUE(h.recognizer->isAwaitingInteractionEvidence());
  h.frame({contact(1, 100, 100)});
  EXPECT_FALSE(h.recognizer->isAwaitingInteractionEvidence());
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "abandoned"}));
}

// The held lift ends the sequence only when the classic resolution replays it; until then only
// began is logged.
TEST(GestureDeferral, AHeldLiftEndsTheSequenceOnlyWhenReplayed) {
  DeferringHarness h(true);
  h.frame({contact(1, 100, 100)});
  h.frame({});
  EXPECT_TRUE(h.recognizer->isAwaitingReleasedInteractionEvidence());
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began"}));
  h.recognizer->resolveDeferredInteraction(decided(Behavior::classic), std::nullopt, nullptr);
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "ended"}));
}

// The reset runs in the abandoned callback raised by the two-finger frame. It stops both the
// replay and the rest of that frame, so no two-finger step or end of sequence follows, and the
// limit timer is cancelled.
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

// A quick, still tap (moved 3 points, lifted 0.04 s after the touch-down) is published once, as a
// single object click at the touch-down position, as soon as it lifts. The decision then skips
// replaying the held frames and records the click as a delivered first click at the lift's time,
// so a second tap can double it.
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

  // No time passes between the lift and the resolution, so this equals the lift's time.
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
  // The second tap falls inside the double-click window of the recorded click, so it is not
  // clicked early and is left for the decision to count.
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
  // A lift at 0.05 s clicks early only when taps are enabled and the contact moved less than 8
  // points: 107 clicks, 108 does not.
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
  // The lift arrives 0.3 s after the touch-down, past the 0.1 s limit, so that frame ends the
  // deferral instead of being held, and no tap remains to submit.
  EXPECT_FALSE(slow.recognizer->submitReleasedFinderTapIfReady());
}

// The reset runs from the gesture handler while the early click is published. Submission then
// reports false and no deferral remains, so nothing records the click.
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
  // With the submission reported as failed, the early click is still published, but nothing
  // remembers it. After the classic resolution the recognizer is idle rather than waiting for a
  // second click.
  h.recognizer->setFileClickSubmissionSucceeded([] { return false; });
  h.frame({contact(1, 100, 100)});
  h.frame({});
  ASSERT_TRUE(h.recognizer->submitReleasedFinderTapIfReady());
  h.recognizer->resolveDeferredInteraction(decided(Behavior::classic), std::nullopt, nullptr);
  EXPECT_TRUE(h.recognizer->state().is<IdleState>());
}

// Choices made in the sequence-began callback apply: Maps with rotation enabled turns on map
// pivoting. The three calls made afterwards, outside any beginning sequence, change neither the
// behavior, the two-finger navigation permission nor the deferral.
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

// Rotation shortcuts need both the rotate setting and the Maps bundle identifier, and an unknown
// application gets none.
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

// A completed click placed at (5, 6) gives an anchor during the double-click interval and none
// once that interval has passed. Without an interaction scope the click is not kept for a pointer
// move. Discarding the history returns the recognizer to idle.
TEST(GestureDeferral, PendingFileClickAnchorLastsTheDoubleClickInterval) {
  GestureHarness h;
  const double interval = h.recognizer->context().objectDoubleClickInterval;
  auto identity = std::make_shared<FileObjectMenuIdentity>();
  h.place(DirectObjectAfterTapState{.at = {5, 6}, .time = h.clock->uptime(), .identity = identity});
  EXPECT_EQ(h.recognizer->pendingFileClickAnchor(), (Point{5, 6}));
  EXPECT_FALSE(h.recognizer->retainCompletedFileClickForPointerMove({5, 6}, nullptr));  // no scope
  h.after(interval);
  EXPECT_FALSE(h.recognizer->pendingFileClickAnchor().has_value());
  h.recognizer->discardCompletedObjectClickHistory();
  EXPECT_TRUE(h.recognizer->state().is<IdleState>());
}

// Only the token of the pending request is answered; a random one leaves the state pending. An
// accepted request with drags enabled begins the drag at the start point and schedules the first
// catch-up step one kStepInterval later. A refusal, or disabled drags, leaves the menu open with
// no event.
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
    // Contact 4 is down, matching the id of the state placed next.
    h.frame({contact(4, 100, 100)});
    const Uuid token = Uuid::random();
    h.place(PendingObjectMenuDragState{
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

// MARK: Held frames replayed through the direct states

TEST(GestureDeferral, HeldFramesAreSteppedAtTheirOwnTimesNotAtTheDecisions) {
  // A still file touch, with a press duration short enough to fall inside one deferral: whether
  // its lift was a click or a hold is told by the held frames' times. The decision comes 90 ms
  // after the touch-down either way.
  struct Case {
    const char* name;
    double liftAfter;
    bool click;
  };
  // Both cases use a 0.06 s press duration and a decision at 0.09 s. A lift at 0.05 s, replayed at
  // its own time, is a click. A lift at 0.07 s comes after the press duration, so the replay gives
  // a context menu, although both lifts come before the decision.
  for (const Case c : {Case{"lifted before the press duration", 0.05, true}, Case{"lifted after it", 0.07, false}}) {
    SCOPED_TRACE(c.name);
    DeferringHarness h(true);
    h.context().objectPressDuration = 0.06;
    const double down = h.clock->uptime();
    h.frame({contact(1, 1000, 1000)});
    h.after(0.03);
    h.frame({contact(1, 1001, 1000)});
    h.clock->setUptime(down + c.liftAfter);
    h.frame({});
    h.clock->setUptime(down + 0.09);
    // Nothing is published while the frames are held.
    EXPECT_TRUE(h.events.empty());
    h.recognizer->resolveDeferredInteraction(decided(Behavior::directObject), std::nullopt, nullptr);
    const Point start = h.at(1000, 1000);
    EXPECT_EQ(h.events, (std::vector<GestureEvent>{c.click ? GestureEvent::objectClick(start, 1)
                                                           : GestureEvent::contextMenu(start)}));
  }

  // A quick tap under direct navigation, away from the edge zones: its tap window runs from the
  // lift's own time.
  DeferringHarness h(true);
  const double down = h.clock->uptime();
  h.frame({contact(1, 16000, 16000)});
  h.after(0.04);
  h.frame({});
  h.clock->setUptime(down + 0.09);
  h.recognizer->resolveDeferredInteraction(decided(Behavior::directNavigation), std::nullopt, nullptr);
  const auto* afterTap = h.recognizer->state().as<DirectAfterTapState>();
  ASSERT_NE(afterTap, nullptr);
  // The tap window is measured from the lift at down + 0.04, not from the decision at down + 0.09.
  // Firing the timer at that time plus kDoubleTapWindow publishes the single tap.
  EXPECT_EQ(afterTap->time, down + 0.04);
  h.clock->setUptime(down + 0.04 + DirectAfterTapState::kDoubleTapWindow);
  ASSERT_TRUE(h.scheduler->fire());
  EXPECT_EQ(h.events, (std::vector<GestureEvent>{GestureEvent::tap(h.at(16000, 16000))}));

  // A touch still down when the decision comes started at its own touch-down.
  DeferringHarness held;
  const double heldDown = held.clock->uptime();
  held.frame({contact(1, 1000, 1000)});
  held.after(0.04);
  held.frame({contact(1, 1000, 1000)});
  held.after(0.02);
  held.recognizer->resolveDeferredInteraction(decided(Behavior::directObject), std::nullopt, nullptr);
  const auto* pending = held.recognizer->state().as<DirectTouchPendingState>();
  ASSERT_NE(pending, nullptr);
  // startedAt is the touch-down's time, 0.06 s before the decision.
  EXPECT_EQ(pending->startedAt, heldDown);
}

// Frames at 16020, 16030 and 16040 and a lift are held. The moved contact's lift is held even
// though this harness does not retain released taps.
TEST(GestureDeferral, AResetFromAReplayedStepStopsTheReplay) {
  DeferringHarness h;
  h.frame({contact(1, 16000, 16000)});
  h.after(0.01);
  h.frame({contact(1, 16020, 16000)});  // travel recorded
  h.after(0.01);
  h.frame({contact(1, 16030, 16000)});  // confirmed: a scroll once replayed
  h.after(0.01);
  h.frame({contact(1, 16040, 16000)});
  h.after(0.01);
  h.lift();  // the contact moved: its lift waits too
  ASSERT_TRUE(h.recognizer->isAwaitingReleasedInteractionEvidence());

  // The coordinator cancels pointer interaction on the first event it sees.
  h.recognizer->setOnGesture([&h](const GestureEvent& event) {
    h.events.push_back(event);
    if (h.events.size() == 1) h.recognizer->reset();
  });
  // The first event published during the directNavigation replay triggers the reset.
  h.recognizer->resolveDeferredInteraction(decided(Behavior::directNavigation), std::nullopt, nullptr);

  // The interrupted step finished its own events; no later frame was stepped (no scroll to
  // 16040, no scrollEnded) and the lift ended no sequence.
  const Point start = h.at(16000, 16000);
  const Point confirmed = h.at(16030, 16000);
  // The step confirming the scroll at 16030 publishes scrollBegan and scrollChanged, with the
  // delta measured from the start, before the reset takes effect.
  EXPECT_EQ(h.events, (std::vector<GestureEvent>{GestureEvent::scrollBegan(start),
                                                 GestureEvent::scrollChanged(start, confirmed.x - start.x,
                                                                             confirmed.y - start.y)}));
  EXPECT_EQ(h.calls, (std::vector<std::string>{"began"}));
  EXPECT_TRUE(h.recognizer->state().is<IdleState>());
  EXPECT_FALSE(h.recognizer->context().replayTime.has_value());
  EXPECT_FALSE(h.recognizer->isAwaitingInteractionEvidence());
  EXPECT_FALSE(h.recognizer->hasCommittedMotion());
  EXPECT_EQ(h.recognizer->currentContactCount(), 0U);
  // Everything the replay had set up is cleared: the state, the replay time, the deferral, the
  // committed motion, the contacts and the timer.
  EXPECT_FALSE(h.scheduler->isPending());
}

// MARK: Object-menu drag through the recognizer

// The coordinator makes every touch act on a file object and records the menu-drag requests.
struct ObjectMenuHarness : GestureHarness {
  // Drag-request tokens, in the order the recognizer sent them.
  std::vector<Uuid> tokens;

  // Every sequence is chosen as directObject at the touch-down, so a long press opens the menu and
  // a later move asks to drag.
  ObjectMenuHarness() {
    recognizer->onContactSequenceBegan = [this](Point) {
      calls.push_back("began");
      recognizer->chooseInteractionForNewContact(decided(Behavior::directObject), std::nullopt, nullptr);
    };
    recognizer->setOnObjectMenuDrag([this](const Uuid& token, Point, Point) { tokens.push_back(token); });
  }

  // Holds contact 1 at (1000, 1000) until the menu opens, then moves it 10 points and half a
  // point more, which sends the drag request.
  void openMenuAndAskToDrag() {
    frame({contact(1, 1000, 1000)});
    after(recognizer->context().objectPressDuration);
    // Firing after the press duration publishes the context menu for the still touch.
    ASSERT_TRUE(scheduler->fire());
    ASSERT_EQ(events, (std::vector<GestureEvent>{GestureEvent::contextMenu(at(1000, 1000))}));
    frame({contact(1, 1010, 1000)});
    // A move to (1010, 1000), exactly 10 points away, sends no request; the next frame at (1010,
    // 1001), about 10.05 points from the start, does.
    EXPECT_TRUE(tokens.empty());
    frame({contact(1, 1010, 1001)});
    ASSERT_EQ(tokens.size(), 1U);
    // Cleared so that the tests compare only what follows the request.
    events.clear();
  }
};

// Catch-up trace: acceptance publishes dragBegan at the start, the first step moves to the first
// movement (1010, 1000), and the second jumps straight to the latest frame (1015, 1003), skipping
// (1010, 1001). From then on each frame is one dragChanged with its delta from the previous
// position, and the lift ends both the drag and the sequence.
TEST(GestureDeferral, AnAcceptedObjectMenuDragCatchesUpInTwoStepsThenFollowsEachFrame) {
  ObjectMenuHarness h;
  ASSERT_NO_FATAL_FAILURE(h.openMenuAndAskToDrag());
  // This frame arrives while the request is unanswered and publishes nothing; it becomes the
  // target of the second step.
  h.frame({contact(1, 1015, 1003)});  // moving on while the answer is awaited
  EXPECT_TRUE(h.events.empty());
  h.recognizer->resolveObjectMenuDrag(h.tokens[0], true);

  const Point start = h.at(1000, 1000);
  const Point first = h.at(1010, 1000);
  const Point latest = h.at(1015, 1003);
  std::vector<GestureEvent> expected{GestureEvent::dragBegan(start)};
  EXPECT_EQ(h.events, expected);
  h.after(StartingObjectDragState::kStepInterval);
  ASSERT_TRUE(h.scheduler->fire());
  expected.push_back(GestureEvent::dragChanged(first, first - start));
  EXPECT_EQ(h.events, expected);
  EXPECT_TRUE(h.recognizer->isStartingObjectDrag());
  h.after(StartingObjectDragState::kStepInterval);
  ASSERT_TRUE(h.scheduler->fire());
  expected.push_back(GestureEvent::dragChanged(latest, latest - first));
  EXPECT_EQ(h.events, expected);
  EXPECT_EQ(h.recognizer->statusDescription(), "Drag");
  EXPECT_FALSE(h.scheduler->isPending());

  h.frame({contact(1, 1020, 1003)});
  h.frame({contact(1, 1026, 1003)});
  h.lift();
  const Point p20 = h.at(1020, 1003);
  const Point p26 = h.at(1026, 1003);
  // The deltas chain: (1020, 1003) minus latest, then (1026, 1003) minus (1020, 1003).
  expected.push_back(GestureEvent::dragChanged(p20, p20 - latest));
  expected.push_back(GestureEvent::dragChanged(p26, p26 - p20));
  expected.push_back(GestureEvent::dragEnded(p26));
  EXPECT_EQ(h.events, expected);
  EXPECT_TRUE(h.recognizer->hasCommittedMotion());
  EXPECT_EQ(h.calls.back(), "ended");
}

// The lift comes 5 ms after the first step and before the second. The drag ends where it last was,
// at the first movement, not at the later frame, and no step stays scheduled.
TEST(GestureDeferral, ALiftBetweenTheDragStepsEndsTheDragAtTheFirstMovement) {
  ObjectMenuHarness h;
  ASSERT_NO_FATAL_FAILURE(h.openMenuAndAskToDrag());
  h.recognizer->resolveObjectMenuDrag(h.tokens[0], true);
  h.after(StartingObjectDragState::kStepInterval);
  ASSERT_TRUE(h.scheduler->fire());
  h.after(0.005);
  h.lift();

  const Point start = h.at(1000, 1000);
  const Point first = h.at(1010, 1000);
  EXPECT_EQ(h.events, (std::vector<GestureEvent>{GestureEvent::dragBegan(start),
                                                 GestureEvent::dragChanged(first, first - start),
                                                 GestureEvent::dragEnded(first)}));
  EXPECT_EQ(h.recognizer->statusDescription(), "Idle");
  EXPECT_FALSE(h.scheduler->isPending());
}

// MARK: Completed file clicks

const FileBrowserWindow kDeferralBrowser;
const Rect kDeferralReportIcon{960, 460, 96, 96};  // "report.pdf": x 960..1056, y 460..556

// By default the click (1000, 500) and the move (1040, 540) both lie in the icon, 0.2 s apart
// within the 0.5 s interval, with the same scope, window and front application; each case changes
// one thing. At the edges, x 959 and x 1056 are outside, so the right edge is excluded. A 0.499 s
// gap keeps the click and 0.5 s does not. A native window identity missing on one side refuses,
// while missing on both sides keeps.
TEST(GestureDeferral, APointerMoveKeepsTheClickOnlyInsideTheClickedFileOfTheFrontApplication) {
  // Unless a row changes it: a click at (1000, 500) on "report.pdf" 0.2 s ago, in the browser's
  // scope, and the pointer moving to (1040, 540) with the browser in front.
  struct Setup {
    DirectObjectAfterTapState click;
    FileObjectMenuIdentity identity;  // recorded with the click
    bool withIdentity = true;
    std::optional<TouchInteractionScope> scope;  // the context's
    Point move{1040, 540};
    // Seconds between the click and the move.
    double elapsed = 0.2;
    std::function<std::optional<TouchSurfaceApplication>()> application = [] { return kDeferralBrowser.application(); };
  };
  struct Case {
    const char* name;
    std::function<void(Setup&, GestureHarness&)> change;
    bool retained;
  };
  const auto noChange = [](Setup&, GestureHarness&) {};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Root bounds 1030 wide stop short of x 1040, and window bounds 540 high leave out y 540, so the
  // bottom edge is excluded as well.
  const Case cases[] = {
      {"inside the clicked icon", noChange, true},
      {"a move that is not a number", [nan](Setup& s, GestureHarness&) { s.move = {nan, 540}; }, false},
      {"a finger down", [](Setup&, GestureHarness& h) { h.frame({contact(1, 5000, 5000)}); }, false},
      {"a deferral waiting after a lift",
       [](Setup&, GestureHarness& h) {
         h.recognizer->onContactSequenceBegan = [&h](Point) { h.recognizer->deferInteractionForNewContact(true); };
         h.frame({contact(1, 5000, 5000)});
         h.lift();
       },
       false},
      {"no scope at the click", [](Setup& s, GestureHarness&) { s.click.scope.reset(); }, false},
      {"no scope now", [](Setup& s, GestureHarness&) { s.scope.reset(); }, false},
      {"another scope now", [](Setup& s, GestureHarness&) { s.scope->inputEpoch = Uuid::random(); }, false},
      {"no identity", [](Setup& s, GestureHarness&) { s.withIdentity = false; }, false},
      {"the icon in another process's window", [](Setup& s, GestureHarness&) { s.identity.window.pid = 999; }, false},
      {"the icon in another window", [](Setup& s, GestureHarness&) { s.identity.window.id = 89; }, false},
      {"another native window",
       [](Setup& s, GestureHarness&) {
         s.identity.window.nativeIdentity = TouchSurfaceNativeWindowIdentity{testing::keyedElement("other")};
       },
       false},
      {"no native window at the click",
       [](Setup& s, GestureHarness&) { s.identity.window.nativeIdentity.reset(); }, false},
      {"no native window at either",
       [](Setup& s, GestureHarness&) {
         s.identity.window.nativeIdentity.reset();
         s.click.scope->nativeWindowIdentity.reset();
         s.scope->nativeWindowIdentity.reset();
       },
       true},
      {"the click outside the icon", [](Setup& s, GestureHarness&) { s.click.at = {959, 500}; }, false},
      {"the move onto the icon's right edge", [](Setup& s, GestureHarness&) { s.move = {1056, 540}; }, false},
      {"the move outside the root", [](Setup& s, GestureHarness&) { s.identity.rootBounds = {0, 0, 1030, 1000}; },
       false},
      {"the move outside the window",
       [](Setup& s, GestureHarness&) { s.identity.window.bounds = {0, 0, 2000, 540}; }, false},
      {"just inside the double-click interval", [](Setup& s, GestureHarness&) { s.elapsed = 0.499; }, true},
      {"at the double-click interval", [](Setup& s, GestureHarness&) { s.elapsed = 0.5; }, false},
      {"a click after now", [](Setup& s, GestureHarness& h) { s.click.time = h.clock->uptime() + 1; }, false},
      {"another application in front",
       [](Setup& s, GestureHarness&) {
         s.application = [] { return TouchSurfaceApplication{"com.example.mail", 312, std::nullopt}; };
       },
       false},
      {"another process in front",
       [](Setup& s, GestureHarness&) {
         s.application = [] { return TouchSurfaceApplication{"com.example.files", 313, std::nullopt}; };
       },
       false},
      {"no application in front", [](Setup& s, GestureHarness&) { s.application = [] { return std::nullopt; }; },
       false},
      {"no way to ask", [](Setup& s, GestureHarness&) { s.application = nullptr; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GestureHarness h;
    ASSERT_EQ(h.recognizer->context().objectDoubleClickInterval, 0.5);
    // The click is recorded at the current uptime with the browser's scope. The case edits this
    // setup before the identity is attached and the click is placed.
    Setup s{.click = {.at = {1000, 500}, .time = h.clock->uptime(), .firstDelivered = true, .scope = kDeferralBrowser.scope()},
            .identity = kDeferralBrowser.icon("report.pdf", kDeferralReportIcon),
            .scope = kDeferralBrowser.scope()};
    c.change(s, h);
    // The identity is copied only after the case's edits, so changes to the window and bounds
    // reach the recorded click.
    if (s.withIdentity) s.click.identity = std::make_shared<const FileObjectMenuIdentity>(s.identity);
    h.place(s.click);
    h.context().interactionScope = s.scope;
    // The clock advances after the click is placed, so elapsed is the click's age when the move is
    // asked about. A click set 1 s ahead is still in the future after 0.2 s.
    h.after(s.elapsed);

    EXPECT_EQ(h.recognizer->retainCompletedFileClickForPointerMove(s.move, s.application), c.retained);
    // Only a retained move is counted in the evidence.
    EXPECT_EQ(h.recognizer->fileClickDecisionEvidence().pointerMovesWithinCompletedFile, c.retained ? 1U : 0U);
    const auto* kept = h.recognizer->state().as<DirectObjectAfterTapState>();
    ASSERT_NE(kept, nullptr);  // asking changes nothing else
    EXPECT_EQ(kept->at, s.click.at);
  }
}

// Both paths give a count-1 object click at the first position, then a count-2 click at that same
// first position. The second touch is 30 points to the right, 0.2 s after the first touch-down,
// still on the icon and inside the 0.5 s interval. On the deferred path the first click is
// published early; the second, inside the double-click window, is not, and the decision settles
// it.
TEST(GestureDeferral, TwoClicksOnTheSameFileBecomeADoubleClick) {
  // Once with the interaction chosen at each touch-down, once decided after each lift (the first
  // click then published early, the second settled by the decision).
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "decided after the lift" : "chosen at the touch-down");
    DeferringHarness h(true);
    const auto icon = [] { return kDeferralBrowser.sharedIcon("report.pdf", kDeferralReportIcon); };
    if (!deferred) {
      h.recognizer->onContactSequenceBegan = [&h, icon](Point) {
        h.calls.push_back("began");
        h.recognizer->chooseInteractionForNewContact(decided(Behavior::directObject), kDeferralBrowser.scope(), icon());
      };
    }
    const auto click = [&](std::uint16_t x, std::uint16_t y, bool early) {
      h.frame({contact(1, x, y)});
      h.after(0.05);
      h.lift();
      // When the interaction is chosen at the touch-down, the lift alone settles the click; the
      // deferred path must also submit and then resolve.
      if (!deferred) return;
      EXPECT_EQ(h.recognizer->submitReleasedFinderTapIfReady(), early);
      h.recognizer->resolveDeferredInteraction(decided(Behavior::directObject), kDeferralBrowser.scope(), icon());
    };

    const Point first = h.at(1000, 500);
    click(1000, 500, true);
    EXPECT_EQ(h.events, (std::vector<GestureEvent>{GestureEvent::objectClick(first, 1)}));
    ASSERT_TRUE(h.recognizer->state().is<DirectObjectAfterTapState>());
    EXPECT_EQ(h.recognizer->pendingFileClickAnchor(), first);
    // The pointer move to (1020, 520) stays on the icon with the browser in front, so the first
    // click is kept.
    EXPECT_TRUE(h.recognizer->retainCompletedFileClickForPointerMove(h.at(1020, 520),
                                                                     [] { return kDeferralBrowser.application(); }));

    h.after(0.15);
    click(1030, 500, false);  // 30 points away, on the same icon
    EXPECT_EQ(h.events, (std::vector<GestureEvent>{GestureEvent::objectClick(first, 1),
                                                   GestureEvent::objectClick(first, 2)}));
    EXPECT_EQ(h.recognizer->statusDescription(), "Idle");
    // Each touch gives one began and ended pair, so no sequence is left open on either path.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"began", "ended", "began", "ended"}));
  }
}

}  // namespace
}  // namespace orvelo
