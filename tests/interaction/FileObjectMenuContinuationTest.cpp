/*
 * Checks the continuation that runs after a touch on a file-browser item has opened a context
 * menu. It finds that menu near the contact, dismisses it with AXCancel, then confirms the same
 * item is hit again. It reports one FileObjectMenuOutcome to a completion, posted through its
 * serial queue. MenuWorld builds a simulated accessibility world with the file browser in front
 * and an active lease. Its services hook the frontmost lookup and the sleep, so a test can change
 * the world partway through a check. The tests cover outcome names, refusal before any call, how
 * each phase ends, the wait budget, the search order and depth, hits in other windows, and the
 * continuation's own queue.
 */
#include "interaction/FileObjectMenuContinuation.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/SurfaceWorldFixtures.h"

namespace orvelo {

// Outcomes by their text in failure messages.
void PrintTo(FileObjectMenuOutcome outcome, std::ostream* out) { *out << toString(outcome); }

namespace {

using testing::SurfaceWorld;
using MenuOutcome = FileObjectMenuOutcome;
using WorldNode = SurfaceWorld::Node;

// Outcomes must list in this exact order, convert to their case names, and parse back from them.
// Parsing is case-sensitive, and an empty string does not parse.
TEST(FileObjectMenuOutcomeTest, TextsAreTheCaseNamesAndNothingElseParses) {
  const std::vector<std::pair<MenuOutcome, std::string>> expected{
      {MenuOutcome::ready, "ready"},
      {MenuOutcome::identityUnavailable, "identityUnavailable"},
      {MenuOutcome::cancelled, "cancelled"},
      {MenuOutcome::sourceChanged, "sourceChanged"},
      {MenuOutcome::menuUnavailable, "menuUnavailable"},
      {MenuOutcome::cancelUnsupported, "cancelUnsupported"},
      {MenuOutcome::timedOut, "timedOut"},
  };
  // The size check makes any new outcome fail here until it is added to the expected list.
  ASSERT_EQ(allCases<MenuOutcome>().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(allCases<MenuOutcome>()[i], expected[i].first);
    EXPECT_EQ(toString(expected[i].first), expected[i].second);
    EXPECT_EQ(enumFromString<MenuOutcome>(expected[i].second), expected[i].first);
  }
  EXPECT_EQ(enumFromString<MenuOutcome>("Ready"), std::nullopt);
  EXPECT_EQ(enumFromString<MenuOutcome>(""), std::nullopt);
}

// The file browser in front with one of its views collected for a touch, a context menu opened
// over the contact, and a continuation on a queue the test runs. The pause advances the fake
// clock; two hooks let a test change the world while a check runs: `duringCheck` on every look
// at the application in front (made before each accessibility call), `onSleep` at each pause.
class MenuWorld {
 public:
  SurfaceWorld world;
  // The queue carries the continuation's own label, the same label its built-in queue reports.
  std::shared_ptr<ManualSerialQueue> queue =
      std::make_shared<ManualSerialQueue>(std::string(FileObjectMenuContinuation::kQueueLabel));
  // Constructed active; cases call deactivate on it to end the check from outside.
  std::shared_ptr<FileObjectMenuLease> lease = std::make_shared<FileObjectMenuLease>(true);
  std::function<void()> duringCheck;
  std::function<void(int)> onSleep;
  int frontmostReads = 0;
  int sleeps = 0;
  // Declared last so that world, queue, the hooks and the counters exist before services()
  // captures them, since members are built in declaration order.
  FileObjectMenuContinuation continuation{services(), queue};

  // The file browser must be in front, or every check would end at the source test.
  MenuWorld() {
    world.workspace->setFrontmostApplication(
        Workspace::Application{"com.apple.finder", SurfaceWorld::kFinderPID, "Finder"});
  }

  FileObjectMenuContinuation::Services services() {
    return FileObjectMenuContinuation::Services{
        .access = AXAccess(world.ax, world.clock),
        .frontmostPID = [this]() -> std::optional<std::int32_t> {
          // The hook runs before the read, so a change it makes is already visible to this same
          // read.
          ++frontmostReads;
          if (duringCheck) duringCheck();
          const auto front = world.workspace->frontmostApplication();
          return front ? front->processIdentifier : std::nullopt;
        },
        .sleep =
            [this](double seconds) {
              ++sleeps;
              world.clock->advance(seconds);
              if (onSleep) onSleep(sleeps);
            },
    };
  }

  // What the collector reports for a touch at `seed`, its monitoring in place.
  TouchInteractionRequest collect(const TouchSurfaceProbeSeed& seed) {
    TouchInteractionRequest request = world.collect(seed);
    EXPECT_TRUE(request.observation && request.observation->fileObjectIdentity) << "no file object collected";
    // Monitoring is completed before any check begins, so the validity is already settled when the
    // continuation reads it.
    if (request.observation && request.observation->validity) request.observation->validity->completeMonitoring(nullptr);
    return request;
  }

  MenuOutcome check(const TouchInteractionRequest& request) {
    std::optional<MenuOutcome> outcome;
    // begin must only post work: the outcome has to be empty until the queue runs.
    continuation.begin(request, lease, [&](MenuOutcome got) { outcome = got; });
    EXPECT_FALSE(outcome) << "the check ran before its queue did";
    queue->runAll();
    EXPECT_TRUE(outcome) << "no completion";
    // value_or keeps a missing completion a test failure rather than an exception.
    return outcome.value_or(MenuOutcome::identityUnavailable);
  }

  std::vector<std::string> actionsOn(WorldNode node) const {
    std::vector<std::string> names;
    // Keeps only actions performed on `node`, in the order they were performed.
    for (const auto& performed : world.ax->performedActions()) {
      if (performed.node == node) names.push_back(performed.action);
    }
    return names;
  }
};

Point offset(Point point, double dx, double dy) { return Point{point.x + dx, point.y + dy}; }

TEST(FileObjectMenuContinuationTest, DismissesTheMenuAndConfirmsTheIconUnderTheContact) {
  MenuWorld m;
  const auto view = m.world.finderIconView();
  const auto request = m.collect(view.seed);
  const auto menu = m.world.contextMenu(SurfaceWorld::kFinderPID, view.seed.position);

  // The menu closes as soon as it is cancelled, so confirmation succeeds with no pause at all.
  EXPECT_EQ(m.check(request), MenuOutcome::ready);
  EXPECT_EQ(m.actionsOn(menu.menu), std::vector<std::string>{"AXCancel"});
  EXPECT_EQ(m.sleeps, 0);
}

TEST(FileObjectMenuContinuationTest, ConfirmsTheSameRowInTheListViewFromItsCell) {
  MenuWorld m;
  const auto view = m.world.finderListView();
  const auto request = m.collect(view.seed);
  ASSERT_EQ(request.observation->surfaceProfile, TouchInteractionSurfaceProfile::finderListView);
  // After the menu closes, the hit test finds the row's cell rather than its text: the same row.
  const auto menu = m.world.contextMenu(SurfaceWorld::kFinderPID, view.seed.position);
  // Removing the text leaves the row's cell as what the later hit test finds.
  m.world.ax->destroy(view.text);

  EXPECT_EQ(m.check(request), MenuOutcome::ready);
  EXPECT_EQ(m.actionsOn(menu.menu), std::vector<std::string>{"AXCancel"});
}

TEST(FileObjectMenuContinuationTest, RequestsWithoutAFileObjectAreRefusedWithoutAnyCall) {
  struct Case {
    const char* name;
    std::function<void(TouchInteractionRequest&)> change;
  };
  const std::vector<Case> cases{
      {"another application", [](TouchInteractionRequest& r) { r.scope.applicationID = "com.apple.Preview"; }},
      {"background region",
       [](TouchInteractionRequest& r) { r.observation->region = TouchInteractionRegion::fileBrowserBackground; }},
      {"no identity", [](TouchInteractionRequest& r) { r.observation->fileObjectIdentity.reset(); }},
      {"no observation", [](TouchInteractionRequest& r) { r.observation.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuWorld m;
    const auto view = m.world.finderIconView();
    auto request = m.collect(view.seed);
    m.world.contextMenu(SurfaceWorld::kFinderPID, view.seed.position);
    c.change(request);
    // Every accessibility read now costs 1 ms of fake time, so an unchanged uptime proves that no
    // read was made.
    m.world.ax->setReadCost(0.001);
    const double before = m.world.clock->uptime();
    const std::size_t hitsBefore = m.world.ax->hitTests();

    // Each altered request is refused before the frontmost lookup, any hit test, any read or any
    // action.
    EXPECT_EQ(m.check(request), MenuOutcome::identityUnavailable);
    EXPECT_EQ(m.frontmostReads, 0);
    EXPECT_EQ(m.world.ax->hitTests(), hitsBefore);
    EXPECT_EQ(m.world.clock->uptime(), before) << "an accessibility read was made";
    EXPECT_TRUE(m.world.ax->performedActions().empty());
  }
}

// Each phase ends its own way when the check stops being current or the source changes.
TEST(FileObjectMenuContinuationTest, EachPhaseEndsAsItsRulesSay) {
  using IconView = SurfaceWorld::IconView;
  struct Case {
    const char* name;
    std::function<void(MenuWorld&, const IconView&, const TouchInteractionRequest&)> script;
    bool menuCloses;  // else it offers "AXCancel" but stays open over the contact
    MenuOutcome expected;
    bool cancelPerformed;
  };
  // Runs `change` once, at the first look at the application in front after the check's first
  // `hits` hit tests.
  const auto afterHitTests = [](MenuWorld& m, std::size_t hits, std::function<void()> change) {
    // `before` is read when the script runs, just before the check starts, so `hits` counts only
    // the check's own hit tests.
    const std::size_t before = m.world.ax->hitTests();
    // The `done` flag makes the change fire once, at the first frontmost lookup after the
    // threshold is reached.
    m.duringCheck = [&m, hits, before, change = std::move(change), done = false]() mutable {
      if (!done && m.world.ax->hitTests() >= before + hits) {
        done = true;
        change();
      }
    };
  };
  const auto preview = Workspace::Application{"com.apple.Preview", SurfaceWorld::kPreviewPID, "Preview"};
  // Cases before the search end with cancelled or sourceChanged and dismiss nothing. Cases during
  // the search end with menuUnavailable, or sourceChanged if the icon moved. Cases during the wait
  // use a menu that stays open: after the second pause they end with cancelled or timedOut, once
  // AXCancel has been performed.
  const std::vector<Case> cases{
      {"lease inactive from the start", [](MenuWorld& m, auto&, auto&) { m.lease->deactivate(); }, true,
       MenuOutcome::cancelled, false},
      {"another application in front first",
       [&](MenuWorld& m, auto&, auto&) { m.world.workspace->setFrontmostApplication(preview); }, true,
       MenuOutcome::sourceChanged, false},
      {"window changed before the search",
       [](MenuWorld&, auto&, const TouchInteractionRequest& r) {
         r.observation->validity->invalidate(TouchSurfaceValidity::Change::window);
       },
       true, MenuOutcome::sourceChanged, false},
      {"icon moved before the search",
       [](MenuWorld& m, const IconView& v, auto&) { m.world.ax->setFrame(v.image, Rect(311, 160, 80, 60)); }, true,
       MenuOutcome::sourceChanged, false},
      {"window gone from the window list",
       [](MenuWorld& m, auto&, auto&) { m.world.ax->setWindows(std::vector<Accessibility::Window>{}); }, true,
       MenuOutcome::sourceChanged, false},
      {"lease ended during the search",
       [&](MenuWorld& m, auto&, auto&) { afterHitTests(m, 1, [&m] { m.lease->deactivate(); }); }, true,
       MenuOutcome::menuUnavailable, false},
      {"another application in front during the search",
       [&](MenuWorld& m, auto&, auto&) {
         afterHitTests(m, 1, [&m, preview] { m.world.workspace->setFrontmostApplication(preview); });
       },
       true, MenuOutcome::menuUnavailable, false},
      {"icon moved once the menu was found",
       [&](MenuWorld& m, const IconView& v, auto&) {
         afterHitTests(m, 1, [&m, image = v.image] { m.world.ax->setFrame(image, Rect(311, 160, 80, 60)); });
       },
       true, MenuOutcome::sourceChanged, false},
      {"lease ended during the wait",
       [](MenuWorld& m, auto&, auto&) {
         m.onSleep = [&m](int sleeps) {
           if (sleeps == 2) m.lease->deactivate();
         };
       },
       false, MenuOutcome::cancelled, true},
      {"window changed during the wait",
       [](MenuWorld& m, auto&, const TouchInteractionRequest& r) {
         m.onSleep = [validity = r.observation->validity](int sleeps) {
           if (sleeps == 2) validity->invalidate(TouchSurfaceValidity::Change::window);
         };
       },
       false, MenuOutcome::timedOut, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuWorld m;
    const auto view = m.world.finderIconView();
    const auto request = m.collect(view.seed);
    const auto menu = m.world.contextMenu(SurfaceWorld::kFinderPID, view.seed.position, 1, c.menuCloses);
    // A menu that stays open needs AXCancel added explicitly; the menu in the first test, which
    // closes, needed no added action for its cancel to be recorded.
    if (!c.menuCloses) m.world.ax->addAction(menu.menu, "AXCancel");
    c.script(m, view, request);

    EXPECT_EQ(m.check(request), c.expected);
    EXPECT_EQ(m.actionsOn(menu.menu), c.cancelPerformed ? std::vector<std::string>{"AXCancel"} : std::vector<std::string>{});
    // Only cases that reached the wait are checked for stopping right at the second pause.
    if (c.cancelPerformed) {
      EXPECT_EQ(m.sleeps, 2) << "the wait went on after the check stopped being current";
    }
  }
}

TEST(FileObjectMenuContinuationTest, WaitPollsEveryHundredthUntilTheBudgetIsSpent) {
  MenuWorld m;
  const auto view = m.world.finderIconView();
  const auto request = m.collect(view.seed);
  const double started = m.world.clock->uptime();
  // Offers dismissal but stays open over the contact.
  const auto stubborn = m.world.contextMenu(SurfaceWorld::kFinderPID, view.seed.position, 1, false);
  m.world.ax->addAction(stubborn.menu, "AXCancel");

  // The menu never closes, so the check performs one cancel and then pauses thirty times, for a
  // total exactly equal to kBudget, before giving up.
  EXPECT_EQ(m.check(request), MenuOutcome::timedOut);
  EXPECT_NEAR(m.world.clock->uptime() - started, FileObjectMenuContinuation::kBudget, 1e-9);
  EXPECT_EQ(m.sleeps, 30);
  EXPECT_EQ(m.actionsOn(stubborn.menu), std::vector<std::string>{"AXCancel"});
}

TEST(FileObjectMenuContinuationTest, AMenuWithoutDismissalIsLeftOpen) {
  MenuWorld m;
  const auto view = m.world.finderIconView();
  const auto request = m.collect(view.seed);
  const auto menu = m.world.contextMenu(SurfaceWorld::kFinderPID, view.seed.position, 1, false);

  // Without a dismissal action the continuation performs nothing and the menu remains under the
  // contact.
  EXPECT_EQ(m.check(request), MenuOutcome::cancelUnsupported);
  EXPECT_TRUE(m.world.ax->performedActions().empty());
  const auto stillOpen = m.world.ax->elementAtPosition(m.world.ax->systemWideElement(), view.seed.position);
  EXPECT_TRUE(sameElement(stillOpen.element, m.world.ax->element(menu.hitElement)));

  // Action names that cannot be read count the same.
  MenuWorld unreadable;
  const auto again = unreadable.world.finderIconView();
  const auto secondRequest = unreadable.collect(again.seed);
  const auto secondMenu = unreadable.world.contextMenu(SurfaceWorld::kFinderPID, again.seed.position);
  // A failed read of the menu's action names gives the same outcome as having no AXCancel action.
  unreadable.world.ax->setNamesError(secondMenu.menu, SimAccessibility::NameList::actions, AXError::cannotComplete);
  EXPECT_EQ(unreadable.check(secondRequest), MenuOutcome::cancelUnsupported);
  EXPECT_TRUE(unreadable.world.ax->performedActions().empty());
}

TEST(FileObjectMenuContinuationTest, MenuIsFoundUpToItsSeventhAncestor) {
  for (const auto& [depth, expected] : std::vector<std::pair<std::size_t, MenuOutcome>>{
           {0, MenuOutcome::ready}, {7, MenuOutcome::ready}, {8, MenuOutcome::menuUnavailable}}) {
    SCOPED_TRACE(depth);
    MenuWorld m;
    const auto view = m.world.finderIconView();
    const auto request = m.collect(view.seed);
    m.world.contextMenu(SurfaceWorld::kFinderPID, view.seed.position, depth);
    EXPECT_EQ(m.check(request), expected);
  }
}

TEST(FileObjectMenuContinuationTest, MenuIsSearchedAroundTheContactInOrder) {
  struct Case {
    double dx, dy;
    std::size_t probe;  // the hit test that finds it
  };
  // The menu is placed at an offset from the contact, and `probe` is which hit test should first
  // land on it: the contact itself is tried first, and the corner up and to the left is tried
  // last.
  for (const Case c : std::vector<Case>{{0, 0, 1}, {0, -8, 3}, {8, 0, 6}, {-24, 24, 24}, {-24, -24, 25}}) {
    SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
    MenuWorld m;
    const auto view = m.world.finderIconView();
    const auto request = m.collect(view.seed);
    const auto menu = m.world.contextMenu(SurfaceWorld::kFinderPID, offset(view.seed.position, c.dx, c.dy), 1, false);
    const std::size_t hitsBefore = m.world.ax->hitTests();
    std::optional<std::size_t> hitsAtCancel;
    // The cancel action records how many hit tests came before it, then removes the menu's hit
    // element so the recheck can reach the icon.
    m.world.ax->addAction(menu.menu, "AXCancel", [&] {
      hitsAtCancel = m.world.ax->hitTests() - hitsBefore;
      m.world.ax->destroy(menu.hitElement);
    });
    EXPECT_EQ(m.check(request), MenuOutcome::ready);
    EXPECT_EQ(hitsAtCancel, c.probe);
  }

  // Nothing at any of the 25 points, nor a menu of another process at the contact.
  MenuWorld m;
  const auto view = m.world.finderIconView();
  const auto request = m.collect(view.seed);
  // A file-browser menu 16 points to the right is missed by every probe, and the other process's
  // menu right at the contact does not count.
  m.world.contextMenu(SurfaceWorld::kFinderPID, offset(view.seed.position, 16, 0));
  m.world.contextMenu(SurfaceWorld::kPreviewPID, view.seed.position);
  const std::size_t hitsBefore = m.world.ax->hitTests();
  EXPECT_EQ(m.check(request), MenuOutcome::menuUnavailable);
  // All 25 probes are spent, and nothing is dismissed.
  EXPECT_EQ(m.world.ax->hitTests() - hitsBefore, 25u);
  EXPECT_TRUE(m.world.ax->performedActions().empty());
}

TEST(FileObjectMenuContinuationTest, ListViewHitInAnotherWindowIsNeverConfirmed) {
  struct Case {
    const char* name;
    std::function<void(MenuWorld&, const SurfaceWorld::ListView&, WorldNode otherWindow)> script;
  };
  const std::vector<Case> cases{
      {"a row of the other window over the contact",
       [](MenuWorld& m, const SurfaceWorld::ListView&, WorldNode other) {
         const auto pid = SurfaceWorld::kFinderPID;
         // An outline, row, cell and text owned by the other window, laid over the area the list
         // occupies.
         const WorldNode outline = m.world.node(pid, other, "AXOutline", std::nullopt, Rect(150, 150, 400, 300));
         const WorldNode row = m.world.node(pid, outline, "AXRow", std::nullopt, Rect(150, 200, 400, 20));
         const WorldNode cell = m.world.node(pid, row, "AXCell", std::nullopt, Rect(150, 200, 300, 20));
         m.world.node(pid, cell, "AXStaticText", std::nullopt, Rect(200, 200, 200, 20));
       }},
      {"the original row now naming the other window",
       [](MenuWorld& m, const SurfaceWorld::ListView& v, WorldNode other) {
         // The row's text is gone, so the hit reaches the cell, which now reports the other
         // window.
         m.world.ax->destroy(v.text);
         m.world.ax->setWindow(v.cell, other);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuWorld m;
    const auto view = m.world.finderListView();
    const auto request = m.collect(view.seed);
    // Away from the contact: only what the case puts there is hit.
    const WorldNode other =
        m.world.node(SurfaceWorld::kFinderPID, view.browser.app, "AXWindow", std::nullopt, Rect(600, 500, 300, 200));
    c.script(m, view, other);
    const auto menu = m.world.contextMenu(SurfaceWorld::kFinderPID, view.seed.position);

    // A hit in another window never confirms, so the wait runs all thirty pauses and ends as
    // timedOut after the cancel.
    EXPECT_EQ(m.check(request), MenuOutcome::timedOut);
    EXPECT_EQ(m.actionsOn(menu.menu), std::vector<std::string>{"AXCancel"});
    EXPECT_EQ(m.sleeps, 30);
  }
}

TEST(FileObjectMenuContinuationTest, OwnQueueCompletesOnItsThreadOneCheckAtATime) {
  SurfaceWorld world;
  world.workspace->setFrontmostApplication(
      Workspace::Application{"com.apple.finder", SurfaceWorld::kFinderPID, "Finder"});
  const auto view = world.finderIconView();
  TouchInteractionRequest request = world.collect(view.seed);
  request.observation->validity->completeMonitoring(nullptr);
  world.contextMenu(SurfaceWorld::kFinderPID, view.seed.position);

  // Built without a queue, so the continuation uses its own queue.
  FileObjectMenuContinuation continuation(FileObjectMenuContinuation::Services{
      .access = AXAccess(world.ax, world.clock),
      .frontmostPID = [workspace = world.workspace] { return workspace->frontmostApplication()->processIdentifier; },
      .sleep = [clock = world.clock](double seconds) { clock->advance(seconds); },
  });
  EXPECT_EQ(continuation.queue().label(), FileObjectMenuContinuation::kQueueLabel);

  // Promises carry each outcome and its thread back to the test thread, since completions arrive
  // on the continuation's queue.
  std::promise<std::pair<MenuOutcome, std::thread::id>> first;
  std::promise<std::pair<MenuOutcome, std::thread::id>> second;
  const auto lease = std::make_shared<FileObjectMenuLease>(true);
  continuation.begin(request, lease, [&](MenuOutcome o) { first.set_value({o, std::this_thread::get_id()}); });
  // The menu is gone by the second check: nothing left to dismiss.
  continuation.begin(request, lease, [&](MenuOutcome o) { second.set_value({o, std::this_thread::get_id()}); });
  // get blocks until each completion has run.
  const auto [firstOutcome, firstThread] = first.get_future().get();
  const auto [secondOutcome, secondThread] = second.get_future().get();
  EXPECT_EQ(firstOutcome, MenuOutcome::ready);
  // The second check runs after the first has dismissed the menu, so it finds none, which shows
  // the checks run one after another.
  EXPECT_EQ(secondOutcome, MenuOutcome::menuUnavailable);
  // The completions run on a single thread that is not the caller's.
  EXPECT_NE(firstThread, std::this_thread::get_id());
  EXPECT_EQ(firstThread, secondThread);
}

}  // namespace
}  // namespace orvelo
