// What the coordinator does when the device layer reports a touchscreen's connection, its loss,
// spent routing tokens, a mode change, an input-source switch or an incomplete sequence, and its
// answers to the layer's two questions. Frames and unpublished motion are the frame pipeline's
// (HIDManagerFramePipeline.cpp).
//
// Main thread only. The published connection state always follows one main-queue turn later,
// read from the device layer as it is then.

#include <algorithm>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"
#include "coordinator/RoutingFacade.h"

namespace orvelo {

// One main-queue turn later, from the device layer's state then; `afterwards` runs in the same
// turn, only while the coordinator exists.
void HIDManager::publishConnectionState(std::function<void(HIDManager&)> afterwards) {
  services_.mainQueue->post([weak = weak_from_this(), afterwards = std::move(afterwards)] {
    const auto self = weak.lock();
    if (!self) return;
    // The only connected touchscreen's identity follows the device layer too.
    self->changeStatus(
        [&](CoordinatorStatus& next) {
          next.connection.isConnected = self->deviceConnection_->connectedDeviceCount() > 0;
          next.connection.connectedDeviceName = self->deviceConnection_->displayName();
        },
        true);
    if (afterwards) afterwards(*self);
  });
}

void HIDManager::refreshPointerTargetAndIdentify() {
  (void)refreshPointerTarget(currentTopology());
  publishIdentifyState();
}

void HIDManager::deviceConnectionDidConnect(DeviceConnection& connection, const DeviceInfo& info,
                                            DeviceConnectionToken token,
                                            const std::optional<TouchscreenFingerprint>& fingerprint) {
  const bool several = connection.connectedDeviceCount() >= 2;
  // The setup check runs with one touchscreen only.
  if (setupCheck_->wizardActive().get() && several) (void)setupCheck_->finishTouchWizard();
  // A shared calibration cannot tell two touchscreens apart; a per-touchscreen one can.
  if (status_.calibration.active && !calibration_->hasDeviceSession() && several) setCalibrating(false);

  routingFacade_->routeConnectedTouchscreen(token, fingerprint, info.name);
  refreshPointerTargetAndIdentify();

  publishConnectionState([](HIDManager& self) {
    self.setupCheck_->touchscreenCaptured(self.deviceConnection_->soleCapturedAttachment());
  });
}

void HIDManager::deviceConnectionDidDisconnect(DeviceConnection& connection, const DeviceInfo&,
                                               HIDDeviceKey deviceKey, std::optional<DeviceConnectionToken> token) {
  setupCheck_->touchscreenDisconnected(deviceKey);

  bool updateRouting = token.has_value();
  if (calibration_->endDeviceSessionOf(token)) {
    handleDeviceDisconnect(deviceKey);
  } else {
    if (status_.calibration.active && !calibration_->hasDeviceSession() && connection.connectedDeviceCount() == 0) {
      setCalibrating(false);
    }
    handleDeviceDisconnect(deviceKey);
  }
  if (updateRouting) {
    routingFacade_->routeDisconnectedTouchscreen(*token);
    (void)refreshPointerTarget(currentTopology());
  }
  publishIdentifyState();

  // The points and summary go in the same turn as the connection state, so the user interface
  // never shows a disconnected touchscreen with live contacts.
  publishConnectionState([](HIDManager& self) {
    if (self.deviceConnection_->connectedDeviceCount() > 0) return;
    self.touchPoints_.set(TouchFrame{});
    self.rawReportData_.set(std::nullopt);
  });
}

void HIDManager::deviceConnectionDidExhaustTokens(DeviceConnection&) {
  routingFacade_->failClosed();
  refreshPointerTargetAndIdentify();
  publishConnectionState();
}

void HIDManager::deviceConnectionModeDidChange(DeviceConnection&, ConnectionMode mode) {
  services_.mainQueue->post([weak = weak_from_this(), mode] {
    if (const auto self = weak.lock()) self->setConnectionMode(mode);
  });
}

// The decoder feeding the touchscreen changed: its contact counts start over, so whatever it was
// doing with the pointer or a calibration ends here.
void HIDManager::deviceConnectionDidSwitchInputSource(DeviceConnection& connection, HIDDeviceKey deviceKey) {
  const bool soleWizardTarget = connection.connectedDeviceCount() == 1 && connection.isConnected(deviceKey) &&
                                connection.runtime().wizardTargetKey() == deviceKey;
  if (soleWizardTarget) setupCheck_->targetInputSourceSwitched(deviceKey);

  const auto token = connection.routingToken(deviceKey);
  if (calibration_->endDeviceSessionOf(token)) {
    handleDeviceDisconnect(deviceKey);
    return;
  }
  calibration_->endSharedSession();
  handleDeviceDisconnect(deviceKey);
}

void HIDManager::deviceConnectionDidObserveIncompleteSequence(DeviceConnection&, HIDDeviceKey deviceKey) {
  if (state_->framePipeline->activeSource() == deviceKey) resetPointerInteraction();
}

bool HIDManager::deviceConnectionDidObserveUnpublishedMotion(DeviceConnection&, const TouchPoint& from,
                                                             const TouchPoint& to, HIDDeviceKey deviceKey) {
  return state_->framePipeline->discardUnpublishedMotion(from, to, deviceKey);
}

// The layer must not swap decoders under a calibration or the setup check.
bool HIDManager::deviceConnectionCanSelectInputSource(DeviceConnection&) {
  return !status_.calibration.active && !setupCheck_->wizardActive().get();
}

}  // namespace orvelo
