/*
 * Tests how a pinch is resolved to a zoom target in a browser window, on a simulated accessibility
 * tree. Page builds an application, its focused window and a web area. add nests elements over the
 * touch point, and resolve runs the real resolver with an environment that treats only kPid as the
 * browser. kind reduces the result variant to a short string, and statusOf takes out the status
 * function that document and wheel-on-element targets carry. The tests cover classifying the
 * element under the finger, the fallbacks to plain wheel, the contact bounds of a map, how
 * statuses see page changes, and the queued early hit tests.
 */
#include "output/ChromePageZoomTarget.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/SimAccessibility.h"

namespace orvelo {
namespace {

using Node = SimAccessibility::NodeID;
using ReceiverStatus = ChromePageZoomTarget::ReceiverStatus;
using WheelMode = ChromePageZoomTarget::WheelMode;

// The only process id that the environment's predicate accepts as the browser.
constexpr std::int32_t kPid = 42;
// Lies inside the web area and inside the default frame of Page::add, so every added element is
// hit.
constexpr Point kTouch{100, 100};

// A browser window with a page filling it; elements added below nest toward the touch point.
struct Page {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(50.0);
  std::shared_ptr<SimAccessibility> ax = std::make_shared<SimAccessibility>(clock);
  Node app = ax->addApplication(kPid);
  Node window = ax->add(kPid, app);
  Node webArea = ax->add(kPid, window);

  Page() {
    ax->setRole(window, "AXWindow", "AXStandardWindow");
    ax->setFrame(window, Rect(0, 0, 1000, 800));
    // The focused window is needed: the "no focused window" case removes it and gets a plain wheel
    // target.
    ax->set(app, "AXFocusedWindow", ax->element(window));
    ax->setRole(webArea, "AXWebArea");
    ax->setFrame(webArea, Rect(0, 0, 1000, 800));
    ax->setWindow(webArea, window);
  }

  // An element of `role` (and subrole, when given) covering the touch point.
  Node add(Node parent, const std::string& role, std::optional<std::string> subrole = std::nullopt,
           std::vector<std::string> classes = {}, Rect frame = Rect(50, 50, 200, 200)) {
    const Node node = ax->add(kPid, parent);
    ax->setRole(node, role, subrole);
    if (!classes.empty()) ax->setClasses(node, std::move(classes));
    ax->setFrame(node, frame);
    ax->setWindow(node, window);
    return node;
  }

  // The tree, the clock and a predicate that is true only for kPid.
  ChromePageZoomTarget::Environment environment() const {
    return {ax, clock, [](std::int32_t pid) { return pid == kPid; }};
  }
  // By default there is one contact, at the touch point itself.
  ChromePageZoomTarget resolve(std::vector<Point> contacts = {kTouch}) const {
    return ChromePageZoomTarget::resolve(environment(), kTouch, kPid, contacts);
  }
};

// A short name of a target for tables: its case, and the mode of a wheel-on-element target.
std::string kind(const ChromePageZoomTarget& target) {
  struct Visitor {
    std::string operator()(const ChromePageZoomTarget::Document&) const { return "document"; }
    std::string operator()(const ChromePageZoomTarget::WheelOnElement& e) const {
      switch (e.mode) {
        case WheelMode::ordinary:
          return "element ordinary";
        case WheelMode::command:
          return "element command";
        case WheelMode::leaflet:
          return "element leaflet";
      }
      // Reached only for a mode value outside the three enumerators.
      return "";
    }
    std::string operator()(const ChromePageZoomTarget::Wheel&) const { return "wheel"; }
    std::string operator()(const ChromePageZoomTarget::Suppressed&) const { return "suppressed"; }
  };
  return std::visit(Visitor{}, target.value);
}

// Returns nullptr for wheel and suppressed targets, so callers test the result before calling it.
ChromePageZoomTarget::StatusFunction statusOf(const ChromePageZoomTarget& target) {
  if (const auto* d = std::get_if<ChromePageZoomTarget::Document>(&target.value)) return d->status;
  if (const auto* e = std::get_if<ChromePageZoomTarget::WheelOnElement>(&target.value)) return e->status;
  return nullptr;
}

// MapLibre: map > canvas container > canvas (a landmark region).
void addMapLibre(Page& page, std::vector<std::string> containerClasses) {
  const Node map = page.add(page.webArea, "AXGroup", std::nullopt, {"maplibregl-map"}, Rect(0, 0, 600, 400));
  page.ax->setError(map, "AXSubrole", AXError::attributeUnsupported);
  containerClasses.push_back("maplibregl-canvas-container");
  const Node container = page.add(map, "AXGroup", std::nullopt, containerClasses, Rect(0, 0, 600, 400));
  page.ax->setError(container, "AXSubrole", AXError::attributeUnsupported);
  page.add(container, "AXGroup", "AXLandmarkRegion", {"maplibregl-canvas"}, Rect(0, 0, 600, 400));
}

// Leaflet: container > pane (an empty group) > tile group under the finger.
void addLeaflet(Page& page, std::vector<std::string> containerClasses) {
  const Node container = page.add(page.webArea, "AXGroup", std::nullopt, containerClasses);
  page.ax->setError(container, "AXSubrole", AXError::noValue);
  const Node pane = page.add(container, "AXGroup", "AXEmptyGroup", {"leaflet-pane", "leaflet-map-pane"});
  const Node tile = page.add(pane, "AXGroup");
  page.ax->setError(tile, "AXSubrole", AXError::attributeUnsupported);
}

TEST(ChromePageZoomTarget, ResolvesWhatLiesUnderTheFingers) {
  struct Case {
    const char* name;
    std::function<void(Page&)> script;
    std::string expected;
  };
  // Text in an article, or in a group with an empty subrole, zooms the document. Images, links and
  // plain groups get wheel-on-element. Modal windows and pop-up menus of the browser suppress the
  // pinch. A hit the tree cannot place in the browser falls back to a plain wheel.
  const Case cases[] = {
      {"paragraph of an article",
       [](Page& p) {
         const Node article = p.add(p.webArea, "AXGroup", "AXDocumentArticle");
         p.add(p.add(article, "AXParagraph"), "AXStaticText");
       },
       "document"},
      {"paragraph in a group whose subrole reads empty",
       [](Page& p) { p.add(p.add(p.add(p.webArea, "AXGroup", ""), "AXParagraph"), "AXStaticText"); }, "document"},
      {"image", [](Page& p) { p.add(p.add(p.webArea, "AXGroup", "AXLandmarkMain"), "AXImage"); }, "element ordinary"},
      {"plain groups and a link up to the web area",
       [](Page& p) {
         const Node outer = p.add(p.webArea, "AXGroup");
         p.ax->setError(outer, "AXSubrole", AXError::attributeUnsupported);
         const Node link = p.add(outer, "AXLink");
         const Node inner = p.add(link, "AXGroup");
         p.ax->setError(inner, "AXSubrole", AXError::noValue);
       },
       "element ordinary"},
      {"pop-up menu of the application",
       [](Page& p) {
         // The pop-up menu level suppresses only when the window's owner is the browser process.
         // The same window owned by pid 9 leaves the document result.
         p.ax->setWindows(std::vector<Accessibility::Window>{
             {.number = 7, .ownerPid = kPid, .bounds = Rect(0, 0, 10, 10), .layer = SimAccessibility::kPopUpMenuLevel}});
         p.add(p.webArea, "AXStaticText");
       },
       "suppressed"},
      {"pop-up menu of another application",
       [](Page& p) {
         p.ax->setWindows(std::vector<Accessibility::Window>{
             {.number = 7, .ownerPid = 9, .bounds = Rect(0, 0, 10, 10), .layer = SimAccessibility::kPopUpMenuLevel}});
         p.add(p.webArea, "AXStaticText");
       },
       "document"},
      {"sheet", [](Page& p) { p.ax->setRole(p.window, "AXSheet"); }, "suppressed"},
      {"dialog", [](Page& p) { p.ax->setRole(p.window, "AXWindow", "AXDialog"); }, "suppressed"},
      {"system dialog", [](Page& p) { p.ax->setRole(p.window, "AXWindow", "AXSystemDialog"); }, "suppressed"},
      {"Leaflet with touch but no touch zoom",
       [](Page& p) { addLeaflet(p, {"leaflet-container", "leaflet-touch"}); }, "suppressed"},
      {"Leaflet with touch zoom",
       [](Page& p) { addLeaflet(p, {"leaflet-container", "leaflet-touch", "leaflet-touch-zoom"}); },
       "element leaflet"},
      {"Leaflet without touch classes", [](Page& p) { addLeaflet(p, {"leaflet-container"}); }, "element leaflet"},
      {"MapLibre with cooperative gestures",
       [](Page& p) { addMapLibre(p, {"maplibregl-touch-zoom-rotate", "maplibregl-cooperative-gestures"}); },
       "element command"},
      {"MapLibre", [](Page& p) { addMapLibre(p, {"maplibregl-touch-zoom-rotate"}); }, "element ordinary"},
      {"MapLibre with touch zoom-rotate off", [](Page& p) { addMapLibre(p, {}); }, "suppressed"},
      {"hit outside the focused window",
       [](Page& p) {
         // A second window of the same application, not the focused one. A hit there still
         // resolves to an element, not to the document.
         const Node other = p.ax->add(kPid, p.app);
         p.ax->setRole(other, "AXWindow");
         p.ax->setFrame(other, Rect(0, 0, 300, 300));
         p.ax->setWindow(p.add(other, "AXStaticText"), other);
       },
       "element ordinary"},
      {"hit in another process",
       [](Page& p) {
         // An element of pid 7, which the predicate rejects, lies over the touch point.
         const Node other = p.ax->add(7);
         p.ax->setRole(other, "AXStaticText");
         p.ax->setFrame(other, Rect(0, 0, 300, 300));
       },
       "wheel"},
      {"application refuses its timeout", [](Page& p) { p.ax->setRefusesTimeout(p.app); }, "wheel"},
      {"no focused window", [](Page& p) { p.ax->setError(p.app, "AXFocusedWindow", AXError::noValue); }, "wheel"},
  };
  for (const auto& c : cases) {
    Page page;
    c.script(page);
    const auto target = page.resolve();
    EXPECT_EQ(kind(target), c.expected) << c.name;
    // A freshly resolved target reports current on its first status call.
    if (const auto status = statusOf(target)) {
      EXPECT_EQ(status(), ReceiverStatus::current) << c.name;
    }
  }
}

TEST(ChromePageZoomTarget, WithoutAnAccessibilityTreeEveryPinchIsPlainWheel) {
  // With no accessibility tree the result is a plain wheel, even though the predicate accepts
  // every pid.
  const ChromePageZoomTarget::Environment environment{std::make_shared<NullAccessibility>(),
                                                      std::make_shared<FakeClock>(), [](std::int32_t) { return true; }};
  EXPECT_EQ(kind(ChromePageZoomTarget::resolve(environment, kTouch, kPid, {})), "wheel");
  Page page;
  // A NaN touch point also gives a plain wheel, even on a full page.
  EXPECT_EQ(kind(ChromePageZoomTarget::resolve(page.environment(), Point{NAN, 1}, kPid, {})), "wheel");
}

TEST(ChromePageZoomTarget, AnExhaustedBudgetFallsBackToTheTouchedElement) {
  // With zero read cost the walk reaches the article and resolves to the document. The status
  // stays current in both cases.
  for (double cost : {0.0, 0.015}) {
    Page page;
    const Node article = page.add(page.webArea, "AXGroup", "AXDocumentArticle");
    page.add(article, "AXParagraph");
    page.ax->setReadCost(cost);
    const auto target = page.resolve();
    // With 15 ms per read the 90 ms budget ends on the paragraph itself.
    EXPECT_EQ(kind(target), cost == 0 ? "document" : "element ordinary") << cost;
    EXPECT_EQ(statusOf(target)(), ReceiverStatus::current) << cost;
  }
}

TEST(ChromePageZoomTarget, MapContactBoundsAdmitOnlyContactsInsideTheMap) {
  Page page;
  addMapLibre(page, {"maplibregl-touch-zoom-rotate"});
  const std::vector<Point> inside{kTouch, {300, 200}};
  const auto target = page.resolve(inside);
  const auto& element = std::get<ChromePageZoomTarget::WheelOnElement>(target.value);
  // The map's bounds are its outermost frame, 600 by 400 from the origin.
  ASSERT_EQ(element.contactBounds, Rect(0, 0, 600, 400));
  EXPECT_EQ(kind(target.acceptingInitialContacts(inside)), "element ordinary");
  const std::vector<Point> secondOutside{kTouch, {700, 200}};
  // The second contact at x = 700 lies outside the 600-wide map, so the whole target becomes
  // suppressed.
  EXPECT_TRUE(target.acceptingInitialContacts(secondOutside).isSuppressed());

  // The first status confirms the first contact on the map and asks again for the second.
  EXPECT_EQ(element.status(), ReceiverStatus::recheck);
  // After the one recheck, later calls report current.
  EXPECT_EQ(element.status(), ReceiverStatus::current);

  // A wheel target without bounds takes any contacts.
  const ChromePageZoomTarget plain{ChromePageZoomTarget::Wheel{}};
  // A Wheel target has no contactBounds, so even the contact outside the map leaves it unchanged.
  EXPECT_EQ(kind(plain.acceptingInitialContacts(secondOutside)), "wheel");
}

TEST(ChromePageZoomTarget, StatusesNoticeWhenThePageChanges) {
  {
    // An overlay appears as the page's new last child over the point: recheck once.
    Page page;
    page.add(page.add(page.webArea, "AXParagraph"), "AXStaticText");
    const auto status = statusOf(page.resolve());
    EXPECT_EQ(status(), ReceiverStatus::current);
    // The overlay is placed through AXPosition and AXSize rather than setFrame, and it covers the
    // whole window as the web area's last child.
    const Node overlay = page.ax->add(kPid, page.webArea);
    page.ax->setRole(overlay, "AXGroup");
    page.ax->set(overlay, "AXPosition", Point{0, 0});
    page.ax->set(overlay, "AXSize", Size{1000, 800});
    EXPECT_EQ(status(), ReceiverStatus::recheck);
    // The recheck is reported once, and the next call is current again.
    EXPECT_EQ(status(), ReceiverStatus::current);
  }
  {
    // The element under the fingers is replaced by another one.
    Page page;
    const Node image = page.add(page.webArea, "AXImage");
    const auto status = statusOf(page.resolve());
    EXPECT_EQ(status(), ReceiverStatus::current);
    // Removing the image's frame takes it away from the point, and the new button becomes what is
    // hit.
    page.ax->setFrame(image, std::nullopt);
    page.add(page.webArea, "AXButton");
    EXPECT_EQ(status(), ReceiverStatus::changed);
  }
  {
    // A pop-up menu opens, or another window takes the focus.
    Page page;
    page.add(page.webArea, "AXStaticText");
    const auto status = statusOf(page.resolve());
    page.ax->setWindows(std::vector<Accessibility::Window>{
        {.number = 3, .ownerPid = kPid, .bounds = Rect(0, 0, 1, 1), .layer = SimAccessibility::kPopUpMenuLevel}});
    EXPECT_EQ(status(), ReceiverStatus::changed);
    page.ax->setWindows(std::vector<Accessibility::Window>{});
    // Closing the pop-up menu brings the status back to current, so a change of windows is not
    // permanent.
    EXPECT_EQ(status(), ReceiverStatus::current);
    page.ax->set(page.app, "AXFocusedWindow", page.ax->element(page.webArea));
    // Pointing AXFocusedWindow at another element counts as the focus moving away.
    EXPECT_EQ(status(), ReceiverStatus::changed);
  }
}

TEST(ChromePageZoomTarget, EarlyHitTestsRunOneAtATime) {
  Page page;
  ManualSerialQueue queue;
  ChromePageZoomTarget::prepareHit(page.environment(), queue, kTouch, kPid);
  ChromePageZoomTarget::prepareHit(page.environment(), queue, kTouch, kPid);  // dropped: one in flight
  // A non-finite point is never queued.
  ChromePageZoomTarget::prepareHit(page.environment(), queue, Point{INFINITY, 0}, kPid);
  // Only the first of the three calls queued work: the second was dropped while one was in flight,
  // and the third had an infinite point.
  EXPECT_EQ(queue.pendingCount(), 1u);
  queue.runAll();
  EXPECT_EQ(page.ax->hitTests(), 1u);
  // Running the queue released the in-flight slot, so a new hit test can be queued.
  ChromePageZoomTarget::prepareHit(page.environment(), queue, kTouch, kPid);  // released again
  queue.runAll();
  EXPECT_EQ(page.ax->hitTests(), 2u);

  ChromePageZoomTarget::prepare(page.environment(), queue, kPid);
  ChromePageZoomTarget::prepare(page.environment(), queue, 7);  // not the browser: nothing to warm
  // Only the call for the browser's pid queued a warm-up task.
  EXPECT_EQ(queue.pendingCount(), 1u);
  queue.runAll();
}

}  // namespace
}  // namespace orvelo
