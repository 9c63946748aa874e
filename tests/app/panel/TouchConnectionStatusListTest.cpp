// The connection rows as text: a connection's title, the rows of all connections with their name
// lines, the evidence that touch reached the desktop (only while routed), and the recovery note.

#include "app/panel/TouchConnectionStatusList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelo {
namespace {

using State = TouchConnectionStatus::State;
using Route = TouchConnectionStatus::OutputRoute;

// Unlike the page test's helper, this one leaves the output route unset, so no evidence shows
// until a test routes the row.
TouchConnectionStatus rowStatus(State state, std::optional<std::int64_t> contacts = std::nullopt) {
  TouchConnectionStatus status;
  status.id = Uuid::random();
  status.state = state;
  status.maximumObservedContacts = contacts;
  return status;
}

// Three or more contacts replace the state name with the count, in any state, e.g.
// checkingTouchMode with 10 gives "10 simultaneous contacts observed". Two contacts keep the
// state's own title.
TEST(TouchConnectionStatusList, TheTitleCountsThreeOrMoreContactsElseNamesTheState) {
  struct Case {
    State state;
    std::optional<std::int64_t> contacts;
    std::string expected;
  };
  const Case cases[] = {
      {State::detected, std::nullopt, "Touchscreen detected"},
      {State::observing, std::nullopt, "Watching for touch"},
      {State::released, std::nullopt, "Touch capture released"},
      {State::awaitingTouch, std::nullopt, "Connected · waiting for touch"},
      {State::awaitingLift, std::nullopt, "Checking the touch connection"},
      {State::readyForTouch, std::nullopt, "Ready for your next touch"},
      {State::basicTouch, 1, "Basic touch detected"},
      {State::multipleContacts, 2, "Multiple contacts detected"},
      {State::independentTouch, 2, "Two-finger input verified"},
      {State::checkingTouchMode, std::nullopt, "Checking touch input · output paused"},
      {State::independentTouch, 3, "3 simultaneous contacts observed"},
      {State::checkingTouchMode, 10, "10 simultaneous contacts observed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(title(rowStatus(c.state, c.contacts)), c.expected) << static_cast<int>(c.state);
  }
}

TEST(TouchConnectionStatusList, EvidenceShowsOnlyWhileRoutedInTheOrderScrollSwipeZoom) {
  auto status = rowStatus(State::independentTouch, 2);
  status.scrollSubmitted = true;
  status.fourFingerSwipeRecognized = true;
  status.zoomSubmitted = true;
  status.outputRoute = Route::routed;
  // Evidence lines always come in this order: scroll, swipe, zoom.
  EXPECT_EQ(touchGestureEvidence(status), (std::vector<std::string_view>{"Scroll sent to the desktop",
                                                                         "Four-finger swipe recognized",
                                                                         "Zoom sent to the desktop"}));
  // Every route other than routed, including no route at all, hides all evidence.
  for (const auto route : {std::optional(Route::waitingForDisplay), std::optional(Route::releasedAfterDisplayLoss),
                           std::optional(Route::releasedAfterInputChange), std::optional<Route>()}) {
    status.outputRoute = route;
    EXPECT_TRUE(touchGestureEvidence(status).empty()) << (route ? static_cast<int>(*route) : -1);
  }
  status.outputRoute = Route::routed;
  status.scrollSubmitted = false;
  status.fourFingerSwipeRecognized = false;
  // With only zoom left, the list holds that one line.
  EXPECT_EQ(touchGestureEvidence(status), std::vector<std::string_view>{"Zoom sent to the desktop"});
}

TEST(TouchConnectionStatusList, RowsNumberTheConnectionsAndCarryTheirLines) {
  // No statuses give no rows.
  EXPECT_TRUE(touchConnectionStatusRows({}).empty());

  // A named connection gets a numbered name line, "1. Panel 15". Unnamed ones get "Touchscreen"
  // plus their position counted from 1.
  auto named = rowStatus(State::independentTouch, 2);
  named.name = "Panel 15";
  named.outputRoute = Route::routed;
  named.scrollSubmitted = true;
  auto lifting = rowStatus(State::awaitingLift);
  lifting.outputRoute = Route::waitingForDisplay;
  lifting.scrollSubmitted = true;  // an earlier route's evidence stays hidden
  auto recovering = rowStatus(State::observing);
  recovering.modeRecoveryPending = true;
  recovering.outputRoute = Route::releasedAfterInputChange;
  const std::vector statuses{named, lifting, recovering};

  const auto rows = touchConnectionStatusRows(statuses);
  ASSERT_EQ(rows.size(), 3U);
  EXPECT_EQ(rows[0].id, named.id);
  EXPECT_EQ(rows[0].nameLine, "1. Panel 15");
  EXPECT_EQ(rows[0].title, "Two-finger input verified");
  // Only a row waiting for a lift carries the lift sentence, and a routed row has no route line.
  EXPECT_EQ(rows[0].liftSentence, std::nullopt);
  EXPECT_EQ(rows[0].routeLine, std::nullopt);
  EXPECT_EQ(rows[0].evidence, std::vector<std::string_view>{"Scroll sent to the desktop"});
  EXPECT_FALSE(rows[0].showsRecoveryNote);

  EXPECT_EQ(rows[1].nameLine, "Touchscreen 2");
  EXPECT_EQ(rows[1].title, "Checking the touch connection");
  EXPECT_EQ(rows[1].liftSentence,
            "If the screen is clear, tap it once. If you’re touching it, lift your fingers first.");
  // The route line spells out the waiting route, while the scroll flag set on this row stays
  // hidden.
  EXPECT_EQ(rows[1].routeLine, "Waiting for a display · touch output paused");
  EXPECT_TRUE(rows[1].evidence.empty());

  EXPECT_EQ(rows[2].nameLine, "Touchscreen 3");
  EXPECT_EQ(rows[2].routeLine, "Touch input changed. Orvelo returned touch control to the desktop.");
  // The recovery note follows `modeRecoveryPending`, whatever the route.
  EXPECT_TRUE(rows[2].showsRecoveryNote);
  // One element for assistive technology: every line in order, the note last.
  EXPECT_EQ(rows[2].accessibleText(),
            "Touchscreen 3\nWatching for touch\nTouch input changed. Orvelo returned touch control to the desktop.\n" +
                std::string(TouchModeRecoveryNote::kText));
  // The route line is also a free function and can be read for a route alone.
  EXPECT_EQ(routeLine(Route::releasedAfterDisplayLoss), "Display was unavailable when capture ended");
}

}  // namespace
}  // namespace orvelo
