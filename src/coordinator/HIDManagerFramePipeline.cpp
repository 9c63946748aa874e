// The coordinator's side of the frame pipeline (FramePipeline.h): the host through which the
// pipeline reaches the consumers ahead of the pointer, routing, the direct interaction and the
// injector, and the front's writes of what a frame publishes. Also the reset every consumer uses,
// the bookkeeping for a touchscreen that goes away and the check on motion the device layer did
// not publish.
//
// Main thread only. The recognizer runs synchronously inside a frame and calls back into the
// coordinator (gesture output, which reaches the injector and the device layer, and may reset the
// recognizer); the frame entry holds the coordinator for the whole frame.

#include <string>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/DirectInteraction.h"
#include "coordinator/FramePipeline.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerState.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"

namespace orvelo {

// Each answer reads the coordinator as it is at the call.
class HIDManager::FrameHost final : public FramePipeline::Host {
 public:
  explicit FrameHost(HIDManager& m) : m_(m) {}

  FrameOutcome::Consumer frameConsumer() const override {
    if (m_.status_.connection.mode == ConnectionMode::diagnostics) return FrameOutcome::Consumer::diagnostics;
    if (m_.setupCheck_->takesFrames()) return FrameOutcome::Consumer::setupCheck;
    if (m_.status_.calibration.active) return FrameOutcome::Consumer::calibration;
    return FrameOutcome::Consumer::pointer;
  }
  void setupCheckReceiveFrame(const TouchFrame& points, HIDDeviceKey deviceKey) override {
    m_.setupCheck_->receiveFrame(points, deviceKey);
  }
  void calibrationReceiveFrame(const TouchFrame& points, HIDDeviceKey deviceKey,
                               std::optional<DeviceConnectionToken> routingToken) override {
    m_.calibration_->receiveFrame(points, deviceKey, routingToken);
  }

  std::optional<Uuid> captureInputEpoch(HIDDeviceKey deviceKey) const override {
    return m_.deviceConnection_->captureInputEpoch(deviceKey);
  }
  std::optional<DeviceConnectionToken> routingToken(HIDDeviceKey deviceKey) const override {
    return m_.deviceConnection_->routingToken(deviceKey);
  }

  bool captureBlocked() const override {
    return m_.status_.capture.paused || m_.inputPermissionRetry_.blocksCapture;
  }
  bool gesturesEnabled() const override { return m_.gesturesEnabled_; }
  DisplayTopology currentTopology() const override { return m_.state_->topologyProvider->current(); }
  bool sourceRoutingEnabled() const override { return m_.sourceRoutingEnabled(); }
  std::optional<Rect> refreshPointerTarget(const DisplayTopology& topology) override {
    return m_.refreshPointerTarget(topology);
  }
  bool hasRouting() const override { return m_.routing() != nullptr; }
  std::optional<SourceOutput> sourceOutput(DeviceConnectionToken token,
                                           const DisplayTopology& topology) const override {
    return m_.routing()->sourceOutput(token, topology);
  }
  std::optional<SourceOutputRevision> sourceOutputRevision() const override {
    return m_.routing()->sourceOutputRevision();
  }

  void cancelSelectionMenu() override {
    m_.interaction_->cancelSelectionMenu(DirectInteraction::SelectionMenuOutcome::cancelled);
  }
  void settlePendingInteraction() override { m_.interaction_->finishPendingInteraction(false, std::nullopt); }
  bool directInteractionInvalidated() override {
    if (!m_.interaction_->snapshot() || m_.interaction_->validateDirectInteraction(false)) return false;
    m_.interaction_->traceDirectLifecycle(DirectLifecycleStep::contextInvalidated);
    return true;
  }
  void resetPointerInteraction() override { m_.resetPointerInteraction(); }
  void withdrawPointerTarget() override {
    m_.eventInjector_->updatePointerTarget(std::nullopt, PointerTargetToken::empty());
  }
  void beginPointerSequence(const SourcePointerRoute* route) override {
    if (route) m_.eventInjector_->updatePointerTarget(route->bounds, route->token);
    m_.eventInjector_->beginPointerSequence();
  }
  // A Finder tap held for its decision may already go out as a file click.
  bool releaseHeldFileTap() override {
    const auto& pending = m_.interaction_->pending();
    if (pending && pending->seed.application.id == "com.apple.finder" && !pending->seed.foregroundApplication &&
        m_.gestureRecognizer_->isAwaitingReleasedInteractionEvidence()) {
      if (!m_.interaction_->pendingInteractionIsCurrent()) return false;
      const Uuid pendingID = pending->id;
      const Point position = pending->seed.position;
      if (m_.gestureRecognizer_->submitReleasedFinderTapIfReady() && pending && pending->id == pendingID &&
          m_.eventInjector_->fileClickPairSubmitted()) {
        m_.interaction_->ownPointerEventPosition() = position;
      }
    }
    return true;
  }
  void dropInteractionSnapshot() override { m_.interaction_->snapshot().reset(); }
  std::optional<Rect> interactionPointerBounds() const override {
    const auto target = m_.eventInjector_->interactionPointerTarget();
    if (!target || target->token == PointerTargetToken::empty()) return std::nullopt;
    return target->bounds;
  }

  void contactsChanged() override { m_.updateHasActiveTouchContacts(); }
  bool touchedController(DeviceConnectionToken token) override { return m_.noteTouchedController(token); }
  void showPublication(const FramePublication& publication) override { m_.showFramePublication(publication); }

 private:
  HIDManager& m_;
};

void HIDManager::buildFramePipeline() {
  state_->frameHost = std::make_unique<FrameHost>(*this);
  state_->framePipeline =
      std::make_unique<FramePipeline>(*state_->frameHost, *gestureRecognizer_, contactTracker_, services_.mainQueue,
                                      state_->fileInteractionTiming, std::weak_ptr<const void>(weak_from_this()));
}

void HIDManager::updateHasActiveTouchContacts() {
  publishIfChanged(state_->hasActiveTouchContacts, contactTracker_.globalActiveContacts() > 0);
}

bool HIDManager::noteTouchedController(DeviceConnectionToken routingToken) {
  if (status_.connection.lastTouchedController == routingToken) return false;
  changeStatus([&](CoordinatorStatus& next) { next.connection.lastTouchedController = routingToken; });
  return true;
}

void HIDManager::showFramePublication(const FramePublication& shown) {
  touchPoints_.assign(shown.points);
  if (shown.withStatus) {
    if (shown.summary) rawReportData_.assign(shown.summary);
    gestureStatus_.assign(shown.status);
  }
}

void HIDManager::deviceConnectionDidReceivePoints(DeviceConnection&, const TouchFrame& points,
                                                  HIDDeviceKey deviceKey) {
  // A gesture handler may drop the last outside reference mid-frame.
  const auto keepAlive = shared_from_this();
  (void)state_->framePipeline->process(points, deviceKey);
}

void HIDManager::resetPointerInteraction() {
  interaction_->reset();
  eventInjector_->cancelGestureMotion();
  eventInjector_->cancelActiveInteraction();
  gestureRecognizer_->reset();
  state_->framePipeline->forgetSequence();
}

void HIDManager::handleDeviceDisconnect(HIDDeviceKey deviceKey) {
  const bool hadContacts = contactTracker_.remove(deviceKey);
  updateHasActiveTouchContacts();
  if (state_->framePipeline->touchscreenRemoved(deviceKey, hadContacts)) resetPointerInteraction();
}

}  // namespace orvelo
