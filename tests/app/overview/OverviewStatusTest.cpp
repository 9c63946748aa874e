// The Overview's headline and guidance: each rule list as one table, a row per rule, with rows
// that set what an earlier or later rule also asks for, so the order shows; the display topology
// read only while one display choice is pending; and the support report never offered while
// capture is paused.

#include "app/overview/OverviewStatus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/FakeUiCoordinator.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;
using State = TouchConnectionStatus::State;
using Route = TouchConnectionStatus::OutputRoute;
using StateSetup = std::function<void(CoordinatorStatus&)>;

// Each call draws a new random id. Copying the returned row, as one headline case does, repeats
// the id.
TouchConnectionStatus overviewRow(State state, std::optional<Route> route = std::nullopt) {
  TouchConnectionStatus status;
  status.id = Uuid::random();
  status.state = state;
  status.outputRoute = route;
  return status;
}

// One touchscreen without a display while the bindings need attention: one display choice.
void needsOneChoice(CoordinatorStatus& s) {
  s.routing.bindingsNeedAttention = true;
  TouchscreenScreenBinding unbound;
  unbound.id = {1};
  unbound.name = "Panel";
  s.routing.bindings = {unbound};
}

// One 1920×1080 display. The flag sets both the built-in field and the name.
DisplayTopology oneDisplayTopology(bool builtin) {
  return DisplayTopology({DisplayInfo(Rect({0, 0}, {1920, 1080}), std::nullopt, builtin ? "Built-in" : "External", 1,
                                      builtin)});
}

// By default a case sees one external display that is not documented as non-touch, and no touch
// check can be offered.
struct OverviewCase {
  const char* name;
  StateSetup setup;
  std::string expected;
  DisplayTopology topology = oneDisplayTopology(false);
  bool documentedNonTouch = false;
  // A touch check can be offered (one touchscreen connected, or a released one qualifies).
  bool canOffer = false;
};

// Starts from a default status so each setup states only what its rule needs.
CoordinatorStatus overviewState(const StateSetup& setup) {
  CoordinatorStatus state;
  setup(state);
  return state;
}

// Cases are numbered by rule priority. Most set a condition of a later rule as well, for example
// paused over a missing permission, so the expected title shows the earlier rule winning.
TEST(OverviewStatus, TheHeadlineIsTheFirstRuleThatHolds) {
  const OverviewCase cases[] = {
      {"1 paused over a missing permission",
       [](auto& s) {
         s.capture.paused = true;
         s.permissions.required = TouchSetupPermission::inputMonitoring;
       },
       "Orvelo is paused"},
      {"2 input access over the setup window",
       [](auto& s) {
         s.permissions.required = TouchSetupPermission::inputMonitoring;
         s.setupCheck.active = true;
       },
       "Allow touch input"},
      {"3 input control",
       [](auto& s) {
         s.permissions.required = TouchSetupPermission::accessibility;
         s.setupCheck.active = true;
       },
       "Allow pointer and gesture control"},
      {"4 setup window over a choice",
       [](auto& s) {
         s.connection.isConnected = true;
         s.setupCheck.active = true;
         s.capture.choosingTouchscreen = true;
       },
       "Touch check open"},
      {"5 choosing",
       [](auto& s) {
         s.capture.choosingTouchscreen = true;
         // The pending mode retry belongs to rules 6 and 7, yet choosing still wins.
         s.connection.deferredModeRetryAttachment = Uuid::random();
       },
       "Choose a touchscreen by touch"},
      {"6 one row awaiting mode recovery",
       [](auto& s) {
         auto row = overviewRow(State::released);
         row.modeRecoveryPending = true;
         s.connection.rows = {row};
         s.connection.deferredModeRetryAttachment = Uuid::random();
       },
       "Multi-touch paused"},
      {"6 needs exactly one row",
       [](auto& s) {
         // Two rows, even with recovery pending, miss rule 6. Only the detected flag is left, so
         // the headline falls to rule 19.
         auto row = overviewRow(State::released);
         row.modeRecoveryPending = true;
         s.connection.rows = {row, row};
         s.connection.hasDetectedTouchscreen = true;
       },
       "Touchscreen detected"},
      {"7 retry due",
       [](auto& s) {
         s.connection.deferredModeRetryAttachment = Uuid::random();
         // A due retry outranks the waiting-for-display row, which alone gives rule 8.
         s.connection.rows = {overviewRow(State::detected, Route::waitingForDisplay)};
       },
       "Multi-touch not confirmed"},
      {"8 waiting for the display",
       [](auto& s) { s.connection.rows = {overviewRow(State::detected, Route::waitingForDisplay)}; },
       "Waiting for the touchscreen display"},
      {"9 one choice, no row",
       [](auto& s) {
         s.connection.isConnected = true;
         needsOneChoice(s);
       },
       "Waiting for touch"},
      {"10 one choice, the row's own title",
       [](auto& s) {
         s.connection.isConnected = true;
         needsOneChoice(s);
         // With one choice pending and one row, the awaiting-lift row's own title is used.
         s.connection.rows = {overviewRow(State::awaitingLift)};
       },
       "Checking the touch connection"},
      {"11 one choice after a contact",
       [](auto& s) {
         s.connection.isConnected = true;
         needsOneChoice(s);
         // A basic-touch contact turns the one-choice headline into a request to choose the
         // display.
         s.connection.rows = {overviewRow(State::basicTouch)};
       },
       "Choose the touch display"},
      {"12 bindings",
       [](auto& s) {
         s.connection.isConnected = true;
         needsOneChoice(s);
         // A second binding means there is no longer exactly one choice. The bindings rule then
         // wins over the unavailable display.
         s.routing.bindings.push_back(s.routing.bindings.front());
         s.routing.targetDisplayUnavailable = true;
       },
       "Touchscreen bindings need attention"},
      {"13 display unavailable",
       [](auto& s) {
         s.connection.isConnected = true;
         s.routing.targetDisplayUnavailable = true;
         // Two rows with an unavailable display show that the display rule outranks the count.
         s.connection.rows = {overviewRow(State::basicTouch), overviewRow(State::basicTouch)};
       },
       "Selected display unavailable"},
      {"14 the count",
       [](auto& s) {
         s.connection.isConnected = true;
         s.connection.rows = {overviewRow(State::basicTouch), overviewRow(State::checkingTouchMode),
                                      overviewRow(State::awaitingTouch)};
       },
       "3 touchscreens detected"},
      {"15 connected, no row", [](auto& s) { s.connection.isConnected = true; }, "Connected · waiting for touch"},
      {"16 the only row's title",
       [](auto& s) {
         s.connection.isConnected = true;
         auto row = overviewRow(State::independentTouch, Route::routed);
         // The only row's title reports its maximum observed contacts, here 4.
         row.maximumObservedContacts = 4;
         s.connection.rows = {row};
       },
       "4 simultaneous contacts observed"},
      {"17 released",
       [](auto& s) {
         s.capture.releases.set(CaptureRelease::released, true);
         s.connection.hasDetectedTouchscreen = true;
         // The released flag outranks the observing row that would otherwise give "Watching for
         // touch".
         s.connection.rows = {overviewRow(State::observing)};
       },
       "Touch capture released"},
      {"18 watching",
       [](auto& s) {
         s.connection.hasDetectedTouchscreen = true;
         s.connection.rows = {overviewRow(State::observing)};
       },
       "Watching for touch"},
      {"19 detected", [](auto& s) { s.connection.hasDetectedTouchscreen = true; }, "Touchscreen detected"},
      {"20 nothing", [](auto&) {}, "Connect your touchscreen"},
  };
  // These cases set nothing on the coordinator, so one default instance serves them all.
  FakeUiCoordinator coordinator;
  for (const auto& c : cases) {
    const auto state = overviewState(c.setup);
    EXPECT_EQ(OverviewStatus(state, coordinator).title(), c.expected) << c.name;
  }
}

TEST(OverviewStatus, TheGuidanceIsTheFirstRuleThatHoldsAndKeepsToTheConnectedOrDisconnectedBranch) {
  // Marks the status connected and detected before the extra setup runs, so the extra setup can
  // override either flag.
  const auto connected = [](StateSetup more) {
    return StateSetup([more](CoordinatorStatus& s) {
      s.connection.isConnected = true;
      s.connection.hasDetectedTouchscreen = true;
      more(s);
    });
  };
  // A connected status with one routed row in the given state.
  const auto connectedWith = [&connected](State state) {
    return connected([state](auto& s) { s.connection.rows = {overviewRow(state, Route::routed)}; });
  };
  // Not connected, detected, with one observing row on the given route and any further setup
  // after.
  const auto released = [](Route route, StateSetup more) {
    return StateSetup([route, more](CoordinatorStatus& s) {
      s.connection.hasDetectedTouchscreen = true;
      s.connection.rows = {overviewRow(State::observing, route)};
      more(s);
    });
  };
  // A release after display loss: two release reasons and an observing row routed as released
  // after display loss.
  const auto displayLoss = [](CoordinatorStatus& s) {
    s.capture.releases.set(CaptureRelease::unavailableTarget, true);
    s.capture.releases.set(CaptureRelease::released, true);
    s.connection.rows = {overviewRow(State::observing, Route::releasedAfterDisplayLoss)};
  };
  const OverviewCase cases[] = {
      {"1", [](auto& s) {
         s.capture.paused = true;
         s.permissions.required = TouchSetupPermission::accessibility;
       }, "Orvelo has released its input capture. Any touch the system supports can work directly."},
      {"2", [](auto& s) {
         s.permissions.required = TouchSetupPermission::inputMonitoring;
         // A missing input-read permission outranks choosing a touchscreen.
         s.capture.choosingTouchscreen = true;
       }, "Allow this user to read the touchscreen with the udev rule Show How to Allow Touch Input shows. Orvelo "
       "will check again automatically."},
      {"3", [](auto& s) {
         s.permissions.required = TouchSetupPermission::accessibility;
         s.capture.choosingTouchscreen = true;
       }, "Allow Orvelo to post pointer and key input: it needs an X display, or write access to /dev/uinput. "
            "Orvelo will check again automatically."},
      {"4", [](auto& s) {
         s.capture.choosingTouchscreen = true;
         s.connection.deferredModeRetryAttachment = Uuid::random();
       }, "Touch one screen you want to reconnect, then lift your fingers."},
      {"5", [](auto& s) {
         auto row = overviewRow(State::released);
         row.modeRecoveryPending = true;
         s.connection.rows = {row};
         s.connection.deferredModeRetryAttachment = Uuid::random();
       }, "Orvelo is checking the touchscreen’s previous mode. Basic touch may still work through the desktop."},
      {"6", [&displayLoss](auto& s) {
         displayLoss(s);
         // A pending retry on top of the display loss gives rule 6 instead of rule 7.
         s.connection.deferredModeRetryAttachment = Uuid::random();
       }, "The previous check couldn’t confirm multi-touch. Choose Check Touch Input to try again, or review the "
          "support report."},
      {"7", displayLoss, "Touch the screen and lift your fingers. Orvelo will check whether it can reconnect."},
      {"8 connected", connected(displayLoss),
       "Orvelo returned touch input to the system for a screen whose display was unavailable. Reconnect the display "
       "or check Screen Mapping in Settings."},
      {"8 not yet watching", [&displayLoss](auto& s) {
         displayLoss(s);
         // With the row released instead of observing, rule 7 no longer applies. The display-loss
         // sentence appears even though the status is not connected.
         s.connection.rows.front().state = State::released;
       }, "Orvelo returned touch input to the system for a screen whose display was unavailable. Reconnect the display "
          "or check Screen Mapping in Settings."},
      {"9", connected(needsOneChoice),
       "Only this computer’s built-in display is visible. If you’re using an external touchscreen, connect its video "
       "cable.", oneDisplayTopology(true)},
      {"10", connected(needsOneChoice),
       "The only visible display is listed as non-touch. Check the touchscreen’s video cable. If this is your "
       "touchscreen, choose Check Touch Input to confirm it.", oneDisplayTopology(false), true},
      {"11", connected([](auto& s) {
         needsOneChoice(s);
         s.connection.rows = {overviewRow(State::basicTouch)};
       }), "Touch input detected. Use the touch check to confirm which display should receive touch."},
      {"12", connected([](auto& s) {
         needsOneChoice(s);
         s.capture.checkingTouchMode = true;
         s.connection.rows = {overviewRow(State::awaitingLift)};
       }), "Orvelo is preparing touch input."},
      {"13", connected([](auto& s) {
         needsOneChoice(s);
         s.connection.rows = {overviewRow(State::awaitingLift)};
       }), "If you’re touching the screen, lift your fingers. Then slide one finger and lift it. If Orvelo is still "
           "waiting, choose Check Touch Input."},
      {"14 two displays, the built-in first", connected(needsOneChoice),
       "Slide one finger on the touchscreen, then lift it. If Orvelo is still waiting, choose Check Touch Input.",
       DisplayTopology({oneDisplayTopology(true).displays().front(), oneDisplayTopology(false).displays().front()})},
      {"15", connected([](auto& s) { s.routing.targetDisplayUnavailable = true; }),
       "Reconnect the saved display, or choose Check Touch Input to verify the touchscreen and select a display.",
       oneDisplayTopology(false), false, true},
      {"16", connected([](auto& s) {
         s.routing.bindingsNeedAttention = true;
         s.connection.rows = {overviewRow(State::checkingTouchMode)};
       }), "Reconnect the saved display, or use Screen Mapping in Settings to check each touchscreen."},
      {"17", connectedWith(State::checkingTouchMode),
       "Orvelo is preparing touch input. Use the screen normally when the check finishes."},
      {"18", connected([](auto& s) {
         s.connection.rows = {overviewRow(State::basicTouch), overviewRow(State::checkingTouchMode),
                                      overviewRow(State::awaitingTouch)};
       }), "Orvelo is preparing touch input for one or more screens. Screens that are ready can still be used."},
      {"19", connected([](auto& s) {
         s.connection.rows = {overviewRow(State::basicTouch), overviewRow(State::awaitingLift),
                                      overviewRow(State::awaitingTouch)};
       }), "Use each screen normally. Orvelo checks touch separately for each connection."},
      {"20", connectedWith(State::awaitingLift),
       "If the screen is clear, tap it once. If you’re touching it, lift your fingers first."},
      {"21", connectedWith(State::readyForTouch),
       "Try using the touchscreen again. If it still doesn’t respond, choose Check Touch Input."},
      {"22", connectedWith(State::basicTouch),
       "Try scrolling with two fingers. If it doesn’t respond, run the touch check below."},
      {"23", connectedWith(State::multipleContacts),
       "Multiple contacts have reached Orvelo. Gesture response and screen alignment are checked separately."},
      {"24", connectedWith(State::independentTouch),
       "Two independent contacts have been checked for this connection. Gesture response and screen alignment are "
       "checked separately."},
      {"25 no row", connected([](auto&) {}), "Use the screen normally to check for touch input."},
      {"25 ignores the released branch", connected([](auto& s) {
         // A mode-trial release does not matter while connected, so the connected branch falls
         // through to rule 25.
         s.capture.releases.set(CaptureRelease::modeTrial, true);
         s.connection.rows = {overviewRow(State::awaitingTouch)};
       }), "Use the screen normally to check for touch input."},
      {"26", [](auto& s) {
         s.capture.releases.set(CaptureRelease::unconfirmedModeWrite, true);
         s.capture.releases.set(CaptureRelease::modeTrial, true);
       }, "Orvelo released touch input because it couldn’t confirm that the previous touch mode was restored."},
      {"27", released(Route::releasedAfterInputChange, [](auto& s) { s.capture.releases.set(CaptureRelease::modeTrial, true); }),
       "Orvelo couldn’t confirm multi-touch and released the touchscreen. To check multi-touch again, unplug the "
       "touchscreen’s USB touch cable, then plug it back in."},
      {"28", released(Route::releasedAfterInputChange, [](auto& s) {
         s.capture.watchingForTouchAfterRelease = true;
         s.capture.canRequest = true;
       }), "Touch input changed. Use the screen normally to let Orvelo check the connection again."},
      {"29", released(Route::releasedAfterInputChange, [](auto& s) { s.capture.canRequest = true; }),
       "Touch input changed. Orvelo returned touch control to the desktop. Use Try Touch Capture to check the "
       "connection again."},
      {"30", released(Route::releasedAfterInputChange, [](auto& s) { s.capture.releases.set(CaptureRelease::released, true); }),
       "Touch input changed. Orvelo returned touch control to the desktop."},
      {"31", [](auto& s) {
         // Watching for touch after a release, with nothing detected, gives rule 31 instead of
         // rule 32.
         s.capture.watchingForTouchAfterRelease = true;
         s.capture.releases.set(CaptureRelease::released, true);
         s.capture.canRequest = true;
       }, "Orvelo returned input to the system after receiving no usable touch. Touch the screen normally to let "
          "Orvelo try connecting again."},
      {"32", [](auto& s) {
         s.capture.releases.set(CaptureRelease::released, true);
         s.capture.canRequest = true;
       }, "Orvelo returned touch input to the desktop. You can try touch capture again or review a support report."},
      {"33", [](auto& s) { s.capture.releases.set(CaptureRelease::released, true); },
       "Orvelo returned touch input to the desktop. Review the support report for details about this connection."},
      {"34", [](auto&) {}, "Connect the screen’s USB touch cable. Orvelo will look for it automatically."},
      {"35", released(Route::waitingForDisplay, [](auto&) {}),
       "The touchscreen is detected. Orvelo will check touch automatically when the saved display returns. No setup "
       "is needed while the display reconnects."},
      {"36", [](auto& s) {
         s.connection.hasDetectedTouchscreen = true;
         s.connection.rows = {overviewRow(State::observing)};
       }, "Use the touchscreen normally. Orvelo watches for a completed touch before trying to take over."},
      {"37", [](auto& s) { s.connection.hasDetectedTouchscreen = true; },
       "Check the USB touch connection and display mapping in Settings."},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh coordinator because it sets the topology, the non-touch flag and the
    // offer flag.
    FakeUiCoordinator coordinator;
    coordinator.topology = c.topology;
    coordinator.onlyDisplayDocumentedNonTouch = c.documentedNonTouch;
    coordinator.canOfferSetup = c.canOffer;
    const auto state = overviewState(c.setup);
    EXPECT_EQ(OverviewStatus(state, coordinator).guidance(), c.expected) << c.name;
  }
}

TEST(OverviewStatus, TheTopologyIsReadOnceAndOnlyWhileOneDisplayChoiceIsPending) {
  FakeUiCoordinator coordinator;
  auto state = overviewState([](auto& s) {
    s.connection.isConnected = true;
    s.routing.bindingsNeedAttention = true;
  });
  (void)OverviewStatus(state, coordinator).guidance();
  EXPECT_EQ(coordinator.topologyReads, 0);
  needsOneChoice(state);
  (void)OverviewStatus(state, coordinator).guidance();
  // Once exactly one choice is pending, one guidance call reads the topology exactly once.
  EXPECT_EQ(coordinator.topologyReads, 1);
}

TEST(OverviewStatus, ASupportReportIsOfferedForAReleaseOrAPendingRecoveryButNeverWhilePaused) {
  // Each entry is one reason on its own. The loop checks that each is offered, and that setting
  // paused then withdraws the offer.
  const StateSetup reasons[] = {
      [](auto& s) { s.capture.releases.set(CaptureRelease::modeTrial, true); },
      [](auto& s) { s.capture.releases.set(CaptureRelease::unconfirmedModeWrite, true); },
      [](auto& s) { s.connection.deferredModeRetryAttachment = Uuid::random(); },
      [](auto& s) { s.capture.releases.set(CaptureRelease::released, true); },
      [](auto& s) {
        auto row = overviewRow(State::basicTouch, Route::routed);
        row.modeRecoveryPending = true;
        // Recovery is pending on only one of two rows, and that single row is enough.
        s.connection.rows = {overviewRow(State::basicTouch), row};
      },
      [](auto& s) {
        // A single row released after an input change is a reason, even beside a working row.
        s.connection.rows = {overviewRow(State::basicTouch),
                                     overviewRow(State::released, Route::releasedAfterInputChange)};
      },
  };
  FakeUiCoordinator coordinator;
  for (std::size_t index = 0; index < std::size(reasons); ++index) {
    auto state = overviewState(reasons[index]);
    EXPECT_TRUE(OverviewStatus(state, coordinator).shouldOfferSupportReport()) << index;
    state.capture.paused = true;
    EXPECT_FALSE(OverviewStatus(state, coordinator).shouldOfferSupportReport()) << index;
  }
  // A release still being watched for touch is not a reason yet.
  const auto watching = overviewState([](auto& s) {
    s.capture.releases.set(CaptureRelease::released, true);
    s.capture.watchingForTouchAfterRelease = true;
  });
  EXPECT_FALSE(OverviewStatus(watching, coordinator).shouldOfferSupportReport());
}

}  // namespace
}  // namespace orvelo
