// Connecting a touchscreen that was just opened exclusively: its name and element parser, the
// descriptor facts and capability verdict, the Device Mode plans, the input observation with its
// epoch and shadow comparisons, the descriptor and hybrid input routes, the connection record,
// the diagnostic record and the activation state; then input delivery starts and the delegate
// hears of it. Everything runs on the main thread and nothing waits.

#include <cinttypes>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "activation/ActivationCandidateProvider.h"
#include "connection/DeviceConnection.h"
#include "connection/USBHIDRegistry.h"
#include "decoding/HIDFeatureLayout.h"
#include "decoding/LayoutAssessment.h"
#include "knowledge/CompatibilityCatalog.h"
#include "knowledge/InterpreterFactory.h"

namespace orvelo {

namespace {

using Origin = ObservedFrameOrigins::Origin;

// Axis range used for either axis when the device metadata declares none.
constexpr AxisRange kDefaultAxis = AxisRange::upTo(32767);

// Upper-case hexadecimal without leading zeros ("0" for zero), as the connection line shows IDs.
std::string hexID(std::int64_t value) {
  // Room for any 64-bit value in hexadecimal; the value is reinterpreted as unsigned, so -1 prints
  // as FFFFFFFFFFFFFFFF rather than with a sign.
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIX64, static_cast<std::uint64_t>(value));
  return text;
}

// Returns a copy of the raw descriptor bytes, or nothing when the property is missing or holds no
// data.
std::optional<std::vector<std::uint8_t>> reportDescriptor(const HidDevice& device) {
  const auto property = device.property("ReportDescriptor");
  if (!property || !property->data()) return std::nullopt;
  return *property->data();
}

// Counts slot numbers, not cookies: cookies 11, 12 and 13 mapped to slots 0, 0 and 1 give 2.
std::int64_t distinctSlots(const DeviceConnection::ContactSlotMap& slots) {
  std::set<std::uint8_t> distinct;
  for (const auto& [cookie, slot] : slots) distinct.insert(slot);
  return static_cast<std::int64_t>(distinct.size());
}

}  // namespace

// A parser's frames are accepted only while that exact parser object is the one stored for its
// key, so a reconnect that replaces it silences the old parser's callbacks.
bool DeviceConnection::isCurrentParser(HIDDeviceKey key, const ReportDescriptorInterpreter& parser) const {
  const auto found = connectedDevices_.find(key);
  return found != connectedDevices_.end() && found->second.parser.get() == &parser;
}

// The sections run in order because each feeds the next: parser and slot map feed facts and plans,
// the plans decide which comparisons are set up, and the connection is stored and its input
// started before the runtime admits and activates the key.
void DeviceConnection::onDeviceConnected(const std::shared_ptr<HidDevice>& device, HIDDeviceKey key,
                                         bool requireFreshInput, bool requireLift,
                                         const std::optional<std::vector<std::uint8_t>>& verifiedPassiveDescriptor,
                                         std::optional<HybridTouchObservation> passiveHybrid, bool passiveSwipe) {
  if (!device) return;
  // Kept alive to the end: the delegate is told at the end and may drop its last reference.
  const auto self = shared_from_this();
  // The parser callbacks hold only weak references to the layer and to the parser itself, so
  // storing them in the parser creates no ownership cycle.
  std::weak_ptr<DeviceConnection> weakLayer = self;

  // A. Identity, name and parser.
  const auto identity = rawDeviceIdentity(*device);
  const auto matchContext = profileMatchContext(*device);
  std::optional<DeviceProfileV2> profile;
  if (identity) profile = profileStore().find(identity->vendorID, identity->productID, matchContext);
  // A profile's name wins; otherwise the generic name also shows whether an identity could be
  // read.
  const std::string name = profile ? profile->name : identity ? "USB Touchscreen" : "USB Touchscreen (unidentified)";
  // Without an identity both IDs are 0 for the log line, snapshot and delegate, while the
  // learned-device record and identity-based lookups are skipped.
  const std::int64_t vendorID = identity ? identity->vendorID : 0;
  const std::int64_t productID = identity ? identity->productID : 0;

  const auto metadata = readDeviceMetadata(*device);
  const AxisRange rangeX = metadata.axes.x.value_or(kDefaultAxis);
  const AxisRange rangeY = metadata.axes.y.value_or(kDefaultAxis);

  const auto parser =
      InterpreterFactory::make(profile, rangeX, rangeY, metadata.hasContactCount, metadata.hasScanTime, ports_.mainQueue);
  std::weak_ptr<HIDReportParser> weakParser = parser;
  // Each callback first checks that layer and parser still exist and that the parser is current
  // for the key; the two below also require capture to be allowed.
  parser->setOnFrame([weakLayer, weakParser, key](const TouchFrame& frame) {
    const auto layer = weakLayer.lock();
    const auto current = weakParser.lock();
    if (!layer || !current || !layer->isCurrentParser(key, *current)) return;
    layer->onTouchFrame(frame, key, Origin::elementInterpreter);
  });
  parser->setOnIncompleteEarlySequence([weakLayer, weakParser, key] {
    const auto layer = weakLayer.lock();
    const auto current = weakParser.lock();
    if (!layer || !current || !layer->isCurrentParser(key, *current) || !layer->captureAllowed_) return;
    if (const auto delegate = layer->delegate()) delegate->deviceConnectionDidObserveIncompleteSequence(*layer, key);
  });
  // Returns false when the layer, parser or delegate is gone or capture is off; otherwise it
  // returns the delegate's answer.
  parser->setOnUnpublishedPressMotion([weakLayer, weakParser, key](const TouchPoint& from, const TouchPoint& to) {
    const auto layer = weakLayer.lock();
    const auto current = weakParser.lock();
    if (!layer || !current || !layer->isCurrentParser(key, *current) || !layer->captureAllowed_) return false;
    const auto delegate = layer->delegate();
    return delegate && delegate->deviceConnectionDidObserveUnpublishedMotion(*layer, from, to, key);
  });

  const auto slotMap = buildContactSlotMap(*device);
  const std::int64_t slotCount = distinctSlots(slotMap);
  if (identity) {
    learnedDeviceStore_->record(vendorID, productID, name, rangeX.logicalMax, rangeY.logicalMax, slotCount);
  }

  // B. Facts and candidates.
  const auto facts = descriptorFacts(*device, metadata.hasContactCount);
  // Feature reports are probed once here, and the exact-profile check below derives its
  // capabilities from their readable report IDs instead of probing again.
  const auto featureReports = FeatureReportProbe::probe(*device, *ports_.clock);
  const auto verdict = TouchCapabilityDetector::classify(facts);
  std::optional<ActivationCandidate> exactCandidate;
  if (identity) {
    const auto validated = ActivationCandidateProvider::validatedExactProfile(
        profile, vendorID, productID, matchContext, [&] {
          std::set<int> readable;
          for (const auto& report : featureReports.reports) readable.insert(report.reportID);
          return FeatureReportProbe::capabilities(*device, readable);
        });
    if (validated) exactCandidate = validated->candidate;
  }
  const auto descriptor = reportDescriptor(*device);
  std::optional<std::vector<HIDFeatureLayout::Report>> featureLayouts;
  // A descriptor that fails to parse leaves featureLayouts empty, and the planner receives no
  // layouts.
  if (descriptor) {
    auto parsed = HIDFeatureLayout::parse(*descriptor, HIDFeatureLayout::kFeatureTag);
    if (parsed) featureLayouts = std::move(*parsed);
  }
  const auto legacyCandidate = legacyLearnedCandidate(*device);
  const auto touchFingerprint = fingerprint(*device, metadata.axes.matchingX(), metadata.axes.matchingY(), slotCount,
                                            matchContext.descriptorHash);

  // C. Device Mode plans and history.
  const auto record = [&]() -> std::shared_ptr<DiscoveredTouchscreen> {
    // The record may be absent; planning, the serial-idle step, framing restoration and the
    // descriptor route all accept a null record.
    const auto found = discoveredTouchscreens_.find(key);
    return found == discoveredTouchscreens_.end() ? nullptr : found->second;
  }();
  auto planning = planDeviceModes(record, *device, matchContext.descriptorHash, featureLayouts, featureReports.reports,
                                  exactCandidate, legacyCandidate, touchFingerprint, profile);
  auto& activationLog = planning.activationLog;

  // D. Token, catalog and observation.
  const auto token = tokenAllocator_.allocate();
  const bool usesWCH = usesWCHRawReports(*device, wchDescriptorDigest_);
  const auto catalogs = compatibilityRefresh_->selection();
  const auto observation = InputStreamObservation::create(usesWCH, 0, requireLift);
  const bool tracksSerialIdle = record && record->tracksSerialIdle();
  if (requireFreshInput || tracksSerialIdle) {
    // Reports the system queued before now carry no proof of this connection's input.
    device->discardQueuedInput();
    // The new input epoch starts at the current host time, so the observation ignores what came
    // before this connection.
    observation->beginInputEpoch(ports_.clock->hostTicks(), {});
    if (tracksSerialIdle) {
      // Serial idle evidence is tied to the new epoch's generation, so idle evidence from an
      // earlier epoch no longer matches.
      record->serialModeIdle = ModeCandidateSequence::IdleEvidence(observation->inputEpoch().generation(), std::nullopt);
    }
  }
  // Also true when both are empty: no verified passive descriptor and an unreadable descriptor
  // compare equal.
  const bool passiveDescriptorMatches = verifiedPassiveDescriptor == descriptor;
  // A verified passive swipe is carried over only when no lift is required, the device does not
  // use raw reports and the descriptor equals the one passive listening verified.
  if (passiveSwipe && !requireLift && !usesWCH && passiveDescriptorMatches) {
    observation->singleTouchTracking() = SingleTouchTrackingVerifier::alreadyVerified();
    logger_.info("Verified passive swipe retained for first display selection");
  }

  // E. Shadow comparisons.
  std::optional<std::int64_t> interfaceNumber;
  if (ports_.registry) {
    if (const auto scope = USBHIDRegistry::scope(*ports_.registry, device->registryEntry())) {
      interfaceNumber = scope->interface;
    }
  }
  const auto uptime = [clock = ports_.clock] { return clock->uptime(); };
  const bool elementWatchdog = parser->config().watchdogMs.has_value();
  std::vector<ModeVerificationStore::FramingPreference> framingPreferences;
  ComparisonFieldMap comparisonFields;
  // Raw-report devices get a raw comparison only without a selected plan and with identity and
  // descriptor; element devices need 2 to 40 slots, Contact Count, Scan Time and no watchdog.
  if (usesWCH) {
    if (!planning.selectedPlan && identity && descriptor) {
      observation->setRawParserComparison(RawParserComparison::create(
          vendorID, productID, *descriptor, interfaceNumber,
          catalogs.shadowPlans ? &*catalogs.shadowPlans : nullptr, uptime, ports_.mainQueue));
    }
  } else if (!planning.selectedPlan && slotCount >= 2 && slotCount <= 40 && metadata.hasContactCount &&
             metadata.hasScanTime && !elementWatchdog) {
    // An empty map means the elements do not form one complete comparable set, and then no parser
    // comparison is set up.
    comparisonFields = parserComparisonFields(*device, slotMap, rangeX, rangeY);
    if (!comparisonFields.empty()) {
      // Stored framing is restored only for a device without profile or plans whose record carries
      // this fingerprint's instance key and whose mode identity is unique.
      if (!profile && planning.plans.empty() && touchFingerprint && record &&
          record->modePreferenceIdentity == touchFingerprint->instanceKey &&
          hasUniqueModeIdentity(touchFingerprint->instanceKey)) {
        std::optional<std::uint8_t> interface;
        if (interfaceNumber) interface = static_cast<std::uint8_t>(*interfaceNumber);
        framingPreferences = modeVerification().framingPreferences(touchFingerprint, firmwareVersion(*device), interface);
        std::vector<ModeVerificationStore::PreferenceKey> keys;
        for (const auto& preference : framingPreferences) keys.push_back(preference.key);
        // The store picks one preferred key among the stored preferences, and each preference
        // carrying that key is applied to the parser.
        if (const auto preferred = modeVerification().preferredKey(keys)) {
          for (const auto& preference : framingPreferences) {
            if (preference.key == *preferred) parser->applyRestoredFraming(preference.config);
          }
        }
      }
      // Read back from the parser, so the comparison learns whether the restored framing actually
      // took effect.
      const bool restored = parser->guidedFramingStatus() == HIDReportParser::GuidedFramingStatus::restoredPreference;
      observation->setParserComparison(
          ParserComparison::create(rangeX, rangeY, slotCount, parser->config(), restored, uptime, ports_.mainQueue));
    }
  }

  // F. Descriptor comparisons and the descriptor route.
  std::vector<DiagnosticSnapshot::TouchParserCandidate> touchParserCandidates;
  // A selected plan that may start without observed touch skips the descriptor comparisons, unless
  // the record is blocked from automatic retry; without a record it never counts.
  const bool planStartsWithoutTouch = planning.selectedPlan && record && !record->modeAutomaticRetryBlocked &&
                                      planning.selectedPlan->canStartWithoutObservedTouch(planning.prioritized);
  // Asked again: a framing restored above may have brought a watchdog interval of its own.
  const bool restoredWatchdog = parser->config().watchdogMs.has_value();
  if (!usesWCH && descriptor && !planStartsWithoutTouch && !restoredWatchdog) {
    std::vector<ShadowPlan> shadowPlans;
    if (identity && catalogs.shadowPlans) {
      shadowPlans = catalogs.shadowPlans->shadowPlans(
          CompatibilityResolver::Fingerprint{vendorID, productID, matchContext.descriptorHash, interfaceNumber},
          CompatibilityCatalog::installedParsers(), std::nullopt, true);
    }
    auto review = DescriptorTouchReport::adaptationReview(*descriptor, shadowPlans, metadata.axes.x, metadata.axes.y);
    // Each candidate is logged with the first shadow plan sharing its report ID, or as taken from
    // the current descriptor.
    for (const auto& candidate : review.candidates) {
      const ShadowPlan* plan = nullptr;
      for (const auto& shadow : shadowPlans) {
        if (shadow.reportID == candidate.reportID()) {
          plan = &shadow;
          break;
        }
      }
      const auto reportID = std::to_string(candidate.reportID());
      if (plan) {
        touchParserCandidates.push_back({candidate.reportID(), plan->id, plan->revision});
        activationLog.push_back("Touch input candidate: report " + reportID + ", catalog plan " + plan->id +
                                " revision " + std::to_string(plan->revision));
      } else {
        touchParserCandidates.push_back({candidate.reportID(), std::nullopt, std::nullopt});
        activationLog.push_back("Touch input candidate: report " + reportID + ", current HID descriptor");
      }
    }
    const bool uncoveredEmpty = review.uncoveredReportIDs && review.uncoveredReportIDs->empty();
    // Only a single candidate with every touch report covered becomes the live descriptor route;
    // when the review returns no uncovered set, coverage counts as unknown and the candidates are
    // only compared.
    if (review.candidates.size() == 1 && uncoveredEmpty) {
      const auto& decoder = review.candidates.front();
      // Counts as started from passive only without a required lift or tip switch and with a
      // verified passive descriptor equal to the current one.
      const bool startedFromPassive = !requireLift && !facts.hasTipSwitch && verifiedPassiveDescriptor &&
                                      passiveDescriptorMatches;
      const bool lagging = decoder.allowsLaggingCountOnRelease(
          identity ? std::optional(vendorID) : std::nullopt, identity ? std::optional(productID) : std::nullopt,
          matchContext.descriptorHash ? std::optional<std::string_view>(*matchContext.descriptorHash) : std::nullopt);
      observation->setDescriptorInputRoute(
          std::make_shared<DescriptorInputRoute>(decoder, true, lagging, startedFromPassive, startedFromPassive));
      if (startedFromPassive) {
        observation->armIndependentTouchFromConfirmedIdle();
        activationLog.emplace_back("Current descriptor input selected after a passive contact and release");
      }
    } else {
      // Here the candidates are only compared; coversAll also needs at least two of them and an
      // empty uncovered set.
      const bool coversAll = review.candidates.size() >= 2 && uncoveredEmpty;
      observation->configureDescriptorComparisons(std::move(review.candidates), coversAll,
                                                  std::move(review.uncoveredReportIDs));
    }
  }

  // G. Connection record and input.
  ConnectedDevice connection;
  connection.device = device;
  connection.parser = parser;
  connection.name = name;
  connection.slotMap = slotMap;
  connection.framingPreferences = std::move(framingPreferences);
  connection.allowsGuidedElementFraming = !profile;
  connection.comparisonFields = std::move(comparisonFields);
  connection.inputObservation = observation;
  connection.capture = std::make_shared<InputReportBuffer>(*device, InputReportBuffer::kTouchscreenFallback,
                                                           InputReportBuffer::kTouchscreenLimit);
  connection.displayModelCatalog = catalogs.displayModels();
  connection.routingToken = token;
  // A new connection cancels any running setup-check session before it is stored.
  if (runtime().wizardTargetKey()) cancelWizardSession();
  {
    // An earlier connection of the key keeps its report buffer until the device's callbacks
    // point at the new one.
    std::optional<ConnectedDevice> replaced;
    if (const auto found = connectedDevices_.find(key); found != connectedDevices_.end()) replaced = found->second;
    connectedDevices_.insert_or_assign(key, connection);
    startTouchscreenInput(connection);
  }

  // H. Diagnostic record and hybrid reports.
  auto snapshot = buildSnapshot(*device, vendorID, productID, name, rangeX.logicalMax, rangeY.logicalMax,
                                metadata.hasContactCount, facts, slotCount,
                                profile ? std::optional(profile->name) : std::nullopt, verdict.reason, featureReports,
                                verdict.mode, activationLog);
  snapshot.declaredAxes = metadata.axes;
  snapshot.recordElementAssembly(*parser);
  if (planning.previouslyVerified) snapshot.modeVerification = ModeVerification::previouslyVerified;
  snapshot.modePreference = ModePreferenceEvidence(
      planning.historyStatus, touchFingerprint ? std::optional(touchFingerprint->instanceKey) : std::nullopt);
  if (!touchParserCandidates.empty()) snapshot.touchParserCandidates = std::move(touchParserCandidates);
  if (descriptor) {
    snapshot.touchInputLayout = DescriptorTouchReport::assessInputLayout(*descriptor, metadata.axes.x, metadata.axes.y);
    const auto hybrids = DescriptorTouchReport::singleSlotHybridCandidates(*descriptor);
    // Each hybrid candidate gets a fresh observation keyed by its report ID; one retained from
    // passive listening may replace it just below.
    if (!hybrids.empty()) {
      std::vector<std::uint8_t> ids;
      for (const auto& hybrid : hybrids) {
        ids.push_back(hybrid.reportID());
        observation->hybridObservations().insert_or_assign(hybrid.reportID(),
                                                           HybridTouchObservation(hybrid, ports_.clock->timebase()));
      }
      snapshot.possibleSingleSlotHybridReportIDs = std::move(ids);
    }
    const auto uncovered = DescriptorTouchReport::uncoveredTouchReportIDs(hybrids, *descriptor);
    // Only a sole hybrid report that leaves no touch report uncovered becomes the sole hybrid
    // route.
    if (hybrids.size() == 1 && uncovered && uncovered->empty()) {
      const std::uint32_t reportID = hybrids.front().reportID();
      observation->setSoleHybridTouchReportID(reportID);
      // The passive hybrid observation replaces the fresh one only under the passive-swipe
      // conditions plus no tip switch, when it decoded the same report ID and verified a release.
      if (!requireLift && !facts.hasTipSwitch && !usesWCH && passiveDescriptorMatches && passiveHybrid &&
          passiveHybrid->decoder().reportID() == reportID &&
          (passiveHybrid->verifiedSingleReleaseTimestamp() || passiveHybrid->verifiedReleaseTimestamp())) {
        observation->hybridObservations().insert_or_assign(reportID, std::move(*passiveHybrid));
        activationLog.emplace_back("Verified passive hybrid touch retained across exclusive capture");
      }
    }
  }
  if (!planning.plans.empty()) {
    std::vector<DiagnosticSnapshot::DeviceModeCandidate> candidates;
    for (const auto& plan : planning.plans) {
      DiagnosticSnapshot::DeviceModeCandidate candidate;
      candidate.reportID = plan.candidate.reportID;
      candidate.source = std::string(toString(plan.candidate.source));
      // Marks which plan the planning selected for a trial; with no selected plan none is marked.
      candidate.selectedForTrial = planning.selectedPlan == plan;
      candidates.push_back(std::move(candidate));
    }
    snapshot.deviceModeCandidates = std::move(candidates);
  }
  if (identity && catalogs.hints) {
    auto hints = catalogs.hints->hints(vendorID, productID, matchContext.descriptorHash);
    if (!hints.empty()) snapshot.compatibilityHints = std::move(hints);
  }
  // The record's log keeps every line added above (the descriptor and hybrid decisions too).
  snapshot.activationLog = activationLog;

  // I. Activation state.
  Runtime::State state;
  if (identity) state.identity = Runtime::Identity{vendorID, productID};
  state.mode = verdict.mode;
  state.activationLog = activationLog;
  state.diagnostic = std::move(snapshot);
  // The runtime receives the key's state here but activates it only after logging and the delegate
  // call.
  runtime().admit(key, std::move(state));

  // J. Logs and delegate.
  logger_.info("Connected: {} VID=0x{} PID=0x{} maxX={} maxY={} hasCC={} slots={} mode={}", name, hexID(vendorID),
               hexID(productID), rangeX.logicalMax, rangeY.logicalMax, metadata.hasContactCount, slotCount,
               toString(verdict.mode));
  // Registered after input delivery began, so releases that arrive before this line are not
  // logged.
  parser->setOnUnpublishedReleaseAxes([](bool receivedX, bool receivedY) {
    logger().notice("Touch released without an assembled contact: receivedXAfterPress={}, receivedYAfterPress={}",
                    receivedX, receivedY);
  });
  logger_.info("Configured touch element framing: {}. Actual admitted frame origin is recorded separately.",
               pub(parser->config().diagnosticSummary()));
  // Without a token the delegate hears only of exhaustion and never of the connection itself.
  if (!token) {
    logger_.error("Routing token space exhausted — {} admitted without a routing token", name);
    if (const auto delegate = delegate_.lock()) delegate->deviceConnectionDidExhaustTokens(*this);
  } else if (const auto delegate = delegate_.lock()) {
    delegate->deviceConnectionDidConnect(*this, DeviceInfo{name, vendorID, productID, slotCount}, *token,
                                         touchFingerprint);
  }
  // Activation runs for every connection, with or without a token, and mouse endpoint pairing
  // follows it.
  runtime().activate(key, {});
  pairWCHMouseEndpoints(false);
}

}  // namespace orvelo
