// The file-object continuations of a direct touch: the second click, the open context menu, the
// menu-drag request and the two-step start of an object drag.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "StateDriver.h"
#include "gestures/DirectTouchStates.h"
#include "support/FileObjectFixtures.h"

namespace orvelo {
namespace {

using testing::FileBrowserWindow;
using testing::StateDriver;
using E = GestureEvent;
using Behavior = TouchInteractionDecision::Behavior;
using Events = std::vector<GestureEvent>;

// One fixture window supplies every scope and icon, so a row differs from the baseline only where
// its change says.
const FileBrowserWindow kBrowser;
// The right edge at x 1056 counts as outside: a touch at (1056, 500) does not continue the click.
const Rect kReportIcon{960, 460, 96, 96};  // "report.pdf": x 960..1056, y 460..556
const Point kFirstClick{1000, 500};

// Several states used below require file-object mode; the "direct navigation" row shows that a
// second click does not continue without it.
void directObject(StateDriver& d) { d.ctx.singleFingerBehavior = Behavior::directObject; }

// MARK: the second click

// A click on "report.pdf" released at 10 s, in the browser's scope, with the icon's identity.
DirectObjectAfterTapState clickedReport() {
  // The first click is released at 10 s with firstDelivered set. Its identity is anchored at
  // kFirstClick, which is the anchor a continuing second touch carries forward.
  return DirectObjectAfterTapState{.at = kFirstClick,
                                   .time = 10,
                                   .firstDelivered = true,
                                   .scope = kBrowser.scope(),
                                   .identity = kBrowser.sharedIcon("report.pdf", kReportIcon, kFirstClick),
                                   .status = "Idle"};
}

// The interval is 0.5 s from the release, end exclusive: 10.499 continues, while 10.5 and a clock
// before the release (9.9) do not. Identities on both sides decide by icon alone, so 30 points
// away is fine. With no identity on either side, distance from the first click decides, strictly
// under 20 points. An identity on one side only never continues. Scopes must match, or be absent
// on both sides.
TEST(DirectObjectStates, ASecondTouchContinuesOnlyOnTheSameTargetInTheSameScopeWithinTheInterval) {
  // Unless a row changes it: the second touch lands 30 points from the first click, 0.2 s after
  // its release, on fresh handles of the same icon and the same scope.
  struct Case {
    const char* name;
    // Applied after the baseline is set up, so a row can alter the driver, the stored first click
    // or the second touch's point.
    std::function<void(StateDriver&, DirectObjectAfterTapState&, Point&)> change;
    bool continues;
  };
  // Clears both identities, so the distance rule is what decides.
  const auto noIdentities = [](StateDriver& d, DirectObjectAfterTapState& first) {
    first.identity.reset();
    d.ctx.fileObjectIdentity.reset();
  };
  const Case cases[] = {
      {"the same icon 30 pt away", [](auto&, auto&, auto&) {}, true},
      {"no identities, 30 pt away", [&](auto& d, auto& first, auto&) { noIdentities(d, first); }, false},
      {"no identities, 19.9 pt away",
       [&](auto& d, auto& first, auto& second) {
         noIdentities(d, first);
         // 19.9 points straight down from the first click: just inside the radius.
         second = {1000, 519.9};
       },
       true},
      {"no identities, 20 pt away",
       [&](auto& d, auto& first, auto& second) {
         noIdentities(d, first);
         // Exactly 20 points is refused, so the radius is exclusive.
         second = {1000, 520};
       },
       false},
      {"an identity at the first click only", [](auto& d, auto&, auto&) { d.ctx.fileObjectIdentity.reset(); }, false},
      {"an identity at the second touch only",
       [](auto&, auto& first, auto& second) {
         first.identity.reset();
         // Only 5 points away, well inside the radius, yet refused because just one side has an
         // identity.
         second = {1005, 500};
       },
       false},
      {"another icon",
       [](auto& d, auto&, auto&) { d.ctx.fileObjectIdentity = kBrowser.sharedIcon("notes.txt", kReportIcon); },
       false},
      {"outside the icon", [](auto&, auto&, auto& second) { second = {1056, 500}; }, false},
      {"another input epoch", [](auto& d, auto&, auto&) { d.ctx.interactionScope->inputEpoch = Uuid::random(); }, false},
      {"a scope at the first click only", [](auto& d, auto&, auto&) { d.ctx.interactionScope.reset(); }, false},
      {"no scope at either",
       [](auto& d, auto& first, auto&) {
         d.ctx.interactionScope.reset();
         first.scope.reset();
       },
       true},
      {"just inside the interval", [](auto& d, auto&, auto&) { d.now = 10.499; }, true},
      {"at the interval", [](auto& d, auto&, auto&) { d.now = 10.5; }, false},
      {"before the click's release", [](auto& d, auto&, auto&) { d.now = 9.9; }, false},
      {"double taps off", [](auto& d, auto&, auto&) { d.settings.enableDoubleTap.set(false); }, false},
      {"direct navigation", [](auto& d, auto&, auto&) { d.ctx.singleFingerBehavior = Behavior::directNavigation; },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    directObject(d);
    d.now = 10.2;
    d.ctx.interactionScope = kBrowser.scope();
    // A fresh handle of the same icon, found under the second touch at (1030, 500).
    d.ctx.fileObjectIdentity = kBrowser.sharedIcon("report.pdf", kReportIcon, {1030, 500});
    DirectObjectAfterTapState first = clickedReport();
    Point second{1030, 500};
    // The row's change comes last, after every baseline value is in place.
    c.change(d, first, second);
    d.state = first;
    d.step({{3, second}});

    EXPECT_EQ(d.take(), Events{});  // the click, single or double, is published at the release
    const auto* pending = d.state.as<DirectTouchPendingState>();
    ASSERT_NE(pending, nullptr);  // both ways a pending direct touch, as a fresh one starts
    EXPECT_EQ(pending->id, 3);
    EXPECT_EQ(pending->start, second);
    EXPECT_EQ(pending->startedAt, d.now);
    // A continuation shows as click count 2 carrying the first click's anchor and release time;
    // otherwise the touch is a fresh count-1 press with neither.
    if (c.continues) {
      EXPECT_EQ(pending->objectClickCount, 2);
      EXPECT_EQ(pending->objectClickAnchor, kFirstClick);
      EXPECT_EQ(pending->objectPreviousRelease, 10.0);
    } else {
      EXPECT_EQ(pending->objectClickCount, 1);
      EXPECT_EQ(pending->objectClickAnchor, std::nullopt);
      EXPECT_EQ(pending->objectPreviousRelease, std::nullopt);
    }
  }
}

// Whether the second touch continues does not depend on firstDelivered; that flag is only copied
// along. objectAnchorVerified is true only when the identity's verified anchor equals the first
// click exactly, so 1001 points across fails. The hold and the menu both take the object press
// duration.
TEST(DirectObjectStates, TheSecondClickCarriesTheFirstClickAndTheObjectPressDuration) {
  struct Case {
    const char* name;
    bool firstDelivered;
    std::optional<Point> verifiedClickAnchor;  // of the identity found under the second touch
    bool anchorVerified;
  };
  const Case cases[] = {
      {"re-hit verified at the click", true, kFirstClick, true},
      {"re-hit verified elsewhere", true, Point{1001, 500}, false},
      {"no re-hit", true, std::nullopt, false},
      {"first click not delivered", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateDriver d;
    directObject(d);
    d.ctx.objectPressDuration = 0.8;  // distinct from the double-click interval of 0.5 s
    d.now = 10.3;
    d.ctx.interactionScope = kBrowser.scope();
    // The identity is anchored where the second touch lands; its verifiedClickAnchor comes from
    // the row.
    auto identity = kBrowser.icon("report.pdf", kReportIcon, {1010, 510});
    identity.verifiedClickAnchor = c.verifiedClickAnchor;
    d.ctx.fileObjectIdentity = std::make_shared<const FileObjectMenuIdentity>(identity);
    DirectObjectAfterTapState first = clickedReport();
    first.firstDelivered = c.firstDelivered;
    d.state = first;
    d.step({{7, {1010, 510}}});

    const auto* pending = d.state.as<DirectTouchPendingState>();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->id, 7);
    EXPECT_EQ(pending->start, (Point{1010, 510}));
    EXPECT_EQ(pending->current, (Point{1010, 510}));
    EXPECT_EQ(pending->startedAt, 10.3);
    // The pending state starts fresh in motion terms: no travel, no hold and no candidate.
    EXPECT_EQ(pending->maximumDistance, 0);
    EXPECT_FALSE(pending->holdReady);
    EXPECT_EQ(pending->objectClickCount, 2);
    EXPECT_EQ(pending->firstObjectClickDelivered, c.firstDelivered);
    EXPECT_EQ(pending->objectClickAnchor, kFirstClick);
    EXPECT_EQ(pending->objectPreviousRelease, 10.0);
    EXPECT_EQ(pending->objectAnchorVerified, c.anchorVerified);
    EXPECT_EQ(pending->holdDuration, 0.8);
    EXPECT_EQ(pending->menuDuration, 0.8);
    EXPECT_EQ(pending->candidate, std::nullopt);
  }
}

// The after-tap state schedules nothing. An empty frame 50 s after the click neither ends it nor
// publishes anything; only the next touch resolves it, and by then the interval has passed, so it
// becomes count 1.
TEST(DirectObjectStates, AClickWaitsForTheNextTouchWithoutATimer) {
  StateDriver d;
  directObject(d);
  d.state = clickedReport();
  EXPECT_EQ(d.state.scheduledActionAt(), std::nullopt);
  d.now = 60;
  d.lift();
  EXPECT_TRUE(d.state.is<DirectObjectAfterTapState>());
  EXPECT_EQ(d.status(), "Idle");
  EXPECT_EQ(d.take(), Events{});
  // Long after the interval, the next touch starts afresh.
  d.step({{1, kFirstClick}});
  ASSERT_TRUE(d.state.is<DirectTouchPendingState>());
  EXPECT_EQ(d.state.as<DirectTouchPendingState>()->objectClickCount, 1);
}

// MARK: the open menu

struct MenuDragRequest {
  Uuid token;
  Point start;
  Point current;
};

// A driver whose file object's menu opened for contact 1 held at (500, 500), recording the drag
// requests it makes.
struct MenuDriver : StateDriver {
  // Filled by the requestObjectMenuDrag callback, in call order.
  std::vector<MenuDragRequest> requests;

  MenuDriver() {
    directObject(*this);
    ctx.requestObjectMenuDrag = [this](const Uuid& token, Point start, Point current) {
      requests.push_back({token, start, current});
    };
    // The menu opened for contact 1 at (500, 500), with no candidate yet.
    state = DirectObjectMenuState{.id = 1, .start = {500, 500}};
  }
  // Dereferences the cast unchecked, so every caller asserts the state is still the menu state
  // first.
  std::optional<Point> candidate() const { return state.as<DirectObjectMenuState>()->candidate; }
};

// 8 points from the start records a candidate, inclusive, while 7.9 does not. A frame less than
// 0.5 points from the candidate replaces it, and going back inside 8 points leaves it unchanged
// rather than clearing it. A frame 0.5 points or more from the candidate sends the request.
TEST(DirectObjectStates, TheMenuAsksToDragOnlyOnceTheFingerMovesOnFromARecordedPosition) {
  MenuDriver d;
  EXPECT_EQ(d.status(), "Drag or choose a menu action");
  // The open menu already counts as committed motion, before any movement.
  EXPECT_TRUE(d.state.hasCommittedMotion());
  struct Step {
    const char* name;
    Point to;
    std::optional<Point> candidate;
  };
  const Step steps[] = {
      {"7.9 pt from the start: nothing", {507.9, 500}, std::nullopt},
      {"8 pt: recorded only", {508, 500}, Point{508, 500}},
      {"0.25 pt on: replaces the record", {508.25, 500}, Point{508.25, 500}},
      {"back inside 8 pt: unchanged", {507.5, 500}, Point{508.25, 500}},
      {"0.45 pt from the record: replaces it", {508.7, 500}, Point{508.7, 500}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    d.step({{1, s.to}});
    ASSERT_TRUE(d.state.is<DirectObjectMenuState>());
    EXPECT_EQ(d.candidate(), s.candidate);
    EXPECT_TRUE(d.requests.empty());
  }
  // 0.5 pt or more from the record, still 8 pt from the start: the request, with the start and
  // this frame's position; the record becomes the first movement.
  d.step({{1, {508.7, 500.5}}});
  ASSERT_EQ(d.requests.size(), 1U);
  EXPECT_EQ(d.requests[0].start, (Point{500, 500}));
  EXPECT_EQ(d.requests[0].current, (Point{508.7, 500.5}));
  const auto* pending = d.state.as<PendingObjectMenuDragState>();
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->token, d.requests[0].token);
  EXPECT_EQ(pending->id, 1);
  EXPECT_EQ(pending->start, (Point{500, 500}));
  EXPECT_EQ(pending->firstMovement, (Point{508.7, 500}));
  EXPECT_EQ(pending->current, (Point{508.7, 500.5}));
  EXPECT_EQ(d.status(), "Starting drag");
  EXPECT_TRUE(d.state.hasCommittedMotion());
  EXPECT_EQ(d.take(), Events{});

  // Waiting for the answer the state follows the finger and asks nothing more.
  d.step({{1, {540, 500}}});
  // current follows the finger while firstMovement keeps the record taken when the request was
  // made.
  EXPECT_EQ(d.state.as<PendingObjectMenuDragState>()->current, (Point{540, 500}));
  EXPECT_EQ(d.state.as<PendingObjectMenuDragState>()->firstMovement, (Point{508.7, 500}));
  EXPECT_EQ(d.requests.size(), 1U);
  EXPECT_EQ(d.take(), Events{});

  // Each request has its own token.
  MenuDriver again;
  // 520 is recorded, being 20 points from the start, and 530 is 10 points past that record, so
  // this frame sends the request.
  again.step({{1, {520, 500}}});
  again.step({{1, {530, 500}}});
  ASSERT_EQ(again.requests.size(), 1U);
  EXPECT_NE(again.requests[0].token, d.requests[0].token);
}

// Without the callback each frame replaces the candidate, ending at 560. With drags off no
// candidate is ever recorded. Neither way is a request made or an event published.
TEST(DirectObjectStates, WithoutTheRequestOrWithDragsOffTheMenuOnlyStays) {
  struct Case {
    const char* name;
    bool callback;
    bool dragEnabled;
    std::optional<Point> candidate;  // after the moves below
  };
  const Case cases[] = {
      {"no request callback: follows the finger", false, true, Point{560, 500}},
      {"drags off: unchanged", true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuDriver d;
    if (!c.callback) d.ctx.requestObjectMenuDrag = nullptr;
    d.settings.enableDrag.set(c.dragEnabled);
    // Frames 20 points apart, each far more than 0.5 points past the previous record.
    for (const double x : {520.0, 540.0, 560.0}) d.step({{1, {x, 500}}});
    ASSERT_TRUE(d.state.is<DirectObjectMenuState>());
    EXPECT_EQ(d.candidate(), c.candidate);
    EXPECT_TRUE(d.requests.empty());
    EXPECT_EQ(d.take(), Events{});
  }
}

// From either state, a lift gives Idle and any frame that is not contact 1 alone gives "Touch
// complete". Neither way is an event published or a drag requested.
TEST(DirectObjectStates, TheMenuAndTheOpenRequestEndQuietlyOnALiftOrAnotherContact) {
  const GestureState menu = DirectObjectMenuState{.id = 1, .start = {500, 500}, .candidate = Point{520, 500}};
  const GestureState request = PendingObjectMenuDragState{
      .token = Uuid::random(), .id = 1, .start = {500, 500}, .firstMovement = {520, 500}, .current = {530, 500}};
  struct Case {
    const char* name;
    GestureFrame frame;
    std::string_view status;
  };
  const Case cases[] = {
      {"lift", {}, "Idle"},
      {"a second finger", {{1, {530, 500}}, {2, {700, 500}}}, "Touch complete"},
      {"another contact instead", {{2, {530, 500}}}, "Touch complete"},
  };
  // Every ending is tried from both the open menu and the pending request.
  for (const auto& from : {menu, request}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(from.statusDescription()) + ": " + c.name);
      MenuDriver d;
      d.state = from;
      d.step(c.frame);
      EXPECT_EQ(d.status(), c.status);
      EXPECT_TRUE(d.requests.empty());
      EXPECT_EQ(d.take(), Events{});
    }
  }
}

// MARK: starting an accepted drag

// An accepted drag of a touch that began at (500, 500), first moved to (510, 500) and is now at
// (520, 500); dragBegan went to the start at 10 s.
StartingObjectDragState acceptedDrag() {
  // submitted holds where the last drag event went; at the start that is the dragBegan point (500,
  // 500).
  return StartingObjectDragState{.id = 1,
                                 .firstMovement = {510, 500},
                                 .current = {520, 500},
                                 .submitted = {500, 500},
                                 .firstSubmitted = false,
                                 .deadline = 10 + StartingObjectDragState::kStepInterval};
}

// Nothing happens before the deadline. At the deadline the drag moves to firstMovement with delta
// (10, 0) from the start, and the deadline moves one more step on. Frames in between only update
// current. The second deadline publishes current, with delta (20, 2) from (510, 500), and hands
// over to DirectDraggingState.
TEST(DirectObjectStates, AnAcceptedDragCatchesUpInTwoTimedStepsThenFollowsEveryFrame) {
  StateDriver d;
  directObject(d);
  d.now = 10;
  d.state = acceptedDrag();
  EXPECT_EQ(d.status(), "Starting drag");
  EXPECT_EQ(d.state.scheduledActionAt(), 10 + StartingObjectDragState::kStepInterval);

  d.after(0.01);  // early: nothing yet
  d.state = d.state.performScheduledAction(d.ctx);
  EXPECT_EQ(d.take(), Events{});
  EXPECT_FALSE(d.state.as<StartingObjectDragState>()->firstSubmitted);

  constexpr double kStep = StartingObjectDragState::kStepInterval;
  d.now = 10 + kStep;
  d.state = d.state.performScheduledAction(d.ctx);
  EXPECT_EQ(d.take(), (Events{E::dragChanged({510, 500}, {10, 0})}));
  const auto* second = d.state.as<StartingObjectDragState>();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->firstSubmitted);
  EXPECT_EQ(second->submitted, (Point{510, 500}));
  EXPECT_EQ(second->deadline, 10 + kStep + kStep);
  EXPECT_EQ(d.status(), "Starting drag");

  // Frames meanwhile only move the target; the timer publishes.
  d.after(0.008);
  d.step({{1, {530, 502}}});
  EXPECT_EQ(d.take(), Events{});
  d.now = 10 + kStep + kStep;
  d.state = d.state.performScheduledAction(d.ctx);
  // (530, 502) minus the submitted (510, 500) gives (20, 2): the frames between steps are merged
  // into this one change.
  EXPECT_EQ(d.take(), (Events{E::dragChanged({530, 502}, {20, 2})}));
  const auto* dragging = d.state.as<DirectDraggingState>();
  ASSERT_NE(dragging, nullptr);
  EXPECT_EQ(dragging->current, (Point{530, 502}));
  EXPECT_EQ(d.status(), "Drag");
  EXPECT_TRUE(d.state.hasCommittedMotion());

  d.step({{1, {535, 502}}});
  d.lift();
  // The dragging state publishes per frame: (535, 502) minus (530, 502) is (5, 0).
  EXPECT_EQ(d.take(), (Events{E::dragChanged({535, 502}, {5, 0}), E::dragEnded({535, 502})}));
}

// An ending before the catch-up completes ends the drag at the submitted point, not at current.
// Before the first step that point is the start; after it, firstMovement. A second finger goes to
// "2 Fingers" with its tap suppressed.
TEST(DirectObjectStates, AStartingDragEndsWhereItsLastEventWent) {
  struct Case {
    const char* name;
    GestureFrame frame;
    bool dragEnabled;
    std::string_view status;
  };
  const Case cases[] = {
      {"lift", {}, true, "Idle"},
      {"a second finger", {{1, {520, 500}}, {2, {800, 500}}}, true, "2 Fingers"},
      {"another contact instead", {{2, {520, 500}}}, true, "Touch complete"},
      {"drags switched off", {{1, {525, 500}}}, false, "Touch complete"},
  };
  for (const bool afterFirstStep : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (afterFirstStep ? ", after the first step" : ", before it"));
      StateDriver d;
      directObject(d);
      d.now = 10;
      StartingObjectDragState starting = acceptedDrag();
      if (afterFirstStep) {
        starting.firstSubmitted = true;
        // Matches what the first timed step leaves behind.
        starting.submitted = starting.firstMovement;
      }
      d.state = starting;
      d.settings.enableDrag.set(c.dragEnabled);
      d.step(c.frame);
      EXPECT_EQ(d.take(), Events{E::dragEnded(starting.submitted)});
      EXPECT_EQ(d.status(), c.status);
      const auto* two = d.state.as<TwoFingerState>();
      // A TwoFingerState appears exactly in the second-finger row.
      EXPECT_EQ(two != nullptr, c.status == "2 Fingers");
      if (two) {
        EXPECT_TRUE(two->suppressTapOnRelease);  // lifting the pair is no two-finger tap
      }
    }
  }
}

}  // namespace
}  // namespace orvelo
