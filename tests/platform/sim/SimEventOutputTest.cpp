/*
 * Checks the simulated event output, which builds synthetic events, records what is posted and
 * tracks the cursor. Creation stamps each event with its source's user data and, unless the source
 * is private, with the held modifier flags. Arguments no event can have are refused without
 * counting a request, while scripted refusals fail chosen requests and do count them. Posting a
 * mouse event moves the cursor, each warp is logged with how many posts came before it, and a
 * transcriber takes events in place of the records. describe and describePosts render events and
 * intents as stable single lines.
 */
#include "platform/sim/SimEventOutput.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "output/InteractionEventIdentity.h"

namespace orvelo {
namespace {

using Type = SynthEvent::Type;

TEST(SimEventOutput, CreatedEventsCarryTheSourcesUserDataAndTheHeldModifiers) {
  SimEventOutput output;
  output.setModifierFlags(EventFlag::command | EventFlag::shift);
  // The two sources carry different user data (7 and 9), so each created event shows which source
  // it came from.
  const EventSource system{EventSource::State::hidSystem, 7};
  const EventSource privateSource{EventSource::State::privateState, 9};

  // With no source the user data is 0, but the held modifiers are still applied.
  const auto plain = output.createKeyboardEvent(std::nullopt, 24, true);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->type, Type::keyDown);
  EXPECT_EQ(plain->keyCode, 24);
  EXPECT_EQ(plain->userData, 0);
  EXPECT_EQ(plain->flags, EventFlag::command | EventFlag::shift);

  const auto fromSystem = output.createKeyboardEvent(system, 24, false);
  EXPECT_EQ(fromSystem->type, Type::keyUp);
  EXPECT_EQ(fromSystem->userData, 7);
  EXPECT_EQ(fromSystem->flags, EventFlag::command | EventFlag::shift);

  const auto fromPrivate = output.createMouseEvent(privateSource, Type::rightMouseDown, {3, 4}, MouseButton::right);
  EXPECT_EQ(fromPrivate->userData, 9);
  EXPECT_EQ(fromPrivate->flags, 0u);  // a private source holds no modifiers
  EXPECT_EQ(fromPrivate->location, (Point{3, 4}));
  EXPECT_EQ(fromPrivate->button, MouseButton::right);
  EXPECT_EQ(fromPrivate->clickState, std::nullopt);

  // Arguments no event can have are refused before the output is asked.
  const std::size_t requests = output.creationRequests();
  // A keyboard type passed to the mouse creator is one of the impossible argument sets refused
  // here.
  EXPECT_EQ(output.createMouseEvent(system, Type::keyDown, {0, 0}, MouseButton::left), std::nullopt);
  // Wheel counts of 0 and 4 are both refused, while the later calls accept 1 and 3.
  EXPECT_EQ(output.createScrollWheelEvent(system, ScrollUnit::pixel, 0, 1), std::nullopt);
  EXPECT_EQ(output.createScrollWheelEvent(system, ScrollUnit::pixel, 4, 1), std::nullopt);
  // The request counter did not move, which proves these checks ran before the output was asked.
  EXPECT_EQ(output.creationRequests(), requests);

  // With a wheel count of 1, the extra wheel values 5 and 6 are dropped and read back as 0.
  const auto oneWheel = output.createScrollWheelEvent(system, ScrollUnit::line, 1, -1, 5, 6);
  EXPECT_EQ(oneWheel->type, Type::scrollWheel);
  EXPECT_EQ(oneWheel->units, ScrollUnit::line);
  EXPECT_EQ(oneWheel->wheelCount, 1u);
  EXPECT_EQ(oneWheel->wheel1, -1);
  EXPECT_EQ(oneWheel->wheel2, 0);  // beyond the count
  EXPECT_EQ(oneWheel->wheel3, 0);
  EXPECT_EQ(output.createScrollWheelEvent(system, ScrollUnit::pixel, 3, 1, 2, 3)->wheel3, 3);

  // A generic event with no location starts at the origin.
  const auto rotate = output.createEvent(system, Type::rotate);
  EXPECT_EQ(rotate->type, Type::rotate);
  EXPECT_EQ(rotate->location, (Point{0, 0}));
}

TEST(SimEventOutput, RefusesTheRequestedCreationsAndNoOthers) {
  SimEventOutput output;
  auto created = [&](Type type) { return output.createEvent(std::nullopt, type).has_value(); };

  // Traced below, these arguments let the first request pass, refuse the next two of any type, and
  // then let requests pass again.
  output.refuseCreations(2, 1);
  EXPECT_TRUE(created(Type::keyDown));
  EXPECT_FALSE(created(Type::keyDown));
  EXPECT_FALSE(created(Type::mouseMoved));
  EXPECT_TRUE(created(Type::keyDown));

  // Refusing a type holds for every later request of that type until clearRefusals, whichever
  // creator asks.
  output.refuseType(Type::keyUp);
  EXPECT_TRUE(created(Type::keyDown));
  EXPECT_FALSE(created(Type::keyUp));
  // A key release asks for a keyUp event, so the type refusal above catches it too.
  EXPECT_FALSE(output.createKeyboardEvent(std::nullopt, 1, false));
  output.clearRefusals();
  EXPECT_TRUE(created(Type::keyUp));
  // Refused requests still count: 4 in the first block, 2 after refuseType, 1 keyboard request and
  // the final one make 8.
  EXPECT_EQ(output.creationRequests(), 8u);
}

TEST(SimEventOutput, KeepsTheCursorAndWhereEachWarpFellAmongThePosts) {
  SimEventOutput output;
  const auto moved = *output.createMouseEvent(std::nullopt, Type::mouseMoved, {20, 25}, MouseButton::left);
  const auto key = *output.createKeyboardEvent(std::nullopt, 36, true);

  output.warp({10, 10});
  EXPECT_EQ(output.cursorPosition(), (Point{10, 10}));
  output.post(moved);
  EXPECT_EQ(output.cursorPosition(), (Point{20, 25}));
  output.post(key);
  EXPECT_EQ(output.cursorPosition(), (Point{20, 25}));  // only mouse events move the cursor
  output.warp({5, 5});

  EXPECT_EQ(output.posted(), (std::vector<SynthEvent>{moved, key}));
  // Each warp records the number of posts made before it: none before the first, and two before
  // the second.
  EXPECT_EQ(output.warps(), (std::vector<SimEventOutput::Warp>{{{10, 10}, 0}, {{5, 5}, 2}}));
  // Clearing the records empties the post and warp logs but leaves the cursor where it is.
  output.clearRecords();
  EXPECT_TRUE(output.posted().empty());
  EXPECT_TRUE(output.warps().empty());
  EXPECT_EQ(output.cursorPosition(), (Point{5, 5}));

  // The primary button state is tri-state, so it can be unknown as well as up or down.
  output.setPrimaryButtonDown(std::nullopt);
  EXPECT_EQ(output.primaryButtonDown(), std::nullopt);
  output.setPrimaryButtonDown(true);
  EXPECT_EQ(output.primaryButtonDown(), true);

  // Transcribed (a replay of any length), each event is handed on as it is posted and nothing is
  // kept; the cursor still follows.
  std::vector<SynthEvent> transcribed;
  output.setTranscriber([&](const SynthEvent& event) { transcribed.push_back(event); });
  output.post(moved);
  output.warp({7, 7});
  output.post(key);
  // The warp made between the two posts goes nowhere while transcribing, and the records stay
  // empty.
  EXPECT_EQ(transcribed, (std::vector<SynthEvent>{moved, key}));
  EXPECT_TRUE(output.posted().empty());
  EXPECT_TRUE(output.warps().empty());
  EXPECT_EQ(output.cursorPosition(), (Point{7, 7}));
}

// The simulation's lines: each intent where it was posted among the events, on one line of its
// own, and forgotten with the records.
TEST(SimEventOutput, PrintsIntentsWhereTheyWerePostedAmongTheEvents) {
  SimEventOutput output;
  const auto moved = *output.createMouseEvent(std::nullopt, Type::mouseMoved, {20, 25}, MouseButton::left);
  output.postIntent(DesktopAction::back);
  output.post(moved);
  output.postIntent(DesktopAction::lockScreen);
  output.postIntent(KeyShortcut{24, EventFlag::command | EventFlag::shift});
  output.post(moved);
  output.postIntent(DesktopAction::workspaceRight);
  const std::string move = describe(moved);
  // A lock intent prints as "lock requested" and a shortcut prints its key and flags, while the
  // other actions print as "intent" plus the action name, each on its own line at its place in the
  // posts.
  EXPECT_EQ(describePosts(output), (std::vector<std::string>{"intent back", move, "lock requested",
                                                             "shortcut key 24 flags 0x120000", move,
                                                             "intent workspaceRight"}));
  output.clearRecords();
  EXPECT_TRUE(describePosts(output).empty());
}

TEST(SimEventOutput, DescribesEachEventOnOneStableLineWithoutTheMarkerValue) {
  SimEventOutput output;
  std::optional<EventSource> marked = EventSource{};
  // Tagging the source marks every event created from it; the lines below say only "marked" or
  // "unmarked".
  InteractionEventIdentity::tag(*marked);

  auto down = *output.createMouseEvent(marked, Type::leftMouseDown, {640, 360.5}, MouseButton::left);
  down.clickState = 2;
  const auto moved = *output.createMouseEvent(std::nullopt, Type::mouseMoved, {-3, 0}, MouseButton::left);
  auto key = *output.createKeyboardEvent(std::nullopt, 24, true);
  key.flags = EventFlag::command | EventFlag::shift;
  auto flagsChanged = *output.createEvent(marked, Type::flagsChanged);
  flagsChanged.keyCode = 55;
  auto scroll = *output.createScrollWheelEvent(marked, ScrollUnit::pixel, 2, -2, 1);
  scroll.location = {100, 200};
  scroll.isContinuous = true;
  scroll.scrollPhase = 2;
  scroll.pointDeltaAxis1 = -25;
  scroll.pointDeltaAxis2 = 10;
  scroll.fixedPtDeltaAxis1 = -2.5;
  scroll.fixedPtDeltaAxis2 = 1;
  auto rotate = *output.createEvent(marked, Type::rotate);
  rotate.location = {1, 2};
  rotate.rotation = 0.125;

  const std::vector<std::string> lines{describe(down), describe(moved), describe(key),
                                       describe(flagsChanged), describe(scroll), describe(rotate)};
  // Mouse-type lines print "default" when no click state was set; key lines carry no location; the
  // scroll line lists all three wheel slots even though the count is 2.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "leftMouseDown at (640, 360.5) button left clickState 2 flags 0x0 marked",
                       "mouseMoved at (-3, 0) button left clickState default flags 0x0 unmarked",
                       "keyDown key 24 flags 0x120000 unmarked",
                       "flagsChanged key 55 flags 0x0 marked",
                       "scrollWheel at (100, 200) units pixel wheels 2 [-2, 1, 0] point (-25, 10) fixed (-2.5, 1) "
                       "phase 2 momentum 0/0 continuous flags 0x0 marked",
                       "rotate at (1, 2) rotation 0.125 flags 0x0 marked",
                   }));
  // None of the lines may contain the marker's numeric value.
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(std::to_string(InteractionEventIdentity::marker())), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace orvelo
