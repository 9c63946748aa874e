// The report path of a captured touchscreen: one call per timestamped raw input report, routed by
// kind to the single-slot hybrid assembler, the raw touch sample, the descriptor alternative
// check, the descriptor route, the per-report descriptor comparisons or the WCH raw decoder.
// Report bytes are read only inside the buffer and the checked length: a report longer than the
// buffer is counted, never decoded. Main thread only.

#include <algorithm>
#include <string>
#include <variant>

#include "connection/DeviceCapturedInput.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceInputRoutes.h"
#include "connection/DeviceSetupCheck.h"
#include "decoding/WCHRawTouchReport.h"

namespace orvelo {

namespace {

using Origin = ObservedFrameOrigins::Origin;

// The report's bytes when it is one whole report of `decoder`: a successful report of exactly the
// payload length, or of the payload plus the ID byte for a numbered report, inside the buffer.
std::optional<std::span<const std::uint8_t>> decoderBytes(const DescriptorTouchReport& decoder, bool succeeded,
                                                          std::span<const std::uint8_t> report, std::int64_t length,
                                                          std::int64_t capacity) {
  // A failed report never yields bytes, so every decoder sees such a report as a missing frame
  // (nullopt) rather than as data.
  if (!succeeded) return std::nullopt;
  const std::int64_t payload = decoder.payloadLength();
  // A report fits when it is exactly the payload, or the payload plus its ID byte for a numbered
  // decoder. With payload 30 and report ID 2, lengths 30 and 31 fit; with report ID 0, only 30
  // does.
  const bool fits = length == payload || (decoder.reportID() != 0 && length == payload + 1);
  // Oversized reports stop here, so nothing reads past the capture buffer or the span handed in;
  // such reports are only counted by the caller.
  if (!fits || length > capacity || length > static_cast<std::int64_t>(report.size())) return std::nullopt;
  return report.first(static_cast<std::size_t>(length));
}

// Clears the attachment's raw-frame mark when the report has been handled, however it ends.
struct RawFrameMark {
  // Set only for an attachment that tracks serial idle; left null, the destructor does nothing.
  std::shared_ptr<DiscoveredTouchscreen> record;
  RawFrameMark() = default;
  // Not copyable, so exactly one mark clears the epoch, and only once.
  RawFrameMark(const RawFrameMark&) = delete;
  RawFrameMark& operator=(const RawFrameMark&) = delete;
  ~RawFrameMark() {
    // Runs on every exit from onInputReport, early returns included, so the epoch stamp lives only
    // while one report is handled.
    if (record) record->serialRawFrameEpoch.reset();
  }
};

// A serial-idle attachment learns which input epoch its raw frame belongs to while the report is
// handled; a failed report breaks any idle stretch in progress.
void markSerialRawFrame(RawFrameMark& mark, const std::shared_ptr<DiscoveredTouchscreen>& record, bool succeeded,
                        const Uuid& generation) {
  // Attachments without serial-idle tracking get no mark and keep their raw-frame epoch untouched.
  if (!record || !record->tracksSerialIdle()) return;
  // Armed before the branch, so a failed report also ends with serialRawFrameEpoch cleared.
  mark.record = record;
  if (succeeded) {
    record->serialRawFrameEpoch = generation;
  } else if (record->serialModeIdle) {
    // A failed report resets both the idle epoch and the tip-release flag, so any idle stretch
    // must begin again from a later successful report.
    record->serialModeIdle->idleEpoch.reset();
    record->serialModeIdle->sawTipRelease = false;
  }
}

}  // namespace

// Each step re-checks holdsObservation after anything that may call out, and returns once the key
// no longer holds this observation.
void DeviceCapturedInput::onInputReport(HIDDeviceKey deviceKey, std::int32_t result, std::uint32_t reportID,
                                        std::span<const std::uint8_t> report, std::int64_t length,
                                        std::uint64_t timestamp) {
  // A status of zero is success. Failed reports still pass the counting, hybrid and comparison
  // steps, which treat them as missing or broken frames.
  const bool succeeded = result == 0;
  if (traceInputIngress_)
    traceIngress(succeeded ? "report" : "reportIOError", ingressDisposition(deviceKey, timestamp));
  // With capture switched off, reports are neither counted nor decoded.
  if (!layer_.state_->captureAllowed) return;
  const auto found = layer_.state_->connectedDevices.find(deviceKey);
  // The capture is needed for the buffer capacity that bounds every length check below.
  if (found == layer_.state_->connectedDevices.end() || !found->second.inputObservation || !found->second.capture)
    return;
  // Held across delegate calls, which may release the connection; each later step first checks
  // that the key still holds this observation. The buffer outlives this call either way.
  const auto observation = found->second.inputObservation;
  const auto capture = found->second.capture;
  // Reports older than the current input epoch are dropped before they are counted.
  if (!observation->inputEpoch().admit(timestamp)) return;
  // The whole-report request is sent once per parser input generation. Storing the generation
  // stops it from being repeated for every report until the parser is reset again.
  if (const auto& parser = found->second.parser;
      parser && found->second.device && found->second.wholeReportGeneration != parser->inputGeneration()) {
    // This report's values come after this callback: all of them, for the reset parser.
    found->second.device->deliverWholeReports();
    found->second.wholeReportGeneration = parser->inputGeneration();
  }
  // Every length check below bounds reads by this capacity as well as by the span's size.
  const std::int64_t capacity = capture->capacity();
  const auto generation = observation->inputEpoch().generation();

  const auto known = layer_.state_->discoveredTouchscreens.find(deviceKey);
  // Null when no discovered attachment exists; the steps that need it check for that.
  const auto record = known == layer_.state_->discoveredTouchscreens.end() ? nullptr : known->second;
  // Declared before any early return, so its destructor clears the raw-frame mark on every path.
  RawFrameMark mark;
  markSerialRawFrame(mark, record, succeeded, generation);

  // The observation's report list is still empty before observeReport, so this logs only the first
  // report of the connection.
  if (observation->reports().empty()) {
    layer_.logger_.info("First captured raw HID callback: report ID {}, I/O status {}", reportID, result);
  }
  // Counts every admitted report, failed or oversized ones included, with its true length.
  observation->observeReport(reportID, length);

  // False means the active hybrid input consumed the report; no other step may see it.
  if (!handleHybridReport(observation, capacity, deviceKey, record, succeeded, reportID, report, length, timestamp)) {
    return;
  }
  // The hybrid step may have called the delegate, which can replace or drop the connection.
  if (!layer_.holdsObservation(deviceKey, *observation)) return;

  // The sample's handler runs inside and may end the capture.
  if (recordRawSampleReport(deviceKey, generation, succeeded, reportID, report, length, capacity, timestamp) &&
      !layer_.holdsObservation(deviceKey, *observation)) {
    return;
  }

  // Held locally so later calls that replace the observation's route do not change which route
  // this report is checked against.
  const auto route = observation->descriptorInputRoute();
  // While the route suppresses elements, a report of one of its idle alternatives goes only to the
  // alternative check.
  if (route && route->suppressesElements() && record && route->idleAlternativeDecoders().contains(reportID)) {
    checkDescriptorAlternative(observation, route, record, deviceKey, succeeded, reportID, report, length, capacity,
                               timestamp);
    return;
  }

  // The route decodes its own report ID unless a lift is awaited or the route has gone back to
  // elements (retained or restored).
  if (!observation->isAwaitingLift() && route && route->decoder().reportID() == reportID &&
      route->state() != DescriptorRouteState::elementsRetained &&
      route->state() != DescriptorRouteState::elementsRestored) {
    std::optional<TouchFrame> points;
    // A failed or mis-sized report still reaches the route, with no points, at its timestamp.
    if (const auto bytes = decoderBytes(route->decoder(), succeeded, report, length, capacity)) {
      points = route->decode(*bytes);
    }
    // The key was confirmed held above, and no call out has run since.
    layer_.inputRoutes_->observeDescriptorInput(route, std::move(points), timestamp, deviceKey,
                                                layer_.state_->connectedDevices.at(deviceKey));
    if (!layer_.holdsObservation(deviceKey, *observation)) return;
    // The scan wait is armed only if observing the input left the connection in place.
    layer_.inputRoutes_->armScanWait(route, deviceKey, timestamp);
  }

  // Comparisons see every admitted report, failed ones too; decoderBytes turns those into missing
  // frames.
  observeDescriptorComparison(observation, capacity, deviceKey, succeeded, reportID, report, length, timestamp);
  if (!layer_.holdsObservation(deviceKey, *observation)) return;

  // Only successful reports reach the WCH decoder; a failure is recorded as the observation's last
  // error.
  if (!succeeded) {
    observation->setLastError("Raw callback: " + layer_.ioReturnDescription(result));
    return;
  }
  if (observation->usesWCHRawReports()) observeWCHReport(observation, deviceKey, reportID, report, length, capacity);
}

// Returns false, so the report goes on, unless a recording sample exists for this key and the
// report succeeded, is newer than the sample's minimum timestamp, and has a length from 1 up to
// the capacity and the buffer size.
bool DeviceCapturedInput::recordRawSampleReport(HIDDeviceKey deviceKey, const Uuid& generation, bool succeeded,
                                                std::uint32_t reportID, std::span<const std::uint8_t> report,
                                                std::int64_t length, std::int64_t capacity, std::uint64_t timestamp) {
  // A raw touch sample of this device records what the report carries.
  if (!layer_.state_->rawSample || layer_.state_->rawSample->key != deviceKey ||
      !std::holds_alternative<RawTouchSampleStatus::Recording>(layer_.state_->rawSample->sample.status.value) ||
      !succeeded || timestamp <= layer_.state_->rawSample->minimumTimestamp || length <= 0 || length > capacity ||
      length > static_cast<std::int64_t>(report.size())) {
    return false;
  }
  // A report from another input epoch discards the sample instead of recording into it; either way
  // the report counts as taken.
  if (layer_.state_->rawSample->epoch == generation) {
    layer_.state_->rawSample->sample.observe(reportID, report.first(static_cast<std::size_t>(length)),
                                             layer_.ports_.clock->uptime());
    // Once observing ends the recording, for example when the sample is complete, it is published.
    if (!layer_.state_->rawSample->sample.status.isRecording()) layer_.publishRawSample(layer_.state_->rawSample);
  } else {
    layer_.discardRawTouchSample(layer_.state_->rawSample->id, RawTouchSampleStatus::discarded());
  }
  return true;
}

void DeviceCapturedInput::checkDescriptorAlternative(const std::shared_ptr<InputStreamObservation>& observation,
                                                     const std::shared_ptr<DescriptorInputRoute>& route,
                                                     const std::shared_ptr<DiscoveredTouchscreen>& record,
                                                     HIDDeviceKey deviceKey, bool succeeded, std::uint32_t reportID,
                                                     std::span<const std::uint8_t> report, std::int64_t length,
                                                     std::int64_t capacity, std::uint64_t timestamp) {
  // The caller checked that this report ID is an idle alternative, so find never fails here.
  const auto& decoder = route->idleAlternativeDecoders().find(reportID)->second;
  // The bytes are decoded only inside the closure handed to alternativeConflict, with an empty
  // second argument and false.
  const auto conflict = route->alternativeConflict(reportID, timestamp, [&]() -> std::optional<TouchFrame> {
    const auto bytes = decoderBytes(decoder, succeeded, report, length, capacity);
    if (!bytes) return std::nullopt;
    return decoder.decode(*bytes, {}, false);
  });
  // Only the first conflicting report arms a release: with no conflict, or a release already
  // pending, nothing changes.
  if (!conflict || record->modeTrialOutput.releasePending) return;
  record->modeTrialOutput = ModeTrialOutputGate{.waitingForLift = false, .releasePending = true};
  // Recovery keeps the first conflict it saw; later ones do not overwrite it.
  if (!record->recovery.descriptorConflictReportID) {
    record->recovery.descriptorConflictReportID = decoder.reportID();
    record->recovery.descriptorConflict = *conflict;
  }
  observation->setLastError(*conflict == DescriptorConflict::unreadableReport
                                ? "Alternate descriptor report could not be decoded"
                                : "Alternate descriptor report contained active contacts");
  if (const auto delegate = layer_.state_->delegate.lock())
    delegate->deviceConnectionDidSwitchInputSource(layer_, deviceKey);
  // The expiry runs on a later main-queue turn and re-checks the same attachment object, the same
  // observation and the still-pending release before it ends the capture.
  layer_.postIfStillCurrent(
      [deviceKey](const auto& layer, const auto& touchscreen, const auto& input) {
        const auto known = layer->state_->discoveredTouchscreens.find(deviceKey);
        if (known == layer->state_->discoveredTouchscreens.end() || known->second != touchscreen) return;
        if (!layer->holdsObservation(deviceKey, *input) || !touchscreen->modeTrialOutput.releasePending) return;
        layer->expireCapture(touchscreen, deviceKey, CaptureReleaseReason::descriptorAlternativeBecameActive, true);
      },
      record, observation);
}

void DeviceCapturedInput::observeWCHReport(const std::shared_ptr<InputStreamObservation>& observation,
                                           HIDDeviceKey deviceKey, std::uint32_t reportID,
                                           std::span<const std::uint8_t> report, std::int64_t length,
                                           std::int64_t capacity) {
  // A negative length, or one past the capacity or the buffer, is reported as an error and never
  // decoded.
  if (length < 0 || length > capacity || length > static_cast<std::int64_t>(report.size())) {
    observation->setLastError("Invalid raw report length");
    return;
  }
  const auto bytes = report.first(static_cast<std::size_t>(length));
  const auto decoded = WCHRawTouchReport::decode(reportID, bytes);
  // The raw comparison sees every decode outcome, failures included, before the failure returns.
  if (const auto& comparison = observation->rawParserComparison()) comparison->observe(reportID, bytes, decoded);
  if (const auto* failure = std::get_if<WCHRawTouchReport::Failure>(&decoded)) {
    observation->setLastError(failure->reason);
    return;
  }
  const auto* contacts = std::get_if<WCHRawTouchReport::Contacts>(&decoded);
  // A result that is neither a failure nor contacts delivers nothing.
  if (contacts == nullptr) return;
  // If the digitizer ends a lift wait, capture state listeners are told before any frame is
  // delivered.
  const bool awaitingBefore = observation->isAwaitingLift();
  auto frames = observation->wchSource().digitizer(contacts->frame);
  if (awaitingBefore && !observation->isAwaitingLift()) {
    layer_.notifyCaptureStateDidChange();
    if (!layer_.holdsObservation(deviceKey, *observation)) return;
  }
  // Two frames mean an input-source switch. The delegate hears of it first, then the transition
  // frame goes out, then the report's own frame, each after a re-check.
  if (frames.size() == 2) {
    if (const auto delegate = layer_.state_->delegate.lock())
      delegate->deviceConnectionDidSwitchInputSource(layer_, deviceKey);
    if (!layer_.holdsObservation(deviceKey, *observation)) return;
    layer_.onTouchFrame(frames[0], deviceKey, Origin::sourceTransition);
    if (!layer_.holdsObservation(deviceKey, *observation)) return;
    layer_.onTouchFrame(frames[1], deviceKey, Origin::wchDigitizerReport);
  } else if (frames.size() == 1) {
    layer_.onTouchFrame(frames[0], deviceKey, Origin::wchDigitizerReport);
  }
}

bool DeviceCapturedInput::handleHybridReport(const std::shared_ptr<InputStreamObservation>& observation,
                                             std::int64_t capacity, HIDDeviceKey deviceKey,
                                             const std::shared_ptr<DiscoveredTouchscreen>& record, bool succeeded,
                                             std::uint32_t reportID, std::span<const std::uint8_t> report,
                                             std::int64_t length, std::uint64_t timestamp) {
  // Report IDs without a hybrid observation pass through untouched (true).
  auto& hybrids = observation->hybridObservations();
  const auto found = hybrids.find(reportID);
  if (found == hybrids.end()) return true;
  auto& hybrid = found->second;
  const std::uint8_t decoderID = hybrid.decoder().reportID();
  // Missing bytes (failed or mis-sized report) still go to observe, which decides whether that
  // rejects or is ignored.
  const auto bytes = decoderBytes(hybrid.decoder(), succeeded, report, length, capacity);
  // State is read before observe, so changes made by this report can be told apart afterwards.
  const bool wasIdle = !hybrid.hasFrameInProgress();
  const bool independentBefore = hybrid.verifier().verified();
  const bool eitherBefore = independentBefore || hybrid.singleTracking().verified();
  const auto output = hybrid.observe(bytes, timestamp, layer_.ports_.clock->uptime());
  using Kind = HybridTouchObservation::Output::Kind;

  // For the active hybrid input, the report is consumed whatever its kind: this branch always
  // returns false.
  if (observation->activeHybridReportID() == reportID && record) {
    switch (output.kind) {
      case Kind::rejectedReport:
        // A failed transfer and an invalid frame are recorded as different conflicts.
        layer_.inputRoutes_->failHybridInput(
            record, deviceKey, observation, decoderID,
            succeeded ? DescriptorConflict::invalidHybridFrame : DescriptorConflict::hybridTransportFailure);
        break;
      case Kind::ignoredReport:
        break;
      case Kind::partialFrame:
        // Only a partial frame that starts from idle begins the continuation watch; further parts
        // of the same frame do not re-arm it.
        if (wasIdle) watchHybridContinuation(observation, deviceKey, *record, reportID, decoderID);
        break;
      case Kind::decodedFrame: {
        // Read before the frame is delivered, which may change it.
        const bool contactDown = record->contactDown;
        layer_.onTouchFrame(output.points, deviceKey, Origin::hybridReport);
        if (!layer_.holdsObservation(deviceKey, *observation)) break;
        // Looked up again instead of reusing `hybrid`, as delivering the frame may have changed
        // the hybrid map.
        const auto held = observation->hybridObservations().find(reportID);
        const bool independentNow =
            held != observation->hybridObservations().end() && held->second.verifier().verified();
        // True only on this report's transition from unverified to verified.
        const bool provedNow = !independentBefore && independentNow;
        if (provedNow) layer_.runtime().noteIndependentTouch(deviceKey);
        // Also notifies when a frame in progress ends with no points while no contact was down.
        if (provedNow || (!wasIdle && !contactDown && output.points.empty())) layer_.notifyCaptureStateDidChange();
        break;
      }
    }
    return false;
  }

  // For the setup wizard's ready target with a single hybrid candidate, the report only feeds a
  // preview: a decoded frame as is, a rejected report as an empty frame, and nothing otherwise.
  if (layer_.setupCheck_->isReadyTarget(deviceKey) && hybrids.size() == 1) {
    const bool eitherNow = hybrid.verifier().verified() || hybrid.singleTracking().verified();
    if ((eitherBefore || eitherNow) && !observation->independentTouchVerified()) {
      std::optional<TouchFrame> preview;
      if (output.kind == Kind::decodedFrame) preview = output.points;
      if (output.kind == Kind::rejectedReport) preview = TouchFrame{};
      if (preview) {
        if (const auto delegate = layer_.state_->delegate.lock()) {
          delegate->deviceConnectionDidPreviewHybridTouch(layer_, *preview, deviceKey);
        }
      }
    }
    return true;
  }

  // From here on, only a decoded empty frame, a release, goes further.
  if (output.kind != Kind::decodedFrame || !output.points.empty()) return true;
  // The element path learns of this release only from this report's values, which the port
  // delivers after this callback in the same turn of the main queue: until then the attachment
  // still shows its last finger down. So the release is only noted here; the selection step, posted
  // behind those values, asks for the verified release and every other condition itself.
  const auto release = DeviceInputRoutes::provenHybridRelease(*observation, hybrid);
  // With no proven release, stop. A release at another timestamp still counts when a frame was in
  // progress, but not from idle: from idle, the release must be this report's own.
  if (!release || (*release != timestamp && wasIdle)) return true;
  layer_.notifyCaptureStateDidChange();
  // Selection is scheduled only if the notification left this observation in place.
  if (layer_.holdsObservation(deviceKey, *observation)) {
    layer_.inputRoutes_->scheduleHybridInputSelection(layer_.state_->connectedDevices.at(deviceKey), deviceKey,
                                                      reportID, *release);
  }
  return true;
}

void DeviceCapturedInput::watchHybridContinuation(const std::shared_ptr<InputStreamObservation>& observation,
                                                  HIDDeviceKey deviceKey, const DiscoveredTouchscreen& record,
                                                  std::uint32_t reportID, std::uint8_t decoderID) {
  // A partial frame with no contact down yet changes the capture state shown.
  if (!record.contactDown) {
    layer_.notifyCaptureStateDidChange();
    if (!layer_.holdsObservation(deviceKey, *observation)) return;
  }
  // The notification above was followed by a hold check, so this report's hybrid entry is still
  // present.
  const auto started = observation->hybridObservations().at(reportID).frameStartUptime();
  if (!started) return;
  // A frame begun must go on within 0.1 s, or the hybrid input is broken.
  layer_.postAfterIfStillCurrent(
      *started + 0.1 - layer_.ports_.clock->uptime(),
      [deviceKey, reportID, decoderID, start = *started](const auto& layer, const auto& input) {
        // Fails the input only if the same report ID is still active and its recorded frame start
        // is the one this watch was armed for.
        if (input->activeHybridReportID() != reportID) return;
        const auto held = input->hybridObservations().find(reportID);
        if (held == input->hybridObservations().end() || held->second.frameStartUptime() != start) return;
        const auto known = layer->state_->discoveredTouchscreens.find(deviceKey);
        if (known == layer->state_->discoveredTouchscreens.end()) return;
        layer->inputRoutes_->failHybridInput(known->second, deviceKey, input, decoderID,
                                             DescriptorConflict::missingHybridContinuation);
      },
      observation);
}

void DeviceCapturedInput::observeDescriptorComparison(const std::shared_ptr<InputStreamObservation>& observation,
                                                      std::int64_t capacity, HIDDeviceKey deviceKey, bool succeeded,
                                                      std::uint32_t reportID, std::span<const std::uint8_t> report,
                                                      std::int64_t length, std::uint64_t timestamp) {
  // A comparison is skipped while a lift is awaited, when none exists for this ID, once its
  // deadline has passed, or when the route is neither waiting for touch nor observing.
  if (observation->isAwaitingLift()) return;
  const auto found = observation->descriptorComparisons().find(reportID);
  if (found == observation->descriptorComparisons().end() || !found->second) return;
  const auto route = found->second;
  const double now = layer_.ports_.clock->uptime();
  if (const auto deadline = observation->descriptorComparisonDeadline(); deadline && now >= *deadline) return;
  if (route->state() != DescriptorRouteState::waitingForTouch && route->state() != DescriptorRouteState::observing) {
    return;
  }

  std::optional<TouchFrame> points;
  if (const auto bytes = decoderBytes(route->decoder(), succeeded, report, length, capacity)) {
    points = route->decode(*bytes);
  }
  // Checked before observeRaw, so the ID counts as decoded only when this report is newer than the
  // route's last raw report.
  if (points && route->lastRawTimestamp() < timestamp) observation->descriptorComparisonDecodedIDs().insert(reportID);

  // The guided notice is posted once, on the report that first gives evidence, and only for the
  // ready target.
  const bool hadGuidedEvidence = route->guidedSingle().evidenceTimestamp.has_value();
  route->observeRaw(std::move(points), timestamp);
  bool postedGuidedNotice = false;
  if (!hadGuidedEvidence && route->guidedSingle().evidenceTimestamp && layer_.setupCheck_->isReadyTarget(deviceKey)) {
    postedGuidedNotice = true;
    layer_.postIfStillCurrent(
        [deviceKey, reportID](const auto& layer, const auto& compared) {
          // Re-checked on the later turn: the ready target and the comparison entry may both have
          // changed since posting.
          if (!layer->setupCheck().isReadyTarget(deviceKey)) return;
          const auto& input = layer->state_->connectedDevices.at(deviceKey).inputObservation;
          if (!input) return;
          const auto current = input->descriptorComparisons().find(reportID);
          if (current == input->descriptorComparisons().end() || current->second != compared) return;
          if (const auto delegate = layer->delegate()) {
            delegate->deviceConnectionDidCompleteDescriptorComparison(*layer, deviceKey);
          }
        },
        route);
  }

  const bool observingPair = route->state() == DescriptorRouteState::observing;
  // Completion is posted only when startDescriptorComparisonWindow reports that a window began,
  // and only if it set a deadline.
  if (!observation->startDescriptorComparisonWindow(now, observingPair, postedGuidedNotice)) return;
  const auto deadline = observation->descriptorComparisonDeadline();
  if (!deadline) return;
  layer_.postAfterIfStillCurrent(
      *deadline - now,
      [deviceKey, reportID](const auto& layer, const auto& input, const auto& compared) {
        if (!layer->holdsObservation(deviceKey, *input)) return;
        const auto current = input->descriptorComparisons().find(reportID);
        if (current == input->descriptorComparisons().end() || current->second != compared) return;
        // Completion receives a copy of the table entry, not a reference into the table.
        const ConnectedDevice held = layer->state_->connectedDevices.at(deviceKey);
        layer->inputRoutes_->completeDescriptorComparison(held, deviceKey);
      },
      observation, route);
}

}  // namespace orvelo
