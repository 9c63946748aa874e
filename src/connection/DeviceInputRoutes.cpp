// Descriptor routes of a captured touchscreen (DeviceInputRoutes.h): each outcome of the
// connection's descriptor route, the deferred checks that let descriptor reports replace the
// element path, the end of the per-report comparison window and the reset of the input source.
// Main thread only.

#include "connection/DeviceInputRoutes.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DeviceSetupCheck.h"
#include "connection/InputSourceRules.h"

namespace orvelo {

namespace {

// The silent check runs this soon after the route first shows a verified idle pair, so a selection
// that needs no comparison is not held back by the longer wait below.
constexpr double kSilentSelectionDelay = 0.05;  // seconds after the all-up that completed the proof
// The full selection check runs this long after the route leaves waitingForTouch for observing,
// giving the element path and the descriptor reports time to show what each one tracks.
constexpr double kSelectionDelay = 8.0;         // seconds after the route began observing
// After a rejected report, the route has this long to see an all-up. If it is still recovering in
// the same input epoch when the time runs out, the capture is expired.
constexpr double kRecoveryTimeout = 1.0;        // seconds a rejected route may wait for all-up

// This text goes into the input's last error. The lines that follow go into the runtime's
// per-device log, and some of them also go to the logger.
constexpr const char* kRejectedReport = "Descriptor input rejected a report; output stopped pending all-up";
constexpr const char* kRestoredElements = "Restored element input after descriptor report rejection and all-up";
constexpr const char* kResumedDescriptor = "Resumed verified descriptor input after a valid all-up report";
constexpr const char* kSelectedAfterComparison = "Descriptor input selected after same-report comparison and all-up";
constexpr const char* kSelectedSilent = "Descriptor input selected after independent raw touch and no parsed contacts";
constexpr const char* kSelectedUnique = "Selected unique descriptor report after touch evidence and idle alternatives";

// The route proved two independent contacts and is at rest: everything the silent check needs
// besides an element path that never reported a contact.
bool hasVerifiedIdlePair(const DescriptorInputRoute& route) {
  // All four conditions must hold together, so the check is true only while observing. It never
  // passes during waitingForTouch or recovering, or while any contact is still down.
  return route.canTryReplacingElements() && route.state() == DescriptorRouteState::observing &&
         route.verifier().verified() && route.lastRawAllUp();
}

// True only for a mode plan whose candidate comes from a descriptor field. Such a plan is the
// fallback tried when exactly one contact was parsed and no other strategy passed.
bool hasDescriptorFieldPlan(const DiscoveredTouchscreen& record) {
  return record.modePlan && record.modePlan->candidate.source == ActivationCandidate::Source::descriptorField;
}

}  // namespace

// Feeds one descriptor report to the route, or its absence when it decoded to no frame, and acts
// on what the route outputs. A frame is forwarded as descriptor-origin touch. A rejection, a
// restore or a resume starts a new input epoch. Otherwise, newly reached evidence schedules an
// automatic selection.
void DeviceInputRoutes::observeDescriptorInput(const std::shared_ptr<DescriptorInputRoute>& route,
                                               std::optional<TouchFrame> points, std::uint64_t timestamp,
                                               HIDDeviceKey key, const ConnectedDevice& connection) {
  // The connection entry may go during a delegate call below; these keep what is needed.
  const auto input = connection.inputObservation;
  // `input` is a copy taken before any delegate call, so it stays usable if the connection entry
  // goes.
  if (!route || !input) return;
  const auto record = layer_.attachment(key);
  // A report that yields no frame breaks the serial-mode idle tracking: its idle epoch and its
  // tip-release flag start over.
  if (!points && record && record->serialModeIdle) {
    record->serialModeIdle->idleEpoch.reset();
    record->serialModeIdle->sawTipRelease = false;
  }

  // These are snapshots taken before observeRaw, so the checks after the switch fire only on a
  // transition. They fire when silent evidence newly appears, when a verified idle pair is newly
  // reached, and when the route moves from waitingForTouch to observing.
  const auto stateBefore = route->state();
  const bool hadSilentEvidence = route->hasSilentParserRecoveryEvidence();
  const bool wasVerifiedIdle = hasVerifiedIdlePair(*route);

  auto output = route->observeRaw(std::move(points), timestamp);
  switch (output.kind) {
    // Forwarded frames return at once, so none of the selection checks below run for this report.
    case DescriptorInputRoute::Output::Kind::frame:
      layer_.onTouchFrame(output.contacts, key, ObservedFrameOrigins::Origin::descriptorReport);
      return;
    case DescriptorInputRoute::Output::Kind::rejected: {
      // The new epoch starts just after the last raw report the route saw, and it does not count
      // as confirmed all-up. The recovery timer is bound to that epoch, so any later epoch change
      // disarms it.
      resetDescriptorRouteInput(connection, key, route->lastRawTimestamp(), false);
      input->setLastError(std::string(kRejectedReport));
      const Uuid epoch = input->inputEpoch().generation();
      layer_.postAfterIfStillCurrent(
          kRecoveryTimeout,
          [key, epoch](const auto& layer, const auto& liveRoute) {
            layer->inputRoutes_->expireDescriptorRecovery(liveRoute, key, epoch);
          },
          route);
      return;
    }
    // These two outcomes follow a valid all-up, so the new epoch starts after this report and is
    // marked confirmedAllUp.
    case DescriptorInputRoute::Output::Kind::restoreElements:
      resetDescriptorRouteInput(connection, key, timestamp, true);
      layer_.runtime().appendLog(key, kRestoredElements);
      return;
    case DescriptorInputRoute::Output::Kind::resumed:
      resetDescriptorRouteInput(connection, key, timestamp, true);
      layer_.runtime().appendLog(key, kResumedDescriptor);
      layer_.logger_.info(kResumedDescriptor);
      return;
    // Only this outcome goes on to the transition checks below.
    case DescriptorInputRoute::Output::Kind::ignored:
      break;
  }

  // The setup-check target is told once, when silent parser-recovery evidence first appears, and
  // not on every report after that.
  if (layer_.isSetupCheckTarget(key) && !hadSilentEvidence && route->hasSilentParserRecoveryEvidence()) {
    if (auto delegate = layer_.state_->delegate.lock()) delegate->deviceConnectionDidObserveAlternateTouch(layer_, key);
  }
  // The delegate call above may have replaced or removed the connection. Scheduling goes ahead
  // only if the connection for `key` still holds this same input observation.
  const auto* current = layer_.connectionHolding(key, input.get());
  if (!current) return;
  if (!wasVerifiedIdle && hasVerifiedIdlePair(*route)) {
    scheduleAutomaticDescriptorSelection(route, key, *current, true);
  }
  if (stateBefore == DescriptorRouteState::waitingForTouch && route->state() == DescriptorRouteState::observing) {
    scheduleAutomaticDescriptorSelection(route, key, *current, false);
  }
}

void DeviceInputRoutes::armScanWait(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key,
                                    std::uint64_t timestamp) {
  // Without timestamps the route orders nothing and publishes nothing; there is nothing to wait for.
  if (!route->awaitsScanReport() || timestamp == 0) return;
  // The count of decoded reports marks this wait. Any report decoded before the wait ends changes
  // the count, so the stale wait does nothing.
  const std::uint64_t decoded = route->decodedReports();
  layer_.postAfterIfStillCurrent(
      static_cast<double>(ContactScanAssembly::kScanWaitMs) / 1000.0,
      [key, decoded, timestamp](const auto& layer, const auto& liveRoute) {
        layer->inputRoutes_->finishScanWait(liveRoute, key, decoded, timestamp);
      },
      route);
}

void DeviceInputRoutes::finishScanWait(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key,
                                       std::uint64_t decodedReports, std::uint64_t timestamp) {
  // A report came since: it armed a wait of its own.
  if (route->decodedReports() != decodedReports || !route->awaitsScanReport()) return;
  const auto found = layer_.state_->connectedDevices.find(key);
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation ||
      found->second.inputObservation->descriptorInputRoute() != route) {
    return;
  }
  auto frame = route->scanWaitElapsed();
  if (!frame) return;
  // Observed as a report just after the last one, so the route orders it after what it accepted.
  const std::uint64_t at = std::max(timestamp, route->lastRawTimestamp()) + 1;
  observeDescriptorInput(route, std::move(frame), at, key, found->second);
  // Contacts a cut-short scan kept are let go by the next wait.
  armScanWait(route, key, at);
}

void DeviceInputRoutes::expireDescriptorRecovery(const std::shared_ptr<DescriptorInputRoute>& route, HIDDeviceKey key,
                                                 const Uuid& epoch) {
  // Recovery ends by expiring the capture only when nothing has changed: the route is still
  // recovering, it is still this connection's descriptor route, and the input epoch is the one the
  // rejection started.
  if (route->state() != DescriptorRouteState::recovering) return;
  const auto found = layer_.state_->connectedDevices.find(key);
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation) return;
  const auto& input = *found->second.inputObservation;
  if (input.descriptorInputRoute() != route || input.inputEpoch().generation() != epoch) return;
  if (const auto record = layer_.attachment(key)) {
    layer_.expireCapture(record, key, CaptureReleaseReason::descriptorRecoveryTimedOut, false);
  }
}

// Starts a new input epoch for the connection. In order, it drops the raw touch sample held for
// this key, tells the delegate the source switched, resets the parser, begins the epoch, clears
// contactDown on the attachment and announces a capture-state change.
void DeviceInputRoutes::resetDescriptorRouteInput(const ConnectedDevice& connection, HIDDeviceKey key,
                                                  std::uint64_t after, bool confirmedAllUp) {
  // Both are copied before the delegate call below, so they outlive a connection entry that the
  // call may remove.
  const auto parser = connection.parser;
  const auto input = connection.inputObservation;
  // Also a finished sample: it belongs to the input epoch that ends here and could not be saved.
  if (layer_.state_->rawSample && layer_.state_->rawSample->key == key)
    layer_.discardRawTouchSample(layer_.state_->rawSample->id, RawTouchSampleStatus::discarded());
  if (auto delegate = layer_.state_->delegate.lock()) delegate->deviceConnectionDidSwitchInputSource(layer_, key);
  if (parser) parser->resetInputState();
  if (input) {
    // The last report that counted stays behind the new epoch; at the very top nothing is left
    // to admit rather than wrapping round to admit everything.
    const std::uint64_t start = after == std::numeric_limits<std::uint64_t>::max() ? after : after + 1;
    input->beginInputEpoch(start, {.confirmedAllUp = confirmedAllUp,
                                   .restartingGuidedObservation = false,
                                   .retainingDescriptorComparison = true,
                                   .requireNewLift = false,
                                   .restartingAfterWake = false});
  }
  if (const auto record = layer_.attachment(key)) record->contactDown = false;
  layer_.notifyCaptureStateDidChange();
}

void DeviceInputRoutes::scheduleAutomaticDescriptorSelection(const std::shared_ptr<DescriptorInputRoute>& route,
                                                             HIDDeviceKey key, const ConnectedDevice& connection,
                                                             bool silentOnly) {
  if (!route || !connection.inputObservation) return;
  // The run is dropped unless both the route's observation generation and the input epoch are
  // still the ones captured here. A restart or a new epoch in between disarms it.
  const Uuid generation = route->observationGeneration();
  const Uuid epoch = connection.inputObservation->inputEpoch().generation();
  layer_.postAfterIfStillCurrent(
      silentOnly ? kSilentSelectionDelay : kSelectionDelay,
      [key, silentOnly, generation, epoch](const auto& layer, const auto& liveRoute) {
        layer->inputRoutes_->runAutomaticDescriptorSelection(liveRoute, key, silentOnly, generation, epoch);
      },
      route);
}

// The timed selection check. It starts by returning on any stale route, observation generation or
// epoch. A silent-only run decides only the silent case. A full run may also select after
// comparison, record a uniqueReport verdict without switching, or fall back to an automatic mode
// trial.
void DeviceInputRoutes::runAutomaticDescriptorSelection(const std::shared_ptr<DescriptorInputRoute>& route,
                                                        HIDDeviceKey key, bool silentOnly,
                                                        const Uuid& observationGeneration, const Uuid& epoch) {
  const auto found = layer_.state_->connectedDevices.find(key);
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation) return;
  const auto input = found->second.inputObservation;
  if (input->descriptorInputRoute() != route || route->observationGeneration() != observationGeneration ||
      input->inputEpoch().generation() != epoch) {
    return;
  }
  const auto record = layer_.attachment(key);
  if (!record || layer_.isSetupCheckTarget(key)) return;

  const std::int64_t maxContacts = input->maxContacts();
  const bool competing = inputsource::otherStrategyPassed(*input);
  // The silent case: the route proved an idle pair, yet the element path never parsed a contact
  // and no other strategy passed.
  const bool silentCase = hasVerifiedIdlePair(*route) && maxContacts == 0 && !competing;
  if (silentOnly && (!silentCase || record->contactDown)) return;
  // A lost display route holds a silent selection back for either check: the touchscreen may be
  // about to lose its capture.
  if (silentCase && record->captureLease && record->captureLease->routeLossDeadline) return;

  const double now = layer_.ports_.clock->uptime();
  const auto blocked = [&] {
    if (!layer_.state_->captureAllowed || record->appliedModePlan) return true;
    if (!inputsource::leaseAdmitsSelection(record->captureLease, now) || layer_.inDiagnosticsMode()) return true;
    const auto delegate = layer_.state_->delegate.lock();
    return delegate && !delegate->deviceConnectionCanSelectInputSource(layer_);
  };
  if (blocked()) {
    // A blocked full run ends the route's observation. A blocked silent-only run leaves the
    // observation alone, so the later full run can still decide.
    if (!silentOnly) route->cancelObservation();
    return;
  }

  if (route->selectAutomatically(maxContacts, record->contactDown, competing)) {
    // The delegate was asked above and may have changed the tables.
    const auto* current = layer_.connectionHolding(key, input.get());
    if (!current) return;
    // A selection that succeeds starts a confirmed-all-up epoch right after the route's last raw
    // report. The log line tells the two selections apart: one that followed a same-report
    // comparison (some contacts parsed) and a silent one (none parsed).
    resetDescriptorRouteInput(*current, key, route->lastRawTimestamp(), true);
    // Also in the activation log, where the support report shows how this input was chosen.
    const char* line = maxContacts != 0 ? kSelectedAfterComparison : kSelectedSilent;
    layer_.runtime().appendLog(key, line);
    layer_.logger_.info(line);
    return;
  }

  // The route did not switch input, but it proved its report. That report ID is recorded as the
  // unique verdict, with the same single ID as verified, candidate and decoded.
  if (route->verifier().verified() || route->verifiedAtReportLimit()) {
    const std::uint32_t reportID = route->decoder().reportID();
    InputStreamObservation::DescriptorComparison verdict;
    verdict.state = InputStreamObservation::DescriptorComparison::State::uniqueReport;
    verdict.verifiedReportIDs = {reportID};
    verdict.candidateReportIDs = std::vector<std::uint32_t>{reportID};
    verdict.decodedReportIDs = std::vector<std::uint32_t>{reportID};
    input->setDescriptorComparisonResult(std::move(verdict));
    return;
  }
  // This fallback is for a full run only: the last raw report was all-up, a descriptor-field plan
  // exists, exactly one contact was parsed and no other strategy passed. The descriptor-field mode
  // is then submitted as an automatic trial.
  if (!silentOnly && route->lastRawAllUp() && hasDescriptorFieldPlan(*record) && maxContacts == 1 && !competing) {
    layer_.modeTrials_->submitAutomaticMode(*record, key, true);
  }
}

void DeviceInputRoutes::completeDescriptorComparison(const ConnectedDevice& connection, HIDDeviceKey key) {
  const auto input = connection.inputObservation;
  if (!input) return;
  // For the setup-check target, the wizard decides: the delegate is told the comparison completed,
  // and nothing is installed here.
  const bool wizardTarget = layer_.setupCheck_->isReadyTarget(key);
  bool installed = false;
  if (wizardTarget) {
    if (auto delegate = layer_.state_->delegate.lock())
      delegate->deviceConnectionDidCompleteDescriptorComparison(layer_, key);
  } else if (auto route = selectCompletedDescriptorComparison(*input, key, false, false)) {
    if (const auto* current = layer_.connectionHolding(key, input.get())) {
      installDescriptorComparison(route, *current, key);
      installed = true;
    }
  }
  const auto record = layer_.attachment(key);
  // While a display matter holds the lease, a comparison that installed nothing stays open instead
  // of finishing.
  if (!installed && record && record->captureLease &&
      input->deferDescriptorComparisonForDisplay(*record->captureLease, layer_.ports_.clock->uptime())) {
    return;
  }
  input->finishDescriptorComparison(false, std::nullopt);

  const auto& verdict = input->descriptorComparisonResult();
  // allUp is false only when the verdict lists at least one report ID without a confirmed release.
  // A verdict listing report 3 there gives false, and an empty or absent list gives true.
  const bool allUp =
      !(verdict && verdict->reportIDsWithoutConfirmedRelease && !verdict->reportIDsWithoutConfirmedRelease->empty());
  if (wizardTarget) {
    const auto delegate = layer_.state_->delegate.lock();
    if (!delegate) return;
    delegate->deviceConnectionDidEndGuidedDescriptorComparison(layer_, key, allUp);
    if (allUp && input->guidedElementFramingCandidate())
      delegate->deviceConnectionDidObserveAlternateTouch(layer_, key);
    return;
  }
  // This has the same single-contact fallback as the timed selection, reached here when the
  // comparison ended all-up but with insufficient evidence.
  if (allUp && verdict && verdict->state == InputStreamObservation::DescriptorComparison::State::insufficientEvidence &&
      record && hasDescriptorFieldPlan(*record) && input->maxContacts() == 1 &&
      !inputsource::otherStrategyPassed(*input)) {
    layer_.modeTrials_->submitAutomaticMode(*record, key, true);
  }
}

std::shared_ptr<DescriptorInputRoute> DeviceInputRoutes::selectCompletedDescriptorComparison(
    const InputStreamObservation& input, HIDDeviceKey deviceKey, bool guided, bool allowsUnboundPreview) {
  // A coverage answer other than true blocks promotion, and so does a route that is already
  // installed. More than one parsed contact, awaiting a lift or another passed strategy also rule
  // it out.
  if (input.descriptorComparisonCoversAllTouchReports() != true || input.descriptorInputRoute()) return nullptr;
  if (input.maxContacts() > 1 || input.isAwaitingLift() || inputsource::otherStrategyPassed(input)) return nullptr;
  if (!layer_.state_->captureAllowed || layer_.inDiagnosticsMode()) return nullptr;
  // A guided request serves only the setup-check target, and an unguided one serves only other
  // devices.
  if (guided != layer_.isSetupCheckTarget(deviceKey)) return nullptr;
  const auto record = layer_.attachment(deviceKey);
  if (!record || record->contactDown || record->recovery.descriptorConflictReportID) return nullptr;
  if (record->appliedModePlan) return nullptr;
  const auto& lease = record->captureLease;
  // A lease is required unless an unbound preview is allowed. Even with a preview, the lease must
  // exist and be unexpired.
  if (!allowsUnboundPreview && (!lease || lease->routeLossDeadline)) return nullptr;
  if (!lease || lease->hasExpired(layer_.ports_.clock->uptime())) return nullptr;
  if (!guided) {
    const auto delegate = layer_.state_->delegate.lock();
    if (delegate && !delegate->deviceConnectionCanSelectInputSource(layer_)) return nullptr;
  }
  return DescriptorInputRoute::promoteUniqueComparison(input.descriptorComparisons(), input.maxContacts(),
                                                       allowsUnboundPreview);
}

void DeviceInputRoutes::installDescriptorComparison(const std::shared_ptr<DescriptorInputRoute>& route,
                                                    const ConnectedDevice& connection, HIDDeviceKey key) {
  const auto input = connection.inputObservation;
  if (!route || !input) return;
  // The comparison is finished under the chosen report ID before the route goes in. The new epoch
  // then starts after the route's selection boundary, marked as confirmed all-up.
  input->finishDescriptorComparison(false, route->decoder().reportID());
  input->setDescriptorInputRoute(route);
  resetDescriptorRouteInput(connection, key, route->selectionBoundary(), true);
  layer_.runtime().appendLog(key, kSelectedUnique);
  layer_.logger_.info(kSelectedUnique);
}

}  // namespace orvelo
