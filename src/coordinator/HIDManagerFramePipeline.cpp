// Every decoded frame of a touchscreen: which consumer takes it, and for the pointer which
// touchscreen owns the contact sequence, which display it drives, what the recognizer sees and
// what the user interface is shown. Also the reset every consumer uses, the bookkeeping for a
// touchscreen that goes away and the check on motion the device layer did not publish.
//
// Main thread only. The recognizer runs synchronously inside a frame and calls back into the
// coordinator (gesture output, which reaches the injector and the device layer, and may reset the
// recognizer); the frame entry holds the coordinator for the whole frame. Publications go one
// main-queue turn later and are dropped when the touchscreen's capture input epoch moved on.

#include <algorithm>
#include <iterator>
#include <string>

#include "coordinator/CalibrationSessions.h"
#include "coordinator/DirectInteraction.h"
#include "coordinator/HIDManager.h"
#include "interaction/FileInteractionTiming.h"

namespace orvelo {

namespace {

// Normalised coordinates run 0...32767; anything above marks a report the decoder misread.
constexpr std::uint16_t kMaxCoordinate = 32767;
// The report summary is refreshed at most this often (seconds), for all touchscreens together.
constexpr double kSummaryInterval = 0.1;

}  // namespace

void HIDManager::updateHasActiveTouchContacts() {
  publishIfChanged(hasActiveTouchContacts_, contactTracker_.globalActiveContacts() > 0);
}

void HIDManager::publishForEpoch(HIDDeviceKey deviceKey, std::optional<Uuid> epoch,
                                 std::function<void(HIDManager&)> task) {
  services_.mainQueue->post([weak = weak_from_this(), deviceKey, epoch, task = std::move(task)] {
    const auto self = weak.lock();
    if (!self || !epoch || self->deviceConnection_->captureInputEpoch(deviceKey) != epoch) return;
    task(*self);
  });
}

void HIDManager::deviceConnectionDidReceivePoints(DeviceConnection& connection, const TouchFrame& points,
                                                  HIDDeviceKey deviceKey) {
  // A gesture handler may drop the last outside reference mid-frame.
  const auto keepAlive = shared_from_this();
  const auto epoch = connection.captureInputEpoch(deviceKey);

  if (connectionMode_.get() == ConnectionMode::diagnostics) {
    if (lastGestureSource_) resetPointerInteraction();
    contactTracker_.forceIdle();
    updateHasActiveTouchContacts();
    publishForEpoch(deviceKey, epoch, [points](HIDManager& self) { self.touchPoints_.set(points); });
    return;
  }

  if (setupCheck_->takesFrames()) {
    setupCheck_->receiveFrame(points, deviceKey);
    return;
  }

  if (isCalibrating_.get()) {
    calibration_->receiveFrame(points, deviceKey, connection.routingToken(deviceKey));
    return;
  }

  processPointerFrame(points, deviceKey, currentTopology(), connection.routingToken(deviceKey));
  std::string status(gestureRecognizer_->statusDescription());
  std::optional<std::string> summary;
  const double now = services_.mainQueue->now();
  if (!lastRawReportUpdate_ || now - *lastRawReportUpdate_ > kSummaryInterval) {
    lastRawReportUpdate_ = now;
    // Built from a fill and appends rather than `"[" + std::to_string(...)` or assigning "[":
    // g++ 12 takes either copy for an overlapping one (a false -Wrestrict, GCC bug 105651).
    summary.emplace(1, '[');
    *summary += std::to_string(points.size());
    *summary += " pts]";
  }
  publishForEpoch(deviceKey, epoch,
                  [points, summary = std::move(summary), status = std::move(status)](HIDManager& self) {
                    self.touchPoints_.set(points);
                    if (summary) self.rawReportData_.set(summary);
                    self.gestureStatus_.set(status);
                  });
}

// Timed as the input-frame stage of file interaction, from entry to every way out.
void HIDManager::processPointerFrame(const TouchFrame& points, HIDDeviceKey deviceKey, const DisplayTopology& topology,
                                     std::optional<DeviceConnectionToken> routingToken) {
  if (!fileInteractionTiming_) return processPointerFrameSteps(points, deviceKey, topology, routingToken);
  const auto timing = fileInteractionTiming_;
  const double since = timing->now();
  processPointerFrameSteps(points, deviceKey, topology, routingToken);
  timing->finish(FileInteractionTiming::Stage::inputFrame, since);
}

void HIDManager::processPointerFrameSteps(const TouchFrame& points, HIDDeviceKey deviceKey,
                                          const DisplayTopology& topology,
                                          std::optional<DeviceConnectionToken> routingToken) {
  if (touchCapturePaused_.get() || inputPermissionRetry_.blocksCapture) return;
  if (dropOutOfRangePointerFrame(points, deviceKey)) return;

  const auto n = static_cast<std::int64_t>(points.size());
  if (n > 0) interaction_->cancelSelectionMenu(DirectInteraction::SelectionMenuOutcome::cancelled);
  const bool trackedBefore = contactTracker_.perDevice().contains(deviceKey);

  const bool sourceRouting = sourceRoutingEnabled();
  std::optional<SourcePointerRoute> route;
  std::optional<Rect> sharedBounds;
  if (sourceRouting) {
    route = sourceRoute(routingToken, topology);
  } else {
    sharedBounds = refreshPointerTarget(topology);
  }

  // A new contact settles a pending decision as long as the output display has not changed.
  if (n > 0 && activeGestureSource_ == deviceKey && gestureRecognizer_->isAwaitingReleasedInteractionEvidence()) {
    const bool sameDisplay = sourceRouting ? (route && route == sourcePointerRoute_) : sharedBounds.has_value();
    if (sameDisplay) interaction_->finishPendingInteraction(false, std::nullopt);
  }

  contactTracker_.observe(deviceKey, n);
  updateHasActiveTouchContacts();

  const auto bounds = sourceRouting ? sourceRoutedFrameBounds(n, deviceKey, route, routingToken)
                                    : sharedFrameBounds(sharedBounds);
  if (!bounds) return;

  if (!gesturesEnabled_) return;

  if (interaction_->snapshot() && !interaction_->validateDirectInteraction(false)) {
    interaction_->traceDirectLifecycle(DirectLifecycleStep::contextInvalidated);
    resetPointerInteraction();
    return;
  }

  if (!claimPointerSequence(deviceKey, n, trackedBefore, route, routingToken)) return;

  const std::optional<std::int64_t> rotation = route ? std::optional(route->rotation) : std::nullopt;
  const std::optional<DeviceTouchCalibration> calibration = route ? route->calibration : std::nullopt;
  gestureRecognizer_->process(points, *bounds, rotation, calibration);

  if (n == 0) finishLiftedPointerFrame();
}

// A coordinate beyond the logical range: the frame only counts its contacts, and ends the
// pointer interaction of its touchscreen. True when the frame stops here.
bool HIDManager::dropOutOfRangePointerFrame(const TouchFrame& points, HIDDeviceKey deviceKey) {
  const bool outOfRange = std::any_of(points.begin(), points.end(), [](const TouchPoint& point) {
    return point.x > kMaxCoordinate || point.y > kMaxCoordinate;
  });
  if (!outOfRange) return false;
  contactTracker_.observe(deviceKey, static_cast<std::int64_t>(points.size()));
  updateHasActiveTouchContacts();
  const auto owner = activeGestureSource_ ? activeGestureSource_ : lastGestureSource_;
  if (owner == deviceKey) resetPointerInteraction();
  return true;
}

std::optional<Rect> HIDManager::sourceRoutedFrameBounds(std::int64_t contacts, HIDDeviceKey deviceKey,
                                                        const std::optional<SourcePointerRoute>& route,
                                                        std::optional<DeviceConnectionToken> routingToken) {
  if (contacts > 0 && routingToken && lastTouchedController_.get() != routingToken) {
    lastTouchedController_.set(routingToken);
  }
  if (activeGestureSource_ && *activeGestureSource_ != deviceKey) return std::nullopt;
  if (!activeGestureSource_ || sourcePointerRoute_ == route) {
    return route ? std::optional(route->bounds) : std::nullopt;
  }
  // The touchscreen's display changed under the sequence: nothing of it may land elsewhere.
  resetPointerInteraction();
  eventInjector_->updatePointerTarget(std::nullopt, PointerTargetToken::empty());
  return std::nullopt;
}

std::optional<Rect> HIDManager::sharedFrameBounds(const std::optional<Rect>& sharedBounds) {
  if (!sharedBounds) {
    // Fingers still down when the display returns belong to the lost display.
    waitForDisplayContactsToLift_ = contactTracker_.globalActiveContacts() > 0;
    return std::nullopt;
  }
  if (waitForDisplayContactsToLift_) {
    if (contactTracker_.globalActiveContacts() == 0) waitForDisplayContactsToLift_ = false;
    return std::nullopt;
  }
  return sharedBounds;
}

bool HIDManager::claimPointerSequence(HIDDeviceKey deviceKey, std::int64_t contacts, bool trackedBefore,
                                      const std::optional<SourcePointerRoute>& route,
                                      std::optional<DeviceConnectionToken> routingToken) {
  // Frames of other touchscreens are ignored while one owns the sequence.
  if (activeGestureSource_) return *activeGestureSource_ == deviceKey;
  // Only the first frame with contacts of a touchscreen that had none may start a sequence.
  if (contacts == 0 || trackedBefore) return false;
  if (lastGestureSource_ && *lastGestureSource_ != deviceKey) resetPointerInteraction();
  if (route) eventInjector_->updatePointerTarget(route->bounds, route->token);
  eventInjector_->beginPointerSequence();
  activeGestureSource_ = deviceKey;
  lastGestureSource_ = deviceKey;
  lastGestureToken_ = routingToken;
  sourcePointerRoute_ = route;
  return true;
}

// All fingers lifted. A Finder tap held for its decision may already go out as a file click.
void HIDManager::finishLiftedPointerFrame() {
  const auto& pending = interaction_->pending();
  if (pending && pending->seed.application.id == "com.apple.finder" && !pending->seed.foregroundApplication &&
      gestureRecognizer_->isAwaitingReleasedInteractionEvidence()) {
    if (!interaction_->pendingInteractionIsCurrent()) {
      resetPointerInteraction();
      return;
    }
    const Uuid pendingID = pending->id;
    const Point position = pending->seed.position;
    if (gestureRecognizer_->submitReleasedFinderTapIfReady() && pending && pending->id == pendingID &&
        eventInjector_->fileClickPairSubmitted()) {
      interaction_->ownPointerEventPosition() = position;
    }
  }
  // While the recognizer awaits evidence the touchscreen keeps the sequence, so its next contact
  // settles the pending decision.
  if (!gestureRecognizer_->isAwaitingReleasedInteractionEvidence()) {
    activeGestureSource_.reset();
    if (!gestureRecognizer_->hasScheduledAction()) interaction_->snapshot().reset();
  }
}

void HIDManager::resetPointerInteraction() {
  interaction_->reset();
  eventInjector_->cancelGestureMotion();
  eventInjector_->cancelActiveInteraction();
  gestureRecognizer_->reset();
  activeGestureSource_.reset();
  lastGestureSource_.reset();
  lastGestureToken_.reset();
  sourcePointerRoute_.reset();
}

void HIDManager::handleDeviceDisconnect(HIDDeviceKey deviceKey) {
  const bool hadContacts = contactTracker_.remove(deviceKey);
  updateHasActiveTouchContacts();
  if (contactTracker_.globalActiveContacts() == 0) waitForDisplayContactsToLift_ = false;
  if (lastGestureSource_ ? *lastGestureSource_ == deviceKey : hadContacts) resetPointerInteraction();
}

bool HIDManager::discardUnpublishedPointerMotion(const TouchPoint& from, const TouchPoint& to, HIDDeviceKey deviceKey) {
  if (activeGestureSource_ != deviceKey) return false;
  Rect screen;
  if (sourcePointerRoute_) {
    screen = sourcePointerRoute_->bounds;
  } else {
    const auto target = eventInjector_->interactionPointerTarget();
    if (!target || target->token == PointerTargetToken::empty()) return false;
    screen = target->bounds;
  }
  const std::optional<std::int64_t> rotation =
      sourcePointerRoute_ ? std::optional(sourcePointerRoute_->rotation) : std::nullopt;
  const std::optional<DeviceTouchCalibration> calibration =
      sourcePointerRoute_ ? sourcePointerRoute_->calibration : std::nullopt;
  if (!gestureRecognizer_->unpublishedMovementExceedsTapTolerance(from, to, screen, rotation, calibration)) return false;
  resetPointerInteraction();
  return true;
}

}  // namespace orvelo
