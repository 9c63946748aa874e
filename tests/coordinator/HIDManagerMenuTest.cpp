// The selection-menu check after a direct text selection and the object-menu drag hand-over:
// a contact decided direct through the device layer, then the check or the hand-over driven
// with scripted probes, a manual timeout scheduler and a scripted object-menu executor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "coordinator/DirectInteractionFixture.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using namespace directfixture;
using Outcome = TouchSelectionMenuEvidence::Outcome;

// A direct contact whose finger the tracker no longer counts, as after the selection drag ended.
void liftedDirectContact(Direct& d) {
  // Zeroing the active contacts is what separates these cases from "another finger down", which
  // calls only directContact and ends as contextChanged.
  d.directContact();
  Access::setActiveContacts(*d.manager, d.key, 0);
}

// Keeps only each recent entry's outcome, in recorded order, so tests can compare whole sequences
// such as {pending, timedOut} and count additions by size.
std::vector<Outcome> outcomes(const Direct& d) {
  std::vector<Outcome> recorded;
  for (const auto& entry : d.manager->selectionMenuEvidence().recent) recorded.push_back(entry.outcome);
  return recorded;
}

// Every selection check here is made at the mapped raw point (16000, 16000), the same point the
// object-menu request reports as its contact position after directContact.
Point checkPoint(const Direct& d) { return d.mapped(16000, 16000); }

// Runs the selection probe's collection and delivers it.
void answerMenuProbe(Direct& d) {
  // Both steps are needed: the collection runs on the menu work queue, and its answer reaches the
  // manager only once the main queue drains.
  d.menuWork->runAll();
  d.c.sim.mainQueue->runUntilIdle();
}

// Each case is refused before a probe starts: one outcome is appended, nothing stays pending, and
// running the probe work afterwards collects nothing.
TEST(HIDManagerSelectionMenu, ChecksThatCannotStartRecordOneOutcomeAndProbeNothing) {
  struct Case {
    const char* name;
    std::function<void(Direct&)> arrange;
    Outcome expected;
  };
  const std::vector<Case> cases = {
      {"classic preference",
       [](Direct& d) {
         liftedDirectContact(d);
         // The lifted contact matches the later cases that pass this stage, so classicRequested
         // follows from the preference alone.
         ASSERT_TRUE(d.manager->useClassicTouchInteraction(true));
       },
       Outcome::classicRequested},
      {"no direct interaction", [](Direct&) {}, Outcome::ruleRequired},
      {"no selection-menu approval",
       [](Direct& d) { Access::setFileSnapshot(*d.manager, true, TouchInteractionRegion::fileBrowserObject); },
       Outcome::ruleRequired},
      {"another finger down", [](Direct& d) { d.directContact(); }, Outcome::contextChanged},
      {"wizard active",
       [](Direct& d) {
         liftedDirectContact(d);
         d.manager->setupCheck().wizardActive().set(true);
       },
       Outcome::contextChanged},
      {"calibrating",
       [](Direct& d) {
         liftedDirectContact(d);
         d.manager->setCalibrating(true);
       },
       Outcome::contextChanged},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Direct d;
    test.arrange(d);
    // Growth is measured against the count before the check rather than from zero, so any evidence
    // the arrangement left is not counted.
    const auto before = outcomes(d).size();
    Access::checkSelectionMenu(*d.manager, checkPoint(d));
    const auto recorded = outcomes(d);
    ASSERT_EQ(recorded.size(), before + 1);
    EXPECT_EQ(recorded.back(), test.expected);
    // No check may stay pending after a refusal.
    EXPECT_FALSE(Access::hasPendingSelectionMenu(*d.manager));
    answerMenuProbe(d);
    // Running the probe work afterwards proves no request was queued: with nothing asked,
    // menuCollections stays 0.
    EXPECT_EQ(d.menuCollections, 0);
  }
}

TEST(HIDManagerSelectionMenu, RefusedMonitoringIsRecordedWithTheRuleSource) {
  // A shared flag lets the test flip the callback's answer after construction and the contact, so
  // only the check sees monitoring refused.
  auto monitoring = std::make_shared<bool>(true);
  Direct d([monitoring](HIDManager::Parameters& parameters) {
    parameters.interactionInputMonitoring = [monitoring] { return *monitoring; };
  });
  liftedDirectContact(d);
  *monitoring = false;
  Access::checkSelectionMenu(*d.manager, checkPoint(d));
  ASSERT_FALSE(d.manager->selectionMenuEvidence().recent.empty());
  // The whole entry is compared, so the outcome and the rule source must both match.
  EXPECT_EQ(d.manager->selectionMenuEvidence().recent.back(),
            (TouchSelectionMenuEvidence::Entry{Outcome::inputMonitoringUnavailable, TouchInteractionRules::Source::verified}));
  EXPECT_FALSE(Access::hasPendingSelectionMenu(*d.manager));
}

// A started check records `pending` and then exactly one final outcome.
TEST(HIDManagerSelectionMenu, AStartedCheckEndsWithExactlyOneFinalOutcome) {
  struct Case {
    const char* name;
    std::function<void(Direct&)> arrange;  // before the check starts
    std::function<void(Direct&)> during;   // after it started, before the probe answers
    Outcome expected;
    // Whether the check must post at least one event; only the confirmed selection sets it.
    bool clicks = false;
  };
  // Wraps a request change into an arrange step that only stores it in the fixture's menuShape,
  // before the check starts.
  const auto shape = [](std::function<void(TouchInteractionRequest&)> change) {
    return [change](Direct& d) { d.menuShape = change; };
  };
  const std::vector<Case> cases = {
      {"a confirmed selection", {}, {}, Outcome::submitted, true},
      {"the output refuses the click",
       [](Direct& d) { d.c.sim.eventOutput->refuseCreations(100); }, {}, Outcome::submissionFailed},
      {"anchor outside the surface",
       shape([](TouchInteractionRequest& r) { r.observation->selectionMenuAnchor = Point{1500, 900}; }), {},
       Outcome::noConfirmedSelection},
      {"anchor not finite",
       shape([](TouchInteractionRequest& r) {
         // A NaN coordinate fails as the point (1500, 900) does in the previous case: both end as
         // noConfirmedSelection, not contextChanged.
         r.observation->selectionMenuAnchor = Point{std::numeric_limits<double>::quiet_NaN(), 10};
       }),
       {}, Outcome::noConfirmedSelection},
      {"no range at a position",
       shape([](TouchInteractionRequest& r) { r.observation->textCapabilities->rangeAtPosition = false; }), {},
       Outcome::noConfirmedSelection},
      {"a request without an observation", shape([](TouchInteractionRequest& r) { r.observation.reset(); }), {},
       Outcome::contextChanged},
      {"a request for another window", shape([](TouchInteractionRequest& r) { r.scope.windowID += 1; }), {},
       Outcome::contextChanged},
      {"a modifier held", {}, [](Direct& d) { d.c.sim.inputMonitor->setModifierFlags(0x20000); },
       Outcome::contextChanged},
      {"a mouse button held", {}, [](Direct& d) { d.c.sim.inputMonitor->setPressedMouseButtons(1); },
       Outcome::contextChanged},
      {"the cursor moved", {},
       [](Direct& d) { d.c.sim.eventOutput->setCursorPosition(Point{5, 5}); }, Outcome::contextChanged},
      // Only the check's own look at the selection's validity can notice: the interaction is
      // not told.
      {"the window moved or closed", {},
       [](Direct& d) {
         const auto validity = Access::snapshotValidity(*d.manager);
         ASSERT_NE(validity, nullptr);
         // Clearing the interaction consumer's handler first means the invalidation reaches only
         // the check's own look at the validity.
         validity->setChangeHandler({}, TouchSurfaceValidity::Consumer::interaction);
         validity->invalidate(TouchSurfaceValidity::Change::window);
       },
       Outcome::contextChanged},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Direct d;
    liftedDirectContact(d);
    if (test.arrange) test.arrange(d);
    // The count before the check; growth after the answer means a click was posted.
    const auto posted = d.c.sim.eventOutput->posted().size();
    Access::checkSelectionMenu(*d.manager, checkPoint(d));
    // pending is recorded as soon as the check starts, before the probe has answered.
    EXPECT_EQ(outcomes(d), std::vector<Outcome>{Outcome::pending});
    EXPECT_TRUE(d.menuScheduler->isPending());
    if (test.during) test.during(d);
    answerMenuProbe(d);
    // Advancing well past the timeout after the answer checks that a final outcome already
    // recorded is not followed by timedOut: exactly two entries remain.
    d.menuScheduler->advance(1000);
    EXPECT_EQ(outcomes(d), (std::vector<Outcome>{Outcome::pending, test.expected}));
    EXPECT_FALSE(Access::hasPendingSelectionMenu(*d.manager));
    // The refused-click case also expects no posted growth, since its outcome is submissionFailed
    // and clicks is false.
    EXPECT_EQ(d.c.sim.eventOutput->posted().size() > posted, test.clicks);
  }
}

TEST(HIDManagerSelectionMenu, TheTimeoutWinsOverALateAnswerAndANewCheckReplacesTheOld) {
  Direct d;
  liftedDirectContact(d);
  Access::checkSelectionMenu(*d.manager, checkPoint(d));
  // By the expected outcomes, 100 is already past the check's timeout, so timedOut is recorded
  // before the probe's answer and the late answer adds nothing.
  d.menuScheduler->advance(100);
  answerMenuProbe(d);
  EXPECT_EQ(outcomes(d), (std::vector<Outcome>{Outcome::pending, Outcome::timedOut}));

  // The second check replaces the first without an outcome of its own. The probe is still busy
  // with the first, so the second gets no request at once; the first's answer is then dropped.
  Direct e;
  liftedDirectContact(e);
  Access::checkSelectionMenu(*e.manager, checkPoint(e));
  // The second check starts while the first is still waiting on the probe.
  Access::checkSelectionMenu(*e.manager, checkPoint(e));
  answerMenuProbe(e);
  e.menuScheduler->advance(1000);
  // Two pendings but one final outcome: the replaced check records none of its own, and the
  // replacement ends as probeFailed.
  EXPECT_EQ(outcomes(e), (std::vector<Outcome>{Outcome::pending, Outcome::pending, Outcome::probeFailed}));
  // One collection in all: the second check never had a probe request of its own.
  EXPECT_EQ(e.menuCollections, 1);
}

TEST(HIDManagerSelectionMenu, ExternalInputCancelsAndAnActivationChangesTheContextOnce) {
  for (const bool activation : {false, true}) {
    SCOPED_TRACE(activation ? "activation" : "external input");
    Direct d;
    liftedDirectContact(d);
    Access::checkSelectionMenu(*d.manager, checkPoint(d));
    // Each event is sent twice; a single final outcome shows that repeats do not end the check
    // again.
    for (int i = 0; i < 2; ++i) {
      if (activation) {
        d.c.sim.workspace->activate(Workspace::Application{
            .bundleIdentifier = kEditor.id, .processIdentifier = kEditor.pid, .localizedName = std::nullopt});
      } else {
        Access::noteInteractionInputEvent(*d.manager, InputMonitor::Event{.type = InputMonitor::EventType::keyDown, .location = {10, 10}, .timestamp = std::nullopt, .userData = 0});
      }
      // The event's effect is delivered through the main queue, so it is drained after each one.
      d.c.sim.mainQueue->runUntilIdle();
    }
    answerMenuProbe(d);
    d.menuScheduler->advance(1000);
    EXPECT_EQ(outcomes(d),
              (std::vector<Outcome>{Outcome::pending, activation ? Outcome::contextChanged : Outcome::cancelled}));
  }
}

// ---- Object-menu drag ----

// A direct contact with the object menu open for its request, as the gesture output leaves it.
void openObjectMenu(Direct& d) {
  d.directContact();
  // The session is opened directly, without waiting for a press to open it.
  Access::openObjectMenuSession(*d.manager);
  ASSERT_TRUE(Access::hasObjectMenuSession(*d.manager));
}

// Drags must start exactly at this point; the first case below shows that one step off is already
// refused.
Point menuPoint(const Direct& d) { return Access::objectMenuRequestPoint(*d.manager); }

TEST(HIDManagerObjectMenuDrag, DragsThatDoNotContinueTheMenuNeverReachTheExecutor) {
  struct Case {
    const char* name;
    std::function<void(Direct&)> arrange;
    Point offset;
  };
  const std::vector<Case> cases = {
      {"one step off the request's point", {}, Point{1, 0}},
      {"a second finger", [](Direct& d) { d.frame({TouchPoint(true, 1, 16000, 16000), TouchPoint(true, 2, 20000, 20000)}); },
       Point{}},
      {"no session", [](Direct& d) { Access::cancelObjectMenuSession(*d.manager); }, Point{}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Direct d;
    openObjectMenu(d);
    // The start is taken before arrange, so the "no session" case still uses the point read while
    // the session was open.
    const Point start = menuPoint(d) + test.offset;
    if (test.arrange) test.arrange(d);
    Access::continueObjectMenuDrag(*d.manager, Uuid::random(), start);
    d.c.sim.mainQueue->runUntilIdle();
    // Every refusal here is decided before the executor is asked, so no run is recorded.
    EXPECT_TRUE(d.objectMenuRuns.empty());
  }
}

TEST(HIDManagerObjectMenuDrag, ACancelledSessionIgnoresItsOutcome) {
  Direct d;
  openObjectMenu(d);
  Access::continueObjectMenuDrag(*d.manager, Uuid::random(), menuPoint(d));
  ASSERT_EQ(d.objectMenuRuns.size(), 1u);
  // Each run holds a lease that stays active while its session lives.
  EXPECT_TRUE(d.objectMenuRuns[0].lease->isActive());
  Access::cancelObjectMenuSession(*d.manager);
  // Cancelling the session ends the lease at once, before any outcome arrives.
  EXPECT_FALSE(d.objectMenuRuns[0].lease->isActive());
  CaptureLogSink log(LogLevel::notice);
  // Completing the cancelled run afterwards must log no hand-over line: its outcome reaches
  // nothing.
  d.objectMenuRuns[0].completion(FileObjectMenuOutcome::ready);
  d.c.sim.mainQueue->runUntilIdle();
  EXPECT_EQ(testsupport::countLogLines(log, "File menu drag handoff"), 0u);
}

TEST(HIDManagerObjectMenuDrag, OutcomesFromAnotherThreadEndTheSessionOnTheMainQueueAndOnlyEightAreLogged) {
  Direct d;
  CaptureLogSink log(LogLevel::notice);
  // Nine rounds on one manager, one more than the log cap, each with a new session and run.
  for (int i = 0; i < 9; ++i) {
    openObjectMenu(d);
    Access::continueObjectMenuDrag(*d.manager, Uuid::random(), menuPoint(d));
    ASSERT_EQ(d.objectMenuRuns.size(), static_cast<std::size_t>(i + 1));
    // The executor may answer on its own thread: nothing happens until the main queue runs.
    std::thread([&] { d.objectMenuRuns.back().completion(FileObjectMenuOutcome::menuUnavailable); }).join();
    // The session survives until the completion posted from the other thread is run on the main
    // queue.
    EXPECT_TRUE(Access::hasObjectMenuSession(*d.manager));
    d.c.sim.mainQueue->runUntilIdle();
    EXPECT_FALSE(Access::hasObjectMenuSession(*d.manager));
    // Lifting the finger ends this contact so the next round can start a fresh one.
    d.frame(kLifted);
    d.c.sim.mainQueue->runUntilIdle();
  }
  // Nine outcomes but eight lines: the hand-over line is logged for at most eight.
  EXPECT_EQ(testsupport::countLogLines(log, "File menu drag handoff: outcome=menuUnavailable, accepted=false"), 8u);
}

// A finger held on a file icon until its menu opens, then moved far enough that the recognizer
// asks to turn the touch into an object drag and waits for the answer.
void holdFileObjectAndMove(Direct& d) {
  d.touch = ApprovedTouch::fileIcon();
  d.foreground = kFinder;
  d.directContact();
  d.c.sim.mainQueue->advance(3.0);  // past the press that opens the object's menu
  // The status description is printed on failure to show where the recognizer stopped instead.
  ASSERT_TRUE(Access::hasObjectMenuSession(*d.manager)) << d.manager->gestureRecognizer()->statusDescription();
  d.frame(contact(17000, 16000));  // the first movement, beyond the motion distance
  d.frame(contact(18000, 16000));  // confirmed onward
  d.c.sim.mainQueue->runUntilIdle();
  // The recognizer now waits for the executor's answer; no outcome has been given yet.
  ASSERT_TRUE(d.manager->gestureRecognizer()->state().is<PendingObjectMenuDragState>())
      << d.manager->gestureRecognizer()->statusDescription();
}

bool menuLeftOpen(const Direct& d) {
  // Both the state and its description are checked, so another completed menu state with a
  // different status does not count.
  return d.manager->gestureRecognizer()->state().is<CompletedDirectMenuState>() &&
         d.manager->gestureRecognizer()->statusDescription() == "Menu opened";
}

TEST(HIDManagerObjectMenuDrag, AReadyMenuHandOverStartsTheObjectDragThroughTheRecognizer) {
  Direct d;
  CaptureLogSink log(LogLevel::notice);
  holdFileObjectAndMove(d);
  ASSERT_EQ(d.objectMenuRuns.size(), 1u);
  // The request carries the first contact point, not the moved positions that triggered the drag.
  EXPECT_EQ(d.objectMenuRuns[0].request.contactPosition, d.mapped(16000, 16000));
  // The executor takes its time: the hand-over is timed as a slow file interaction stage.
  d.c.sim.clock->advance(0.08);
  std::thread([&] { d.objectMenuRuns[0].completion(FileObjectMenuOutcome::ready); }).join();
  // An answer from another thread changes nothing until the main queue runs.
  EXPECT_TRUE(d.manager->gestureRecognizer()->state().is<PendingObjectMenuDragState>());
  d.c.sim.mainQueue->runUntilIdle();
  // A ready answer puts the recognizer into the starting state and ends the menu session.
  EXPECT_TRUE(d.manager->gestureRecognizer()->isStartingObjectDrag());
  EXPECT_FALSE(Access::hasObjectMenuSession(*d.manager));
  EXPECT_TRUE(log.contains("File menu drag handoff: outcome=ready, accepted=true", "HIDManager"));
  EXPECT_TRUE(log.contains("File interaction timing: stage=menuHandoff, milliseconds=80", "HIDManager"));
  // The two timed steps then hand the touch to the ordinary drag.
  d.c.sim.mainQueue->advance(StartingObjectDragState::kStepInterval);
  d.c.sim.mainQueue->advance(StartingObjectDragState::kStepInterval);
  // After both steps the touch is an ordinary direct drag.
  EXPECT_TRUE(d.manager->gestureRecognizer()->state().is<DirectDraggingState>())
      << d.manager->gestureRecognizer()->statusDescription();
}

TEST(HIDManagerObjectMenuDrag, RefusedHandOversLeaveTheMenuOpenInTheRecognizer) {
  struct Case {
    const char* name;
    std::function<void(Direct&)> refuse;
    const char* line;  // the hand-over line, if one is logged
  };
  const std::vector<Case> cases = {
      {"menu unavailable", [](Direct& d) { d.objectMenuRuns[0].completion(FileObjectMenuOutcome::menuUnavailable); },
       "File menu drag handoff: outcome=menuUnavailable, accepted=false"},
      {"ready, but the direct interaction is no longer current",
       [](Direct& d) {
         d.epoch = Uuid::random();  // the touchscreen was captured anew
         d.objectMenuRuns[0].completion(FileObjectMenuOutcome::ready);
       },
       "File menu drag handoff: outcome=ready, accepted=false"},
      {"a start off the request's point",
       [](Direct& d) {
         // The token comes from the pending state, so only the one-step offset makes this start
         // differ from an accepted one.
         const auto* pending = d.manager->gestureRecognizer()->state().as<PendingObjectMenuDragState>();
         Access::continueObjectMenuDrag(*d.manager, pending->token, menuPoint(d) + Point{1, 0});
       },
       nullptr},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Direct d;
    CaptureLogSink log(LogLevel::notice);
    holdFileObjectAndMove(d);
    // Each refusal is delivered before the main queue is drained, as an executor answer would be.
    test.refuse(d);
    d.c.sim.mainQueue->runUntilIdle();
    EXPECT_TRUE(menuLeftOpen(d)) << d.manager->gestureRecognizer()->statusDescription();
    // Only the executor-answered cases log a line; a start off the point is refused without one.
    EXPECT_EQ(testsupport::countLogLines(log, "File menu drag handoff"), test.line ? 1u : 0u);
    if (test.line) {
      EXPECT_TRUE(log.contains(test.line, "HIDManager"));
    }
  }
}

TEST(HIDManagerObjectMenuDrag, AMenuClosedBeforeTheMoveIsRefusedWithoutAskingTheExecutor) {
  Direct d;
  d.touch = ApprovedTouch::fileIcon();
  d.foreground = kFinder;
  d.directContact();
  d.c.sim.mainQueue->advance(3.0);
  ASSERT_TRUE(Access::hasObjectMenuSession(*d.manager));
  // The session ends after the press but before the movement that would ask for the drag.
  Access::cancelObjectMenuSession(*d.manager);
  d.frame(contact(17000, 16000));
  d.frame(contact(18000, 16000));
  // The refusal is posted even though it was decided on the main thread.
  EXPECT_TRUE(d.manager->gestureRecognizer()->state().is<PendingObjectMenuDragState>());
  d.c.sim.mainQueue->runUntilIdle();
  // Without a session the executor is never asked.
  EXPECT_TRUE(d.objectMenuRuns.empty());
  // The posted refusal leaves the menu open, as the executor's refusals do.
  EXPECT_TRUE(menuLeftOpen(d));
}

TEST(HIDManagerObjectMenuDrag, TheNinthHandOverIsResolvedWithoutALine) {
  Direct d;
  CaptureLogSink log(LogLevel::notice);
  for (std::size_t i = 0; i < 9; ++i) {
    // Traces count from one, so the capped round shows as 9.
    SCOPED_TRACE(i + 1);
    holdFileObjectAndMove(d);
    ASSERT_EQ(d.objectMenuRuns.size(), i + 1);
    d.objectMenuRuns.back().completion(FileObjectMenuOutcome::menuUnavailable);
    d.c.sim.mainQueue->runUntilIdle();
    EXPECT_TRUE(menuLeftOpen(d));
    // The count follows min(i + 1, 8): after the ninth round (i = 8) it stays at 8, while the menu
    // is still left open.
    EXPECT_EQ(testsupport::countLogLines(log, "File menu drag handoff"), std::min<std::size_t>(i + 1, 8));
    // Lifting the finger lets the next round hold a new object.
    d.frame(kLifted);
    d.c.sim.mainQueue->runUntilIdle();
  }
}

}  // namespace
}  // namespace orvelo
