/*
 * Tests how the connection layer offers capture back to touchscreens it released, and what its
 * capture queries answer. CaptureControlHarness plugs simulated devices and opens the capture
 * gate. requestCapture either seizes a lone released screen directly, or starts a selection in
 * which every released screen that can be opened listens, until finishCaptureSelection keeps one
 * or none. Other tests query observed touch input, routing tokens, input epochs and which
 * attachment may be offered a deferred mode retry.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "connection/CaptureControlHarness.h"

namespace orvelo {
namespace {

using testsupport::CaptureControlHarness;
using testsupport::display;
using Access = DeviceConnectionTestAccess;

// A lone released screen is seized at once unless routes are known and its display is absent. No
// selection is started in any case, and exactly one state callback is sent.
TEST(CaptureSelection, ARequestCapturesTheOneReleasedTouchscreenWhenItsDisplayCanBeReached) {
  struct Case {
    const char* name;
    bool reportRoutes;       // the coordinator has reported routes (none contain it)
    bool displayVisible;     // the display it was released for is present
    bool captured;
  };
  const std::vector<Case> cases{
      {"no routes reported yet", false, false, true},
      {"its display is present", true, true, true},
      {"its display is missing", true, false, false},
  };
  for (const auto& c : cases) {
    CaptureControlHarness h;
    const auto device = h.plug();
    h.openGate();
    h.releaseForMissingDisplay(device, display(1));
    // An empty route set means routes have been reported but none contains this device, which is
    // what makes the display's presence decide.
    if (c.reportRoutes) h.layer->updateOutputRoutes(std::set<DeviceConnectionToken>{});
    if (c.displayVisible) h.layer->updateVisibleDisplays({display(1)});
    const int callbacksBefore = h.delegate->captureStateChanges;

    h.layer->requestCapture();
    EXPECT_EQ(device->isSeized(), c.captured) << c.name;
    EXPECT_FALSE(h.layer->captureSelection()) << c.name;
    EXPECT_EQ(h.delegate->captureStateChanges, callbacksBefore + 1) << c.name;
  }
}

// The requestable endpoint is null while the gate is closed, and again once any tip is pressed on
// the device.
TEST(CaptureSelection, NothingIsRequestableWhileCaptureIsNotAllowedOrTheScreenIsTouched) {
  CaptureControlHarness h;
  const auto device = h.plug();
  EXPECT_EQ(h.layer->requestableEndpoint(), nullptr) << "gate closed";
  h.openGate();
  ASSERT_NE(h.layer->requestableEndpoint(), nullptr);
  h.record(device)->pressedTips.insert(7);
  EXPECT_EQ(h.layer->requestableEndpoint(), nullptr) << "a finger is down on it";
}

// Two released screens start a selection in which both are opened without being seized; a plugged
// screen that was never released is left closed.
TEST(CaptureSelection, SeveralReleasedTouchscreensAllListenUntilOneIsChosen) {
  CaptureControlHarness h;
  const auto first = h.plug();
  const auto second = h.plug();
  const auto neverReleased = h.plug();
  h.openGate();
  h.record(first)->captureReleased = true;
  h.record(second)->captureReleased = true;

  h.layer->requestCapture();
  ASSERT_TRUE(h.layer->captureSelection());
  const std::set<Uuid> both{h.record(first)->attachmentID, h.record(second)->attachmentID};
  EXPECT_EQ(h.layer->captureSelection()->candidates, both);
  // Both are newly observed because neither was listening before the request.
  EXPECT_EQ(h.layer->captureSelection()->newlyObserved, both);
  EXPECT_TRUE(first->isOpen() && !first->isSeized());
  EXPECT_TRUE(second->isOpen() && !second->isSeized());
  EXPECT_FALSE(neverReleased->isOpen()) << "only released attachments are offered";
  EXPECT_EQ(h.delegate->captureStateChanges, 1);

  // A copy is kept so the second request can be shown to leave the running selection exactly as it
  // was.
  const auto running = *h.layer->captureSelection();
  h.layer->requestCapture();
  EXPECT_EQ(h.layer->captureSelection(), running) << "a request during a choice does nothing";
  EXPECT_EQ(h.delegate->captureStateChanges, 1);

  // Choosing the second closes the first and ends the selection without another callback.
  h.layer->finishCaptureSelection(h.record(second)->attachmentID);
  EXPECT_FALSE(h.layer->captureSelection());
  EXPECT_FALSE(first->isOpen());
  EXPECT_TRUE(second->isOpen()) << "the kept candidate goes on listening";
  EXPECT_EQ(h.delegate->captureStateChanges, 1) << "finishing sends no callback";
}

TEST(CaptureSelection, CancellingStopsEveryCandidateAlsoOneThatListenedBefore) {
  CaptureControlHarness h;
  const auto listening = h.plug();
  const auto resting = h.plug();
  h.openGate();
  // Released for a display that is present again: it listens before any request.
  h.releaseForMissingDisplay(listening, display(1));
  h.layer->updateVisibleDisplays({display(1)});
  ASSERT_TRUE(listening->isOpen());
  h.record(resting)->captureReleased = true;

  h.layer->requestCapture();
  ASSERT_TRUE(h.layer->captureSelection());
  EXPECT_EQ(h.layer->captureSelection()->candidates.size(), 2u);
  // Only the resting screen counts as newly observed; the listening one was already open.
  EXPECT_EQ(h.layer->captureSelection()->newlyObserved, std::set<Uuid>{h.record(resting)->attachmentID});

  // Cancelling with no choice closes every candidate, including one that was listening before the
  // request, and clears its passive start time.
  h.layer->finishCaptureSelection(std::nullopt);
  EXPECT_FALSE(listening->isOpen());
  EXPECT_FALSE(resting->isOpen());
  EXPECT_FALSE(h.record(listening)->passiveSince);
}

TEST(CaptureSelection, AScreenThatCannotBeOpenedIsNoCandidate) {
  CaptureControlHarness h;
  const auto opens = h.plug();
  // The busy open result makes this screen's open fail.
  const auto busy = h.plug({.openResults = {HidStatus::busy}});
  h.openGate();
  h.record(opens)->captureReleased = true;
  h.record(busy)->captureReleased = true;

  h.layer->requestCapture();
  ASSERT_TRUE(h.layer->captureSelection());
  EXPECT_EQ(h.layer->captureSelection()->candidates, std::set<Uuid>{h.record(opens)->attachmentID});
  // A screen that fails to open is dropped from the candidates and gets no open retry.
  EXPECT_FALSE(h.record(busy)->openRetry) << "listening for a choice is never retried";

  CaptureControlHarness none;
  const auto a = none.plug({.openResults = {HidStatus::busy}});
  const auto b = none.plug({.openResults = {HidStatus::busy}});
  none.openGate();
  none.record(a)->captureReleased = true;
  none.record(b)->captureReleased = true;
  // With every open failing there is no selection, yet the request still sends its single state
  // callback.
  none.layer->requestCapture();
  EXPECT_FALSE(none.layer->captureSelection());
  EXPECT_EQ(none.delegate->captureStateChanges, 1) << "the request still reports its end";
}

TEST(CaptureQueries, ObservedTouchInputAnswersForAllConnectionsOrTheOneWithTheToken) {
  CaptureControlHarness h;
  const auto touched = h.plug();
  const auto quiet = h.plug();
  h.openGate();
  const auto touchedToken = h.capture(touched);
  const auto quietToken = h.capture(quiet);
  // With nullopt the query asks about any connection; before any frame it is false.
  EXPECT_FALSE(h.layer->hasObservedTouchInput(std::nullopt));

  // One observed frame on the touched screen makes the any-connection query and its own token
  // true, while the quiet token and an unknown token stay false.
  h.observation(touched)->observeFrame(1, std::nullopt);
  EXPECT_TRUE(h.layer->hasObservedTouchInput(std::nullopt));
  EXPECT_TRUE(h.layer->hasObservedTouchInput(touchedToken));
  EXPECT_FALSE(h.layer->hasObservedTouchInput(quietToken));
  EXPECT_FALSE(h.layer->hasObservedTouchInput(DeviceConnectionToken{999}));

  // Input seen around a mode trial proves nothing about the connection's own input.
  h.record(touched)->modeTrialOutput.waitingForLift = true;
  // A connection waiting for a lift after a mode trial no longer counts, even though it saw a
  // frame.
  EXPECT_FALSE(h.layer->hasObservedTouchInput(std::nullopt));
}

TEST(CaptureQueries, EpochAndTokenBelongToTheKeysConnection) {
  CaptureControlHarness h;
  const auto device = h.plug();
  const auto token = h.capture(device);
  // The routing token is there right after capture, but the input epoch is given only once the
  // gate is open.
  EXPECT_EQ(h.layer->routingToken(device->key()), token);
  EXPECT_EQ(h.layer->captureInputEpoch(device->key()), std::nullopt) << "capture is not allowed";
  h.openGate();
  // With the gate open, the epoch answer is the observation's input epoch generation, and the one
  // captured device is the sole captured attachment.
  EXPECT_EQ(h.layer->captureInputEpoch(device->key()), h.observation(device)->inputEpoch().generation());
  EXPECT_EQ(h.layer->soleCapturedAttachment(), h.record(device)->attachmentID);

  const auto other = h.plug();
  // A plugged but uncaptured device has neither a routing token nor an epoch.
  EXPECT_EQ(h.layer->routingToken(other->key()), std::nullopt);
  EXPECT_EQ(h.layer->captureInputEpoch(other->key()), std::nullopt);
}

TEST(CaptureQueries, ADeferredModeRetryIsOfferedOnlyForTheOneAttachment) {
  struct Case {
    const char* name;
    bool gateOpen;
    bool secondAttachment;
    std::optional<ModeWriteJournal::Recovery> recovery;
    bool offered;
  };
  // An offer needs an open gate, a single attachment, and either no interrupted mode write or one
  // that was resolved; a pending readback blocks it.
  const std::vector<Case> cases{
      {"the one attachment", true, false, std::nullopt, true},
      {"its interrupted write was resolved", true, false, ModeWriteJournal::Recovery::originalModeConfirmed, true},
      {"capture is not allowed", false, false, std::nullopt, false},
      {"a second attachment", true, true, std::nullopt, false},
      {"its interrupted write is pending", true, false, ModeWriteJournal::Recovery::readbackUnavailable, false},
  };
  for (const auto& c : cases) {
    CaptureControlHarness h;
    const auto device = h.plug();
    if (c.secondAttachment) h.plug();
    if (c.gateOpen) h.openGate();
    // Automatic retry is blocked in every case, so only the gate, the attachment count and the
    // recovery state decide the offer.
    h.record(device)->modeAutomaticRetryBlocked = true;
    h.record(device)->interruptedModeRecovery = c.recovery;
    const auto expected = c.offered ? std::optional(h.record(device)->attachmentID) : std::nullopt;
    EXPECT_EQ(h.layer->soleDeferredModeRetryAttachment(), expected) << c.name;
  }
}

}  // namespace
}  // namespace orvelo
