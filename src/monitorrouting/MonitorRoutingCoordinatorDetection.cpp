// Automatic detection runs of the routing coordinator, the decision they leave for the user, and
// the display the setup check suggests.

#include <algorithm>
#include <span>
#include <string>

#include "monitorrouting/MonitorRoutingCoordinator.h"

namespace orvelo {

namespace {

MonitorAutoDetector::DocumentedDisplays detectionDocumentedDisplays(
    const std::optional<std::vector<CompatibilityHint::Display>>& displays) {
  // An absent list gives nullopt, while an empty vector gives an empty span. The span views the
  // caller's vector, so the vector must outlive the result.
  if (!displays) return std::nullopt;
  return std::span<const CompatibilityHint::Display>(*displays);
}

}  // namespace

auto MonitorRoutingCoordinator::resolveSnapshot(const AutomaticDetectionSnapshot& snapshot, DetectionTrigger trigger,
                                                const DisplayTopology& topology,
                                                const DisplayModelCatalog* displayModelCatalog) const
    -> Expected<SnapshotResolution, StoreError> {
  // Precondition: snapshot.fingerprint is set, because it is dereferenced unchecked.
  const TouchscreenFingerprint& fingerprint = *snapshot.fingerprint;
  // A model-only identity is never stored, so there is nothing to read.
  StoredRecord record;
  if (!fingerprint.isModelOnly()) {
    auto read = store_->read(fingerprint.instanceKey);
    // Unlike sourceRecord, a failed read is passed up as an error instead of being treated as no
    // record.
    if (!read) return Unexpected(read.error());
    record = std::move(*read);
  }
  MonitorAutoResolution resolution = MonitorAutoDetector::resolve(
      trigger, topology, &fingerprint, snapshot.connectedModelPeers, record.mapping ? &*record.mapping : nullptr,
      snapshot.targetState, displayModelCatalog, detectionDocumentedDisplays(snapshot.documentedControllerDisplays));
  return SnapshotResolution{std::move(record), std::move(resolution)};
}

std::string DetectionOutcome::description() const {
  struct Describe {
    std::string operator()(const SelectionOutcome& outcome) const { return "selection(" + outcome.description() + ")"; }
    std::string operator()(const Skipped& skipped) const {
      return "skipped(" + std::string(toString(skipped.reason)) + ")";
    }
    std::string operator()(const StoreFailure& failure) const {
      return "storeFailure(" + std::string(toString(failure.error.kind)) + ")";
    }
    std::string operator()(const AwaitingConfirmation&) const { return "awaitingConfirmation"; }
    std::string operator()(const FallbackUnavailable&) const { return "fallbackUnavailable"; }
  };
  return std::visit(Describe{}, value_);
}

DetectionOutcome MonitorRoutingCoordinator::runAutomaticDetection(const DisplayTopology& topology,
                                                                  const DisplayModelCatalog* displayModelCatalog) {
  // Any earlier pending decision is dropped even when this run ends up skipping.
  pending_.reset();
  const auto snapshot = captureSnapshot();
  if (!snapshot) return DetectionOutcome::skipped(DetectionSkip::noAuthority);
  if (!snapshot->fingerprint) return DetectionOutcome::skipped(DetectionSkip::noFingerprint);
  const TouchscreenFingerprint& fingerprint = *snapshot->fingerprint;
  const ActiveAuthority& authority = snapshot->authority;
  const std::uint64_t generation = snapshot->topologyGeneration;

  // The captured authority and generation let currentPendingDecision discard this decision once
  // either one moves on.
  auto awaitConfirmation = [&](std::optional<MonitorAutoResolution> resolution) {
    pending_ = PendingRoutingDecision{PendingRoutingDecision::Reason::confirmationRequired, std::move(resolution),
                                      authority, generation};
    return DetectionOutcome::awaitingConfirmation();
  };

  // Several touchscreens, an unidentified one or a shared identity: scoring cannot say which of
  // them sits on which display, so only the user can.
  if (snapshot->liveConnectionCount > 1 || snapshot->hasUnidentified ||
      observedInstanceKeyCollisions_.contains(authority.instanceKey)) {
    return awaitConfirmation(std::nullopt);
  }

  // Only a single, identified, uncollided touchscreen reaches scoring and the store read.
  const auto answer = resolveSnapshot(*snapshot, DetectionTrigger::automatic, topology, displayModelCatalog);
  if (!answer) return DetectionOutcome::storeFailure(answer.error());
  const StoredRecord& record = answer->record;
  const MonitorAutoResolution& resolution = answer->resolution;

  // The fallback display of an absent remembered one, when it lies within the topology.
  auto fallback = [&](std::int64_t index) -> std::optional<DisplayTargetSelection> {
    // An index outside the current topology gives no selection, and the caller reports
    // fallbackUnavailable.
    const auto resolved = topology.resolvedIndex(index);
    if (!resolved) return std::nullopt;
    return DisplayTargetSelection{topology.displays()[static_cast<std::size_t>(*resolved)].identity, *resolved};
  };

  using R = MonitorAutoResolution;
  // Each action from the detector maps to one executor call. A requestConfirmation keeps the full
  // resolution in the pending decision so the candidates survive.
  if (const auto* selected = std::get_if<R::Selected>(&resolution.value)) {
    switch (selected->action) {
      case MonitorSelectionAction::preserveCurrent:
        return DetectionOutcome::selection(executor().preserveCurrent());
      case MonitorSelectionAction::applyStoredPairing:
        return DetectionOutcome::selection(
            executor().applyStoredPairing(selected->candidate, record, snapshot->targetState, authority, generation));
      case MonitorSelectionAction::applyFreshAutomaticAndPersist:
        return DetectionOutcome::selection(executor().applyFreshAutomatic(
            selected->candidate, fingerprint, record, snapshot->targetState, authority, generation));
      case MonitorSelectionAction::applySessionOnly:
        return DetectionOutcome::selection(
            executor().applySoleDisplaySession(topology, generation, authority, displayModelCatalog));
      case MonitorSelectionAction::requestConfirmation:
        return awaitConfirmation(resolution);
      case MonitorSelectionAction::temporaryFallback:
        return DetectionOutcome::fallbackUnavailable();
    }
    // This is reached only for an action value outside the listed enumerators.
    return DetectionOutcome::fallbackUnavailable();
  }
  if (std::holds_alternative<R::Ambiguous>(resolution.value)) return awaitConfirmation(resolution);
  if (const auto* absent = std::get_if<R::StoredMappingAbsent>(&resolution.value)) {
    const auto selection = fallback(absent->fallbackSnapshotIndex);
    if (!selection) return DetectionOutcome::fallbackUnavailable();
    return DetectionOutcome::selection(executor().applyStoredIdentityAbsent(*selection, authority, generation));
  }
  if (const auto* absent = std::get_if<R::CurrentSelectionAbsent>(&resolution.value)) {
    const auto selection = fallback(absent->fallbackSnapshotIndex);
    if (!selection) return DetectionOutcome::fallbackUnavailable();
    return DetectionOutcome::selection(executor().applyCurrentSelectionAbsent(*selection, authority, generation));
  }
  return DetectionOutcome::selection(executor().preserveCurrent());  // noMatch
}

std::optional<PendingRoutingDecision> MonitorRoutingCoordinator::currentPendingDecision() {
  // A nullopt current authority never equals the stored one, so exhaustion or loss of the device
  // also discards the decision. This is why the method is not const: a stale decision is cleared
  // as it is noticed.
  if (pending_ && currentAuthority() == pending_->authority &&
      authority_.topologyGeneration() == pending_->capturedTopologyGeneration) {
    return pending_;
  }
  pending_.reset();
  return std::nullopt;
}

std::optional<WizardDisplaySuggestion> MonitorRoutingCoordinator::wizardDisplaySuggestion(
    DeviceConnectionToken token, const DisplayTopology& topology, std::optional<std::int64_t> observedMaximumContacts,
    MonitorAutoDetector::DocumentedDisplays documentedControllerDisplays,
    const DisplayModelCatalog* displayModelCatalog) const {
  // Suggestions are made only while exactly one touchscreen is connected.
  if (exhausted_ || live_.size() != 1) return std::nullopt;
  const LiveConnection* connection = liveConnection(token);
  if (!connection) return std::nullopt;

  // Displays passed by the caller take precedence over those documented on the connection itself.
  const auto documented = documentedControllerDisplays ? documentedControllerDisplays
                                                       : detectionDocumentedDisplays(connection->documentedControllerDisplays);
  // An unidentified connection is still scored, with a null fingerprint.
  const TouchscreenFingerprint* fingerprint = connection->fingerprint ? &*connection->fingerprint : nullptr;
  const auto candidates = MonitorAutoDetector::scoreDisplays(topology, fingerprint, true, documented,
                                                             displayModelCatalog, observedMaximumContacts);
  const MonitorAutoResolution ranking = MonitorAutoDetector::rank(candidates, true);

  // Only catalog evidence is worth suggesting; a display that merely wins the scoring is not.
  const auto* selected = std::get_if<MonitorAutoResolution::Selected>(&ranking.value);
  // Only a requestConfirmation pick backed by a catalog touchscreen-model or model-association
  // reason is offered.
  if (!selected || selected->action != MonitorSelectionAction::requestConfirmation) return std::nullopt;
  const MonitorCandidate& candidate = selected->candidate;
  if (!candidate.has(MonitorMatchReason::catalogTouchscreenModel) &&
      !candidate.has(MonitorMatchReason::catalogModelAssociation)) {
    return std::nullopt;
  }

  const auto options = sourceDisplayOptions(topology, displayModelCatalog);
  const auto option = std::ranges::find_if(
      options, [&](const TouchscreenDisplayOption& o) { return displayIndex(o.id, topology) == candidate.snapshotIndex; });
  // A candidate whose index matches none of the offered options gives no suggestion.
  if (option == options.end()) return std::nullopt;

  // The most specific reason wins: controller association, then manufacturer number, then display
  // name. For example, touchscreen model plus display name gives documentedDisplayName, while
  // association plus manufacturer number gives documentedControllerAssociation.
  DisplaySuggestionBasis basis = DisplaySuggestionBasis::documentedTouchscreen;
  if (candidate.has(MonitorMatchReason::catalogModelAssociation)) {
    basis = DisplaySuggestionBasis::documentedControllerAssociation;
  } else if (candidate.has(MonitorMatchReason::catalogManufacturerNumber)) {
    basis = DisplaySuggestionBasis::documentedManufacturerNumber;
  } else if (candidate.has(MonitorMatchReason::catalogDisplayName)) {
    basis = DisplaySuggestionBasis::documentedDisplayName;
  }
  return WizardDisplaySuggestion{*option, basis};
}

}  // namespace orvelo
