/*
 * Checks one pass of AXTouchSurfaceCollector::collectOnce against a simulated accessibility world,
 * SurfaceWorld. Each scenario adjusts the simulation, collects a request for a seed, and compares
 * the evidence (the step where collection stopped and its outcome) with the observation's status,
 * region, profile, window association, monitoring, validity and file object identity. Helpers
 * provide a serial queue that advances the fake clock, hit tests that answer a fixed series of
 * elements, a row whose parent read fails once, and a one-character selection under the finger.
 * Further tests cover the request's scope, how window-list reads pair with hit tests, the
 * deadline, the selection and file-click anchors, and how the window revision depends on the
 * frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "interaction/AXTouchSurfaceCollector.h"
#include "support/SurfaceWorldFixtures.h"

namespace orvelo {
namespace {

using testing::SurfaceWorld;
using Collector = AXTouchSurfaceCollector;
using Evidence = TouchSurfaceCollectionEvidence;
using Step = Evidence::Step;
using Outcome = Evidence::Outcome;
using Association = Evidence::WindowAssociation;
using Status = TouchSurfaceObservation::Status;
using Region = TouchInteractionRegion;
using Profile = TouchInteractionSurfaceProfile;
using Monitoring = TouchSurfaceMonitoringEvidence;
using Node = SimAccessibility::NodeID;

// A successful read carrying `value`, used to answer the parameterized text queries.
Accessibility::Read answer(AccessibilityValue value) { return {AXError::success, std::move(value)}; }

// A serial queue that costs time to enter: the desktop watch answers only after the collection's
// deadline.
class SlowQueue final : public SerialQueue {
 public:
  // The clock is shared with the world, so time spent entering this queue is seen by the
  // collection.
  explicit SlowQueue(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}
  void async(Task task) override {
    // The task runs inline on the caller once the clock has moved on by 1, so its result arrives
    // synchronously but late.
    clock_->advance(1);
    task();
  }
  const std::string& label() const override { return label_; }

 private:
  std::shared_ptr<FakeClock> clock_;
  std::string label_ = "slow";
};

// Hit tests that answer the given elements in turn (the last one keeps answering), as if the
// surface under the finger changed between two of them.
std::function<Accessibility::Hit(Point, double, std::span<const TouchSurfaceWindow>)> hitsInTurn(
    SurfaceWorld& world, std::vector<Node> nodes) {
  // The counter is shared through a pointer, so every copy of the returned function moves along
  // the same series.
  auto next = std::make_shared<std::size_t>(0);
  return [&world, nodes, next](Point, double, std::span<const TouchSurfaceWindow>) {
    // The index is clamped to the last node: for {a, b}, the calls answer a, then b, and b from
    // then on.
    const Node node = nodes[std::min(*next, nodes.size() - 1)];
    ++*next;
    return Accessibility::Hit{AXError::success, world.ax->element(node)};
  };
}

// The list row's cell answers no parent to the first walk, its row to every later one.
void breakRowParentOnce(SurfaceWorld& world, const SurfaceWorld::ListView& view) {
  world.ax->setMultipleReadError(view.cell, AXError::notImplemented);
  // With batched reads of the cell failing, its parent comes from this sequence, which answers
  // noValue first.
  world.ax->setSequence(view.cell, "AXParent", {AccessibilityValue(AXError::noValue), world.ax->element(view.row)});
}

// A one-character selection whose character box is centred on the finger; successive reads of
// the selection answer `selections` in turn.
void selectUnderFinger(SurfaceWorld& world, Node text, Point finger, std::vector<AccessibilityValue> selections) {
  // Character 10, one long, is what both the position lookup and the index lookup return.
  const AccessibilityRange character{10, 1};
  world.ax->setSequence(text, "AXSelectedTextRange", std::move(selections));
  world.ax->setParameterized(text, "AXRangeForPosition", finger, answer(character));
  world.ax->setParameterized(text, "AXRangeForIndex", std::int64_t{10}, answer(character));
  // The character box is 10 by 10 around the finger: a finger at (350, 310) gives Rect(345, 305,
  // 10, 10).
  world.ax->setParameterized(text, "AXBoundsForRange", character, answer(Rect(finger.x - 5, finger.y - 5, 10, 10)));
}

// The defaults describe a collection that stopped early: hit test not complete, with no profile,
// association, validity or file object, monitoring not requested, and no row retry recorded. The
// field order matters, because the cases fill fields by position.
struct Expected {
  Status status;
  Region region;
  Step step;
  Outcome outcome;
  bool complete = false;
  std::optional<Profile> profile = std::nullopt;
  std::optional<Association> association = std::nullopt;
  Monitoring monitoring = {};
  bool validity = false;
  bool fileObject = false;
  std::optional<bool> retried = std::nullopt;
};

TEST(AXTouchSurfaceCollectOnce, Scenarios) {
  const Monitoring notRequested;
  // Monitoring that is running and reports no step.
  const Monitoring monitoring{Monitoring::State::monitoring, std::nullopt};
  const struct {
    const char* name;
    std::function<TouchInteractionRequest(SurfaceWorld&)> collect;
    Expected expected;
  } cases[] = {
      {"process not trusted",
       [](SurfaceWorld& w) {
         const auto doc = w.document();
         w.ax->setTrusted(false);
         // With trust withdrawn, collection stops at the permission step before any element is
         // read.
         return w.collect(doc.seed);
       },
       {Status::permissionDenied, Region::unknown, Step::permission, Outcome::permissionDenied}},
      {"bundle without a version",
       [](SurfaceWorld& w) {
         const auto doc = w.document();
         w.ax->setApplicationVersion(SurfaceWorld::kPreviewPID, std::nullopt);
         return w.collect(doc.seed);
       },
       {Status::unknown, Region::unknown, Step::applicationVersion, Outcome::applicationVersionUnavailable}},
      {"no window at the contact",
       [](SurfaceWorld& w) {
         const auto doc = w.document();
         // An empty window list leaves no window at the contact.
         w.ax->setWindows(std::vector<Accessibility::Window>{});
         return w.collect(doc.seed);
       },
       {Status::unknown, Region::unknown, Step::windowLookup, Outcome::windowUnavailable}},
      {"application refuses its timeout",
       [](SurfaceWorld& w) {
         const auto doc = w.document();
         w.ax->setRefusesTimeout(doc.app);
         return w.collect(doc.seed);
       },
       {Status::unknown, Region::unknown, Step::applicationMessaging, Outcome::unavailable}},
      {"hit test cannot complete",
       [](SurfaceWorld& w) {
         const auto doc = w.document();
         w.ax->setHitError(AXError::cannotComplete);
         return w.collect(doc.seed);
       },
       {Status::unknown, Region::unknown, Step::hitTest, Outcome::axCannotComplete}},
      {"hit test finds nothing",
       [](SurfaceWorld& w) {
         const auto doc = w.document();
         auto environment = w.environment();
         // The hit test succeeds but returns no element, which counts as hitUnavailable and not as
         // an error.
         environment.hitAt = [](Point, double, std::span<const TouchSurfaceWindow>) {
           return Accessibility::Hit{AXError::success, nullptr};
         };
         return w.collect(doc.seed, false, environment);
       },
       {Status::unknown, Region::unknown, Step::hitTest, Outcome::hitUnavailable}},
      {"element of another process",
       [](SurfaceWorld& w) {
         auto doc = w.document();
         w.application(999, "1.0", "1");
         // The seed names process 999, registered here, while the hit element still belongs to the
         // document viewer, so the owners differ.
         doc.seed.application.pid = 999;
         return w.collect(doc.seed);
       },
       {Status::unknown, Region::unknown, Step::elementOwner, Outcome::elementOwnerMismatch}},
      {"element outside the display",
       [](SurfaceWorld& w) {
         auto doc = w.document();
         // A tall target at the origin is judged outside the display, so the element geometry step
         // rejects it.
         doc.seed.targetBounds = Rect(0, 0, 320, 900);
         return w.collect(doc.seed);
       },
       {Status::unknown, Region::unknown, Step::elementGeometry, Outcome::geometryInvalid}},
      {"page text in the document viewer", [](SurfaceWorld& w) { return w.collect(w.document().seed); },
       {Status::ready, Region::scrollableContent, Step::completed, Outcome::collected, true, Profile::previewPDFBody,
        Association::uniqueCGFrame, monitoring, true}},
      {"push button in a document", [](SurfaceWorld& w) { return w.collect(w.buttonInDocument().seed); },
       {Status::ready, Region::unknown, Step::completed, Outcome::collected, true, std::nullopt,
        Association::uniqueCGFrame, notRequested}},
      {"chain matching no rule in a window",
       [](SurfaceWorld& w) {
         const auto editor = w.buttonInDocument();
         // As an AXGroup, the button forms a chain that matches no rule; the window association is
         // still made, but the observation is ambiguous.
         w.ax->setRole(editor.button, "AXGroup");
         return w.collect(editor.seed);
       },
       {Status::ambiguous, Region::unknown, Step::completed, Outcome::surfaceUnrecognized, false, std::nullopt,
        Association::uniqueCGFrame, notRequested}},
      {"walk broken off outside the file browser",
       [](SurfaceWorld& w) {
         const auto doc = w.document();
         // The page's parent cannot be read, so the walk stops short; outside the file browser no
         // retry is made, and the retry flag stays unset.
         w.ax->setError(doc.page, "AXParent", AXError::noValue);
         return w.collect(doc.seed);
       },
       {Status::ambiguous, Region::unknown, Step::hierarchy, Outcome::hierarchyIncomplete}},
      {"document window listed twice with the same frame",
       [](SurfaceWorld& w) {
         const auto doc = w.document();
         // A second list entry of the same process with the same frame makes the frame match
         // ambiguous, so the window is identified through its accessibility element instead.
         w.listWindow(42, SurfaceWorld::kPreviewPID, doc.windowFrame);
         return w.collect(doc.seed);
       },
       {Status::ready, Region::scrollableContent, Step::completed, Outcome::collected, true, Profile::previewPDFBody,
        Association::nativeAXWindow, monitoring, true}},
      {"window list frame one point off",
       [](SurfaceWorld& w) {
         const auto doc = w.document();
         // The list frame is one point away from the window's own frame, so the association fails
         // after the profile has already been found.
         w.windows[0].bounds.origin.x += 1;
         w.ax->setWindows(w.windows);
         return w.collect(doc.seed);
       },
       {Status::unknown, Region::scrollableContent, Step::windowAssociation, Outcome::windowGeometryMismatch, true,
        Profile::previewPDFBody}},
      {"window moved before the recheck",
       [](SurfaceWorld& w) {
         const auto doc = w.document();
         auto environment = w.environment();
         auto calls = std::make_shared<int>(0);
         environment.windowsAt = [&w, calls](Point point) {
           // The first read, at the lookup, sees the window in place; the second, at the recheck,
           // sees it 5 points lower.
           if (++*calls > 1) w.windows[0].bounds.origin.y += 5;
           w.ax->setWindows(w.windows);
           return Collector::windowsAt(*w.ax, point);
         };
         return w.collect(doc.seed, false, environment);
       },
       // What the steps before established stays: association, monitoring and its validity.
       {Status::unknown, Region::scrollableContent, Step::windowRecheck, Outcome::windowChanged, true,
        Profile::previewPDFBody, Association::uniqueCGFrame, monitoring, true}},
      {"window's own frame changed before the recheck, its list entry not",
       [](SurfaceWorld& w) {
         const auto doc = w.document();
         auto environment = w.environment();
         auto calls = std::make_shared<int>(0);
         environment.windowsAt = [&w, calls, window = doc.window, frame = doc.windowFrame](Point point) {
           // Only the window's accessibility frame narrows by one point at the recheck, and that
           // alone is enough to report windowChanged.
           if (++*calls > 1) w.ax->setFrame(window, Rect(frame.minX(), frame.minY(), frame.width() - 1, frame.height()));
           return Collector::windowsAt(*w.ax, point);
         };
         return w.collect(doc.seed, false, environment);
       },
       {Status::unknown, Region::scrollableContent, Step::windowRecheck, Outcome::windowChanged, true,
        Profile::previewPDFBody, Association::uniqueCGFrame, monitoring, true}},
      {"list row", [](SurfaceWorld& w) { return w.collect(w.finderListView().seed); },
       {Status::ready, Region::fileBrowserObject, Step::completed, Outcome::collected, true, Profile::finderListView,
        Association::uniqueCGFrame, monitoring, true, true}},
      {"list row whose walk lost its parent once",
       [](SurfaceWorld& w) {
         const auto view = w.finderListView();
         // The first walk fails and the retried hit test reaches the same row, so collection
         // succeeds with the retry recorded as true.
         breakRowParentOnce(w, view);
         return w.collect(view.seed);
       },
       {Status::ready, Region::fileBrowserObject, Step::completed, Outcome::collected, true, Profile::finderListView,
        Association::uniqueCGFrame, monitoring, true, true, true}},
      {"list row retry reaching another row",
       [](SurfaceWorld& w) {
         const auto view = w.finderListView();
         breakRowParentOnce(w, view);
         // The list scrolled by one row between the two hit tests.
         w.ax->setFrame(view.secondText, Rect(220, 200, 200, 20));
         auto environment = w.environment();
         environment.hitAt = hitsInTurn(w, {view.text, view.secondText});
         return w.collect(view.seed, false, environment);
       },
       {Status::unknown, Region::unknown, Step::hierarchy, Outcome::windowChanged, false, std::nullopt, std::nullopt,
        notRequested, false, false, true}},
      {"selection check never retries the row",
       [](SurfaceWorld& w) {
         const auto view = w.finderListView();
         breakRowParentOnce(w, view);
         // When collecting for a selection check, the broken walk ends as hierarchyIncomplete with
         // no retry made.
         return w.collect(view.seed, true);
       },
       {Status::ambiguous, Region::unknown, Step::hierarchy, Outcome::hierarchyIncomplete}},
      {"icon in the icon view", [](SurfaceWorld& w) { return w.collect(w.finderIconView().seed); },
       {Status::ready, Region::fileBrowserObject, Step::completed, Outcome::collected, true, Profile::finderIconView,
        Association::uniqueCGFrame, monitoring, true, true}},
      {"icon hit again on its name, which does not hold the finger",
       [](SurfaceWorld& w) {
         const auto view = w.finderIconView();
         auto environment = w.environment();
         // The second hit test lands on the icon's name, whose bounds do not contain the finger,
         // so the file object geometry step reports windowChanged.
         environment.hitAt = hitsInTurn(w, {view.image, view.name});
         return w.collect(view.seed, false, environment);
       },
       {Status::unknown, Region::fileBrowserObject, Step::fileObjectGeometry, Outcome::windowChanged, true,
        Profile::finderIconView, Association::uniqueCGFrame, monitoring, true}},
      {"icon on the desktop", [](SurfaceWorld& w) { return w.collect(w.finderDesktop().seed); },
       {Status::ready, Region::fileBrowserObject, Step::completed, Outcome::collected, true, Profile::finderDesktop,
        Association::uniqueCGFrame, monitoring, true, true}},
      {"two desktop-icon windows",
       [](SurfaceWorld& w) {
         const auto desktop = w.finderDesktop();
         // A second window of the file browser at desktop-icon level covering the display makes
         // the desktop association ambiguous.
         w.listWindow(8, SurfaceWorld::kFinderPID, w.display, SimAccessibility::kDesktopIconLevel);
         return w.collect(desktop.seed);
       },
       {Status::unknown, Region::fileBrowserObject, Step::windowAssociation, Outcome::windowAmbiguous, true,
        Profile::finderDesktop}},
      {"deadline passing between the association and the recheck",
       [](SurfaceWorld& w) {
         const auto desktop = w.finderDesktop();
         auto environment = w.environment();
         // This watch enters a queue that costs 1 of clock time, so its answer comes after the
         // deadline and monitoring times out at its focused-window step.
         environment.desktopWatch = std::make_shared<DesktopTouchSurfaceWatch>(
             std::make_shared<SlowQueue>(w.clock), [] { return std::vector<TouchSurfaceWindow>{}; },
             DesktopTouchSurfaceWatch::StartTimer{});
         return w.collect(desktop.seed, false, environment);
       },
       {Status::timedOut, Region::fileBrowserObject, Step::windowMonitoring, Outcome::timedOut, true,
        Profile::finderDesktop, Association::uniqueCGFrame,
        Monitoring{Monitoring::State::timedOut, Monitoring::Step::focusedWindow}}},
  };
  // Each case runs in a fresh world; enums are compared through toString so that failures print
  // names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceWorld world;
    const auto request = c.collect(world);
    ASSERT_TRUE(request.observation.has_value());
    const auto& observation = *request.observation;
    ASSERT_TRUE(observation.collection.has_value());
    const auto& evidence = *observation.collection;
    EXPECT_EQ(toString(observation.status), toString(c.expected.status));
    EXPECT_EQ(toString(observation.region), toString(c.expected.region));
    EXPECT_EQ(toString(evidence.step), toString(c.expected.step));
    EXPECT_EQ(toString(evidence.outcome), toString(c.expected.outcome));
    EXPECT_EQ(observation.childHitTestComplete, c.expected.complete);
    EXPECT_EQ(observation.surfaceProfile, c.expected.profile);
    EXPECT_EQ(evidence.windowAssociation, c.expected.association);
    EXPECT_EQ(observation.monitoring, c.expected.monitoring);
    // A validity exists only in cases that expect one, and any validity produced must already have
    // monitoring ready.
    EXPECT_EQ(observation.validity != nullptr, c.expected.validity);
    if (observation.validity) {
      EXPECT_TRUE(observation.validity->monitoringReady());
    }
    EXPECT_EQ(observation.fileObjectIdentity != nullptr, c.expected.fileObject);
    EXPECT_EQ(evidence.retriedFinderRowHit, c.expected.retried);
    // Always true of a collected request, whatever happened.
    EXPECT_EQ(observation.observedAt, SurfaceWorld::kStart);
    EXPECT_FALSE(request.approval.has_value());
    EXPECT_FALSE(request.forceClassic);
    EXPECT_TRUE(request.outputAuthorized);
  }
}

TEST(AXTouchSurfaceCollectOnce, ASuccessfulRequestDescribesTheSurfaceAndItsWindow) {
  SurfaceWorld world;
  const auto doc = world.document();
  // The collection is taken to have started 0.01 before now: the request's uptime follows the
  // clock, while observedAt keeps the start passed in.
  world.clock->advance(0.01);  // collection started a little earlier
  const double started = SurfaceWorld::kStart;
  // The deadline is 0.075 after the start.
  const auto request = Collector::collectOnce(doc.seed, false, world.environment(), started, started + 0.075);

  EXPECT_EQ(request.targetBounds, doc.seed.targetBounds);
  EXPECT_EQ(request.contactPosition, doc.seed.position);
  EXPECT_EQ(request.uptime, world.clock->uptime());
  const auto& scope = request.scope;
  EXPECT_EQ(scope.applicationID, "com.apple.Preview");
  EXPECT_EQ(scope.applicationVersion, "11.0+1147");
  EXPECT_EQ(scope.applicationPID, SurfaceWorld::kPreviewPID);
  // A single list entry matching the frame gives the list's window id 41, and no native window
  // identity is needed.
  EXPECT_EQ(scope.windowID, 41u);
  // The revision is computed from the window frame alone, as WindowRevisionDependsOnTheFrameOnly
  // checks.
  EXPECT_EQ(scope.windowRevision, Collector::windowRevision(doc.windowFrame));
  EXPECT_EQ(scope.systemBuild, "26A428");
  EXPECT_FALSE(scope.nativeWindowIdentity.has_value());

  const auto& observation = *request.observation;
  EXPECT_EQ(observation.scope, scope);
  EXPECT_EQ(observation.observedAt, started);
  EXPECT_EQ(observation.bounds, Rect(300, 300, 200, 20));  // the text, inside display and window
  ASSERT_TRUE(observation.textCapabilities.has_value());
  EXPECT_EQ(observation.collection->hierarchy->summary(),
            "AXStaticText>AXGroup[other]>other>AXGroup[other]>AXScrollArea>AXSplitGroup>AXWindow");
  // The validity was made for exactly this scope and surface.
  EXPECT_TRUE(observation.validity->validates(scope, observation.bounds, false));

  // The scroll area and the window are watched: a move of the window invalidates the observation.
  world.ax->notify(doc.window, "AXMoved");
  // The notification takes effect only once the main queue runs, and after that the window is no
  // longer valid.
  world.mainQueue->runUntilIdle();
  EXPECT_FALSE(observation.validity->state().windowValid);
}

// The window list is read twice per collection, at the lookup and at the recheck, and each hit
// test at the contact reuses the list just read, within the collection's deadline.
TEST(AXTouchSurfaceCollectOnce, HitTestsReuseTheWindowListReadForThemWithinTheDeadline) {
  for (const bool desktop : {false, true}) {
    SCOPED_TRACE(desktop ? "file manager desktop" : "document");
    SurfaceWorld world;
    const auto seed = desktop ? world.finderDesktop().seed : world.document().seed;
    auto environment = world.environment();
    int windowReads = 0;
    std::vector<std::vector<TouchSurfaceWindow>> read;
    std::vector<std::pair<double, std::vector<TouchSurfaceWindow>>> hits;
    // Wraps the real window lookup to count reads and keep each list it returns.
    environment.windowsAt = [&, windowsAt = environment.windowsAt](Point point) {
      ++windowReads;
      read.push_back(windowsAt(point));
      return read.back();
    };
    // Wraps the real hit test to record the deadline and the window list passed to each call.
    environment.hitAt = [&, hitAt = environment.hitAt](Point point, double deadline,
                                                        std::span<const TouchSurfaceWindow> windows) {
      hits.emplace_back(deadline, std::vector<TouchSurfaceWindow>(windows.begin(), windows.end()));
      return hitAt(point, deadline, windows);
    };
    const double started = world.clock->uptime();
    const auto request = world.collect(seed, false, environment);
    ASSERT_EQ(request.observation->collection->outcome, Outcome::collected);
    // One read at the lookup and one at the recheck, whether the seed is a document or the
    // desktop.
    EXPECT_EQ(windowReads, 2);
    ASSERT_EQ(hits.size(), 2u);
    for (std::size_t index = 0; index < hits.size(); ++index) {
      EXPECT_EQ(hits[index].first, started + Collector::kCollectionBudget);
      EXPECT_FALSE(hits[index].second.empty());
      // Each hit test is given the list read just before it, index for index, and both carry the
      // same deadline of start plus kCollectionBudget.
      EXPECT_EQ(hits[index].second, read[index]);
    }
  }
}

TEST(AXTouchSurfaceCollectOnce, SeveralListEntriesOfOneFrameIdentifyTheWindowThroughItsElement) {
  SurfaceWorld world;
  const auto doc = world.document();
  world.listWindow(42, SurfaceWorld::kPreviewPID, doc.windowFrame);
  const auto request = world.collect(doc.seed);
  // With two list entries of one frame, no list id is kept (the id is 0), and the window is
  // identified through its accessibility element.
  EXPECT_EQ(request.scope.windowID, 0u);
  ASSERT_TRUE(request.scope.nativeWindowIdentity.has_value());
  EXPECT_TRUE(sameElement(request.scope.nativeWindowIdentity->element, world.ax->element(doc.window)));
}

TEST(AXTouchSurfaceCollectOnce, FailuresBeforeTheElementGeometryKeepNoBounds) {
  SurfaceWorld world;
  const auto doc = world.document();
  world.ax->setTrusted(false);
  // Collection stopped at the permission step, before the element's geometry was read, so the
  // bounds stay null.
  EXPECT_TRUE(world.collect(doc.seed).observation->bounds.isNull());
}

TEST(AXTouchSurfaceCollectOnce, APassedDeadlineStopsTheReads) {
  SurfaceWorld world;
  const auto doc = world.document();
  // Every read costs 0.01 of clock time, so the reads need more than the 0.075 budget.
  world.ax->setReadCost(0.01);
  const auto request = world.collect(doc.seed);
  EXPECT_EQ(request.observation->status, Status::timedOut);
  EXPECT_EQ(request.observation->collection->outcome, Outcome::timedOut);
  // The read in progress at the deadline is the last one made.
  EXPECT_LT(world.clock->uptime(), SurfaceWorld::kStart + 0.075 + 0.011);
}

TEST(AXTouchSurfaceCollectOnce, SelectionAnchorSurvivesOnlyAnUnchangedSelection) {
  const AccessibilityRange character{10, 1};
  const AccessibilityRange moved{12, 1};
  const struct {
    const char* name;
    bool checkingSelection;
    std::vector<AccessibilityValue> selections;
    bool anchored;
  } cases[] = {
      {"unchanged", true, {character}, true},
      {"changed before the recheck", true, {character, character, moved}, false},
      {"touch probe: no anchor asked", false, {character}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceWorld world;
    const auto doc = world.document();
    selectUnderFinger(world, doc.text, doc.seed.position, c.selections);
    // The second argument chooses selection checking and, with it, the anchor lookup.
    const auto observation = *world.collect(doc.seed, c.checkingSelection).observation;
    EXPECT_EQ(observation.status, Status::ready);
    EXPECT_EQ(observation.collection->step, Step::completed);
    EXPECT_EQ(observation.selectionMenuAnchor.has_value(), c.anchored);
    if (c.anchored) {
      EXPECT_EQ(*observation.selectionMenuAnchor, doc.seed.position);
    }
    EXPECT_EQ(observation.selectionMenuMonitored, c.anchored);
    // The selected text is watched exactly when an anchor was found.
    const bool watchesText = !world.ax->registeredNotifications(doc.text).empty();
    EXPECT_EQ(watchesText, c.checkingSelection);
  }
}

TEST(AXTouchSurfaceCollectOnce, FileClickAnchorIsVerifiedOnTheSameObject) {
  // A NaN anchor coordinate is neither inside nor outside the icon, and the "not a number" case
  // shows it is ignored.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::optional<Point> anchor;
    bool coverWithAnotherIcon;
    std::optional<bool> verified;  // none: neither verified nor conflicting
    std::size_t hitTests;
    // The icon spans 300 to 400 in x and 150 to 250 in y by default, and the contact lies at (350,
    // 190).
    Rect iconFrame = Rect(300, 150, 100, 100);
  } cases[] = {
      {"no anchor", std::nullopt, false, std::nullopt, 2},
      {"at the contact itself", Point{350, 190}, false, true, 2},
      {"on the same icon's name", Point{350, 235}, false, true, 3},
      {"on another icon lying over this one", Point{390, 240}, true, false, 3},
      {"outside the icon", Point{450, 190}, false, std::nullopt, 2},
      {"not a number", Point{nan, 190}, false, std::nullopt, 2},
      // The icon reaches above its window (y 50): the part outside is not the window's.
      {"on the icon outside its window", Point{350, 20}, false, std::nullopt, 2, Rect(300, 0, 100, 250)},
  };
  // An anchor inside the icon but away from the contact costs one extra hit test (3 instead of 2).
  // An anchor at the contact itself, outside the icon, NaN, or outside the window costs none and
  // is neither verified nor conflicting.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SurfaceWorld world;
    auto view = world.finderIconView();
    world.ax->setFrame(view.icon, c.iconFrame);
    if (c.coverWithAnotherIcon) {
      // The extra group covers x 380 to 480 and y 230 to 330, so the anchor at (390, 240) hits it
      // rather than this icon, and the anchor is reported as conflicting.
      world.node(SurfaceWorld::kFinderPID, view.section, "AXGroup", std::nullopt, Rect(380, 230, 100, 100));
    }
    view.seed.fileClickAnchor = c.anchor;
    const auto observation = *world.collect(view.seed).observation;
    EXPECT_EQ(observation.status, Status::ready);
    EXPECT_EQ(observation.collection->step, Step::completed);
    ASSERT_NE(observation.fileObjectIdentity, nullptr);
    const auto& identity = *observation.fileObjectIdentity;
    EXPECT_TRUE(sameElement(identity.object, world.ax->element(view.icon)));
    EXPECT_TRUE(sameElement(identity.element, world.ax->element(view.image)));
    EXPECT_TRUE(sameElement(identity.root, world.ax->element(view.browser.window)));
    EXPECT_EQ(identity.objectBounds, c.iconFrame);
    // The image's bounds stay fixed while the icon frame varies from case to case.
    EXPECT_EQ(identity.elementBounds, Rect(310, 160, 80, 60));
    EXPECT_EQ(identity.window.id, 63u);
    EXPECT_EQ(identity.verifiedClickAnchor.has_value(), c.verified == true);
    EXPECT_EQ(identity.conflictingClickAnchor.has_value(), c.verified == false);
    EXPECT_EQ(world.ax->hitTests(), c.hitTests);
  }
}

TEST(AXTouchSurfaceCollectOnce, WindowRevisionDependsOnTheFrameOnly) {
  const Rect frame(100, 100, 800, 600);
  EXPECT_EQ(Collector::windowRevision(frame), Collector::windowRevision(Rect(100, 100, 800, 600)));
  // Zero and negative zero give the same revision.
  EXPECT_EQ(Collector::windowRevision(Rect(0, -0.0, 800, 600)), Collector::windowRevision(Rect(-0.0, 0, 800, 600)));
  // A frame given from its far corner is the same frame.
  EXPECT_EQ(Collector::windowRevision(Rect(900, 700, -800, -600)), Collector::windowRevision(frame));
  // Moving the origin or the size by one point, or swapping width and height, each changes the
  // revision.
  for (const Rect& other : {Rect(101, 100, 800, 600), Rect(100, 101, 800, 600), Rect(100, 100, 801, 600),
                            Rect(100, 100, 800, 601), Rect(100, 100, 600, 800)}) {
    EXPECT_NE(Collector::windowRevision(other), Collector::windowRevision(frame));
  }
}

}  // namespace
}  // namespace orvelo
