/*
 * Tests how the device layer retries failed opens. It covers per-attachment touchscreen retries,
 * which draw on their own budget and on one shared device budget, timed retries of the manager
 * open, and permission refusals, which no timer retries but an explicit retry reopens. Each test
 * builds a CaptureControlHarness, plugs simulated HID devices and opens the capture gate. Time
 * then moves only through the harness's manual main queue, so a scheduled retry runs only when
 * advance is called. Results are read from attachment records, the layer's queries and the
 * delegate's count of capture-state callbacks.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "connection/CaptureControlHarness.h"

namespace orvelo {
namespace {

using testsupport::CaptureControlHarness;
using Access = DeviceConnectionTestAccess;

// The status a refused permission reports, compared against both manager and attachment open
// statuses below.
constexpr std::int32_t kNotPermitted = statusCode(HidStatus::notPermitted);

// Four failures arriving together: each charges its own record's budget once, but the shared
// device budget grants only three retries, so the fourth record ends with no pending openRetry.
TEST(OpenRetries, AttachmentsSpendTheirOwnBudgetsAndTheSharedOne) {
  CaptureControlHarness h;
  std::vector<std::shared_ptr<SimHidDevice>> devices;
  for (int i = 0; i < 4; ++i) devices.push_back(h.plug());
  h.openGate();

  // Four shared opens failing at the same moment: the shared budget grants three.
  for (const auto& device : devices) {
    // busy is a passing failure here, and exclusive=false asks for a shared open.
    Access::scheduleTouchscreenRetry(*h.layer, h.record(device), HidStatus::busy, /*exclusive=*/false);
  }
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const auto record = h.record(devices[i]);
    EXPECT_EQ(record->retryBudget.attempts, 1) << "each asked its own budget, " << i;
    // The grants follow the order of the calls above, so only the first three devices in plug
    // order hold a pending retry.
    EXPECT_EQ(record->openRetry != nullptr, i < 3) << i;
  }
  // The shared budget's attempts match the three retries it granted.
  EXPECT_EQ(Access::deviceRetryBudget(*h.layer).attempts, 3);

  // Each retry waits its own budget's delay (1 s), whatever the shared budget granted.
  h.mainQueue->advance(1.0);
  // After one second each granted retry has fired, reopened its device and cleared openRetry; the
  // fourth device stays closed with nothing pending.
  for (std::size_t i = 0; i < devices.size(); ++i) {
    EXPECT_EQ(devices[i]->isOpen(), i < 3) << i;
    EXPECT_FALSE(h.record(devices[i])->openRetry) << i;
  }
  // One capture-state callback per successful reopen.
  EXPECT_EQ(h.delegate->captureStateChanges, 3);
}

// notPermitted, noDevice and error are lasting failures and schedule nothing. timeout and busy
// pass, and a second passing failure while a retry is pending keeps that retry and charges the
// budget only once.
TEST(OpenRetries, OnlyPassingFailuresAreRetriedAndNeverTwice) {
  CaptureControlHarness h;
  const auto device = h.plug();
  h.openGate();
  const auto record = h.record(device);
  for (const auto lasting : {HidStatus::notPermitted, HidStatus::noDevice, HidStatus::error}) {
    Access::scheduleTouchscreenRetry(*h.layer, record, lasting, false);
    EXPECT_FALSE(record->openRetry) << statusCode(lasting);
  }
  // Equality with a default budget shows that the lasting failures spent no attempt.
  EXPECT_EQ(record->retryBudget, CaptureRetryBudget{});

  Access::scheduleTouchscreenRetry(*h.layer, record, HidStatus::timeout, false);
  const auto pending = record->openRetry;
  ASSERT_TRUE(pending);
  Access::scheduleTouchscreenRetry(*h.layer, record, HidStatus::busy, false);
  // Pointer identity: the pending retry was kept, not replaced by a new one.
  EXPECT_EQ(record->openRetry, pending);
  EXPECT_EQ(record->retryBudget.attempts, 1);
}

// Both retries fall due after one second, but by then the gate is closed and the other device is
// captured, so neither reopens and no callback fires.
TEST(OpenRetries, ARetryGivesUpWhenTheGateClosedOrTheScreenWasCaptured) {
  CaptureControlHarness h;
  const auto closed = h.plug();
  const auto captured = h.plug();
  h.openGate();
  Access::scheduleTouchscreenRetry(*h.layer, h.record(closed), HidStatus::busy, false);
  Access::scheduleTouchscreenRetry(*h.layer, h.record(captured), HidStatus::busy, false);
  h.capture(captured);
  Access::setCaptureAllowed(*h.layer, false);
  h.mainQueue->advance(1.0);
  EXPECT_FALSE(closed->isOpen());
  EXPECT_EQ(h.delegate->captureStateChanges, 0);

  // The spent retry no longer stands in the way of a request once the gate opens again.
  EXPECT_FALSE(h.record(closed)->openRetry);
  // Reopening the gate makes the closed device's record the target of a capture request again,
  // because its spent retry was cleared.
  Access::setCaptureAllowed(*h.layer, true);
  EXPECT_EQ(h.layer->requestableEndpoint(), h.record(closed));
}

// The harness constructor scripts the manager open's results: two busy failures, then success. The
// first retry is due at 1 s and still fails; the second succeeds within two more seconds. Two
// callbacks follow.
TEST(ManagerOpenRetries, RetriesAPassingFailureWithinItsBudgetButNeverARefusedPermission) {
  CaptureControlHarness busy({HidStatus::busy, HidStatus::busy});
  EXPECT_EQ(busy.layer->managerOpenStatus(), statusCode(HidStatus::busy));
  busy.mainQueue->advance(1.0);
  EXPECT_EQ(busy.layer->managerOpenStatus(), statusCode(HidStatus::busy));
  busy.mainQueue->advance(2.0);
  EXPECT_EQ(busy.layer->managerOpenStatus(), 0);
  EXPECT_EQ(busy.delegate->captureStateChanges, 2);

  // A refused permission stays refused through a minute of queue time. Only
  // retryInputPermissionDenial reopens it, which clears the denial and fires one callback.
  CaptureControlHarness refused({HidStatus::notPermitted});
  EXPECT_EQ(refused.layer->managerOpenStatus(), kNotPermitted);
  refused.mainQueue->advance(60.0);
  EXPECT_EQ(refused.layer->managerOpenStatus(), kNotPermitted) << "no timer retries a refused permission";
  EXPECT_TRUE(refused.layer->inputPermissionDenied());
  EXPECT_TRUE(refused.layer->hasInputPermissionRefusalToRetry());

  refused.layer->retryInputPermissionDenial();
  EXPECT_EQ(refused.layer->managerOpenStatus(), 0);
  EXPECT_FALSE(refused.layer->inputPermissionDenied());
  EXPECT_EQ(refused.delegate->captureStateChanges, 1);
}

// A grant reopens only records whose openStatus is the permission refusal. A record refused at its
// first seize was marked released without a reason, and the grant clears that flag. One that
// already carried a release reason reopens but stays released.
TEST(InputPermission, AGrantReopensTheListenersItsDenialRefused) {
  CaptureControlHarness h;
  const auto refusedSeize = h.plug();
  const auto expiredBefore = h.plug();
  const auto other = h.plug();
  h.openGate();
  // A first seize refused for the permission marked it released without a reason.
  h.record(refusedSeize)->openStatus = kNotPermitted;
  h.record(refusedSeize)->captureReleased = true;
  // This one had been captured and released for a reason before its reopening was refused.
  h.record(expiredBefore)->openStatus = kNotPermitted;
  h.record(expiredBefore)->captureReleased = true;
  h.record(expiredBefore)->lastReleaseReason = CaptureReleaseReason::noUsableInput;
  // Busy is not a permission refusal, so the grant must leave this device closed.
  h.record(other)->openStatus = statusCode(HidStatus::busy);
  EXPECT_TRUE(h.layer->inputPermissionDenied());
  EXPECT_TRUE(h.layer->hasInputPermissionRefusalToRetry());

  h.layer->retryInputPermissionDenial();
  EXPECT_TRUE(refusedSeize->isOpen());
  EXPECT_FALSE(h.record(refusedSeize)->captureReleased);
  EXPECT_TRUE(expiredBefore->isOpen());
  EXPECT_TRUE(h.record(expiredBefore)->captureReleased);
  EXPECT_FALSE(other->isOpen()) << "not refused for the permission";
  EXPECT_FALSE(h.layer->inputPermissionDenied());
  EXPECT_FALSE(h.layer->hasInputPermissionRefusalToRetry());
  EXPECT_EQ(h.delegate->captureStateChanges, 1);
}

// A companion's refusal counts as a permission denial only while the connection's observation uses
// WCH raw reports and has seen no contacts of its own. Observing a frame on the connection
// withdraws it.
TEST(InputPermission, ACompanionRefusalCountsOnlyForAWCHConnectionWithoutContacts) {
  CaptureControlHarness h;
  const auto device = h.plug();
  h.openGate();
  ConnectedDevice connection;
  connection.device = device;
  connection.inputObservation = InputStreamObservation::create(/*usesWCHRawReports=*/true, 0, false);
  connection.inputObservation->setMouseOpenStatus(kNotPermitted);
  Access::addConnection(*h.layer, device->key(), connection);
  EXPECT_TRUE(h.layer->hasRelevantCompanionPermissionDenial());
  EXPECT_TRUE(h.layer->inputPermissionDenied());

  connection.inputObservation->observeFrame(1, std::nullopt);
  EXPECT_FALSE(h.layer->hasRelevantCompanionPermissionDenial()) << "its own contacts arrived";
  EXPECT_FALSE(h.layer->inputPermissionDenied());
}

}  // namespace
}  // namespace orvelo
