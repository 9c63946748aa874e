/*
 * Tests how AXTouchSurfaceMonitor turns accessibility notifications into window or surface
 * changes, and how `install` registers them and reports its outcome. `install` registers
 * notifications on the application, the window, the scroll area and, when asked, the selected
 * text. It then marks the shared TouchSurfaceValidity ready and returns evidence: a state plus the
 * step that failed, if any. The Monitored fixture records every change the validity hands to its
 * cache consumer. Delivery goes through the world's main queue, so a test must drain that queue
 * before it looks at `changes`. The failure cases check that nothing stays registered, and the
 * desktop case checks that a polled window watch is used in place of element registrations.
 */
#include "interaction/AXTouchSurfaceMonitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/SurfaceWorldFixtures.h"

namespace orvelo {
namespace {

using testing::SurfaceWorld;
using Monitor = AXTouchSurfaceMonitor;
using MonitoringEvidence = TouchSurfaceMonitoringEvidence;
using State = MonitoringEvidence::State;
using MonitoringStep = MonitoringEvidence::Step;
using Change = TouchSurfaceValidity::Change;
using Node = SimAccessibility::NodeID;

// Compared whole against the simulator's record, so the order of registration on the application
// element is part of what the tests check.
const std::vector<std::string> kApplicationNotifications{
    "AXFocusedWindowChanged", "AXFocusedUIElementChanged", "AXLayoutChanged",         "AXMainWindowChanged",
    "AXWindowCreated",        "AXSheetCreated",            "AXApplicationHidden",     "AXApplicationDeactivated"};

// The document viewer's page, monitored as the collector monitors it: window, scroll area and,
// when asked, the touched text as selected text.
struct Monitored {
  // Must stay declared before `doc`: members initialise in declaration order, and `doc` is read
  // from `world`.
  SurfaceWorld world;
  SurfaceWorld::Document doc = world.document();
  // Held by shared_ptr because `install` takes the validity shared; the release test resets this
  // pointer to show the monitor keeps no owning reference.
  std::shared_ptr<TouchSurfaceValidity> validity =
      std::make_shared<TouchSurfaceValidity>(TouchInteractionScope{}, Rect(100, 150, 800, 550));
  // Filled by the change handler in the order in which the main queue delivers changes.
  std::vector<Change> changes;
  // 75 ms after the simulated start; a test that sets it to `kStart` makes the first registration
  // time out.
  double deadline = SurfaceWorld::kStart + 0.075;

  // The handler captures `this`, so changes land in this fixture's own vector.
  Monitored() {
    validity->setChangeHandler([this](Change change) { changes.push_back(change); },
                               TouchSurfaceValidity::Consumer::cache);
  }

  // Built anew on each call: the AXAccess wraps the simulated accessibility with the world's
  // clock, alongside the main queue and the desktop watch.
  Monitor::Services services() const { return {AXAccess(world.ax, world.clock), world.mainQueue, world.desktopWatch}; }
  AccessibilityElementRef element(Node node) const { return world.ax->element(node); }

  // Passes nullptr for the selected text unless asked, `false` for the desktop flag, and no
  // desktop window, so only element registrations are made.
  MonitoringEvidence install(bool withSelectedText = false, bool fileBrowser = false) {
    return Monitor::install(services(), validity, element(doc.app), element(doc.window), element(doc.scroll),
                            SurfaceWorld::kPreviewPID, deadline, withSelectedText ? element(doc.text) : nullptr,
                            false, fileBrowser, std::nullopt);
  }
  // Sets both the desktop flag and the file-browser flag and passes no selected text, so
  // monitoring depends on the given desktop window.
  MonitoringEvidence installDesktop(std::optional<TouchSurfaceWindow> desktopWindow) {
    return Monitor::install(services(), validity, element(doc.app), element(doc.window), element(doc.scroll),
                            SurfaceWorld::kPreviewPID, deadline, nullptr, true, true, desktopWindow);
  }
  // Draining after the post mirrors real delivery, so `changes` already holds the result when this
  // returns.
  void notify(Node node, const std::string& notification) {
    world.ax->notify(node, notification);
    world.mainQueue->runUntilIdle();
  }
};

// Checks the pure classifier row by row. With the file-browser flag, focus and main-window changes
// become surface changes, while window creation and deactivation stay window changes. AXMoved and
// AXResized count only on the window. Destruction counts as a window change when the element is
// the window, even if it is also the surface. AXValueChanged means nothing here. The lowercase
// spelling gives no change, so matching is case sensitive.
TEST(AXTouchSurfaceMonitor, ChangeOfEachNotification) {
  // Named so that rows expecting no change read as plainly as the others.
  const std::optional<Change> none;
  const struct {
    const char* notification;
    bool isWindow;
    bool isSurface;
    bool fileBrowser;
    std::optional<Change> expected;
  } cases[] = {
      {"AXFocusedWindowChanged", false, false, false, Change::window},
      {"AXFocusedWindowChanged", false, false, true, Change::surface},
      {"AXMainWindowChanged", false, false, false, Change::window},
      {"AXMainWindowChanged", true, false, true, Change::surface},
      {"AXWindowCreated", false, false, true, Change::window},
      {"AXSheetCreated", false, false, false, Change::window},
      {"AXApplicationHidden", false, false, false, Change::window},
      {"AXApplicationDeactivated", false, false, true, Change::window},
      {"AXMoved", true, false, false, Change::window},
      {"AXMoved", false, true, false, none},
      {"AXResized", true, false, true, Change::window},
      {"AXResized", false, false, false, none},
      {"AXUIElementDestroyed", true, true, false, Change::window},
      {"AXUIElementDestroyed", false, true, false, Change::surface},
      {"AXUIElementDestroyed", false, false, false, none},
      {"AXLayoutChanged", false, false, false, Change::surface},
      {"AXFocusedUIElementChanged", true, false, false, Change::surface},
      {"AXSelectedTextChanged", false, false, false, Change::surface},
      {"AXValueChanged", true, true, false, none},
      {"axmoved", true, false, false, none},
  };
  // The streamed flags label a failing row, since several rows share a notification name.
  for (const auto& c : cases) {
    EXPECT_EQ(Monitor::change(c.notification, c.isWindow, c.isSurface, c.fileBrowser), c.expected)
        << c.notification << " window " << c.isWindow << " surface " << c.isSurface << " browser " << c.fileBrowser;
  }
}

// Each element gets only the notifications that bear on it: the scroll area only its destruction,
// and the selected text its selection changes and its destruction.
TEST(AXTouchSurfaceMonitor, RegistersEachElementsNotificationsAndCompletesTheValidity) {
  Monitored m;
  // A fully successful install carries no failed step.
  EXPECT_EQ(m.install(true), (MonitoringEvidence{State::monitoring, std::nullopt}));
  EXPECT_TRUE(m.validity->monitoringReady());
  EXPECT_EQ(m.world.ax->registeredNotifications(m.doc.app), kApplicationNotifications);
  EXPECT_EQ(m.world.ax->registeredNotifications(m.doc.window),
            (std::vector<std::string>{"AXMoved", "AXResized", "AXUIElementDestroyed"}));
  EXPECT_EQ(m.world.ax->registeredNotifications(m.doc.scroll), std::vector<std::string>{"AXUIElementDestroyed"});
  EXPECT_EQ(m.world.ax->registeredNotifications(m.doc.text),
            (std::vector<std::string>{"AXSelectedTextChanged", "AXUIElementDestroyed"}));
}

TEST(AXTouchSurfaceMonitor, NotificationsReachTheValidityOnTheMainQueue) {
  Monitored m;
  ASSERT_EQ(m.install(true).state, State::monitoring);

  // Posted without draining the queue, to show that the handler has not yet run.
  m.world.ax->notify(m.doc.text, "AXUIElementDestroyed");
  EXPECT_TRUE(m.changes.empty()) << "delivered on the main queue, not inline";
  m.world.mainQueue->runUntilIdle();
  EXPECT_EQ(m.changes, std::vector<Change>{Change::surface}) << "the selected text counts as the surface";

  // The page is not among the registered elements, so nothing reaches the validity.
  m.notify(m.doc.page, "AXMoved");  // not the observed window: registered nowhere, means nothing
  m.notify(m.doc.window, "AXMoved");
  EXPECT_EQ(m.changes, (std::vector<Change>{Change::surface, Change::window}));
  // A window change clears the validity's `windowValid` flag.
  EXPECT_FALSE(m.validity->state().windowValid);
}

TEST(AXTouchSurfaceMonitor, AFileBrowserRegionTreatsAFocusChangeAsASurfaceChange) {
  // A fresh fixture per iteration, so each run's `changes` starts empty.
  for (const bool fileBrowser : {false, true}) {
    Monitored m;
    ASSERT_EQ(m.install(false, fileBrowser).state, State::monitoring);
    m.notify(m.doc.app, "AXFocusedWindowChanged");
    EXPECT_EQ(m.changes, std::vector<Change>{fileBrowser ? Change::surface : Change::window});
  }
}

// Each case injects one error before installing, and the failed step names where registration
// stopped. apiDisabled maps to permissionDenied, and notificationUnsupported or notImplemented map
// to unsupported. Other errors, a surface that refuses its timeout and destroyed selected text map
// to unavailable. A deadline already reached fails as timedOut at the first registration step. In
// every case the application's earlier registrations must have been removed again.
TEST(AXTouchSurfaceMonitor, EveryFailureIsEvidenceAndLeavesNothingRegistered) {
  const struct {
    const char* name;
    std::function<void(Monitored&)> arrange;
    MonitoringEvidence expected;
  } cases[] = {
      {"observer refused, service disabled",
       [](Monitored& m) { m.world.ax->setObserverError(SurfaceWorld::kPreviewPID, AXError::apiDisabled); },
       {State::permissionDenied, MonitoringStep::create}},
      {"observer refused otherwise",
       [](Monitored& m) { m.world.ax->setObserverError(SurfaceWorld::kPreviewPID, AXError::cannotComplete); },
       {State::unavailable, MonitoringStep::create}},
      {"deadline before the first registration", [](Monitored& m) { m.deadline = SurfaceWorld::kStart; },
       {State::timedOut, MonitoringStep::focusedWindow}},
      {"notification unsupported",
       [](Monitored& m) { m.world.ax->setNotificationError(m.doc.window, "AXResized", AXError::notificationUnsupported); },
       {State::unsupported, MonitoringStep::resized}},
      {"registrations not implemented",
       [](Monitored& m) { m.world.ax->setNotificationError(m.doc.app, "AXLayoutChanged", AXError::notImplemented); },
       {State::unsupported, MonitoringStep::layout}},
      {"notification not registered",
       [](Monitored& m) {
         // Fails late in the application's list, so several registrations must be undone first.
         m.world.ax->setNotificationError(m.doc.app, "AXSheetCreated", AXError::notificationNotRegistered);
       },
       {State::unavailable, MonitoringStep::sheetCreated}},
      {"service disabled while registering",
       [](Monitored& m) { m.world.ax->setNotificationError(m.doc.scroll, "AXUIElementDestroyed", AXError::apiDisabled); },
       {State::permissionDenied, MonitoringStep::surfaceDestroyed}},
      {"surface refuses its timeout", [](Monitored& m) { m.world.ax->setRefusesTimeout(m.doc.scroll); },
       {State::unavailable, MonitoringStep::surfaceDestroyed}},
      {"selected text gone", [](Monitored& m) { m.world.ax->destroy(m.doc.text); },
       {State::unavailable, MonitoringStep::selectionChanged}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per case keeps an earlier case's injected error from leaking into the next.
    Monitored m;
    c.arrange(m);
    EXPECT_EQ(m.install(true), c.expected);
    EXPECT_FALSE(m.validity->monitoringReady());
    // Emptiness on the application element shows the partial registrations were rolled back, not
    // just left unfinished.
    EXPECT_TRUE(m.world.ax->registeredNotifications(m.doc.app).empty());
  }

  // A registration the observer already has is no failure.
  Monitored m;
  // notificationAlreadyRegistered counts as success, so install still reaches the monitoring
  // state.
  m.world.ax->setNotificationError(m.doc.window, "AXMoved", AXError::notificationAlreadyRegistered);
  EXPECT_EQ(m.install(true).state, State::monitoring);
}

TEST(AXTouchSurfaceMonitor, ReleasingTheValidityEndsTheRegistrationAtOnce) {
  Monitored m;
  ASSERT_EQ(m.install(true).state, State::monitoring);
  // Posted to the main queue but not yet delivered when the validity goes away.
  m.world.ax->notify(m.doc.window, "AXMoved");  // already on its way to the main queue
  std::weak_ptr<TouchSurfaceValidity> weak = m.validity;
  // Drops the fixture's only owning reference; the expired weak pointer shows the monitor held
  // none.
  m.validity.reset();
  EXPECT_TRUE(weak.expired());
  // Unregistration happens at the moment of release, not on a later queue turn.
  EXPECT_TRUE(m.world.ax->registeredNotifications(m.doc.window).empty());
  m.world.mainQueue->runUntilIdle();  // the queued notification finds nothing to call
  EXPECT_TRUE(m.changes.empty());
}

TEST(AXTouchSurfaceMonitor, DesktopIsWatchedThroughItsWindowInstead) {
  // Window number 7 at desktop-icon level, covering a 1440 × 900 screen, owned by the document
  // viewer's process.
  const TouchSurfaceWindow desktopWindow{7, SurfaceWorld::kPreviewPID, Rect(0, 0, 1440, 900),
                                         SimAccessibility::kDesktopIconLevel, std::nullopt};
  {
    Monitored m;
    // Without a desktop window there is nothing to watch, so install fails at the window-destroyed
    // step.
    EXPECT_EQ(m.installDesktop(std::nullopt), (MonitoringEvidence{State::unavailable, MonitoringStep::windowDestroyed}));
    EXPECT_FALSE(m.validity->monitoringReady());
  }
  {
    Monitored m;
    EXPECT_EQ(m.installDesktop(desktopWindow), (MonitoringEvidence{State::monitoring, std::nullopt}));
    // Only the application notifications are registered; the window and the scroll area are
    // watched through the polling timer instead.
    EXPECT_EQ(m.world.ax->registeredNotifications(m.doc.app), kApplicationNotifications);
    EXPECT_TRUE(m.world.ax->registeredNotifications(m.doc.window).empty());
    EXPECT_TRUE(m.world.ax->registeredNotifications(m.doc.scroll).empty());
    EXPECT_TRUE(m.world.timers.running());
    // The desktop window is not on the list: the next poll invalidates the window.
    m.world.timers.fire();
    EXPECT_EQ(m.changes, std::vector<Change>{Change::window});
  }
  {
    Monitored m;
    std::vector<std::shared_ptr<TouchSurfaceValidity>> others;
    // The handles are kept alive for the whole block, so these sixteen watches stay in place while
    // install runs.
    std::vector<std::unique_ptr<DesktopTouchSurfaceWatch::Handle>> handles;
    for (int i = 0; i < 16; ++i) {
      others.push_back(std::make_shared<TouchSurfaceValidity>(TouchInteractionScope{}, Rect()));
      handles.push_back(m.world.desktopWatch->watch(others.back(), desktopWindow));
    }
    // With the sixteen other watches present, install is refused at the window-destroyed step and
    // registers nothing on the application.
    EXPECT_EQ(m.installDesktop(desktopWindow), (MonitoringEvidence{State::unavailable, MonitoringStep::windowDestroyed}));
    EXPECT_FALSE(m.validity->monitoringReady());
    EXPECT_TRUE(m.world.ax->registeredNotifications(m.doc.app).empty());
  }
  {
    // A failed registration also gives back the desktop watch's place.
    Monitored m;
    // A failed application registration must also release the desktop watch, so the polling timer
    // is no longer running.
    m.world.ax->setNotificationError(m.doc.app, "AXWindowCreated", AXError::failure);
    EXPECT_EQ(m.installDesktop(desktopWindow), (MonitoringEvidence{State::unavailable, MonitoringStep::windowCreated}));
    EXPECT_FALSE(m.world.timers.running());
  }
}

TEST(TouchSurfaceMonitoringEvidence, JsonLeavesAnAbsentStepOut) {
  // A default-constructed evidence is in state `notRequested` and has no step, so the failedStep
  // key is left out; nlohmann's default object keeps keys in sorted order.
  EXPECT_EQ(nlohmann::json(MonitoringEvidence{}).dump(), R"({"state":"notRequested"})");
  EXPECT_EQ(nlohmann::json(MonitoringEvidence{State::unsupported, MonitoringStep::textDestroyed}).dump(),
            R"({"failedStep":"textDestroyed","state":"unsupported"})");
}

}  // namespace
}  // namespace orvelo
