/*
 * Tests mouse output in two ways: CGEventMouseSink over a SimEventOutput, which records what would
 * be posted and can be made to refuse creating events; and a bare MouseEventSink subclass that
 * inherits the click pairs and the selection drag from the base class. The CGEventMouseSink tests
 * compare each posted sequence through summary, which keeps only type, button and click state.
 * Location and the own-event marker are checked event by event. Each case also runs once for every
 * event of its sequence, with the creation of that event refused, to show the operation posts all
 * or nothing.
 */
#include "output/CGEventMouseSink.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Logger.h"
#include "output/InteractionEventIdentity.h"
#include "output/MouseEventSink.h"
#include "platform/sim/SimEventOutput.h"

namespace orvelo {
namespace {

using Type = SynthEvent::Type;

// What a test expects of one posted mouse event.
struct Expected {
  Type type;
  MouseButton button;
  // Empty where the sink leaves the click state unset, as it does for click states of zero or
  // below and for secondary clicks.
  std::optional<std::int64_t> clickState;
  friend bool operator==(const Expected&, const Expected&) = default;
};

// Location, flags and user data are dropped so whole sequences compare with one ==; the case loop
// checks location and the marker itself.
std::vector<Expected> summary(const std::vector<SynthEvent>& events) {
  std::vector<Expected> out;
  for (const auto& e : events) out.push_back({e.type, e.button, e.clickState});
  return out;
}

// Each case and each refusal builds a fresh fixture, so refusal settings and posted records never
// carry over. The sink is declared after the output because members are initialised in declaration
// order and the sink needs it.
struct SinkFixture {
  std::shared_ptr<SimEventOutput> output = std::make_shared<SimEventOutput>();
  CGEventMouseSink sink{output};
};

TEST(CGEventMouseSink, ClickPairsAndTheSelectionDragPostAllTheirEventsOrNone) {
  const Point at{640, 360};
  const std::vector<Expected> leftClick2{{Type::leftMouseDown, MouseButton::left, 2},
                                         {Type::leftMouseUp, MouseButton::left, 2}};
  // States 0 and -1 both give events with no click state, unlike state 2, which is passed through.
  const std::vector<Expected> leftClickDefault{{Type::leftMouseDown, MouseButton::left, std::nullopt},
                                               {Type::leftMouseUp, MouseButton::left, std::nullopt}};
  const std::vector<Expected> rightClick{{Type::rightMouseDown, MouseButton::right, std::nullopt},
                                         {Type::rightMouseUp, MouseButton::right, std::nullopt}};
  // A full click pair at state 1, then a press at state 2 that stays down, so the drag starts
  // after a double click.
  const std::vector<Expected> selection{{Type::leftMouseDown, MouseButton::left, 1},
                                        {Type::leftMouseUp, MouseButton::left, 1},
                                        {Type::leftMouseDown, MouseButton::left, 2}};
  struct Case {
    std::string name;
    std::function<bool(MouseEventSink&)> operation;
    std::vector<Expected> events;
  };
  const Case cases[] = {
      {"click with state 2", [&](MouseEventSink& s) { return s.postClick(at, 2); }, leftClick2},
      {"click with state 0", [&](MouseEventSink& s) { return s.postClick(at, 0); }, leftClickDefault},
      {"click with a negative state", [&](MouseEventSink& s) { return s.postClick(at, -1); }, leftClickDefault},
      {"secondary click", [&](MouseEventSink& s) { return s.postSecondaryClick(at); }, rightClick},
      {"selection drag", [&](MouseEventSink& s) { return s.beginSelectionDrag(at); }, selection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SinkFixture f;
      ASSERT_TRUE(c.operation(f.sink));
      EXPECT_EQ(summary(f.output->posted()), c.events);
      for (const auto& e : f.output->posted()) {
        EXPECT_EQ(e.location, at);
        EXPECT_TRUE(InteractionEventIdentity::isOwnEvent(e));
      }
    }
    // Refused at each of its events in turn: nothing at all is posted.
    for (std::size_t refused = 0; refused < c.events.size(); ++refused) {
      SCOPED_TRACE("refused at event " + std::to_string(refused));
      SinkFixture f;
      CaptureLogSink log;
      // Refusing creation at the third selection event still leaves posted empty, so the sink must
      // create every event of an operation before it posts any.
      f.output->refuseCreations(1, refused);
      EXPECT_FALSE(c.operation(f.sink));
      EXPECT_TRUE(f.output->posted().empty());
      // Only a broken pair is logged; the selection drag's own press fails silently.
      EXPECT_EQ(log.contains("Could not create a complete mouse click pair", "CGEventMouseSink"), refused < 2);
    }
  }
}

TEST(CGEventMouseSink, PostsOneMarkedEventOrLogsWhyItCouldNot) {
  SinkFixture f;
  CaptureLogSink log;
  f.output->setModifierFlags(EventFlag::shift);
  // post returns nothing, so failure is only visible as the error log checked below.
  f.sink.post(Type::leftMouseDragged, {10, 20}, MouseButton::left, 2);
  ASSERT_EQ(f.output->posted().size(), 1u);
  const SynthEvent& dragged = f.output->posted()[0];
  EXPECT_EQ(dragged.type, Type::leftMouseDragged);
  EXPECT_EQ(dragged.location, (Point{10, 20}));
  EXPECT_EQ(dragged.clickState, 2);
  EXPECT_EQ(dragged.flags, EventFlag::shift);  // its source follows the HID system's modifiers
  EXPECT_EQ(dragged.userData, InteractionEventIdentity::marker());
  // The source pairs the HID system state with the marker, which is why the posted flags follow
  // the output's modifier flags.
  EXPECT_EQ(f.sink.source(), (EventSource{EventSource::State::hidSystem, InteractionEventIdentity::marker()}));

  // Only mouseMoved creation fails here; the earlier dragged event stays the single posted one.
  f.output->refuseType(Type::mouseMoved);
  f.sink.post(Type::mouseMoved, {30, 40}, MouseButton::left, 0);
  EXPECT_EQ(f.output->posted().size(), 1u);
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::error);
  EXPECT_EQ(records[0].category, "CGEventMouseSink");
  EXPECT_EQ(records[0].message, "post failed — CGEvent init returned nil for type 5");
}

// The warp is recorded by the output without posting an event, and currentCursor reads the
// output's cursor back. With no cursor position known, the sink reports the origin.
TEST(CGEventMouseSink, WarpsThroughTheOutputAndReadsItsCursor) {
  SinkFixture f;
  f.sink.warp({300, 200});
  EXPECT_EQ(f.output->warps(), (std::vector<SimEventOutput::Warp>{{{300, 200}, 0}}));
  EXPECT_EQ(f.sink.currentCursor(), (Point{300, 200}));
  EXPECT_TRUE(f.output->posted().empty());
  f.output->setCursorPosition(std::nullopt);
  EXPECT_EQ(f.sink.currentCursor(), (Point{0, 0}));
}

// A sink that implements only what it must; the rest comes from the defaults.
class RecordingSink final : public MouseEventSink {
 public:
  struct Call {
    Type type;
    Point position;
    MouseButton button;
    std::int64_t clickState;
    friend bool operator==(const Call&, const Call&) = default;
  };
  // Records the arguments verbatim, so the test sees exactly what the base-class defaults pass,
  // including click state 0 for the secondary click.
  void post(Type type, Point position, MouseButton button, std::int64_t clickState) override {
    calls.push_back({type, position, button, clickState});
  }
  void warp(Point) override {}
  Point currentCursor() override { return {}; }
  std::vector<Call> calls;
};

// Each call returns true because this post cannot fail; the recorded calls show the defaults: a
// left pair at the given state, a right pair at state 0, and the selection drag as a pair at state
// 1 plus a press at state 2.
TEST(MouseEventSink, AMinimalConformerGetsTheClickPairsAndTheSelectionDrag) {
  const Point at{5, 6};
  RecordingSink sink;
  EXPECT_TRUE(sink.postClick(at, 3));
  EXPECT_TRUE(sink.postSecondaryClick(at));
  EXPECT_TRUE(sink.beginSelectionDrag(at));
  EXPECT_EQ(sink.calls, (std::vector<RecordingSink::Call>{
                            {Type::leftMouseDown, at, MouseButton::left, 3},
                            {Type::leftMouseUp, at, MouseButton::left, 3},
                            {Type::rightMouseDown, at, MouseButton::right, 0},
                            {Type::rightMouseUp, at, MouseButton::right, 0},
                            {Type::leftMouseDown, at, MouseButton::left, 1},
                            {Type::leftMouseUp, at, MouseButton::left, 1},
                            {Type::leftMouseDown, at, MouseButton::left, 2},
                        }));
}

}  // namespace
}  // namespace orvelo
