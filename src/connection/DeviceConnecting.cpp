// The steps of connecting a just-seized touchscreen (DeviceConnecting.h), lettered A to J in the
// order connect runs them. Main thread only.

#include "connection/DeviceConnecting.h"

#include <cinttypes>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "activation/ActivationCandidateProvider.h"
#include "connection/DeviceCapturedInput.h"
#include "connection/DeviceCompanionMice.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "connection/DeviceModeTrials.h"
#include "connection/DeviceSetupCheck.h"
#include "connection/USBHIDRegistry.h"
#include "decoding/ContactScanAssembly.h"
#include "decoding/HIDFeatureLayout.h"
#include "decoding/LayoutAssessment.h"
#include "knowledge/CompatibilityCatalog.h"
#include "knowledge/InterpreterFactory.h"

namespace orvelo {

namespace {

using Origin = ObservedFrameOrigins::Origin;

// Used for X or Y when the device metadata declares no range for that axis.
constexpr AxisRange kDefaultAxis = AxisRange::upTo(32767);

// Upper-case hexadecimal without leading zeros ("0" for zero), as the connection line shows IDs.
std::string hexID(std::int64_t value) {
  // 24 characters hold the 16 hex digits of any 64-bit value plus the terminator. A negative value
  // prints as its 64-bit two's complement, so −1 gives FFFFFFFFFFFFFFFF.
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIX64, static_cast<std::uint64_t>(value));
  return text;
}

// Copies the bytes of the ReportDescriptor property; gives nothing when the property is absent or
// is not data.
std::optional<std::vector<std::uint8_t>> reportDescriptor(const HidDevice& device) {
  const auto property = device.property("ReportDescriptor");
  if (!property || !property->data()) return std::nullopt;
  return *property->data();
}

// Counts distinct slot numbers, not cookies: three cookies mapped to slots 0, 0 and 1 give 2.
std::int64_t distinctSlots(const DeviceConnection::ContactSlotMap& slots) {
  std::set<std::uint8_t> distinct;
  for (const auto& [cookie, slot] : slots) distinct.insert(slot);
  return static_cast<std::int64_t>(distinct.size());
}

}  // namespace

// What one connection is built from, filled in step by step (A to J below), each step reading
// what the earlier ones found. Lives for one call of connect.
struct DeviceConnecting::Connecting {
  // What the caller handed over.
  std::shared_ptr<HidDevice> device;
  HIDDeviceKey key;
  bool requireFreshInput = false;
  bool requireLift = false;
  // A reference to the caller's argument, so a Connecting must not outlive the connect call that
  // built it.
  const std::optional<std::vector<std::uint8_t>>& verifiedPassiveDescriptor;
  std::optional<HybridTouchObservation> passiveHybrid;
  bool passiveSwipe = false;
  // A. Identity, name and parser.
  std::optional<RawDeviceIdentity> identity{};
  DeviceProfileStore::MatchContext matchContext{};
  std::optional<DeviceProfileV2> profile{};
  std::string name{};
  std::int64_t vendorID = 0;
  std::int64_t productID = 0;
  DeviceFacts::DeviceMetadata metadata{};
  AxisRange rangeX{};
  AxisRange rangeY{};
  std::shared_ptr<HIDReportParser> parser{};
  DeviceFacts::ContactSlotMap slotMap{};
  std::int64_t slotCount = 0;
  std::int64_t contactCapacity = 0;  // contacts the controller can track, at least the slots
  // B. Facts and candidates.
  TouchCapabilityDetector::Facts facts{};
  FeatureReportProbe::ProbeResult featureReports{};
  TouchCapabilityDetector::Verdict verdict{};
  std::optional<ActivationCandidate> exactCandidate{};
  std::optional<std::vector<std::uint8_t>> descriptor{};
  std::optional<std::vector<HIDFeatureLayout::Report>> featureLayouts{};
  std::optional<ActivationCandidate> legacyCandidate{};
  std::optional<TouchscreenFingerprint> touchFingerprint{};
  // C. Device Mode plans and history.
  std::shared_ptr<DiscoveredTouchscreen> record{};
  DeviceModePlanning planning{};
  // D. Token, catalog and observation.
  std::optional<DeviceConnectionToken> token{};
  bool usesWCH = false;
  SignedCompatibilityCatalog::Selection catalogs{};
  std::shared_ptr<InputStreamObservation> observation{};
  bool passiveDescriptorMatches = false;
  // E. Shadow comparisons.
  std::optional<std::int64_t> interfaceNumber{};
  std::vector<ModeVerificationStore::FramingPreference> framingPreferences{};
  DeviceFacts::ComparisonFieldMap comparisonFields{};
  // F. Descriptor comparisons.
  std::vector<DiagnosticSnapshot::TouchParserCandidate> touchParserCandidates{};
};

void DeviceConnecting::connect(const std::shared_ptr<HidDevice>& device, HIDDeviceKey key, bool requireFreshInput,
                               bool requireLift,
                               const std::optional<std::vector<std::uint8_t>>& verifiedPassiveDescriptor,
                               std::optional<HybridTouchObservation> passiveHybrid, bool passiveSwipe) {
  // A null device returns before any step runs or any state is touched.
  if (!device) return;
  // Kept alive to the end: the delegate is told at the end and may drop its last reference.
  const auto self = layer_.shared_from_this();
  Connecting c{.device = device,
               .key = key,
               .requireFreshInput = requireFreshInput,
               .requireLift = requireLift,
               .verifiedPassiveDescriptor = verifiedPassiveDescriptor,
               .passiveHybrid = std::move(passiveHybrid),
               .passiveSwipe = passiveSwipe};
  // The order is fixed: facts read the contact-count flag and capacity from step A, and planning
  // reads the descriptor hash, feature layouts and candidates from steps A and B.
  connectIdentity(c);
  connectFacts(c);

  // C. Device Mode plans and history.
  c.record = layer_.attachment(key);
  c.planning = layer_.modeTrials_->planDeviceModes(c.record, *device, c.matchContext.descriptorHash, c.featureLayouts,
                                                   c.featureReports.reports, c.exactCandidate, c.legacyCandidate,
                                                   c.touchFingerprint, c.profile);

  // Steps D to G run in sequence. Shadow comparisons and the descriptor route configure the
  // observation that D creates, and G stores it in the connection record.
  connectObservation(c);
  connectShadowComparisons(c);
  connectDescriptorRoute(c);
  connectRecord(c);

  // The snapshot is built after the record so that its activation log includes the lines the
  // descriptor route added.
  auto snapshot = connectSnapshot(c);

  // I. Activation state.
  DeviceConnection::Runtime::State state;
  // The runtime identity is set only when the device's raw identity could be read; otherwise it
  // stays unset rather than holding zero IDs.
  if (c.identity) state.identity = DeviceConnection::Runtime::Identity{c.vendorID, c.productID};
  state.mode = c.verdict.mode;
  state.activationLog = c.planning.activationLog;
  state.diagnostic = std::move(snapshot);
  // The state is admitted under the key before connectAnnounce activates that key.
  layer_.runtime().admit(key, std::move(state));

  connectAnnounce(c);
}

void DeviceConnecting::connectIdentity(Connecting& c) {
  // A. Identity, name and parser.
  const HidDevice& device = *c.device;
  c.identity = DeviceFacts::rawDeviceIdentity(device);
  c.matchContext = DeviceFacts::profileMatchContext(device);
  if (c.identity) c.profile = layer_.profileStore().find(c.identity->vendorID, c.identity->productID, c.matchContext);
  // The name comes from the profile when there is one; otherwise a generic name distinguishes
  // identified devices from unidentified ones.
  c.name = c.profile ? c.profile->name : c.identity ? "USB Touchscreen" : "USB Touchscreen (unidentified)";
  c.vendorID = c.identity ? c.identity->vendorID : 0;
  c.productID = c.identity ? c.identity->productID : 0;

  c.metadata = DeviceFacts::readDeviceMetadata(device);
  c.rangeX = c.metadata.axes.x.value_or(kDefaultAxis);
  c.rangeY = c.metadata.axes.y.value_or(kDefaultAxis);

  c.slotMap = DeviceFacts::buildContactSlotMap(device);
  c.slotCount = distinctSlots(c.slotMap);
  const auto slots = static_cast<std::size_t>(c.slotCount);
  // Capacity defaults to the number of distinct slots, and is replaced by
  // ContactScanAssembly::capacityOf only when the device declares a contact count.
  c.contactCapacity = c.slotCount;
  if (c.metadata.hasContactCount) {
    c.contactCapacity =
        ContactScanAssembly::capacityOf(slots, c.metadata.contactCountMaximumMax, c.metadata.contactCountMax);
  }
  const InterpreterFactory::ScanLayout scans{slots, c.contactCapacity};
  c.parser = InterpreterFactory::make(c.profile, c.rangeX, c.rangeY, c.metadata.hasContactCount, c.metadata.hasScanTime,
                                      layer_.ports_.mainQueue, scans);
  // Callbacks are bound as soon as the parser exists, before any report can reach it.
  bindParserCallbacks(c.parser, c.key);
  // Learned-device facts are recorded only for devices with a readable identity, keyed by the
  // vendor and product IDs.
  if (c.identity) {
    // A controller that splits its scans over several reports tracks more contacts than its slots.
    layer_.state_->learnedDeviceStore->record(c.vendorID, c.productID, c.name, c.rangeX.logicalMax, c.rangeY.logicalMax,
                                              c.contactCapacity);
  }
}

void DeviceConnecting::bindParserCallbacks(const std::shared_ptr<HIDReportParser>& parser, HIDDeviceKey key) {
  std::weak_ptr<DeviceConnection> weakLayer = layer_.weak_from_this();
  std::weak_ptr<HIDReportParser> weakParser = parser;
  // The element path borrows the layer, the parser and the observation. These callbacks run
  // inside it: the layer or observation their delegate call released stays until the element
  // value is handled. The parser keeps itself alive across its callbacks.
  const auto keepReleased = [key](const std::shared_ptr<DeviceConnection>& layer,
                                  std::shared_ptr<InputStreamObservation> observation) {
    // An observation the layer no longer holds for this key was replaced or dropped during the
    // callback, so it is kept until the element value is handled. The layer is kept too when the
    // callback's own lock is its last reference.
    auto& input = *layer->capturedInput_;
    if (observation && !layer->holdsObservation(key, *observation)) {
      input.keepWhileHandlingValue(std::move(observation));
    }
    if (layer.use_count() == 1) input.keepWhileHandlingValue(layer);  // the last hold is the callback's own
  };
  const auto observationOf = [key](const DeviceConnection& layer) {
    // Uses at, which throws std::out_of_range when the key has no connection; each caller calls it
    // only after isCurrentParser has accepted the parser.
    return layer.state_->connectedDevices.at(key).inputObservation;
  };
  parser->setOnFrame([weakLayer, weakParser, key, keepReleased, observationOf](const TouchFrame& frame) {
    const auto layer = weakLayer.lock();
    const auto current = weakParser.lock();
    // Every callback returns early when the layer or parser is gone, or when the parser is no
    // longer the current one for the key.
    if (!layer || !current || !layer->isCurrentParser(key, *current)) return;
    // The observation is fetched before the frame is delivered, so keepReleased can compare it
    // with whatever the layer holds afterwards.
    auto observation = observationOf(*layer);
    layer->onTouchFrame(frame, key, Origin::elementInterpreter);
    keepReleased(layer, std::move(observation));
  });
  parser->setOnIncompleteEarlySequence([weakLayer, weakParser, key, keepReleased, observationOf] {
    const auto layer = weakLayer.lock();
    const auto current = weakParser.lock();
    // Unlike frames, incomplete sequences and unpublished motion are also dropped while capture is
    // disallowed.
    if (!layer || !current || !layer->isCurrentParser(key, *current) || !layer->state_->captureAllowed) return;
    auto observation = observationOf(*layer);
    if (const auto delegate = layer->delegate()) delegate->deviceConnectionDidObserveIncompleteSequence(*layer, key);
    keepReleased(layer, std::move(observation));
  });
  parser->setOnUnpublishedPressMotion(
      [weakLayer, weakParser, key, keepReleased, observationOf](const TouchPoint& from, const TouchPoint& to) {
        const auto layer = weakLayer.lock();
        const auto current = weakParser.lock();
        if (!layer || !current || !layer->isCurrentParser(key, *current) || !layer->state_->captureAllowed) {
          return false;
        }
        auto observation = observationOf(*layer);
        const auto delegate = layer->delegate();
        // With no delegate, the motion counts as not moved and false is returned.
        const bool moved = delegate && delegate->deviceConnectionDidObserveUnpublishedMotion(*layer, from, to, key);
        keepReleased(layer, std::move(observation));
        return moved;
      });
}

void DeviceConnecting::connectFacts(Connecting& c) {
  // B. Facts and candidates.
  HidDevice& device = *c.device;
  c.facts = DeviceFacts::descriptorFacts(device, c.metadata.hasContactCount);
  // The capacity computed in step A overrides whatever the descriptor facts derived.
  c.facts.contactCapacity = c.contactCapacity;
  c.featureReports = FeatureReportProbe::probe(device, *layer_.ports_.clock);
  // The verdict depends only on the descriptor facts, not on the probed feature reports.
  c.verdict = TouchCapabilityDetector::classify(c.facts);
  if (c.identity) {
    // An exact profile is validated only for identified devices. The lambda supplies capabilities
    // based on the report IDs the probe could read.
    const auto validated =
        ActivationCandidateProvider::validatedExactProfile(c.profile, c.vendorID, c.productID, c.matchContext, [&] {
          std::set<int> readable;
          for (const auto& report : c.featureReports.reports) readable.insert(report.reportID);
          return FeatureReportProbe::capabilities(device, readable);
        });
    if (validated) c.exactCandidate = validated->candidate;
  }
  c.descriptor = reportDescriptor(device);
  if (c.descriptor) {
    // Only feature items are parsed; a parse failure leaves featureLayouts empty.
    auto parsed = HIDFeatureLayout::parse(*c.descriptor, HIDFeatureLayout::kFeatureTag);
    if (parsed) c.featureLayouts = std::move(*parsed);
  }
  c.legacyCandidate = layer_.modeTrials_->legacyLearnedCandidate(device);
  c.touchFingerprint = DeviceFacts::fingerprint(device, c.metadata.axes.matchingX(), c.metadata.axes.matchingY(),
                                                c.slotCount, c.matchContext.descriptorHash);
}

void DeviceConnecting::connectObservation(Connecting& c) {
  // D. Token, catalog and observation.
  c.token = layer_.state_->tokenAllocator.allocate();
  c.usesWCH = DeviceFacts::usesWCHRawReports(*c.device, layer_.state_->wchDescriptorDigest);
  c.catalogs = layer_.state_->compatibilityRefresh->selection();
  c.observation = InputStreamObservation::create(c.usesWCH, 0, c.requireLift);
  const bool tracksSerialIdle = c.record && c.record->tracksSerialIdle();
  // A fresh epoch is needed when the caller requires fresh input, or when the record tracks serial
  // idle.
  if (c.requireFreshInput || tracksSerialIdle) {
    // Reports the system queued before now carry no proof of this connection's input.
    c.device->discardQueuedInput();
    // The epoch starts at the current host ticks, so onReport-style admission refuses reports
    // stamped before this point.
    c.observation->beginInputEpoch(layer_.ports_.clock->hostTicks(), {});
    if (tracksSerialIdle) {
      // Idle evidence is tied to the new epoch's generation, with no timestamp yet.
      c.record->serialModeIdle =
          ModeCandidateSequence::IdleEvidence(c.observation->inputEpoch().generation(), std::nullopt);
    }
  }
  // Compares the optionals: equal when both hold the same bytes, and also when both are empty.
  c.passiveDescriptorMatches = c.verifiedPassiveDescriptor == c.descriptor;
  // A verified passive swipe is kept only when no lift is required, the device does not use raw
  // reports and the descriptor matches the verified one.
  if (c.passiveSwipe && !c.requireLift && !c.usesWCH && c.passiveDescriptorMatches) {
    c.observation->singleTouchTracking() = SingleTouchTrackingVerifier::alreadyVerified();
    layer_.logger_.info("Verified passive swipe retained for first display selection");
  }
}

void DeviceConnecting::connectShadowComparisons(Connecting& c) {
  // E. Shadow comparisons.
  if (layer_.ports_.registry) {
    if (const auto scope = USBHIDRegistry::scope(*layer_.ports_.registry, c.device->registryEntry())) {
      // The interface number feeds both raw comparisons and shadow-plan lookups; without a
      // registry it stays empty.
      c.interfaceNumber = scope->interface;
    }
  }
  const auto uptime = [clock = layer_.ports_.clock] { return clock->uptime(); };
  const bool elementWatchdog = c.parser->config().watchdogMs.has_value();
  // Raw-report devices get only a raw parser comparison. It is built only when no plan is selected
  // and both identity and descriptor exist. These devices always return before any element
  // comparison.
  if (c.usesWCH) {
    if (!c.planning.selectedPlan && c.identity && c.descriptor) {
      c.observation->setRawParserComparison(RawParserComparison::create(
          c.vendorID, c.productID, *c.descriptor, c.interfaceNumber,
          c.catalogs.shadowPlans ? &*c.catalogs.shadowPlans : nullptr, uptime, layer_.ports_.mainQueue));
    }
    return;
  }
  // An element comparison needs no selected plan, 2 to 40 slots, declared contact count and scan
  // time, and no watchdog. A single-slot device, for example, returns here.
  if (c.planning.selectedPlan || c.slotCount < 2 || c.slotCount > 40 || !c.metadata.hasContactCount ||
      !c.metadata.hasScanTime || elementWatchdog) {
    return;
  }
  c.comparisonFields = DeviceFacts::parserComparisonFields(*c.device, c.slotMap, c.rangeX, c.rangeY);
  if (c.comparisonFields.empty()) return;
  // Framing is restored only for a profile-less device with no plans, when the record's preference
  // identity equals this fingerprint's instance key and that key is unique among known modes.
  if (!c.profile && c.planning.plans.empty() && c.touchFingerprint && c.record &&
      c.record->modePreferenceIdentity == c.touchFingerprint->instanceKey &&
      layer_.modeTrials_->hasUniqueModeIdentity(c.touchFingerprint->instanceKey)) {
    restorePreferredFraming(c);
  }
  // The status is read after a possible restore, so the comparison knows whether its configuration
  // came from a stored preference.
  const bool restored = c.parser->guidedFramingStatus() == HIDReportParser::GuidedFramingStatus::restoredPreference;
  c.observation->setParserComparison(ParserComparison::create(c.rangeX, c.rangeY, c.slotCount, c.parser->config(),
                                                              restored, uptime, layer_.ports_.mainQueue));
}

void DeviceConnecting::restorePreferredFraming(Connecting& c) {
  std::optional<std::uint8_t> interface;
  // The interface number is narrowed to 8 bits for the preference lookup.
  if (c.interfaceNumber) interface = static_cast<std::uint8_t>(*c.interfaceNumber);
  c.framingPreferences = layer_.modeVerification().framingPreferences(
      c.touchFingerprint, DeviceConnection::firmwareVersion(*c.device), interface);
  std::vector<ModeVerificationStore::PreferenceKey> keys;
  for (const auto& preference : c.framingPreferences) keys.push_back(preference.key);
  // Every stored preference carrying the preferred key is applied, in list order.
  if (const auto preferred = layer_.modeVerification().preferredKey(keys)) {
    for (const auto& preference : c.framingPreferences) {
      if (preference.key == *preferred) c.parser->applyRestoredFraming(preference.config);
    }
  }
}

void DeviceConnecting::connectDescriptorRoute(Connecting& c) {
  // F. Descriptor comparisons and the descriptor route.
  auto& activationLog = c.planning.activationLog;
  // A plan that can start without an observed touch makes the descriptor route unnecessary, unless
  // automatic retry is blocked for the record.
  const bool planStartsWithoutTouch = c.planning.selectedPlan && c.record && !c.record->modeAutomaticRetryBlocked &&
                                      c.planning.selectedPlan->canStartWithoutObservedTouch(c.planning.prioritized);
  // Asked again: a framing restored above may have brought a watchdog interval of its own.
  const bool restoredWatchdog = c.parser->config().watchdogMs.has_value();
  if (c.usesWCH || !c.descriptor || planStartsWithoutTouch || restoredWatchdog) return;
  std::vector<ShadowPlan> shadowPlans;
  // Shadow plans are looked up only for identified devices with a shadow catalog; otherwise the
  // review uses the descriptor alone.
  if (c.identity && c.catalogs.shadowPlans) {
    shadowPlans = c.catalogs.shadowPlans->shadowPlans(
        CompatibilityResolver::Fingerprint{c.vendorID, c.productID, c.matchContext.descriptorHash, c.interfaceNumber},
        CompatibilityCatalog::installedParsers(), std::nullopt, true);
  }
  auto review =
      DescriptorTouchReport::adaptationReview(*c.descriptor, shadowPlans, c.metadata.axes.x, c.metadata.axes.y);
  // Each candidate is tied to the first shadow plan with the same report ID and logged with that
  // plan's ID and revision. Without such a plan, the candidate is logged as coming from the
  // current descriptor.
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
      c.touchParserCandidates.push_back({candidate.reportID(), plan->id, plan->revision});
      activationLog.push_back("Touch input candidate: report " + reportID + ", catalog plan " + plan->id +
                              " revision " + std::to_string(plan->revision));
    } else {
      c.touchParserCandidates.push_back({candidate.reportID(), std::nullopt, std::nullopt});
      activationLog.push_back("Touch input candidate: report " + reportID + ", current HID descriptor");
    }
  }
  // An unknown uncovered set counts as not empty, so only a known empty set allows a direct route
  // or full coverage.
  const bool uncoveredEmpty = review.uncoveredReportIDs && review.uncoveredReportIDs->empty();
  // Exactly one candidate with nothing uncovered becomes the direct route. For example, two
  // candidates with nothing uncovered configure comparisons with coversAll true, while one
  // candidate with report 5 uncovered gives coversAll false.
  if (review.candidates.size() == 1 && uncoveredEmpty) {
    const auto& decoder = review.candidates.front();
    // Starting from a passive contact requires no lift requirement, no tip switch, a verified
    // passive descriptor and a match with the current one.
    const bool startedFromPassive =
        !c.requireLift && !c.facts.hasTipSwitch && c.verifiedPassiveDescriptor && c.passiveDescriptorMatches;
    const auto& hash = c.matchContext.descriptorHash;
    const bool lagging = decoder.allowsLaggingCountOnRelease(
        c.identity ? std::optional(c.vendorID) : std::nullopt, c.identity ? std::optional(c.productID) : std::nullopt,
        hash ? std::optional<std::string_view>(*hash) : std::nullopt);
    c.observation->setDescriptorInputRoute(
        std::make_shared<DescriptorInputRoute>(decoder, true, lagging, startedFromPassive, startedFromPassive));
    if (startedFromPassive) {
      c.observation->armIndependentTouchFromConfirmedIdle();
      activationLog.emplace_back("Current descriptor input selected after a passive contact and release");
    }
  } else {
    const bool coversAll = review.candidates.size() >= 2 && uncoveredEmpty;
    c.observation->configureDescriptorComparisons(std::move(review.candidates), coversAll,
                                                  std::move(review.uncoveredReportIDs));
  }
}

void DeviceConnecting::connectRecord(Connecting& c) {
  // G. Connection record and input.
  ConnectedDevice connection;
  connection.device = c.device;
  connection.parser = c.parser;
  connection.name = c.name;
  connection.framingPreferences = std::move(c.framingPreferences);
  connection.allowsGuidedElementFraming = !c.profile;
  connection.elementsByCookie = ElementCookieIndex(c.slotMap, c.comparisonFields);
  connection.inputObservation = c.observation;
  connection.capture = std::make_shared<InputReportBuffer>(*c.device, InputReportBuffer::kTouchscreenFallback,
                                                           InputReportBuffer::kTouchscreenLimit);
  connection.displayModelCatalog = c.catalogs.displayModels();
  connection.routingToken = c.token;
  // Connecting a device cancels any running wizard session that has a target.
  if (layer_.runtime().wizardTargetKey()) layer_.setupCheck_->cancelWizardSession();
  // An earlier connection of the key keeps its report buffer until the device's callbacks
  // point at the new one.
  std::optional<ConnectedDevice> replaced;
  if (const auto found = layer_.state_->connectedDevices.find(c.key); found != layer_.state_->connectedDevices.end())
    replaced = found->second;
  // Replaces any earlier record for the key. The copy in replaced keeps the old record alive until
  // after capture has started on the new one.
  layer_.state_->connectedDevices.insert_or_assign(c.key, connection);
  layer_.capturedInput_->start(connection);
}

DiagnosticSnapshot DeviceConnecting::connectSnapshot(Connecting& c) {
  // H. Diagnostic record and hybrid reports.
  auto& activationLog = c.planning.activationLog;
  auto snapshot = layer_.buildSnapshot(*c.device, c.vendorID, c.productID, c.name, c.rangeX.logicalMax,
                                       c.rangeY.logicalMax, c.metadata.hasContactCount, c.facts, c.slotCount,
                                       c.profile ? std::optional(c.profile->name) : std::nullopt, c.verdict.reason,
                                       c.featureReports, c.verdict.mode, activationLog);
  snapshot.declaredAxes = c.metadata.axes;
  snapshot.recordElementAssembly(*c.parser);
  if (c.planning.previouslyVerified) snapshot.modeVerification = ModeVerification::previouslyVerified;
  snapshot.modePreference = ModePreferenceEvidence(
      c.planning.historyStatus, c.touchFingerprint ? std::optional(c.touchFingerprint->instanceKey) : std::nullopt);
  if (!c.touchParserCandidates.empty()) snapshot.touchParserCandidates = std::move(c.touchParserCandidates);
  if (c.descriptor) connectHybridReports(c, snapshot);
  if (!c.planning.plans.empty()) {
    std::vector<DiagnosticSnapshot::DeviceModeCandidate> candidates;
    for (const auto& plan : c.planning.plans) {
      DiagnosticSnapshot::DeviceModeCandidate candidate;
      candidate.reportID = plan.candidate.reportID;
      candidate.source = std::string(toString(plan.candidate.source));
      // A candidate is marked for trial when it equals the selected plan; with no selection, none
      // is marked.
      candidate.selectedForTrial = c.planning.selectedPlan == plan;
      candidates.push_back(std::move(candidate));
    }
    snapshot.deviceModeCandidates = std::move(candidates);
  }
  // Hints are looked up only for identified devices with a hints catalog, and stored only when
  // some exist.
  if (c.identity && c.catalogs.hints) {
    auto hints = c.catalogs.hints->hints(c.vendorID, c.productID, c.matchContext.descriptorHash);
    if (!hints.empty()) snapshot.compatibilityHints = std::move(hints);
  }
  // The record's log keeps every line added above (the descriptor and hybrid decisions too).
  snapshot.activationLog = activationLog;
  return snapshot;
}

void DeviceConnecting::connectHybridReports(Connecting& c, DiagnosticSnapshot& snapshot) {
  const auto& descriptor = *c.descriptor;
  snapshot.touchInputLayout =
      DescriptorTouchReport::assessInputLayout(descriptor, c.metadata.axes.x, c.metadata.axes.y);
  // Each possible single-slot hybrid report gets a fresh observation keyed by its report ID, and
  // its ID is listed in the snapshot.
  const auto hybrids = DescriptorTouchReport::singleSlotHybridCandidates(descriptor);
  if (!hybrids.empty()) {
    std::vector<std::uint8_t> ids;
    for (const auto& hybrid : hybrids) {
      ids.push_back(hybrid.reportID());
      c.observation->hybridObservations().insert_or_assign(
          hybrid.reportID(), HybridTouchObservation(hybrid, layer_.ports_.clock->timebase()));
    }
    snapshot.possibleSingleSlotHybridReportIDs = std::move(ids);
  }
  const auto uncovered = DescriptorTouchReport::uncoveredTouchReportIDs(hybrids, descriptor);
  // Continues only when there is exactly one hybrid and the uncovered set is known and empty.
  if (hybrids.size() != 1 || !uncovered || !uncovered->empty()) return;
  const std::uint32_t reportID = hybrids.front().reportID();
  c.observation->setSoleHybridTouchReportID(reportID);
  auto& passive = c.passiveHybrid;
  // A verified passive hybrid for the same report replaces the fresh observation inserted above,
  // under the same conditions as a passive swipe plus a verified release.
  if (!c.requireLift && !c.facts.hasTipSwitch && !c.usesWCH && c.passiveDescriptorMatches && passive &&
      passive->decoder().reportID() == reportID &&
      (passive->verifiedSingleReleaseTimestamp() || passive->verifiedReleaseTimestamp())) {
    c.observation->hybridObservations().insert_or_assign(reportID, std::move(*passive));
    c.planning.activationLog.emplace_back("Verified passive hybrid touch retained across exclusive capture");
  }
}

void DeviceConnecting::connectAnnounce(Connecting& c) {
  // J. Logs and delegate.
  layer_.logger_.info("Connected: {} VID=0x{} PID=0x{} maxX={} maxY={} hasCC={} slots={} mode={}", c.name,
                      hexID(c.vendorID), hexID(c.productID), c.rangeX.logicalMax, c.rangeY.logicalMax,
                      c.metadata.hasContactCount, c.slotCount, toString(c.verdict.mode));
  // Releases without an assembled contact are only logged, with which axes arrived after the
  // press.
  c.parser->setOnUnpublishedReleaseAxes([](bool receivedX, bool receivedY) {
    DeviceFacts::logger().notice(
        "Touch released without an assembled contact: receivedXAfterPress={}, receivedYAfterPress={}", receivedX,
        receivedY);
  });
  layer_.logger_.info("Configured touch element framing: {}. Actual admitted frame origin is recorded separately.",
                      pub(c.parser->config().diagnosticSummary()));
  // Without a token the delegate hears only of exhaustion, and no connect event is sent.
  if (!c.token) {
    layer_.logger_.error("Routing token space exhausted — {} admitted without a routing token", c.name);
    if (const auto delegate = layer_.state_->delegate.lock()) delegate->deviceConnectionDidExhaustTokens(layer_);
  } else if (const auto delegate = layer_.state_->delegate.lock()) {
    delegate->deviceConnectionDidConnect(layer_, DeviceInfo{c.name, c.vendorID, c.productID, c.slotCount}, *c.token,
                                         c.touchFingerprint);
  }
  // Pairing runs after the record is in connectedDevices, so a companion mouse can now target this
  // touchscreen.
  layer_.runtime().activate(c.key, {});
  layer_.companionMice_->pair(false);
}

}  // namespace orvelo
