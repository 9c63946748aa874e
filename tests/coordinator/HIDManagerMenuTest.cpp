// The selection-menu check after a direct text selection and the object-menu drag hand-over:
// a contact decided direct through the device layer, then the check or the hand-over driven
// with scripted probes, a manual timeout scheduler and a scripted object-menu executor.

#include <gtest/gtest.h>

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
  d.directContact();
  Access::setActiveContacts(*d.manager, d.key, 0);
}

std::vector<Outcome> outcomes(const Direct& d) {
  std::vector<Outcome> recorded;
  for (const auto& entry : d.manager->selectionMenuEvidence().recent) recorded.push_back(entry.outcome);
  return recorded;
}

Point checkPoint(const Direct& d) { return d.mapped(16000, 16000); }

// Runs the selection probe's collection and delivers it.
void answerMenuProbe(Direct& d) {
  d.menuWork->runAll();
  d.c.sim.mainQueue->runUntilIdle();
}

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
         d.manager->wizardActive().set(true);
       },
       Outcome::contextChanged},
      {"calibrating",
       [](Direct& d) {
         liftedDirectContact(d);
         d.manager->isCalibrating().set(true);
       },
       Outcome::contextChanged},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Direct d;
    test.arrange(d);
    const auto before = outcomes(d).size();
    Access::checkSelectionMenu(*d.manager, checkPoint(d));
    const auto recorded = outcomes(d);
    ASSERT_EQ(recorded.size(), before + 1);
    EXPECT_EQ(recorded.back(), test.expected);
    EXPECT_FALSE(Access::hasPendingSelectionMenu(*d.manager));
    answerMenuProbe(d);
    EXPECT_EQ(d.menuCollections, 0);
  }
}

TEST(HIDManagerSelectionMenu, RefusedMonitoringIsRecordedWithTheRuleSource) {
  auto monitoring = std::make_shared<bool>(true);
  Direct d([monitoring](HIDManager::Parameters& parameters) {
    parameters.interactionInputMonitoring = [monitoring] { return *monitoring; };
  });
  liftedDirectContact(d);
  *monitoring = false;
  Access::checkSelectionMenu(*d.manager, checkPoint(d));
  ASSERT_FALSE(d.manager->selectionMenuEvidence().recent.empty());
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
    bool clicks = false;
  };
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
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Direct d;
    liftedDirectContact(d);
    if (test.arrange) test.arrange(d);
    const auto posted = d.c.sim.eventOutput->posted().size();
    Access::checkSelectionMenu(*d.manager, checkPoint(d));
    EXPECT_EQ(outcomes(d), std::vector<Outcome>{Outcome::pending});
    EXPECT_TRUE(d.menuScheduler->isPending());
    if (test.during) test.during(d);
    answerMenuProbe(d);
    d.menuScheduler->advance(1000);
    EXPECT_EQ(outcomes(d), (std::vector<Outcome>{Outcome::pending, test.expected}));
    EXPECT_FALSE(Access::hasPendingSelectionMenu(*d.manager));
    EXPECT_EQ(d.c.sim.eventOutput->posted().size() > posted, test.clicks);
  }
}

TEST(HIDManagerSelectionMenu, TheTimeoutWinsOverALateAnswerAndANewCheckReplacesTheOld) {
  Direct d;
  liftedDirectContact(d);
  Access::checkSelectionMenu(*d.manager, checkPoint(d));
  d.menuScheduler->advance(100);
  answerMenuProbe(d);
  EXPECT_EQ(outcomes(d), (std::vector<Outcome>{Outcome::pending, Outcome::timedOut}));

  // The second check replaces the first without an outcome of its own. The probe is still busy
  // with the first, so the second gets no request at once; the first's answer is then dropped.
  Direct e;
  liftedDirectContact(e);
  Access::checkSelectionMenu(*e.manager, checkPoint(e));
  Access::checkSelectionMenu(*e.manager, checkPoint(e));
  answerMenuProbe(e);
  e.menuScheduler->advance(1000);
  EXPECT_EQ(outcomes(e), (std::vector<Outcome>{Outcome::pending, Outcome::pending, Outcome::probeFailed}));
  EXPECT_EQ(e.menuCollections, 1);
}

TEST(HIDManagerSelectionMenu, ExternalInputCancelsAndAnActivationChangesTheContextOnce) {
  for (const bool activation : {false, true}) {
    SCOPED_TRACE(activation ? "activation" : "external input");
    Direct d;
    liftedDirectContact(d);
    Access::checkSelectionMenu(*d.manager, checkPoint(d));
    for (int i = 0; i < 2; ++i) {
      if (activation) {
        d.c.sim.workspace->activate(Workspace::Application{
            .bundleIdentifier = kEditor.id, .processIdentifier = kEditor.pid, .localizedName = std::nullopt});
      } else {
        Access::noteInteractionInputEvent(*d.manager, InputMonitor::Event{.type = InputMonitor::EventType::keyDown, .location = {10, 10}, .timestamp = std::nullopt, .userData = 0});
      }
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
  Access::openObjectMenuSession(*d.manager);
  ASSERT_TRUE(Access::hasObjectMenuSession(*d.manager));
}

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
    const Point start = menuPoint(d) + test.offset;
    if (test.arrange) test.arrange(d);
    Access::continueObjectMenuDrag(*d.manager, Uuid::random(), start);
    d.c.sim.mainQueue->runUntilIdle();
    EXPECT_TRUE(d.objectMenuRuns.empty());
  }
}

TEST(HIDManagerObjectMenuDrag, ACancelledSessionIgnoresItsOutcome) {
  Direct d;
  openObjectMenu(d);
  Access::continueObjectMenuDrag(*d.manager, Uuid::random(), menuPoint(d));
  ASSERT_EQ(d.objectMenuRuns.size(), 1u);
  EXPECT_TRUE(d.objectMenuRuns[0].lease->isActive());
  Access::cancelObjectMenuSession(*d.manager);
  EXPECT_FALSE(d.objectMenuRuns[0].lease->isActive());
  CaptureLogSink log(LogLevel::notice);
  d.objectMenuRuns[0].completion(FileObjectMenuOutcome::ready);
  d.c.sim.mainQueue->runUntilIdle();
  EXPECT_EQ(testsupport::countLogLines(log, "File menu drag handoff"), 0u);
}

TEST(HIDManagerObjectMenuDrag, OutcomesFromAnotherThreadEndTheSessionOnTheMainQueueAndOnlyEightAreLogged) {
  Direct d;
  CaptureLogSink log(LogLevel::notice);
  for (int i = 0; i < 9; ++i) {
    openObjectMenu(d);
    Access::continueObjectMenuDrag(*d.manager, Uuid::random(), menuPoint(d));
    ASSERT_EQ(d.objectMenuRuns.size(), static_cast<std::size_t>(i + 1));
    // The executor may answer on its own thread: nothing happens until the main queue runs.
    std::thread([&] { d.objectMenuRuns.back().completion(FileObjectMenuOutcome::menuUnavailable); }).join();
    EXPECT_TRUE(Access::hasObjectMenuSession(*d.manager));
    d.c.sim.mainQueue->runUntilIdle();
    EXPECT_FALSE(Access::hasObjectMenuSession(*d.manager));
    d.frame(kLifted);
    d.c.sim.mainQueue->runUntilIdle();
  }
  EXPECT_EQ(testsupport::countLogLines(log, "File menu drag handoff: outcome=menuUnavailable, accepted=false"), 8u);
}

}  // namespace
}  // namespace orvelo
