/*
 * Tests the collector's accessibility helpers: how platform error codes and deadlines become
 * Failure values, attribute, bounds and hierarchy reads, hit tests with a per-port system-wide
 * timeout, file-anchor checks, application versions, window lists and the standard environment.
 * Most tests build a World, a simulated accessibility port that shares a fake clock with the
 * AXAccess handed to the collector. Setting a read cost on the simulator moves that clock on each
 * read, so a test can make an answer arrive exactly at or past a deadline without real waiting.
 * Two small recording ports built on NullAccessibility capture the hit-test limits and the order
 * of port calls.
 */
#include "interaction/AXTouchSurfaceCollector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimWorkspace.h"

namespace orvelo {
namespace {

using Collector = AXTouchSurfaceCollector;
using Failure = Collector::Failure;
using Node = SimAccessibility::NodeID;

// Owner pid given to every simulated node, so all of them belong to one application.
constexpr std::int32_t kPid = 300;
// Start time of every fake clock here; a deadline equal to it has already been reached.
constexpr double kNow = 10.0;
// 75 ms after kNow, so a read cost of 0.075 lands exactly on it and 0.1 lands past it.
constexpr double kDeadline = 10.075;

// One application with a window, a scroll area inside it and a cell with a text element.
struct World {
  // The simulator and the access share this clock, so time spent by simulated reads is what the
  // collector's deadline checks see.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kNow);
  std::shared_ptr<SimAccessibility> ax = std::make_shared<SimAccessibility>(clock);
  AXAccess access{ax, clock};
  // Each add takes the parent node, giving the chain app, window, scroll, cell, text.
  Node app = ax->addApplication(kPid);
  Node window = ax->add(kPid, app);
  Node scroll = ax->add(kPid, window);
  Node cell = ax->add(kPid, scroll);
  Node text = ax->add(kPid, cell);

  World() {
    ax->setRole(window, "AXWindow");
    ax->setFrame(window, Rect(0, 0, 800, 600));
    ax->setRole(scroll, "AXScrollArea");
    ax->setRole(cell, "AXCell");
    ax->setRole(text, "AXStaticText");
    // Only the window and the text get frames; Point{15, 25} lies inside the text frame, which is
    // why the hit tests expect the text element there.
    ax->setFrame(text, Rect(10, 20, 30, 40));
  }

  // Makes an element reference for a node, so tests can pass it to the collector or compare it
  // with sameElement.
  AccessibilityElementRef element(Node node) const { return ax->element(node); }
};

// A passed deadline wins over any platform code: success and cannotComplete both become timedOut
// at kNow. An unknown code (-1) maps to unavailable, the same as noValue and failure.
TEST(AXElementAccess, ValidateMapsPlatformCodesAndThePassedDeadline) {
  World world;
  const struct {
    AXError error;
    double deadline;
    std::optional<Failure> expected;
  } cases[] = {
      {AXError::success, kDeadline, std::nullopt},
      {AXError::success, kNow, Failure::timedOut},
      {AXError::cannotComplete, kNow, Failure::timedOut},
      {AXError::apiDisabled, kDeadline, Failure::permissionDenied},
      {AXError::cannotComplete, kDeadline, Failure::cannotComplete},
      {AXError::invalidUIElement, kDeadline, Failure::invalidElement},
      {AXError::noValue, kDeadline, Failure::unavailable},
      {AXError::failure, kDeadline, Failure::unavailable},
      {static_cast<AXError>(-1), kDeadline, Failure::unavailable},
  };
  for (const auto& c : cases) {
    const auto result = Collector::validate(world.access, c.error, c.deadline);
    if (c.expected) {
      // ASSERT stops the case before error() would be called on a result that holds a value;
      // code() labels which platform code failed.
      ASSERT_FALSE(result.has_value()) << code(c.error);
      EXPECT_EQ(result.error(), *c.expected) << code(c.error);
    } else {
      EXPECT_TRUE(result.has_value()) << code(c.error);
    }
  }
}

// A read cost of 1.0 would move the clock one second, so an unchanged uptime at the end shows that
// none of the four calls reached the port once its deadline had passed.
TEST(AXElementAccess, APassedDeadlineMakesNoPortCall) {
  World world;
  world.ax->setReadCost(1.0);  // any read would move the clock
  const auto text = world.element(world.text);
  EXPECT_EQ(Collector::attribute(world.access, text, "AXRole", kNow).error(), Failure::timedOut);
  EXPECT_EQ(Collector::elementBounds(world.access, text, kNow).error(), Failure::timedOut);
  EXPECT_EQ(Collector::hierarchyNode(world.access, text, kNow - 1).error(), Failure::timedOut);
  EXPECT_EQ(Collector::readHierarchy(world.access, text, kPid, kNow).error(), Failure::timedOut);
  EXPECT_EQ(world.clock->uptime(), kNow);
}

// A missing value (noValue or an unknown attribute) succeeds with an empty optional, while other
// platform errors become failures.
TEST(AXElementAccess, AttributeReadsSeparateMissingValuesFromFailures) {
  World world;
  const auto text = world.element(world.text);
  world.ax->setError(world.text, "AXValue", AXError::noValue);
  world.ax->setError(world.text, "AXFocused", AXError::apiDisabled);
  world.ax->setError(world.text, "AXTitle", AXError::cannotComplete);

  EXPECT_EQ(Collector::attribute(world.access, text, "AXRole", kDeadline).value(),
            std::optional<AccessibilityValue>("AXStaticText"));
  EXPECT_EQ(Collector::attribute(world.access, text, "AXValue", kDeadline).value(), std::nullopt);
  EXPECT_EQ(Collector::attribute(world.access, text, "AXNoSuchThing", kDeadline).value(), std::nullopt);
  EXPECT_EQ(Collector::attribute(world.access, text, "AXFocused", kDeadline).error(), Failure::permissionDenied);
  EXPECT_EQ(Collector::attribute(world.access, text, "AXTitle", kDeadline).error(), Failure::cannotComplete);

  // When the element refuses the messaging timeout, even a readable attribute fails as
  // unavailable.
  world.ax->setRefusesTimeout(world.text);
  EXPECT_EQ(Collector::attribute(world.access, text, "AXRole", kDeadline).error(), Failure::unavailable);
  // Reading the destroyed cell itself gives invalidElement.
  world.ax->destroy(world.cell);
  EXPECT_EQ(Collector::attribute(world.access, world.element(world.cell), "AXRole", kDeadline).error(),
            Failure::invalidElement);

  // A missing value that arrives after the deadline is a timeout, not an answer.
  world.ax->setRefusesTimeout(world.text, false);
  // The read moves the clock from 10.0 to 10.1, past kDeadline 10.075, so noValue is reported as
  // timedOut.
  world.ax->setReadCost(0.1);
  EXPECT_EQ(Collector::attribute(world.access, text, "AXValue", kDeadline).error(), Failure::timedOut);
}

// Bad geometry is not a failure: the call succeeds with no rectangle. The swapped case shows that
// values of the wrong type are rejected rather than converted.
TEST(AXElementAccess, BoundsNeedAFinitePositionAndAPositiveSize) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::optional<AccessibilityValue> position;
    std::optional<AccessibilityValue> size;
    std::optional<Rect> expected;
  } cases[] = {
      {"frame", Point{10, 20}, Size{30, 40}, Rect(10, 20, 30, 40)},
      {"zero width", Point{10, 20}, Size{0, 10}, std::nullopt},
      {"negative height", Point{10, 20}, Size{10, -1}, std::nullopt},
      {"NaN position", Point{nan, 20}, Size{30, 40}, std::nullopt},
      {"infinite size", Point{10, 20}, Size{inf, 40}, std::nullopt},
      {"position and size swapped", Size{30, 40}, Point{10, 20}, std::nullopt},
      {"no size", Point{10, 20}, std::nullopt, std::nullopt},
  };
  // Each case runs twice, once through the combined multi-attribute request and once with that
  // request set to notImplemented, which forces single reads; both paths must give the same
  // answer.
  for (const bool multipleReads : {true, false}) {
    for (const auto& c : cases) {
      World world;
      // Clears the frame so that only the AXPosition and AXSize set below are present.
      world.ax->setFrame(world.text, std::nullopt);
      if (c.position) world.ax->set(world.text, "AXPosition", *c.position);
      if (c.size) world.ax->set(world.text, "AXSize", *c.size);
      if (!multipleReads) world.ax->setMultipleReadError(world.text, AXError::notImplemented);
      const auto bounds = Collector::elementBounds(world.access, world.element(world.text), kDeadline);
      ASSERT_TRUE(bounds.has_value()) << c.name;
      EXPECT_EQ(*bounds, c.expected) << c.name << (multipleReads ? " (one request)" : " (single reads)");
    }
  }
}

// A combined-request error of cannotComplete fails the read, while attributeUnsupported only means
// there are no bounds.
TEST(AXElementAccess, BoundsFailuresFollowTheRequestThatFailed) {
  World world;
  const auto text = world.element(world.text);
  world.ax->setMultipleReadError(world.text, AXError::cannotComplete);
  EXPECT_EQ(Collector::elementBounds(world.access, text, kDeadline).error(), Failure::cannotComplete);
  world.ax->setMultipleReadError(world.text, AXError::attributeUnsupported);
  EXPECT_EQ(Collector::elementBounds(world.access, text, kDeadline).value(), std::nullopt);

  // Single reads raise as attribute reads do.
  world.ax->setMultipleReadError(world.text, AXError::notImplemented);
  // After the notImplemented fallback, a single AXSize read that fails with invalidUIElement fails
  // the whole bounds read.
  world.ax->setError(world.text, "AXSize", AXError::invalidUIElement);
  EXPECT_EQ(Collector::elementBounds(world.access, text, kDeadline).error(), Failure::invalidElement);

  // An answer arriving at the deadline is late.
  World late;
  // 10.0 + 0.075 equals kDeadline exactly, and that still counts as late.
  late.ax->setReadCost(0.075);
  EXPECT_EQ(Collector::elementBounds(late.access, late.element(late.text), kDeadline).error(), Failure::timedOut);
}

TEST(AXElementAccess, HierarchyNodeReadsRoleAndParentWithOrWithoutMultipleReads) {
  for (const bool multipleReads : {true, false}) {
    SCOPED_TRACE(multipleReads ? "one request" : "single reads");
    World world;
    if (!multipleReads) {
      // Only the nodes read below get notImplemented, so every hierarchyNode call on them goes
      // through single reads.
      for (Node node : {world.window, world.scroll, world.text}) {
        world.ax->setMultipleReadError(node, AXError::notImplemented);
      }
    }
    const auto leaf = Collector::hierarchyNode(world.access, world.element(world.text), kDeadline);
    ASSERT_TRUE(leaf.has_value());
    EXPECT_EQ(leaf->role, "AXStaticText");
    ASSERT_TRUE(leaf->parent.has_value());
    // The parent is compared by identity with sameElement, because a fresh reference is made for
    // the cell.
    EXPECT_TRUE(sameElement(*leaf->parent, world.element(world.cell)));

    // A window has no parent here; with single reads its parent is not even asked for.
    if (!multipleReads) world.ax->setError(world.window, "AXParent", AXError::cannotComplete);
    const auto window = Collector::hierarchyNode(world.access, world.element(world.window), kDeadline);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->role, "AXWindow");
    EXPECT_FALSE(window->parent.has_value());

    // A parent that is not an element keeps the role and gives no parent.
    world.ax->set(world.scroll, "AXParent", "not an element");
    const auto scroll = Collector::hierarchyNode(world.access, world.element(world.scroll), kDeadline);
    ASSERT_TRUE(scroll.has_value());
    EXPECT_EQ(scroll->role, "AXScrollArea");
    EXPECT_FALSE(scroll->parent.has_value());

    // No role at all: nothing.
    world.ax->setError(world.text, "AXRole", AXError::noValue);
    const auto roleless = Collector::hierarchyNode(world.access, world.element(world.text), kDeadline);
    ASSERT_TRUE(roleless.has_value());
    EXPECT_FALSE(roleless->role.has_value());
    EXPECT_FALSE(roleless->parent.has_value());
  }
}

// The setError on AXParent makes the combined request give an error placeholder for that slot; the
// collector rereads it alone, and that read's cannotComplete becomes the result.
TEST(AXElementAccess, HierarchyNodeRereadsAParentSlotHoldingAnErrorPlaceholder) {
  World world;
  // The request answers with a placeholder for the parent; the single read then fails for real.
  world.ax->setError(world.text, "AXParent", AXError::cannotComplete);
  EXPECT_EQ(Collector::hierarchyNode(world.access, world.element(world.text), kDeadline).error(),
            Failure::cannotComplete);
  // A request the application refuses outright fails the read.
  world.ax->setMultipleReadError(world.cell, AXError::apiDisabled);
  EXPECT_EQ(Collector::hierarchyNode(world.access, world.element(world.cell), kDeadline).error(),
            Failure::permissionDenied);
}

// While the system-wide element refuses the timeout, hitAt returns the failure code with a null
// element.
TEST(AXElementAccess, TheSystemWideTimeoutIsSetOncePerPortAndDecidesEveryHit) {
  World world;
  world.ax->setSystemWideRefusesTimeout(true);
  const auto first = Collector::hitAt(world.access, Point{15, 25});
  EXPECT_EQ(first.error, AXError::failure);
  EXPECT_EQ(first.element, nullptr);

  // The result is kept for the port: another access over it, and a later change, see the same.
  world.ax->setSystemWideRefusesTimeout(false);
  // A second AXAccess over the same port, after the refusal is lifted, still sees the stored
  // failure. hitTests() staying at zero shows that no hit test reached the port.
  const AXAccess again(world.ax, world.clock);
  EXPECT_EQ(Collector::systemWideTimeout(again), AXError::failure);
  EXPECT_EQ(Collector::hitAt(again, Point{15, 25}).error, AXError::failure);
  EXPECT_EQ(world.ax->hitTests(), 0u);

  // A fresh port makes its own.
  World other;
  // The other World has its own port, so its timeout is set afresh and the hit returns the text
  // element.
  const auto hit = Collector::hitAt(other.access, Point{15, 25});
  EXPECT_EQ(hit.error, AXError::success);
  EXPECT_TRUE(sameElement(hit.element, other.element(other.text)));
  EXPECT_TRUE(sameElement(Collector::systemWideElement(other.access), other.ax->systemWideElement()));
}

// A port that records the limits of each hit test.
class LimitRecordingAccessibility final : public NullAccessibility {
 public:
  // One entry for each hit test that reaches the port.
  std::vector<HitLimits> limits;
  AXError setMessagingTimeout(const AccessibilityElementRef&, double) override { return AXError::success; }
  Hit elementAtPositionWithin(const AccessibilityElementRef&, Point, const HitLimits& given) override {
    limits.push_back(given);
    return {AXError::success, nullptr};
  }
};

// With a deadline the port is given the time left and the windows the collection read; at or
// after the deadline it is not asked at all.
TEST(AXElementAccess, AHitTestIsGivenTheTimeLeftAndTheWindowsAlreadyRead) {
  // The deadline is kNow + 0.05 on a clock that never moves, so the budget must be 0.05 s.
  const auto clock = std::make_shared<FakeClock>(kNow);
  const auto port = std::make_shared<LimitRecordingAccessibility>();
  const AXAccess access(port, clock);
  const std::vector<TouchSurfaceWindow> windows{{7, kPid, Rect(0, 0, 100, 100), 0, std::nullopt},
                                                {9, kPid + 1, Rect(0, 0, 800, 600), 0, std::nullopt}};
  EXPECT_EQ(Collector::hitAt(access, Point{15, 25}, kNow + 0.05, windows).error, AXError::success);
  ASSERT_EQ(port->limits.size(), 1u);
  EXPECT_NEAR(port->limits[0].budget, 0.05, 1e-9);  // the deadline less the uptime, in seconds
  ASSERT_TRUE(port->limits[0].windows.has_value());
  // Window number, owner pid and bounds carry over from the collected TouchSurfaceWindow values
  // into the port's Window type, in the same order.
  EXPECT_EQ(*port->limits[0].windows,
            (std::vector<Accessibility::Window>{{.number = 7, .ownerPid = kPid, .bounds = Rect(0, 0, 100, 100)},
                                                {.number = 9, .ownerPid = kPid + 1, .bounds = Rect(0, 0, 800, 600)}}));
  // No windows read for the point: the port reads the list itself.
  (void)Collector::hitAt(access, Point{15, 25}, kNow + 0.05, {});
  ASSERT_EQ(port->limits.size(), 2u);
  EXPECT_FALSE(port->limits[1].windows.has_value());

  // A deadline equal to the uptime gives cannotComplete and does not call the port: the count
  // stays at 2.
  EXPECT_EQ(Collector::hitAt(access, Point{15, 25}, kNow, windows).error, AXError::cannotComplete);
  EXPECT_EQ(port->limits.size(), 2u);
}

// A port that records the order of the system-wide timeout and the trust check.
class TrustOrderAccessibility final : public NullAccessibility {
 public:
  // Mutable because isTrusted is const but must still record the call.
  mutable std::vector<std::string> calls;
  AXError setMessagingTimeout(const AccessibilityElementRef&, double) override {
    calls.emplace_back("timeout");
    return AXError::success;
  }
  bool isTrusted() const override {
    calls.emplace_back("trusted");
    return true;
  }
};

// The trust check is the first call of a collection: without the system-wide timeout set first,
// a port whose trust check asks the bus waits its default of seconds.
TEST(AXElementAccess, TheTrustCheckSetsTheSystemWideTimeoutFirst) {
  const auto clock = std::make_shared<FakeClock>(kNow);
  const auto port = std::make_shared<TrustOrderAccessibility>();
  auto mainQueue = std::make_shared<ManualMainQueue>();
  // The environment is built from the port, a workspace, the clock, a build string and the main
  // queue.
  const auto environment = Collector::Environment::standard(port, std::make_shared<SimWorkspace>(mainQueue), clock,
                                                            "26A428", mainQueue);
  EXPECT_TRUE(environment.isTrusted());
  EXPECT_TRUE(environment.isTrusted());
  // The timeout is set once, before the first trust check, and is not repeated on the second
  // check.
  EXPECT_EQ(port->calls, (std::vector<std::string>{"timeout", "trusted", "trusted"}));
}

// A successful hit gives its element. noValue and invalidUIElement mean no anchor (null), unless
// the deadline has passed, and cannotComplete fails the call.
TEST(AXElementAccess, FileAnchorHitsAndTheirVerification) {
  World world;
  const auto text = world.element(world.text);
  using Hit = Accessibility::Hit;
  EXPECT_TRUE(sameElement(Collector::fileAnchorHit(world.access, Hit{AXError::success, text}, kDeadline).value(), text));
  EXPECT_EQ(Collector::fileAnchorHit(world.access, Hit{AXError::noValue, nullptr}, kDeadline).value(), nullptr);
  EXPECT_EQ(Collector::fileAnchorHit(world.access, Hit{AXError::invalidUIElement, nullptr}, kDeadline).value(),
            nullptr);
  // The same noValue at kNow is timedOut, so the deadline check comes before the no-anchor
  // mapping.
  EXPECT_EQ(Collector::fileAnchorHit(world.access, Hit{AXError::noValue, nullptr}, kNow).error(), Failure::timedOut);
  EXPECT_EQ(Collector::fileAnchorHit(world.access, Hit{AXError::cannotComplete, nullptr}, kDeadline).error(),
            Failure::cannotComplete);

  int rehits = 0;
  // Builds a rehit callback that counts its calls in rehits and always returns the fixed answer.
  const auto answering = [&](std::expected<bool, Failure> answer) {
    return [&rehits, answer] {
      ++rehits;
      return answer;
    };
  };
  // Equal points verify without a rehit; for differing points the rehit's answer decides.
  EXPECT_EQ(Collector::verifiesFileAnchor({5, 5}, {5, 5}, answering(false)), true);
  EXPECT_EQ(rehits, 0);
  EXPECT_EQ(Collector::verifiesFileAnchor({5, 5}, {5, 6}, answering(false)), false);
  EXPECT_EQ(Collector::verifiesFileAnchor({5, 5}, {5, 6}, answering(true)), true);
  // invalidElement from the rehit counts as not verified, but timedOut is passed on as a failure.
  // The count of 4 matches the four calls with differing points.
  EXPECT_EQ(Collector::verifiesFileAnchor({5, 5}, {5, 6}, answering(std::unexpected(Failure::invalidElement))), false);
  EXPECT_EQ(Collector::verifiesFileAnchor({5, 5}, {5, 6}, answering(std::unexpected(Failure::timedOut))).error(),
            Failure::timedOut);
  EXPECT_EQ(rehits, 4);
}

TEST(AXElementAccess, ApplicationVersionFromTheBundleOrWhatTheProcessStates) {
  auto queue = std::make_shared<ManualMainQueue>();
  SimWorkspace workspace(queue);
  SimAccessibility ax;
  // Replaces the bundle's info dictionary, then reads the version for an application at that
  // bundle path.
  const auto bundle = [&](std::map<std::string, std::string> information) {
    workspace.setBundle("/Applications/Preview.app", std::move(information));
    return Collector::applicationVersion(workspace, ax,
                                         TouchSurfaceApplication{"com.apple.Preview", 7, "/Applications/Preview.app"});
  };
  // Short version and build are joined with "+". Build alone stands by itself, while a short
  // version alone keeps the trailing "+". No keys, or a path with no bundle, gives an empty
  // string.
  EXPECT_EQ(bundle({{"CFBundleShortVersionString", "11.0"}, {"CFBundleVersion", "1147"}}), "11.0+1147");
  EXPECT_EQ(bundle({{"CFBundleVersion", "1147"}}), "1147");
  EXPECT_EQ(bundle({{"CFBundleShortVersionString", "11.0"}}), "11.0+");
  EXPECT_EQ(bundle({}), "");
  EXPECT_EQ(Collector::applicationVersion(workspace, ax, TouchSurfaceApplication{"x", 7, "/nowhere.app"}), "");

  // With no bundle path, the version comes from the accessibility port by pid (9 here), and an
  // empty short version drops the "+".
  const TouchSurfaceApplication unbundled{"org.example.editor", 9, std::nullopt};
  EXPECT_EQ(Collector::applicationVersion(workspace, ax, unbundled), "");
  ax.setApplicationVersion(9, Accessibility::ApplicationVersion{"2.4", "311"});
  EXPECT_EQ(Collector::applicationVersion(workspace, ax, unbundled), "2.4+311");
  ax.setApplicationVersion(9, Accessibility::ApplicationVersion{"", "311"});
  EXPECT_EQ(Collector::applicationVersion(workspace, ax, unbundled), "311");
}

TEST(AXElementAccess, TheWindowListLeavesOutInvisibleWindows) {
  SimAccessibility ax;
  // A port with no window list, or an explicitly absent one, gives an empty result.
  EXPECT_TRUE(Collector::visibleWindows(ax).empty());
  ax.setWindows(std::nullopt);
  EXPECT_TRUE(Collector::visibleWindows(ax).empty());

  // Window 1 has alpha 0 and is dropped; the three others are kept in their given order, with
  // their layer, and window 2 comes first.
  ax.setWindows(std::vector<Accessibility::Window>{
      {.number = 1, .ownerPid = 5, .bounds = Rect(0, 0, 100, 100), .layer = 0, .alpha = 0},
      {.number = 2, .ownerPid = 6, .bounds = Rect(0, 0, 100, 100), .layer = 3, .alpha = 0.5},
      {.number = 3, .ownerPid = 7, .bounds = Rect(200, 0, 100, 100), .layer = 0, .alpha = 1},
      {.number = 4, .ownerPid = 8, .bounds = Rect(0, 0, 300, 300), .layer = 0, .alpha = 1},
  });
  const auto all = Collector::visibleWindows(ax);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (TouchSurfaceWindow{2, 6, Rect(0, 0, 100, 100), 3, std::nullopt}));
  // Point {50, 50} lies outside window 3, which starts at x 200, so only windows 2 and 4 contain
  // it.
  const auto at = Collector::windowsAt(ax, Point{50, 50});
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0].id, 2u);
  EXPECT_EQ(at[1].id, 4u);
}

// The environment routes to the ports given: trust is asked again on each call, so
// setTrusted(false) shows up straight away. Versions come from the workspace bundle, windows and
// hits from the simulator, and a desktop watch is created.
TEST(AXElementAccess, TheStandardEnvironmentAsksThePorts) {
  World world;
  auto mainQueue = std::make_shared<ManualMainQueue>();
  auto workspace = std::make_shared<SimWorkspace>(mainQueue);
  workspace->setBundle("/Applications/Finder.app", std::map<std::string, std::string>{{"CFBundleVersion", "1"}});
  world.ax->setWindows(std::vector<Accessibility::Window>{{.number = 8, .ownerPid = kPid, .bounds = Rect(0, 0, 800, 600)}});
  const auto environment = Collector::Environment::standard(world.ax, workspace, world.clock, "26A428", mainQueue);

  EXPECT_TRUE(environment.isTrusted());
  world.ax->setTrusted(false);
  EXPECT_FALSE(environment.isTrusted());
  EXPECT_EQ(environment.applicationVersion({"com.apple.finder", 1, "/Applications/Finder.app"}), "1");
  EXPECT_EQ(environment.windowsAt(Point{10, 10}).size(), 1u);
  // The deadline is one second past the current uptime, so the hit has time left and returns the
  // text element.
  EXPECT_TRUE(sameElement(environment.hitAt(Point{15, 25}, world.clock->uptime() + 1, {}).element, world.element(world.text)));
  EXPECT_EQ(environment.systemBuild, "26A428");
  EXPECT_EQ(environment.mainQueue, mainQueue);
  EXPECT_NE(environment.desktopWatch, nullptr);
}

}  // namespace
}  // namespace orvelo
