/*
 * Tests how TouchConnectionStatus turns a Facts value into a published row, and how the device
 * layer builds those rows from its attachment records. The pure cases cover the order of choice
 * among lease, release reason and display wait for the output route; the ranking of mode trial,
 * output gate, connection, passive watch and release for the state; which evidence depends on a
 * live connection; and whether a row written in place equals a fresh one. The layer cases match
 * devices through the harness, edit their discovered records directly, and read
 * touchConnectionStatuses(), which lists rows oldest match first. They also count delegate
 * announcements as read failures come and go.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "activation/ModeWriteJournal.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "connection/TouchConnectionStatus.h"

namespace orvelo {
namespace {

using testsupport::DeviceConnectionHarness;
using Access = DeviceConnectionTestAccess;
using State = TouchConnectionStatus::State;
using Route = TouchConnectionStatus::OutputRoute;
using Reason = CaptureReleaseReason;

// A lease captured at 100. A set routeLossDeadline marks a lost output route inside its grace
// period, and nullopt marks a route that is still present.
TouchCaptureLease lease(std::optional<double> routeLossDeadline) {
  TouchCaptureLease made = TouchCaptureLease::capturedAt(100);
  made.routeLossDeadline = routeLossDeadline;
  return made;
}

// A live connection named "Panel" whose input status and contact count the caller chooses.
TouchConnectionStatus::Facts::Connection connected(State inputStatus, std::int64_t maximumContacts = 0) {
  return {.name = "Panel", .inputStatus = inputStatus, .maximumContacts = maximumContacts};
}

TEST(TouchConnectionStatus, TheOutputRouteFollowsTheLeaseElseTheLastReleaseReason) {
  struct Case {
    const char* name;
    std::optional<TouchCaptureLease> lease;
    std::optional<Reason> reason;
    bool waitingForDisplayBeforeCapture;
    std::optional<Route> expected;
  };
  // A lease outranks any release reason, and a route-loss deadline on it gives waitingForDisplay.
  // Without a lease, display loss and input changes map to their own released routes, while an
  // inconclusive trial, no usable input or no release give no route at all. A display wait before
  // capture overrides even a present lease.
  const std::vector<Case> cases = {
      {"lease with its route present", lease(std::nullopt), std::nullopt, false, Route::routed},
      {"route-loss grace, whatever the release reason says", lease(130.0), Reason::targetUnavailable, false,
       Route::waitingForDisplay},
      {"lease outranks an older release", lease(std::nullopt), Reason::hybridFrameInterrupted, false, Route::routed},
      {"display lost", std::nullopt, Reason::targetUnavailable, false, Route::releasedAfterDisplayLoss},
      {"other report became active", std::nullopt, Reason::descriptorAlternativeBecameActive, false,
       Route::releasedAfterInputChange},
      {"hybrid packet missing", std::nullopt, Reason::hybridFrameInterrupted, false, Route::releasedAfterInputChange},
      {"inconclusive mode trial", std::nullopt, Reason::modeTrialInconclusive, false, std::nullopt},
      {"no usable input", std::nullopt, Reason::noUsableInput, false, std::nullopt},
      {"never released", std::nullopt, std::nullopt, false, std::nullopt},
      {"capture waits for its display", lease(std::nullopt), Reason::noUsableInput, true, Route::waitingForDisplay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TouchConnectionStatus::Facts facts;
    facts.captureLease = c.lease;
    facts.lastReleaseReason = c.reason;
    facts.waitingForDisplayBeforeCapture = c.waitingForDisplayBeforeCapture;
    EXPECT_EQ(TouchConnectionStatus::row(facts).outputRoute, c.expected);
    // routeFromCapture takes only the lease and the reason, so it is compared only in cases that
    // need no display wait.
    if (!c.waitingForDisplayBeforeCapture) {
      EXPECT_EQ(TouchConnectionStatus::routeFromCapture(c.lease, c.reason), c.expected);
    }
  }
}

TEST(TouchConnectionStatus, TheStateRanksTrialGateConnectionWatchAndRelease) {
  struct Case {
    const char* name;
    std::optional<TouchConnectionStatus::Facts::Connection> connection;
    bool trial;
    ModeTrialOutputGate gate;
    bool watched;
    bool released;
    State expected;
    std::optional<std::int64_t> maximumContacts;
  };
  // The ranking runs: an automatic trial, then a gate with its release pending, give
  // checkingTouchMode; a gate waiting for lift gives awaitingLift; then the connection's own
  // status. Without a connection, a passive watch gives observing, a release gives released, and
  // otherwise detected. Only the "connection answers" case expects a maximum contact count.
  const std::vector<Case> cases = {
      {"trial on a proven connection", connected(State::independentTouch, 2), true, {}, false, false,
       State::checkingTouchMode, std::nullopt},
      {"output held until release", connected(State::basicTouch, 1), false, {.releasePending = true}, false, false,
       State::checkingTouchMode, std::nullopt},
      {"gate waits for lift", connected(State::multipleContacts, 3), false, {.waitingForLift = true}, false, false,
       State::awaitingLift, std::nullopt},
      {"connection answers", connected(State::multipleContacts, 3), false, {}, true, true, State::multipleContacts, 3},
      {"connection still waits", connected(State::awaitingTouch), false, {}, false, false, State::awaitingTouch,
       std::nullopt},
      {"reopened after lift", connected(State::readyForTouch), false, {}, false, false, State::readyForTouch,
       std::nullopt},
      {"watched after a release", std::nullopt, false, {}, true, true, State::observing, std::nullopt},
      {"released", std::nullopt, false, {}, false, true, State::released, std::nullopt},
      {"only discovered", std::nullopt, false, {}, false, false, State::detected, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TouchConnectionStatus::Facts facts;
    facts.connection = c.connection;
    facts.automaticModeTrial = c.trial;
    facts.modeTrialOutput = c.gate;
    facts.watchedPassively = c.watched;
    facts.captureReleased = c.released;
    const auto row = TouchConnectionStatus::row(facts);
    EXPECT_EQ(row.state, c.expected);
    EXPECT_EQ(row.maximumObservedContacts, c.maximumContacts);
    // The name comes from the connection alone.
    EXPECT_EQ(row.name, c.connection ? std::optional<std::string>("Panel") : std::nullopt);
  }
}

TEST(TouchConnectionStatus, EvidenceShowsOnlyWhileConnected) {
  TouchConnectionStatus::Facts facts;
  facts.attachmentID = Uuid::random();
  facts.modeRecoveryPending = true;
  // One scroll update and no zoom updates should read as scroll submitted and zoom not submitted.
  facts.connection = TouchConnectionStatus::Facts::Connection{.name = "Panel",
                                                              .inputStatus = State::basicTouch,
                                                              .scrollUpdates = 1,
                                                              .zoomUpdates = 0,
                                                              .maximumContacts = 1,
                                                              .singleTrackingVerified = true,
                                                              .fourFingerSwipeRecognized = true};
  const auto row = TouchConnectionStatus::row(facts);
  EXPECT_EQ(row.id, facts.attachmentID);
  EXPECT_TRUE(row.modeRecoveryPending);
  EXPECT_TRUE(row.scrollSubmitted);
  EXPECT_FALSE(row.zoomSubmitted);
  EXPECT_TRUE(row.singleTrackingVerified);
  EXPECT_TRUE(row.fourFingerSwipeRecognized);

  // Dropping the connection must clear every connection-derived flag while keeping the
  // attachment's own facts.
  facts.connection.reset();
  const auto gone = TouchConnectionStatus::row(facts);
  EXPECT_EQ(gone.name, std::nullopt);
  EXPECT_FALSE(gone.scrollSubmitted || gone.singleTrackingVerified || gone.fourFingerSwipeRecognized);
  EXPECT_TRUE(gone.modeRecoveryPending);  // the recovery belongs to the attachment, not the connection
}

TEST(TouchConnectionStatus, ARowWrittenOverAnOlderOneEqualsAFreshRow) {
  // Every field set that a later row may lack, with a name too long to sit inside the string.
  TouchConnectionStatus::Facts full;
  full.attachmentID = Uuid::random();
  full.modeRecoveryPending = true;
  full.captureLease = lease(130.0);
  full.hasVerifiedIdleInput = true;
  full.readFailure = "reading stopped: Input/output error; retrying";
  full.connection = TouchConnectionStatus::Facts::Connection{.name = "A touch panel with a rather long name",
                                                             .inputStatus = State::multipleContacts,
                                                             .scrollUpdates = 3,
                                                             .zoomUpdates = 2,
                                                             .maximumContacts = 4,
                                                             .singleTrackingVerified = true,
                                                             .fourFingerSwipeRecognized = true};
  TouchConnectionStatus::Facts waiting = full;
  waiting.connection = connected(State::awaitingTouch);
  // Default Facts describe a device that was only discovered.
  const TouchConnectionStatus::Facts discovered;
  const struct {
    const char* name;
    const TouchConnectionStatus::Facts& before;
    const TouchConnectionStatus::Facts& after;
  } cases[] = {
      {"connection gone", full, discovered},
      {"connection back to waiting", full, waiting},
      {"connection proven", waiting, full},
      {"first connection", discovered, full},
  };
  // Each pair is tried in the direction listed, so fields set earlier must be cleared when the
  // later facts lack them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = TouchConnectionStatus::row(c.before);
    TouchConnectionStatus::writeRow(c.after, row);
    EXPECT_EQ(row, TouchConnectionStatus::row(c.after));
  }
}

TEST(TouchConnectionStatus, DisplaySelectionNeedsALostRouteAndVerifiedIdleInputAndChangesTheRow) {
  // A lease with a route-loss deadline alone is not enough; the input must also be verified idle.
  TouchConnectionStatus::Facts facts;
  facts.connection = connected(State::independentTouch, 2);
  facts.captureLease = lease(130.0);
  const auto waiting = TouchConnectionStatus::row(facts);
  EXPECT_FALSE(waiting.readyForDisplaySelection);

  facts.hasVerifiedIdleInput = true;
  const auto ready = TouchConnectionStatus::row(facts);
  EXPECT_TRUE(ready.readyForDisplaySelection);
  // Differing only there, the rows are different, so the list is published again.
  auto same = ready;
  same.readyForDisplaySelection = false;
  EXPECT_EQ(same, waiting);
  EXPECT_NE(ready, waiting);

  // A lease with no deadline has its route, so there is no display to select.
  facts.captureLease = lease(std::nullopt);
  EXPECT_FALSE(TouchConnectionStatus::row(facts).readyForDisplaySelection);  // its display is there
}

TEST(TouchConnectionStatus, TheDeviceLayerListsEveryAttachmentOldestFirstFromItsRecords) {
  DeviceConnectionHarness h;
  const auto layer = h.make();
  EXPECT_TRUE(layer->touchConnectionStatuses().empty());

  const auto first = h.device({});
  const auto second = h.device({});
  // The clock moves between matches so the two attachments get distinct match times to order by.
  h.touchscreenManager().matched(first);
  h.clock->advance(1);
  h.touchscreenManager().matched(second);

  // Records are edited through test access, so the rows show exactly the record fields set here.
  const auto released = Access::discovered(*layer, first->key());
  released->captureReleased = true;
  released->lastReleaseReason = Reason::targetUnavailable;
  released->interruptedModeRecovery = ModeWriteJournal::Recovery::originalModeConfirmed;
  const auto waiting = Access::discovered(*layer, second->key());
  waiting->displayPendingBeforeCapture = DisplayIdentity(Uuid::random());
  waiting->interruptedModeRecovery = ModeWriteJournal::Recovery::readbackUnavailable;

  const auto rows = layer->touchConnectionStatuses();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, released->attachmentID);
  EXPECT_EQ(rows[0].state, State::released);
  EXPECT_EQ(rows[0].outputRoute, Route::releasedAfterDisplayLoss);
  // A confirmed original mode leaves no recovery pending, while an unreadable one does.
  EXPECT_FALSE(rows[0].modeRecoveryPending);
  EXPECT_EQ(rows[1].id, waiting->attachmentID);
  EXPECT_EQ(rows[1].state, State::detected);
  // A display pending before capture, with no lease, still puts the row's route at
  // waitingForDisplay.
  EXPECT_EQ(rows[1].outputRoute, Route::waitingForDisplay);
  EXPECT_TRUE(rows[1].modeRecoveryPending);

  // A connected attachment answers with its input observation.
  ConnectedDevice connection;
  connection.device = second;
  connection.name = "Panel";
  connection.inputObservation = InputStreamObservation::create(false, 0, false);
  Access::addConnection(*layer, second->key(), std::move(connection));
  // The pending display is cleared and a lease with its route present is set, so the route reads
  // as routed, and the state comes from the new connection's input observation.
  waiting->displayPendingBeforeCapture.reset();
  waiting->captureLease = lease(std::nullopt);
  const auto connectedRows = layer->touchConnectionStatuses();
  EXPECT_EQ(connectedRows[1].name, "Panel");
  EXPECT_EQ(connectedRows[1].state, State::awaitingTouch);
  EXPECT_EQ(connectedRows[1].outputRoute, Route::routed);

  // Matched again after a removal, the first device keeps its key but is now the newest.
  h.touchscreenManager().removed(first);
  h.clock->advance(1);
  // A new match after removal moves the first device's attachment to the end of the oldest-first
  // order.
  h.touchscreenManager().matched(first);
  const auto rematchedRows = layer->touchConnectionStatuses();
  ASSERT_EQ(rematchedRows.size(), 2u);
  EXPECT_EQ(rematchedRows[0].id, waiting->attachmentID);
  EXPECT_EQ(rematchedRows[1].id, Access::discovered(*layer, first->key())->attachmentID);
}

// A touchscreen whose reads stopped and are being restarted says why on its row until they
// resume, and each change is announced, so the published rows follow; once removed, its device's
// changes are no longer the layer's.
TEST(TouchConnectionStatus, ARowSaysWhyItsReadsStoppedUntilTheyResume) {
  DeviceConnectionHarness h;
  const auto layer = h.make();
  const auto delegate = std::make_shared<testsupport::CaptureStateCountingDelegate>();
  layer->setDelegate(delegate);
  const auto device = h.device({});
  h.touchscreenManager().matched(device);
  h.mainQueue->runUntilIdle();
  // The count after matching is the baseline, so announcements made while matching are not
  // counted.
  const int announced = delegate->captureStateChanges;

  device->setReadFailure("reading stopped: Input/output error; retrying");
  h.mainQueue->runUntilIdle();
  ASSERT_EQ(layer->touchConnectionStatuses().size(), 1u);
  EXPECT_EQ(layer->touchConnectionStatuses()[0].readFailure, "reading stopped: Input/output error; retrying");
  // Setting a read failure both puts its text on the row and announces exactly one capture-state
  // change.
  EXPECT_EQ(delegate->captureStateChanges, announced + 1);

  device->setReadFailure(std::nullopt);
  h.mainQueue->runUntilIdle();
  EXPECT_EQ(layer->touchConnectionStatuses()[0].readFailure, std::nullopt);
  // Clearing the failure is announced too, so the published rows never keep a stale reason.
  EXPECT_EQ(delegate->captureStateChanges, announced + 2);

  h.touchscreenManager().removed(device);
  const int afterRemoval = delegate->captureStateChanges;
  device->setReadFailure("reading stopped: Input/output error; retrying");
  h.mainQueue->runUntilIdle();
  // Once the device is removed, its read-failure changes no longer announce anything.
  EXPECT_EQ(delegate->captureStateChanges, afterRemoval);
}

}  // namespace
}  // namespace orvelo
