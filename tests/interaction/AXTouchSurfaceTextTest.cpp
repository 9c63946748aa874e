/*
 * Tests the text helpers of AXTouchSurfaceCollector. `selectionAnchor` picks, among the character
 * under the finger and the selection's first and last characters, the nearest character centre
 * within reach of the finger; for a one-line selection in the document viewer it falls back to the
 * finger itself. Also tested are the error mapping of single attribute reads, `textInterfaces`
 * reading advertised capabilities, the value checks on ranges and rectangles, the rule for when to
 * read text interfaces, and their JSON form. TextWorld scripts one simulated text area, each
 * answer keyed by its parameter, on a clock that starts at 10.0. Tests inspect the ordered log of
 * parameterized reads to count lookups.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "interaction/AXTouchSurfaceCollector.h"
#include "interaction/TextSelectionGeometry.h"
#include "interaction/TouchSurfaceBounds.h"
#include "platform/sim/SimAccessibility.h"

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using Collector = AXTouchSurfaceCollector;
using Failure = Collector::Failure;
using Anchor = Collector::SelectionAnchor;
using Node = SimAccessibility::NodeID;
using Range = AccessibilityRange;

// Process of the scripted application; its window and text element are created under it.
constexpr std::int32_t kTextOwnerPid = 300;
// The clock starts here and the deadline falls 75 ms later, so advancing the clock by a second
// passes it.
constexpr double kTextNow = 10.0;
constexpr double kTextDeadline = 10.075;
using orvelo::nonfinite::kNaN;
// Used to build ranges whose end, location plus length, would pass the largest 64-bit index.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// The text area's frame; a character box reaching outside it is rejected as a candidate.
const Rect kSurface(0, 0, 400, 300);
const Point kFinger{100, 100};
// Location 10 with length 5, so the first character index is 10 and the last is 10 + 5 − 1 = 14.
const Range kSelection{10, 5};  // characters 10 to 14

// Wraps an answer as a successful read; `refusal` gives an error with no value.
Accessibility::Read successfulRead(AccessibilityValue value) { return {AXError::success, std::move(value)}; }
Accessibility::Read refusal(AXError error) { return {error, std::nullopt}; }
// A 10 × 10 character box centred on `centre`.
Rect box(Point centre) { return Rect(centre.x - 5, centre.y - 5, 10, 10); }

// One text element of an application window, whose selection and character geometry each test
// scripts.
struct TextWorld {
  // One clock shared by the simulator and the access wrapper, so read costs and the deadline check
  // see the same time.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(kTextNow);
  std::shared_ptr<SimAccessibility> ax = std::make_shared<SimAccessibility>(clock);
  AXAccess access{ax, clock};
  // App, window and text are created in declaration order, each under the previous one.
  Node app = ax->addApplication(kTextOwnerPid);
  Node window = ax->add(kTextOwnerPid, app);
  Node text = ax->add(kTextOwnerPid, window);
  // The constructor turns on three flags; `multipleSelectedRanges` stays off unless a test sets
  // it, so the selected-ranges list is not consulted by default.
  TouchTextCapabilities capabilities;

  TextWorld() {
    ax->setRole(window, "AXWindow");
    ax->setRole(text, "AXTextArea");
    // The frame matches `kSurface`, the surface passed to every anchor lookup.
    ax->setFrame(text, kSurface);
    capabilities.selectedRange = true;
    capabilities.rangeAtPosition = true;
    capabilities.boundsForRange = true;
  }

  AccessibilityElementRef element() const { return ax->element(text); }
  void select(Range range) { ax->set(text, "AXSelectedTextRange", range); }
  // Only one position is ever asked about: the finger.
  void underFinger(Accessibility::Read read) { ax->setParameterized(text, "AXRangeForPosition", kFinger, read); }
  void character(std::int64_t index, Accessibility::Read read) {
    ax->setParameterized(text, "AXRangeForIndex", index, read);
  }
  void boundsOf(Range range, Accessibility::Read read) { ax->setParameterized(text, "AXBoundsForRange", range, read); }
  // Scripts the line number reported for a character index, used by the document fallback.
  void line(std::int64_t index, Accessibility::Read read) { ax->setParameterized(text, "AXLineForIndex", index, read); }

  // The usual selection: first and last characters with their own boxes.
  void selectFiveCharacters(Point firstCentre, Point lastCentre) {
    // Scripts the index lookups only for 10 and 14, the ends of `kSelection`.
    select(kSelection);
    character(10, successfulRead(Range{10, 1}));
    character(14, successfulRead(Range{14, 1}));
    boundsOf(Range{10, 1}, successfulRead(box(firstCentre)));
    boundsOf(Range{14, 1}, successfulRead(box(lastCentre)));
  }

  // `preview` marks the document viewer, the only case in which the one-line fallback applies.
  std::expected<std::optional<Anchor>, Failure> anchor(bool preview = false) const {
    return Collector::selectionAnchor(access, element(), kFinger, kSurface, preview, capabilities, kTextDeadline);
  }

  // Keeps only the names, in call order, so tests can compare the exact sequence of lookups.
  std::vector<std::string> reads() const {
    std::vector<std::string> names;
    for (const auto& read : ax->parameterizedReads()) names.push_back(read.name);
    return names;
  }
};

// The range under the finger equals the selection's single character, so it is measured once: one
// bounds read, whose box centre (104, 100) is 4 away from the finger.
TEST(SelectionAnchor, OneCharacterSelectionMakesOneIndexLookup) {
  TextWorld world;
  world.select(Range{10, 1});
  world.underFinger(successfulRead(Range{10, 1}));
  world.character(10, successfulRead(Range{10, 1}));
  world.boundsOf(Range{10, 1}, successfulRead(box({104, 100})));

  EXPECT_EQ(world.anchor().value(), (Anchor{{104, 100}, Range{10, 1}}));
  // The character under the finger and the selection's only character are one candidate.
  EXPECT_EQ(world.reads(), (std::vector<std::string>{"AXRangeForPosition", "AXRangeForIndex", "AXBoundsForRange"}));
}

TEST(SelectionAnchor, RangeUnderTheFingerOutsideTheSelectionIsNotMeasured) {
  TextWorld world;
  world.selectFiveCharacters({80, 100}, {130, 100});
  // Character 30 lies outside characters 10 to 14, so its box is never requested even though it
  // sits on the finger; the first character at 20 away wins.
  world.underFinger(successfulRead(Range{30, 1}));
  world.boundsOf(Range{30, 1}, successfulRead(box(kFinger)));

  EXPECT_EQ(world.anchor().value(), (Anchor{{80, 100}, kSelection}));
  for (const auto& read : world.ax->parameterizedReads()) {
    if (read.name == "AXBoundsForRange") {
      EXPECT_NE(read.parameter, AccessibilityValue(Range{30, 1}));
    }
  }
}

// The reach is 48 inclusive: a centre 48.0 away anchors and one 48.1 away does not. The last
// character, placed 250 away, never qualifies.
TEST(SelectionAnchor, KeepsOnlyCentresWithinReachOfTheFinger) {
  const struct {
    double distance;
    bool anchored;
  } cases[] = {{47.9, true}, {48.0, true}, {48.1, false}, {200, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    TextWorld world;
    world.selectFiveCharacters({kFinger.x - c.distance, 100}, {kFinger.x + 250, 100});
    const auto anchor = world.anchor();
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(anchor->has_value(), c.anchored);
  }
}

// Candidates are tried in the order: under the finger, first, last. A tie keeps the earlier one.
// In each row both centres lie 20 from (100, 100), horizontally or vertically.
TEST(SelectionAnchor, EqualDistancesKeepTheEarlierCandidate) {
  // The character under the finger comes before the selection's first character.
  const struct {
    Point underFinger;
    Point first;
  } cases[] = {{{80, 100}, {120, 100}}, {{120, 100}, {80, 100}}, {{100, 120}, {100, 80}}};
  for (const auto& c : cases) {
    TextWorld world;
    world.selectFiveCharacters(c.first, {350, 250});
    // Index 12 is inside the selection, so the range under the finger is measured as its own
    // candidate.
    world.underFinger(successfulRead(Range{12, 1}));
    world.boundsOf(Range{12, 1}, successfulRead(box(c.underFinger)));
    EXPECT_EQ(world.anchor().value(), (Anchor{c.underFinger, kSelection}));
  }
  // Between the selection's two ends, the first.
  TextWorld world;
  world.selectFiveCharacters({80, 100}, {120, 100});
  EXPECT_EQ(world.anchor().value(), (Anchor{{80, 100}, kSelection}));
}

TEST(SelectionAnchor, HostileAnswersRemoveACandidateWithoutFailing) {
  const struct {
    const char* name;
    std::function<void(TextWorld&)> script;
  } cases[] = {
      {"index answered with a rectangle", [](TextWorld& w) { w.character(10, successfulRead(box({90, 100}))); }},
      {"index answered with an overflowing range", [](TextWorld& w) { w.character(10, successfulRead(Range{kMax, 1})); }},
      {"index answered with an empty range", [](TextWorld& w) { w.character(10, successfulRead(Range{10, 0})); }},
      {"index answered with a range reaching past the selection",
       [](TextWorld& w) { w.character(10, successfulRead(Range{10, 6})); }},
      {"bounds answered with a point", [](TextWorld& w) { w.boundsOf(Range{10, 1}, successfulRead(Point{90, 100})); }},
      {"bounds with a NaN origin", [](TextWorld& w) { w.boundsOf(Range{10, 1}, successfulRead(Rect(kNaN, 95, 10, 10))); }},
      {"null bounds", [](TextWorld& w) { w.boundsOf(Range{10, 1}, successfulRead(Rect::null())); }},
      {"bounds of no height", [](TextWorld& w) { w.boundsOf(Range{10, 1}, successfulRead(Rect(85, 100, 10, 0))); }},
      {"bounds reaching out of the surface",
       [](TextWorld& w) { w.boundsOf(Range{10, 1}, successfulRead(Rect(-10, 95, 200, 10))); }},
      {"bounds without a value", [](TextWorld& w) { w.boundsOf(Range{10, 1}, refusal(AXError::noValue)); }},
  };
  // Each row spoils only the near first character: a wrong value type, an overflowing or empty
  // range, a range past the selection end (10 + 6 > 15), a point, NaN, null, flat or
  // out-of-surface bounds, or a noValue refusal. The candidate is dropped, the last character at
  // 300 is too far, and the result is no anchor rather than an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextWorld world;
    // The first character's centre is 10 away; the last, at 300, is out of reach.
    world.selectFiveCharacters({90, 100}, {300, 100});  // only the first character is near
    c.script(world);
    EXPECT_EQ(world.anchor().value(), std::nullopt);
  }
}

// Each row leaves no usable selection, so the finger answer scripted below must never be read.
// With the list capability on, a list of two ranges overrides the single range. Empty, negative
// and overflowing selections are rejected, as are a string and a missing attribute.
TEST(SelectionAnchor, NoUsableSelectionMeansNoLookups) {
  const struct {
    const char* name;
    std::function<void(TextWorld&)> script;
  } cases[] = {
      {"two selected ranges, though the single range answers",
       [](TextWorld& w) {
         w.capabilities.multipleSelectedRanges = true;
         w.ax->set(w.text, "AXSelectedTextRanges", AccessibilityArray{Range{10, 5}, Range{20, 2}});
         w.select(kSelection);
       }},
      {"an empty selection", [](TextWorld& w) { w.select(Range{10, 0}); }},
      {"a negative location", [](TextWorld& w) { w.select(Range{-1, 3}); }},
      {"a selection ending past the largest index", [](TextWorld& w) { w.select(Range{kMax - 1, 2}); }},
      {"a selection of the wrong kind", [](TextWorld& w) { w.ax->set(w.text, "AXSelectedTextRange", "10,5"); }},
      {"no selection attribute", [](TextWorld&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextWorld world;
    // Scripted so that a lookup, if one were made, would succeed; the empty read log then proves
    // none was made.
    world.underFinger(successfulRead(Range{10, 1}));
    c.script(world);
    EXPECT_EQ(world.anchor().value(), std::nullopt);
    EXPECT_TRUE(world.reads().empty());
  }
  // The list is read first; when it has no value the single range still counts.
  TextWorld world;
  world.capabilities.multipleSelectedRanges = true;
  world.ax->setError(world.text, "AXSelectedTextRanges", AXError::noValue);
  world.selectFiveCharacters({90, 100}, {300, 100});
  EXPECT_EQ(world.anchor().value(), (Anchor{{90, 100}, kSelection}));
}

// The fallback anchors at the finger only in the document viewer, when both end characters report
// the same non-negative integer line and the selection's bounds are valid and contain the finger.
// Here (50, 90, 100, 20) spans x 50 to 150 and y 90 to 110, which holds (100, 100). A double line
// number, a refusal, bounds at x 200 or infinite bounds each give no anchor.
TEST(SelectionAnchor, DocumentFallbackAnchorsAtTheFingerOnAOneLineSelection) {
  const Rect line(50, 90, 100, 20);  // the whole selection, holding the finger
  const struct {
    const char* name;
    bool preview;
    Accessibility::Read firstLine;
    Accessibility::Read lastLine;
    Accessibility::Read selectionBounds;
    bool anchored;
  } cases[] = {
      {"one line", true, successfulRead(std::int64_t{3}), successfulRead(std::int64_t{3}), successfulRead(line), true},
      {"not the document viewer", false, successfulRead(std::int64_t{3}), successfulRead(std::int64_t{3}), successfulRead(line), false},
      {"two lines", true, successfulRead(std::int64_t{3}), successfulRead(std::int64_t{4}), successfulRead(line), false},
      {"a negative line", true, successfulRead(std::int64_t{-1}), successfulRead(std::int64_t{-1}), successfulRead(line), false},
      {"a line that is no integer", true, successfulRead(3.0), successfulRead(3.0), successfulRead(line), false},
      {"no line", true, refusal(AXError::noValue), successfulRead(std::int64_t{3}), successfulRead(line), false},
      {"bounds beside the finger", true, successfulRead(std::int64_t{3}), successfulRead(std::int64_t{3}),
       successfulRead(Rect(200, 90, 100, 20)), false},
      {"infinite bounds", true, successfulRead(std::int64_t{3}), successfulRead(std::int64_t{3}), successfulRead(Rect::infinite()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextWorld world;
    world.select(kSelection);
    // Character boxes that cannot be used: of no width.
    world.character(10, successfulRead(Range{10, 1}));
    world.character(14, successfulRead(Range{14, 1}));
    // Zero-width boxes fail the bounds check, so neither end character becomes a candidate and
    // only the fallback can anchor.
    world.boundsOf(Range{10, 1}, successfulRead(Rect(95, 95, 0, 10)));
    world.boundsOf(Range{14, 1}, successfulRead(Rect(105, 95, 0, 10)));
    world.line(10, c.firstLine);
    world.line(14, c.lastLine);
    world.boundsOf(kSelection, c.selectionBounds);
    const auto anchor = world.anchor(c.preview);
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(*anchor, c.anchored ? std::optional(Anchor{kFinger, kSelection}) : std::nullopt);
  }
}

TEST(SelectionAnchor, SelectionChangingWhileMeasuredGivesNoAnchor) {
  TextWorld world;
  world.selectFiveCharacters({90, 100}, {300, 100});
  // The selection is read twice during one measurement; two different answers mean it moved, so no
  // anchor is produced.
  world.ax->setSequence(world.text, "AXSelectedTextRange",
                        {AccessibilityValue(kSelection), AccessibilityValue(Range{10, 6})});
  EXPECT_EQ(world.anchor().value(), std::nullopt);
  // Once the selection holds still, the same element anchors on it.
  EXPECT_EQ(world.anchor().value(), (Anchor{{90, 100}, Range{10, 6}}));
}

TEST(SelectionAnchor, StaysWithinItsBoundOfReads) {
  // Everything is asked: three distinct candidates, none near, then the document fallback.
  TextWorld world;
  // Both ends lie far from the finger, as does character 12 at (250, 250), so every candidate is
  // measured and rejected before the fallback runs.
  world.selectFiveCharacters({300, 250}, {350, 250});
  world.underFinger(successfulRead(Range{12, 1}));
  world.boundsOf(Range{12, 1}, successfulRead(box({250, 250})));
  world.line(10, successfulRead(std::int64_t{0}));
  world.line(14, successfulRead(std::int64_t{0}));
  world.boundsOf(kSelection, successfulRead(Rect(50, 90, 100, 20)));
  // Each selection read takes the next value: exactly two reads leave the third.
  world.ax->setSequence(world.text, "AXSelectedTextRange",
                        {AccessibilityValue(kSelection), AccessibilityValue(kSelection),
                         AccessibilityValue(Range{1, 1}), AccessibilityValue(Range{2, 1})});

  // Nine lookups in all: one position read, index reads only for the two ends, three bounds reads
  // for the distinct candidates, two line reads, and one bounds read for the whole selection.
  EXPECT_EQ(world.anchor(true).value(), (Anchor{kFinger, kSelection}));
  EXPECT_EQ(world.reads(), (std::vector<std::string>{"AXRangeForPosition", "AXRangeForIndex", "AXRangeForIndex",
                                                     "AXBoundsForRange", "AXBoundsForRange", "AXBoundsForRange",
                                                     "AXLineForIndex", "AXLineForIndex", "AXBoundsForRange"}));
  // The next plain read returns the third scripted value, proving the anchor read the selection
  // exactly twice.
  EXPECT_EQ(Collector::attribute(world.access, world.element(), "AXSelectedTextRange", kTextDeadline).value(),
            AccessibilityValue(Range{1, 1}));
}

// A plain failure on AXRangeForPosition is read as no value, but on AXRangeForIndex it raises
// unavailable, as does attributeUnsupported. noValue and parameterizedAttributeUnsupported read as
// no value on both. apiDisabled raises permissionDenied, cannotComplete raises cannotComplete, and
// invalidUIElement raises invalidElement.
TEST(SelectionAnchor, ParameterizedReadsTolerateOnlyMissingAnswers) {
  const struct {
    const char* name;
    AXError error;
    std::optional<Failure> failure;  // none: read as no value
  } cases[] = {
      {"AXRangeForPosition", AXError::noValue, std::nullopt},
      {"AXRangeForPosition", AXError::parameterizedAttributeUnsupported, std::nullopt},
      {"AXRangeForPosition", AXError::failure, std::nullopt},
      {"AXRangeForPosition", AXError::apiDisabled, Failure::permissionDenied},
      {"AXRangeForIndex", AXError::noValue, std::nullopt},
      {"AXRangeForIndex", AXError::parameterizedAttributeUnsupported, std::nullopt},
      {"AXRangeForIndex", AXError::failure, Failure::unavailable},
      {"AXRangeForIndex", AXError::attributeUnsupported, Failure::unavailable},
      {"AXBoundsForRange", AXError::cannotComplete, Failure::cannotComplete},
      {"AXLineForIndex", AXError::invalidUIElement, Failure::invalidElement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(code(c.error)));
    TextWorld world;
    // Every row keys its answer to parameter 1, the same parameter the read below passes.
    world.ax->setParameterized(world.text, c.name, std::int64_t{1}, refusal(c.error));
    const auto read =
        Collector::parameterizedAttribute(world.access, world.element(), c.name, std::int64_t{1}, kTextDeadline);
    if (c.failure) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), *c.failure);
    } else {
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, std::nullopt);
    }
  }
  // Inside the anchor: a plain failure off the finger is no candidate, at an index it raises.
  TextWorld world;
  world.selectFiveCharacters({90, 100}, {300, 100});
  world.underFinger(refusal(AXError::failure));
  EXPECT_EQ(world.anchor().value(), (Anchor{{90, 100}, kSelection}));
  world.character(14, refusal(AXError::failure));
  EXPECT_EQ(world.anchor().error(), Failure::unavailable);
  // Out of time: no read is made at all.
  world.ax->setParameterized(world.text, "AXRangeForIndex", std::int64_t{14}, successfulRead(Range{14, 1}));
  // Moves the clock to 11.0, past the 10.075 deadline; the unchanged read count shows the deadline
  // is checked before the first lookup.
  world.clock->advance(1);
  const std::size_t before = world.ax->parameterizedReads().size();
  EXPECT_EQ(world.anchor().error(), Failure::timedOut);
  EXPECT_EQ(world.ax->parameterizedReads().size(), before);
}

TEST(SelectionAnchor, StillTargetsTextOnlyWhileTheElementIsUnderTheAnchor) {
  TextWorld world;
  // A button overlapping the text area's top right, used to cover an anchor point.
  const Node other = world.ax->add(kTextOwnerPid, world.window);
  world.ax->setRole(other, "AXButton");
  world.ax->setFrame(other, Rect(150, 0, 50, 50));
  const auto text = world.element();
  const auto hitAt = [&](Point point) { return Collector::hitAt(world.access, point); };
  // `hitAt` is passed in, so the test can count the hit tests the check makes.
  const auto targets = [&](const AccessibilityElementRef& currentHit, Point anchor) {
    return Collector::selectionAnchorStillTargetsText(world.access, text, currentHit, kFinger, anchor, hitAt,
                                                      kTextDeadline);
  };

  // When the anchor is the finger itself, the current hit decides alone: another element means
  // false and the same element, through any handle, means true, with no hit test made.
  EXPECT_FALSE(targets(world.ax->element(other), kFinger).value());
  EXPECT_TRUE(targets(world.ax->element(world.text), kFinger).value());  // another handle of the same element
  EXPECT_EQ(world.ax->hitTests(), 0u);
  // An anchor away from the finger needs a hit test there; (120, 100) lands on the text area and
  // (160, 10) on the button.
  EXPECT_TRUE(targets(text, {120, 100}).value());
  EXPECT_FALSE(targets(text, {160, 10}).value());   // the button covers the anchor
  EXPECT_FALSE(targets(text, {600, 500}).has_value());  // nothing there: the hit test's error raises
  // Three hit tests: one for each of the three anchors that differ from the finger.
  EXPECT_EQ(world.ax->hitTests(), 3u);
  world.ax->setHitError(AXError::apiDisabled);
  EXPECT_EQ(targets(text, {120, 100}).error(), Failure::permissionDenied);
}

// The capability flags follow the names the element advertises in its attribute,
// parameterized-attribute and action lists, plus whether AXValue is settable.
TEST(TextInterfaces, FlagsFollowTheAdvertisedNames) {
  TextWorld world;
  world.select(kSelection);
  world.ax->set(world.text, "AXSelectedTextRanges", AccessibilityArray{kSelection});
  world.underFinger(successfulRead(Range{10, 1}));
  world.boundsOf(kSelection, successfulRead(box(kFinger)));
  world.ax->addAction(world.text, "AXShowMenu");
  world.ax->setSettable(world.text, "AXValue", true);

  TouchTextCapabilities all;
  all.selectedRange = all.multipleSelectedRanges = all.rangeAtPosition = all.boundsForRange = all.showMenu = true;
  all.valueAccess = TouchTextCapabilities::ValueAccess::settable;
  EXPECT_EQ(Collector::textInterfaces(world.access, world.element(), kTextDeadline).value(), all);

  // A settable query that fails leaves the other flags as they were.
  world.ax->setSettableError(world.text, "AXValue", AXError::cannotComplete);
  auto unknown = all;
  unknown.valueAccess = TouchTextCapabilities::ValueAccess::unknown;
  EXPECT_EQ(Collector::textInterfaces(world.access, world.element(), kTextDeadline).value(), unknown);

  // A name list that fails advertises nothing.
  world.ax->setSettable(world.text, "AXValue", false);
  world.ax->setNamesError(world.text, SimAccessibility::NameList::parameterizedAttributes, AXError::failure);
  auto noParameterized = all;
  // Both flags come from the parameterized list, so losing that list clears them, and with them
  // the selection-geometry interface.
  noParameterized.rangeAtPosition = noParameterized.boundsForRange = false;
  noParameterized.valueAccess = TouchTextCapabilities::ValueAccess::notSettable;
  const auto read = Collector::textInterfaces(world.access, world.element(), kTextDeadline).value();
  EXPECT_EQ(read, noParameterized);
  EXPECT_FALSE(read.hasSelectionGeometryInterface());
  EXPECT_TRUE(all.hasSelectionGeometryInterface());
}

TEST(TextInterfaces, DisabledServiceAndDeadlineRaise) {
  using List = SimAccessibility::NameList;
  // A disabled service on any of the three name lists raises permissionDenied rather than just
  // clearing flags.
  for (const auto list : {List::attributes, List::parameterizedAttributes, List::actions}) {
    TextWorld world;
    world.ax->setNamesError(world.text, list, AXError::apiDisabled);
    EXPECT_EQ(Collector::textInterfaces(world.access, world.element(), kTextDeadline).error(), Failure::permissionDenied);
  }
  TextWorld world;
  world.ax->setSettableError(world.text, "AXValue", AXError::apiDisabled);
  EXPECT_EQ(Collector::textInterfaces(world.access, world.element(), kTextDeadline).error(), Failure::permissionDenied);
  // Each of the four calls is followed by a deadline check: the third call runs out of time.
  world.ax->setReadCost(0.03);
  EXPECT_EQ(Collector::textInterfaces(world.access, world.element(), kTextDeadline).error(), Failure::timedOut);
  EXPECT_DOUBLE_EQ(world.clock->uptime(), kTextNow + 0.09);
}

TEST(TextValues, RangesAndRectanglesFromUntrustedAnswers) {
  // `range` returns a range as it came, even one that is negative and empty; the checks belong to
  // the callers.
  EXPECT_EQ(Collector::range(Range{-3, 0}), (Range{-3, 0}));  // a range as it came
  EXPECT_EQ(Collector::range(AccessibilityValue(std::int64_t{5})), std::nullopt);
  // `singleRangeFromList` accepts only a list of exactly one non-empty range with a non-negative
  // location whose end fits in 64 bits: kMax − 1 + 1 fits, but kMax + 1 does not.
  const struct {
    const char* name;
    AccessibilityValue value;
    std::optional<Range> expected;
  } lists[] = {
      {"one range", AccessibilityArray{Range{2, 3}}, Range{2, 3}},
      {"two ranges", AccessibilityArray{Range{2, 3}, Range{8, 1}}, std::nullopt},
      {"empty list", AccessibilityArray{}, std::nullopt},
      {"not a list", Range{2, 3}, std::nullopt},
      {"a list of text", AccessibilityArray{"2,3"}, std::nullopt},
      {"empty range", AccessibilityArray{Range{2, 0}}, std::nullopt},
      {"negative location", AccessibilityArray{Range{-1, 3}}, std::nullopt},
      {"overflowing end", AccessibilityArray{Range{kMax, 1}}, std::nullopt},
      {"largest end", AccessibilityArray{Range{kMax - 1, 1}}, Range{kMax - 1, 1}},
  };
  for (const auto& c : lists) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Collector::singleRangeFromList(c.value), c.expected);
  }

  const double inf = std::numeric_limits<double>::infinity();
  // Negative sizes pass; null, infinite, zero-sized, NaN and infinite components fail.
  const struct {
    const char* name;
    Rect rect;
    bool valid;
  } rects[] = {
      {"ordinary", Rect(1, 2, 3, 4), true},
      {"negative size", Rect(10, 10, -3, -4), true},
      {"null", Rect::null(), false},
      {"infinite", Rect::infinite(), false},
      {"no width", Rect(1, 2, 0, 4), false},
      {"no height", Rect(1, 2, 3, 0), false},
      {"NaN height", Rect(1, 2, 3, kNaN), false},
      {"infinite width", Rect(1, 2, inf, 4), false},
      {"NaN origin", Rect(kNaN, 2, 3, 4), false},
  };
  for (const auto& c : rects) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hasValidBounds(c.rect), c.valid);
  }
}

// No leaf role means no read. Text roles are read unless the region is a complete file-browser
// object. A group is read only as complete scrollable content, and a button never.
TEST(TextInterfaces, ReadOnlyForTextRolesAndCompleteScrollableGroups) {
  using R = TouchInteractionRegion;
  const struct {
    std::optional<std::string_view> leaf;
    R region;
    bool complete;
    bool read;
  } cases[] = {
      {std::nullopt, R::scrollableContent, true, false},
      {"AXStaticText", R::scrollableContent, false, true},
      {"AXTextField", R::editableText, true, true},
      {"AXTextArea", R::unknown, false, true},
      {"AXStaticText", R::fileBrowserObject, true, false},
      {"AXStaticText", R::fileBrowserObject, false, true},
      {"AXGroup", R::scrollableContent, true, true},
      {"AXGroup", R::scrollableContent, false, false},
      {"AXGroup", R::canvas, true, false},
      {"AXButton", R::scrollableContent, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.leaf.value_or("none")) + " " + std::string(toString(c.region)));
    EXPECT_EQ(Collector::shouldReadTextInterfaces(c.leaf, c.region, c.complete), c.read);
  }
}

// Seven keys, including a fixed evidenceKind; the loop checks that every `valueAccess` case
// encodes as its `toString` name.
TEST(TextInterfaces, EncodeAsSevenKeys) {
  TouchTextCapabilities capabilities;
  capabilities.rangeAtPosition = true;
  capabilities.valueAccess = TouchTextCapabilities::ValueAccess::notSettable;
  EXPECT_EQ(nlohmann::json(capabilities), nlohmann::json::parse(R"({
    "evidenceKind": "advertisedInterfaces", "selectedRange": false, "multipleSelectedRanges": false,
    "rangeAtPosition": true, "boundsForRange": false, "showMenu": false, "valueAccess": "notSettable"})"));
  for (const auto access : allCases<TouchTextCapabilities::ValueAccess>()) {
    capabilities.valueAccess = access;
    EXPECT_EQ(nlohmann::json(capabilities)["valueAccess"], std::string(toString(access)));
  }
}

}  // namespace
}  // namespace orvelo
