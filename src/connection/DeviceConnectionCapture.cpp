// Exclusive capture of a touchscreen on a probation lease, its plain release, its expiry with a
// recorded reason, the lease's display-route refresh and the lease timer. A capture must prove
// itself with touch before its lease runs out; a verified one lasts until its display route has
// stayed lost for the grace period. Main thread only; the lease timer holds the layer and the
// record weakly and acts only for the record and deadline it was armed for.

#include <algorithm>
#include <string>
#include <vector>

#include "connection/DeviceConnecting.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceInputRoutes.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DevicePassiveListener.h"

namespace orvelo {

// Captures a discovered touchscreen by opening it in seize mode, starts its probation lease and
// passes it to connecting. It returns without capturing when capture is disabled, the record is
// stale or already connected, it is a keyboard, or a mode recovery is pending.
void DeviceConnection::acquireTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>& t, bool explicitlyRequested,
                                          bool confirmedPassiveLift, bool selectedByTouch,
                                          const std::optional<std::vector<std::uint8_t>>& verifiedPassiveDescriptor) {
  if (!state_->captureAllowed || !t || !t->device) return;
  const auto device = t->device;
  const auto key = device->key();
  const auto found = state_->discoveredTouchscreens.find(key);
  // The record must be the one currently registered under its key, so a shared_ptr to a replaced
  // record is ignored.
  if (found == state_->discoveredTouchscreens.end() || found->second != t) return;
  if (state_->connectedDevices.contains(key)) return;
  if (t->isKeyboard()) return;
  if (t->hasPendingModeRecovery()) return;

  // An explicit request skips the display deferral but must pass the retry check. A capture
  // selected by touch skips the deferral without that check.
  if (explicitlyRequested) {
    if (!canRetryCapture(*t)) return;
  } else if (!selectedByTouch && deferInitialCaptureForDisplay(t)) {
    return;
  }
  // From here the capture goes ahead, so any display wait recorded before it is dropped.
  t->displayPendingBeforeCapture.reset();

  // A record whose last capture ended because its display route was lost is a return capture. A
  // return capture never schedules an open retry and never starts a mode trial.
  const bool returnCapture = t->lastReleaseReason == CaptureReleaseReason::targetUnavailable;
  // The display-return path gets one passive attempt. Once it has been attempted, only a touch
  // selection may try again, and only while the remembered display is visible.
  if (confirmedPassiveLift && returnCapture && t->displayReturnRecovery) {
    if (t->displayReturnRecovery->attempted && !selectedByTouch) return;
    if (!state_->visibleDisplays.contains(t->displayReturnRecovery->target)) return;
    t->displayReturnRecovery->attempted = true;
  }
  // Capturing uses up an idle-recovery observation. Because the state becomes spent rather than
  // available, expireCapture will not start another idle passive watch.
  if (t->recovery.idle == TouchAttachmentRecovery::IdleRecovery::observing) {
    t->recovery.idle = TouchAttachmentRecovery::IdleRecovery::spent;
  }

  // These are read before the listener is stopped, together with the passive hybrid and swipe
  // observations, so connecting can reuse what the passive phase saw.
  const bool wasListening = t->passiveSince.has_value();
  std::optional<HybridTouchObservation> passiveHybrid;
  if (confirmedPassiveLift && verifiedPassiveDescriptor && t->passiveDescriptorInput) {
    passiveHybrid = t->passiveDescriptorInput->hybrid;
  }
  // A verified swipe release carries over only for a plain return capture that has no hybrid
  // observation and no display-return recovery.
  bool passiveSwipe = false;
  if (returnCapture && !t->displayReturnRecovery && confirmedPassiveLift && verifiedPassiveDescriptor &&
      !passiveHybrid && t->passiveDescriptorInput) {
    passiveSwipe = t->passiveDescriptorInput->contact.verifiedSwipeRelease;
  }
  passiveListener_->stop(t);

  const auto status = statusCode(device->open(HidOpenMode::seize));
  t->openStatus = status;
  // On failure the record stays marked released. A retry is scheduled unless this is a return
  // capture or a touch-selected one.
  if (status != 0) {
    t->captureReleased = true;
    logger_.error("Touchscreen capture failed: {}", pub(ioReturnDescription(status)));
    if (!returnCapture && !selectedByTouch) scheduleTouchscreenRetry(t, status, true, explicitlyRequested);
    return;
  }

  // On success the previous release reason and diagnostic are cleared, and a fresh lease starts at
  // the current uptime.
  t->captureReleased = false;
  t->lastReleaseReason.reset();
  t->lastReleasedDiagnostic.reset();
  const bool hadCaptured = t->recovery.hasCaptured;
  t->recovery.hasCaptured = true;
  t->contactDown = false;
  t->captureLease = TouchCaptureLease::capturedAt(ports_.clock->uptime());

  // A recapture without a confirmed passive lift needs the finger to lift first. For example, on a
  // second capture with confirmedPassiveLift false, requireLift is true and no mode trial starts
  // below.
  const bool requireLift = hadCaptured && !confirmedPassiveLift;
  connecting_->connect(device, key, wasListening || hadCaptured, requireLift, verifiedPassiveDescriptor,
                       std::move(passiveHybrid), passiveSwipe);

  // Connecting calls out to the delegate, which may have released or removed the attachment.
  const auto still = state_->discoveredTouchscreens.find(key);
  if (still == state_->discoveredTouchscreens.end() || still->second != t) return;
  const auto connection = state_->connectedDevices.find(key);
  // Connecting may not have recorded a connection, and without one there is no route to refresh.
  if (connection == state_->connectedDevices.end()) return;
  refreshCaptureRoute(t, key);

  // Automatic mode trials follow only a plain first capture. Blocked retries, return captures,
  // touch selections and lift-requiring recaptures stop here.
  if (t->modeAutomaticRetryBlocked || returnCapture || selectedByTouch || requireLift) return;
  startModeTrialAfterCapture(t, key, explicitlyRequested, confirmedPassiveLift);
}

// Submits the automatic mode trial after capture, unless the plan must wait for observed touch,
// the display route is lost, or the observed input makes a trial unnecessary.
void DeviceConnection::startModeTrialAfterCapture(const std::shared_ptr<DiscoveredTouchscreen>& t, HIDDeviceKey key,
                                                  bool explicitlyRequested, bool confirmedPassiveLift) {
  // A plan can start at once when its candidate targets this exact device. It can also start when
  // its rules allow starting without observed touch, given whether a scoped candidate succeeded
  // before.
  const auto canStartAtOnce = [&] {
    return t->modePlan &&
           (t->modePlan->candidate.isExactDeviceCandidate() ||
            t->modePlan->canStartWithoutObservedTouch(modeTrials_->hasPriorScopedCandidateSuccess(*t, *t->modePlan)));
  };
  // Without an explicit request or a confirmed passive lift, only a plan that can start at once
  // proceeds.
  if (!explicitlyRequested && !confirmedPassiveLift && !canStartAtOnce()) return;
  // While the route-loss deadline runs, the trial is parked. applyCaptureRoute reads this flag to
  // decide whether to ask the delegate for a confirmed display.
  if (t->captureLease && t->captureLease->routeLossDeadline) {
    if (t->modePlan) {
      t->modeTrialWaitingForDisplay = true;
      logger_.info("Touch mode trial deferred until display mapping returns");
    } else {
      t->modeTrialWaitingForDisplay = false;
    }
    return;
  }
  const auto current = state_->connectedDevices.find(key);
  if (current == state_->connectedDevices.end()) return;
  // When input has been observed, no trial is submitted if the descriptor route can try replacing
  // elements or the comparison covers all touch reports. The explicit == true treats an undecided
  // comparison as not covering them.
  if (const auto& observation = current->second.inputObservation) {
    const auto& route = observation->descriptorInputRoute();
    if (route && route->canTryReplacingElements()) return;
    if (observation->descriptorComparisonCoversAllTouchReports() == true) return;
  }
  modeTrials_->submitAutomaticMode(*t, key, confirmedPassiveLift);
}

// Applies the route, then schedules verified hybrid input, but only for an unguided refresh of a
// lease with no route-loss deadline.
void DeviceConnection::refreshCaptureRoute(const std::shared_ptr<DiscoveredTouchscreen>& t, HIDDeviceKey key,
                                           std::optional<bool> guided) {
  applyCaptureRoute(t, key, guided);
  // Any guided value, true or false, skips the hybrid scheduling.
  if (guided || !t) return;
  const auto connection = state_->connectedDevices.find(key);
  if (connection != state_->connectedDevices.end() && t->captureLease && !t->captureLease->routeLossDeadline) {
    inputRoutes_->scheduleVerifiedHybridInput(connection->second, key);
  }
}

// Works out whether the connection's output route is available and feeds that to the lease. It
// then rearms the expiry timer against the lease's effective deadline from before the update.
void DeviceConnection::applyCaptureRoute(const std::shared_ptr<DiscoveredTouchscreen>& t, HIDDeviceKey key,
                                         std::optional<bool> guided) {
  const auto found = state_->connectedDevices.find(key);
  if (!t || found == state_->connectedDevices.end()) return;
  const auto& token = found->second.routingToken;
  bool available = true;
  // With no known token set, every route counts as available. With a set, the connection needs a
  // token that is in it.
  if (state_->availableOutputTokens) available = token && state_->availableOutputTokens->contains(*token);

  bool pending = false;
  // A lease waiting out route loss with a parked mode trial becomes pending when the route is
  // back, the plan could start, and the delegate confirms a display for the token.
  if (available && t->captureLease && t->captureLease->routeLossDeadline && t->modeTrialWaitingForDisplay &&
      !t->recovery.modeWriteAttempted && !t->modeAutomaticRetryBlocked && t->modePlan && token) {
    const bool startable =
        t->modePlan->candidate.isExactDeviceCandidate() ||
        t->modePlan->canStartWithoutObservedTouch(modeTrials_->hasPriorScopedCandidateSuccess(*t, *t->modePlan));
    if (startable) {
      const auto delegate = state_->delegate.lock();
      pending = delegate && delegate->deviceConnectionConfirmedDisplay(*this, *token).has_value();
    }
  }

  const double now = ports_.clock->uptime();
  // Taken before the update so rearmLeaseTimer can tell whether the deadline moved.
  const auto before = t->captureLease ? t->captureLease->effectiveDeadline() : std::nullopt;
  if (t->captureLease) {
    auto& lease = *t->captureLease;
    lease.updateOutputRoute(available, now, pending);
    // A guided check suspends the deadlines only of a lease that still holds the capture.
    if (guided) lease.guidedInputActive = *guided && lease.isLive(now);
  }
  rearmLeaseTimer(t, key, before);
}

// Keeps at most one expiry timer, armed for the lease's current effective deadline. It replaces
// the timer when the deadline changes and cancels it when a deadline disappears.
void DeviceConnection::rearmLeaseTimer(const std::shared_ptr<DiscoveredTouchscreen>& t, HIDDeviceKey key,
                                       std::optional<double> effectiveDeadlineBefore) {
  if (!t) return;
  const auto cancelTimer = [&] {
    if (t->leaseExpiry) t->leaseExpiry->cancel();
    t->leaseExpiry.reset();
  };
  const auto after = t->captureLease ? t->captureLease->effectiveDeadline() : std::nullopt;
  if (!after) {
    if (effectiveDeadlineBefore) cancelTimer();
    return;
  }
  // An unchanged deadline keeps the armed timer. For example, 12.0 before and 12.0 after leaves it
  // alone, while 15.0 after cancels it and arms a new one for 15.0.
  if (effectiveDeadlineBefore != after) cancelTimer();
  if (t->leaseExpiry) return;

  // The deadline is captured so the callback can ignore a firing after the lease has moved to
  // another deadline.
  const double armedFor = *after;
  // The callback compares its own work item with the record's leaseExpiry. That item exists only
  // after posting, so a shared weak slot is filled in after the call.
  auto item = std::make_shared<std::weak_ptr<WorkItem>>();
  // The delay is clamped at zero, so a deadline already passed fires without further delay.
  t->leaseExpiry = postAfterIfStillCurrent(
      std::max(0.0, armedFor - ports_.clock->uptime()),
      [key, armedFor, item](const auto& layer, const auto& record) {
        const auto found = layer->state_->discoveredTouchscreens.find(key);
        if (found == layer->state_->discoveredTouchscreens.end() || found->second != record) return;
        // This timer has fired: it no longer guards the lease, so a later change may arm anew.
        if (record->leaseExpiry && record->leaseExpiry == item->lock()) record->leaseExpiry.reset();
        const auto& lease = record->captureLease;
        // A missing lease or an active guided check ends the callback without releasing anything.
        if (!lease || lease->guidedInputActive) return;
        const auto effective = lease->effectiveDeadline();
        // The deadline moved after this timer was armed, so this firing is stale.
        if (!effective || *effective != armedFor) return;
        // Firing before the deadline does nothing.
        if (layer->ports_.clock->uptime() < *effective) return;
        // A lease expiring with a route-loss deadline is blamed on the lost display, otherwise on
        // lack of usable input. In both cases passive recovery is allowed.
        const auto reason =
            lease->routeLossDeadline ? CaptureReleaseReason::targetUnavailable : CaptureReleaseReason::noUsableInput;
        layer->expireCapture(record, key, reason, true);
      },
      t);
  *item = t->leaseExpiry;
}

// Releases the capture and resets mode-trial state without recording a reason. expireCapture
// records the reason before calling it.
void DeviceConnection::releaseTouchscreen(const std::shared_ptr<DiscoveredTouchscreen>& t) {
  if (!t || !t->device) return;
  // The open retry and expiry timer are cancelled first so neither fires for a released record.
  if (t->openRetry) t->openRetry->cancel();
  t->openRetry.reset();
  if (t->leaseExpiry) t->leaseExpiry->cancel();
  t->leaseExpiry.reset();
  t->captureLease.reset();

  const auto key = t->device->key();
  const auto found = state_->discoveredTouchscreens.find(key);
  // Only the currently registered record restores the device mode. A stale record whose wizard
  // owned a mode change instead notifies the delegate with false.
  if (found != state_->discoveredTouchscreens.end() && found->second == t) {
    modeTrials_->restoreMode(*t, key);
  } else if (t->wizardOwnsModeChange) {
    if (const auto delegate = state_->delegate.lock()) delegate->deviceConnectionDidRestoreWizardMode(*this, false);
  }
  modeTrials_->clearAutomaticModeTrial(*t);

  // The mode sequence stays valid only while it awaits a user decision, or while it is ready with
  // a prepared serial mode.
  if (t->modeSequence) {
    const auto phase = t->modeSequence->phase();
    const bool keepsPreparedContinuation = t->preparedSerialMode && phase == ModeCandidateSequence::Phase::ready;
    if (phase != ModeCandidateSequence::Phase::awaitingUserDecision && !keepsPreparedContinuation) {
      t->modeSequence->invalidate();
    }
  }
  t->serialModeIdle.reset();
  t->modeTrialOutput = ModeTrialOutputGate{};
  t->modeTrialWaitingForDisplay = false;
  t->modePlan.reset();
  t->appliedModePlan.reset();
  t->modeWriteLease.reset();
  t->wizardOwnsModeChange = false;
  t->wizardOwnsDescriptorRoute = false;
  t->wizardDescriptorReplacedSilentInput = false;
  // Disconnect handling runs last, after the record's state is reset.
  onDeviceDisconnected(t->device);
}

// Ends a capture for a reason, stores a diagnostic snapshot, releases the capture, and may start
// passive listening to recover.
void DeviceConnection::expireCapture(const std::shared_ptr<DiscoveredTouchscreen>& t, HIDDeviceKey key,
                                     CaptureReleaseReason reason, bool allowPassiveRecovery) {
  if (!t) return;
  // When the mode restore is not confirmed, the reason becomes modeWriteUnconfirmed, whatever was
  // passed in.
  const auto effective = modeTrials_->restoreMode(*t, key) ? reason : CaptureReleaseReason::modeWriteUnconfirmed;
  logger_.info("Touch capture ending: {}", pub(toString(effective)));
  t->captureReleased = true;
  t->lastReleaseReason = effective;

  // On a first display loss, the display the delegate confirms for the routing token is
  // remembered, so a later passive lift can recapture once it is visible again.
  const auto connection = state_->connectedDevices.find(key);
  if (effective == CaptureReleaseReason::targetUnavailable && !t->displayReturnRecovery &&
      connection != state_->connectedDevices.end() && connection->second.routingToken) {
    if (const auto delegate = state_->delegate.lock()) {
      if (auto display = delegate->deviceConnectionConfirmedDisplay(*this, *connection->second.routingToken)) {
        t->displayReturnRecovery = DisplayReturnRecovery{.target = std::move(*display), .attempted = false};
      }
    }
  }

  // Looked up again after the delegate call instead of reusing the earlier iterator.
  const auto still = state_->connectedDevices.find(key);
  if (still != state_->connectedDevices.end()) {
    if (auto snapshot = liveDiagnosticSnapshot(key)) {
      if (const auto observation = still->second.inputObservation) {
        // Report IDs are logged only on a first display loss. For example, reports 1 and 4 give
        // "1,4".
        if (effective == CaptureReleaseReason::targetUnavailable && !t->displayReturnRecovery) {
          std::string ids;  // std::map: ascending report IDs
          for (const auto& [reportID, count] : observation->reports()) {
            if (!ids.empty()) ids += ",";
            ids += std::to_string(reportID);
          }
          logger_.info(
              "Input before first display mapping ended: report IDs [{}], element callbacks {}, maximum parsed "
              "contacts {}",
              pub(ids), observation->valueCallbacks(), observation->maxContacts());
        }
        // The descriptor comparison is finished before the snapshot so the diagnostic holds its
        // final result. The release message becomes the first diagnostic line.
        observation->finishDescriptorComparison(true, std::nullopt);
        snapshot->inputObservation = observation->snapshot(state_->managerOpenStatus);
        snapshot->parserComparison = observation->parserComparisonSnapshot();
        std::vector<std::string> lines{std::string(message(effective))};
        for (auto& line : observation->lines()) lines.push_back(std::move(line));
        snapshot->inputDiagnostics = std::move(lines);
      }
      t->lastReleasedDiagnostic = std::move(snapshot);
    }
  }

  // The release comes after the snapshot because it ends with disconnect handling.
  releaseTouchscreen(t);

  const auto found = state_->discoveredTouchscreens.find(key);
  // Passive recovery needs capture to be still allowed and this record to be still registered
  // after the release.
  if (state_->captureAllowed && found != state_->discoveredTouchscreens.end() && found->second == t) {
    // An unconfirmed mode write restarts listening only when a mode recovery is pending, whatever
    // allowPassiveRecovery says.
    if (effective == CaptureReleaseReason::modeWriteUnconfirmed) {
      if (t->hasPendingModeRecovery()) passiveListener_->start(t, false);
    } else if (allowPassiveRecovery) {
      // A display-return recovery listens only if it has not been attempted and its display is
      // visible. Otherwise an unused idle recovery moves to observing, which acquireTouchscreen
      // later marks spent.
      if (t->displayReturnRecovery && effective == CaptureReleaseReason::targetUnavailable) {
        if (!t->displayReturnRecovery->attempted &&
            state_->visibleDisplays.contains(t->displayReturnRecovery->target)) {
          passiveListener_->start(t, false);
        }
      } else if (t->recovery.idle == TouchAttachmentRecovery::IdleRecovery::available &&
                 !t->recovery.modeWriteAttempted) {
        t->recovery.idle = TouchAttachmentRecovery::IdleRecovery::observing;
        passiveListener_->start(t, false);
      }
    }
  }
  // Observers are notified whenever the record was non-null, including when no recovery started.
  notifyCaptureStateDidChange();
}

}  // namespace orvelo
