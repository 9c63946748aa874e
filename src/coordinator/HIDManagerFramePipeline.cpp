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
#include "coordinator/HIDManagerState.h"
#include "interaction/FileInteractionTiming.h"

namespace orvelo {

namespace {

// Normalised coordinates run 0...32767; anything above marks a report the decoder misread.
constexpr std::uint16_t kMaxCoordinate = 32767;
// The report summary is refreshed at most this often (seconds), for all touchscreens together.
constexpr double kSummaryInterval = 0.1;

// What a route without a calibration of its own hands on, by reference like a route's record.
const std::optional<DeviceTouchCalibration> kNoDeviceCalibration;

}  // namespace

void HIDManager::updateHasActiveTouchContacts() {
  publishIfChanged(state_->hasActiveTouchContacts, contactTracker_.globalActiveContacts() > 0);
}

HIDManager::State::FramePublication& HIDManager::State::queueFramePublication(HIDManager& m, HIDDeviceKey deviceKey,
                                                                             std::optional<Uuid> epoch,
                                                                             const TouchFrame& points) {
  auto& state = *m.state_;
  FramePublication slot;
  if (!state.sparePublications.empty()) {
    slot = std::move(state.sparePublications.back());
    state.sparePublications.pop_back();
  }
  slot.deviceKey = deviceKey;
  slot.epoch = epoch;
  slot.points.assign(points.begin(), points.end());
  slot.withStatus = false;
  slot.summary.reset();
  state.pendingPublications.push_back(std::move(slot));
  // One task a frame, holding no buffer of its own. The queue runs its tasks in the order they
  // were posted, so each one's publication is the oldest waiting.
  if (!state.publicationTask) {
    state.publicationTask = std::make_unique<ReusedTask>(m.services_.mainQueue, [weak = m.weak_from_this()] {
      if (const auto self = weak.lock()) showFramePublication(*self);
    });
  }
  state.publicationTask->post();
  return state.pendingPublications.back();
}

// Shows the oldest waiting publication unless its touchscreen's capture input epoch moved on.
void HIDManager::State::showFramePublication(HIDManager& m) {
  auto& state = *m.state_;
  auto& pending = state.pendingPublications;
  if (state.pendingPublicationsHead >= pending.size()) return;
  FramePublication shown = std::move(pending[state.pendingPublicationsHead++]);
  if (state.pendingPublicationsHead == pending.size()) {
    pending.clear();
    state.pendingPublicationsHead = 0;
  }
  if (shown.epoch && m.deviceConnection_->captureInputEpoch(shown.deviceKey) == shown.epoch) {
    m.touchPoints_.assign(shown.points);
    if (shown.withStatus) {
      if (shown.summary) m.rawReportData_.assign(shown.summary);
      m.gestureStatus_.assign(shown.status);
    }
  }
  // The coordinator may have queued more meanwhile; this slot's buffers serve a later frame.
  state.sparePublications.push_back(std::move(shown));
}

void HIDManager::deviceConnectionDidReceivePoints(DeviceConnection& connection, const TouchFrame& points,
                                                  HIDDeviceKey deviceKey) {
  // A gesture handler may drop the last outside reference mid-frame.
  const auto keepAlive = shared_from_this();
  const auto epoch = connection.captureInputEpoch(deviceKey);

  if (status_.connection.mode == ConnectionMode::diagnostics) {
    if (state_->lastGestureSource) resetPointerInteraction();
    contactTracker_.forceIdle();
    updateHasActiveTouchContacts();
    (void)State::queueFramePublication(*this, deviceKey, epoch, points);
    return;
  }

  if (setupCheck_->takesFrames()) {
    setupCheck_->receiveFrame(points, deviceKey);
    return;
  }

  if (status_.calibration.active) {
    calibration_->receiveFrame(points, deviceKey, connection.routingToken(deviceKey));
    return;
  }

  processPointerFrame(points, deviceKey, currentTopology(), connection.routingToken(deviceKey));
  auto& publication = State::queueFramePublication(*this, deviceKey, epoch, points);
  publication.withStatus = true;
  publication.status.assign(gestureRecognizer_->statusDescription());
  const double now = services_.mainQueue->now();
  if (!state_->lastRawReportUpdate || now - *state_->lastRawReportUpdate > kSummaryInterval) {
    state_->lastRawReportUpdate = now;
    // Built from a fill and appends rather than `"[" + std::to_string(...)` or assigning "[":
    // g++ 12 takes either copy for an overlapping one (a false -Wrestrict, GCC bug 105651).
    auto& summary = publication.summary.emplace(1, '[');
    summary += std::to_string(points.size());
    summary += " pts]";
  }
}

// Timed as the input-frame stage of file interaction, from entry to every way out.
void HIDManager::processPointerFrame(const TouchFrame& points, HIDDeviceKey deviceKey, const DisplayTopology& topology,
                                     std::optional<DeviceConnectionToken> routingToken) {
  if (!state_->fileInteractionTiming)
    return State::processPointerFrameSteps(*this, points, deviceKey, topology, routingToken);
  const auto timing = state_->fileInteractionTiming;
  const double since = timing->now();
  State::processPointerFrameSteps(*this, points, deviceKey, topology, routingToken);
  timing->finish(FileInteractionTiming::Stage::inputFrame, since);
}

void HIDManager::State::processPointerFrameSteps(HIDManager& m, const TouchFrame& points, HIDDeviceKey deviceKey,
                                                 const DisplayTopology& topology,
                                                 std::optional<DeviceConnectionToken> routingToken) {
  if (m.status_.capture.paused || m.inputPermissionRetry_.blocksCapture) return;
  if (dropOutOfRangePointerFrame(m, points, deviceKey)) return;

  const auto n = static_cast<std::int64_t>(points.size());
  if (n > 0) m.interaction_->cancelSelectionMenu(DirectInteraction::SelectionMenuOutcome::cancelled);
  const bool trackedBefore = m.contactTracker_.perDevice().contains(deviceKey);

  const bool sourceRouting = m.sourceRoutingEnabled();
  std::shared_ptr<const SourcePointerRoute> route;
  std::optional<Rect> sharedBounds;
  if (sourceRouting) {
    route = cachedSourceRoute(m, routingToken, topology);
  } else {
    sharedBounds = m.refreshPointerTarget(topology);
  }

  // A new contact settles a pending decision as long as the output display has not changed.
  if (n > 0 && m.state_->activeGestureSource == deviceKey &&
      m.gestureRecognizer_->isAwaitingReleasedInteractionEvidence()) {
    const bool sameDisplay =
        sourceRouting ? (route && sameRoute(route, m.state_->sourcePointerRoute)) : sharedBounds.has_value();
    if (sameDisplay) m.interaction_->finishPendingInteraction(false, std::nullopt);
  }

  m.contactTracker_.observe(deviceKey, n);
  m.updateHasActiveTouchContacts();

  const auto bounds = sourceRouting ? sourceRoutedFrameBounds(m, n, deviceKey, route, routingToken)
                                    : sharedFrameBounds(m, sharedBounds);
  if (!bounds) return;

  if (!m.gesturesEnabled_) return;

  if (m.interaction_->snapshot() && !m.interaction_->validateDirectInteraction(false)) {
    m.interaction_->traceDirectLifecycle(DirectLifecycleStep::contextInvalidated);
    m.resetPointerInteraction();
    return;
  }

  if (!claimPointerSequence(m, deviceKey, n, trackedBefore, route, routingToken)) return;

  const std::optional<std::int64_t> rotation = route ? std::optional(route->rotation) : std::nullopt;
  // The route's own record, not a copy: its corners live on the heap. The frame holds the route,
  // so a rebuilt cache cannot free it under the recognizer.
  const std::optional<DeviceTouchCalibration>& calibration = route ? route->calibration : kNoDeviceCalibration;
  m.gestureRecognizer_->process(points, *bounds, rotation, calibration);

  if (n == 0) finishLiftedPointerFrame(m);
}

// The steps of a frame. Each answers none or false when the frame stops there.
// A coordinate beyond the logical range: the frame only counts its contacts, and ends the
// pointer interaction of its touchscreen. True when the frame stops here.
bool HIDManager::State::dropOutOfRangePointerFrame(HIDManager& m, const TouchFrame& points, HIDDeviceKey deviceKey) {
  const bool outOfRange = std::any_of(points.begin(), points.end(), [](const TouchPoint& point) {
    return point.x > kMaxCoordinate || point.y > kMaxCoordinate;
  });
  if (!outOfRange) return false;
  m.contactTracker_.observe(deviceKey, static_cast<std::int64_t>(points.size()));
  m.updateHasActiveTouchContacts();
  const auto owner = m.state_->activeGestureSource ? m.state_->activeGestureSource : m.state_->lastGestureSource;
  if (owner == deviceKey) m.resetPointerInteraction();
  return true;
}

// The rectangle a frame's contacts map into under its touchscreen's route, or under the shared
// display's (`sharedBounds`: none while that display is unavailable).
std::optional<Rect> HIDManager::State::sourceRoutedFrameBounds(HIDManager& m, std::int64_t contacts,
                                                               HIDDeviceKey deviceKey,
                                                               const std::shared_ptr<const SourcePointerRoute>& route,
                                                               std::optional<DeviceConnectionToken> routingToken) {
  if (contacts > 0 && routingToken && m.status_.connection.lastTouchedController != routingToken) {
    m.changeStatus([&](CoordinatorStatus& next) { next.connection.lastTouchedController = routingToken; });
  }
  if (m.state_->activeGestureSource && *m.state_->activeGestureSource != deviceKey) return std::nullopt;
  if (!m.state_->activeGestureSource || sameRoute(m.state_->sourcePointerRoute, route)) {
    return route ? std::optional(route->bounds) : std::nullopt;
  }
  // The touchscreen's display changed under the sequence: nothing of it may land elsewhere.
  m.resetPointerInteraction();
  m.eventInjector_->updatePointerTarget(std::nullopt, PointerTargetToken::empty());
  return std::nullopt;
}

std::optional<Rect> HIDManager::State::sharedFrameBounds(HIDManager& m, const std::optional<Rect>& sharedBounds) {
  if (!sharedBounds) {
    // Fingers still down when the display returns belong to the lost display.
    m.state_->waitForDisplayContactsToLift = m.contactTracker_.globalActiveContacts() > 0;
    return std::nullopt;
  }
  if (m.state_->waitForDisplayContactsToLift) {
    if (m.contactTracker_.globalActiveContacts() == 0) m.state_->waitForDisplayContactsToLift = false;
    return std::nullopt;
  }
  return sharedBounds;
}

// Whether the frame belongs to the pointer sequence, beginning one on a touchscreen's first
// contacts.
bool HIDManager::State::claimPointerSequence(HIDManager& m, HIDDeviceKey deviceKey, std::int64_t contacts,
                                             bool trackedBefore,
                                             const std::shared_ptr<const SourcePointerRoute>& route,
                                             std::optional<DeviceConnectionToken> routingToken) {
  // Frames of other touchscreens are ignored while one owns the sequence.
  if (m.state_->activeGestureSource) return *m.state_->activeGestureSource == deviceKey;
  // Only the first frame with contacts of a touchscreen that had none may start a sequence.
  if (contacts == 0 || trackedBefore) return false;
  if (m.state_->lastGestureSource && *m.state_->lastGestureSource != deviceKey) m.resetPointerInteraction();
  if (route) m.eventInjector_->updatePointerTarget(route->bounds, route->token);
  m.eventInjector_->beginPointerSequence();
  m.state_->activeGestureSource = deviceKey;
  m.state_->lastGestureSource = deviceKey;
  m.state_->lastGestureToken = routingToken;
  m.state_->sourcePointerRoute = route;
  return true;
}

// All fingers lifted. A Finder tap held for its decision may already go out as a file click.
void HIDManager::State::finishLiftedPointerFrame(HIDManager& m) {
  const auto& pending = m.interaction_->pending();
  if (pending && pending->seed.application.id == "com.apple.finder" && !pending->seed.foregroundApplication &&
      m.gestureRecognizer_->isAwaitingReleasedInteractionEvidence()) {
    if (!m.interaction_->pendingInteractionIsCurrent()) {
      m.resetPointerInteraction();
      return;
    }
    const Uuid pendingID = pending->id;
    const Point position = pending->seed.position;
    if (m.gestureRecognizer_->submitReleasedFinderTapIfReady() && pending && pending->id == pendingID &&
        m.eventInjector_->fileClickPairSubmitted()) {
      m.interaction_->ownPointerEventPosition() = position;
    }
  }
  // While the recognizer awaits evidence the touchscreen keeps the sequence, so its next contact
  // settles the pending decision.
  if (!m.gestureRecognizer_->isAwaitingReleasedInteractionEvidence()) {
    m.state_->activeGestureSource.reset();
    if (!m.gestureRecognizer_->hasScheduledAction()) m.interaction_->snapshot().reset();
  }
}

void HIDManager::resetPointerInteraction() {
  interaction_->reset();
  eventInjector_->cancelGestureMotion();
  eventInjector_->cancelActiveInteraction();
  gestureRecognizer_->reset();
  state_->activeGestureSource.reset();
  state_->lastGestureSource.reset();
  state_->lastGestureToken.reset();
  state_->sourcePointerRoute.reset();
}

void HIDManager::handleDeviceDisconnect(HIDDeviceKey deviceKey) {
  const bool hadContacts = contactTracker_.remove(deviceKey);
  updateHasActiveTouchContacts();
  if (contactTracker_.globalActiveContacts() == 0) state_->waitForDisplayContactsToLift = false;
  if (state_->lastGestureSource ? *state_->lastGestureSource == deviceKey : hadContacts) resetPointerInteraction();
}

bool HIDManager::discardUnpublishedPointerMotion(const TouchPoint& from, const TouchPoint& to, HIDDeviceKey deviceKey) {
  if (state_->activeGestureSource != deviceKey) return false;
  Rect screen;
  if (state_->sourcePointerRoute) {
    screen = state_->sourcePointerRoute->bounds;
  } else {
    const auto target = eventInjector_->interactionPointerTarget();
    if (!target || target->token == PointerTargetToken::empty()) return false;
    screen = target->bounds;
  }
  const std::optional<std::int64_t> rotation =
      state_->sourcePointerRoute ? std::optional(state_->sourcePointerRoute->rotation) : std::nullopt;
  const std::optional<DeviceTouchCalibration>& calibration =
      state_->sourcePointerRoute ? state_->sourcePointerRoute->calibration : kNoDeviceCalibration;
  if (!gestureRecognizer_->unpublishedMovementExceedsTapTolerance(from, to, screen, rotation, calibration)) return false;
  resetPointerInteraction();
  return true;
}

}  // namespace orvelo
