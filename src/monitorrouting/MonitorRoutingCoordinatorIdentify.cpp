// The Identify flow of the routing coordinator (opening a prompt, judging it, confirming a pick,
// cancelling) and the user's manual choice of the shared display.

#include <algorithm>
#include <limits>
#include <span>
#include <string>

#include "monitorrouting/MonitorRoutingCoordinator.h"

namespace orvelo {

namespace {

// Every refusal made by confirmIdentify itself is reported as a rejectedInvalid selection.
SelectionOutcome identifyRefusal(RejectionReason reason) { return SelectionOutcome::rejectedInvalid(reason); }

// The user picked a display the prompt cannot take: the same prompt stays open for another pick.
bool isWrongPick(const SelectionOutcome& outcome) {
  // Other rejections, and every non-rejection outcome, close the prompt in confirmIdentify.
  if (outcome.kind() != SelectionOutcome::Kind::rejectedInvalid) return false;
  const RejectionReason reason = *outcome.reason();
  return reason == RejectionReason::identityRequired || reason == RejectionReason::identityMustBeAbsent ||
         reason == RejectionReason::negativeIndex || reason == RejectionReason::invalidCandidateOrTarget;
}

}  // namespace

// ---- Values ----

std::optional<CoordinationError> IdentifyConfirmOutcome::coordinationError() const {
  if (const auto* error = std::get_if<CoordinationError>(&value_)) return *error;
  return std::nullopt;
}

bool IdentifyConfirmOutcome::requiresPointerRefresh() const {
  const SelectionOutcome* outcome = selectionOutcome();
  if (!outcome) return false;
  using K = SelectionOutcome::Kind;
  // True only for the six committed kinds listed first. committedMappingTargetAlreadyCurrent and
  // committedTargetOnly are also commits but give false, as does a coordination error.
  switch (outcome->kind()) {
    case K::committedDurable:
    case K::committedTargetAuxiliaryRollbackFailed:
    case K::committedTargetMappingDeferred:
    case K::committedTargetAuxiliaryMappingRolledBack:
    case K::committedTargetAuxiliaryMappingSuperseded:
    case K::committedSessionOnly:
      return true;
    case K::committedMappingTargetAlreadyCurrent:
    case K::committedTargetOnly:
    case K::rollbackFailed:
    case K::rejectedInvalid:
    case K::storeFailure:
    case K::preserved:
    case K::targetCASLost:
    case K::rolledBackAfterCASLost:
    case K::rolledBackAfterStaleAuthority:
    case K::mappingSupersededAfterCASLost:
    case K::staleResolution:
    case K::rejectedInactiveDevice:
    case K::staleAuthority:
    case K::rejectedInstanceMismatch:
    case K::authorityGenerationExhausted:
      return false;
  }
  // This is reached only for a kind value outside the listed enumerators.
  return false;
}

std::string IdentifyConfirmOutcome::description() const {
  // When there is no coordination error, a selection outcome is assumed to be present and is
  // dereferenced.
  if (const auto error = coordinationError()) return "coordinationFailure(" + std::string(toString(*error)) + ")";
  return "selection(" + selectionOutcome()->description() + ")";
}

bool canIdentify(const DisplayTopology& topology, const MonitorCandidate& candidate, bool modelOnly) {
  const auto index = topology.resolvedIndex(candidate.snapshotIndex);
  if (!index) return false;
  const auto& displays = topology.displays();
  const DisplayInfo& display = displays[static_cast<std::size_t>(*index)];
  if (!topology.usableCGEventFrame(display.appKitFrame)) return false;
  // A display without an identity accepts only a candidate that also has none.
  if (!display.identity) return !candidate.identity;
  if (candidate.identity != display.identity) return false;

  if (topology.displaysWithIdentity(*display.identity) == 1) return true;
  // A repeated identity (mirrored or cloned displays) names one output only when every carrier
  // shows the same frame; a session choice of a model-only controller may then take the first.
  if (!modelOnly) return false;
  const auto first = std::ranges::find_if(displays, [&](const DisplayInfo& d) { return d.identity == display.identity; });
  // Example: identity X is carried by displays 1 and 3. Picking 3 fails, while picking 1 succeeds
  // for a model-only controller when X has no ambiguous frame.
  if (first - displays.begin() != *index) return false;
  return !topology.hasAmbiguousOutputFrame(*display.identity);
}

// ---- Opening ----

IdentifyAttempt MonitorRoutingCoordinator::startIdentify(const DisplayTopology& topology,
                                                         const DisplayModelCatalog* displayModelCatalog) {
  // The prompt and pending decision are cleared first, so a start that fails leaves neither
  // behind.
  activePrompt_.reset();
  pending_.reset();
  const auto snapshot = captureSnapshot();
  if (!snapshot || !snapshot->fingerprint) return IdentifyAttempt::unavailable(IdentifyUnavailable::noActiveAuthority);
  const TouchscreenFingerprint& fingerprint = *snapshot->fingerprint;
  if (observedInstanceKeyCollisions_.contains(fingerprint.instanceKey)) {
    return IdentifyAttempt::unavailable(IdentifyUnavailable::requiresControllerBinding);
  }

  const auto resolved = resolveSnapshot(*snapshot, DetectionTrigger::userReidentify, topology, displayModelCatalog);
  if (!resolved) return IdentifyAttempt::failed(IdentifyStartFailure::storeFailure(resolved.error()));
  const MonitorAutoResolution& resolution = resolved->resolution;

  std::vector<MonitorCandidate> scored;
  if (const auto* ambiguous = std::get_if<MonitorAutoResolution::Ambiguous>(&resolution.value)) {
    scored = ambiguous->candidates;
  } else if (const auto* selected = std::get_if<MonitorAutoResolution::Selected>(&resolution.value);
             selected && selected->action == MonitorSelectionAction::requestConfirmation) {
    scored.push_back(selected->candidate);
  } else {
    // Results that need no confirmation return here, before a prompt id is consumed.
    return IdentifyAttempt::noConfirmationNeeded();
  }

  // The maximum value is refused rather than used, so the increment below never wraps.
  if (nextPromptId_ == std::numeric_limits<std::uint64_t>::max()) {
    return IdentifyAttempt::failed(IdentifyStartFailure::promptIdExhausted());
  }
  const std::uint64_t id = nextPromptId_++;

  // Every display gets a letter, so that the user can pick the one touched even when scoring
  // left it out; the scored candidate stands for its display where there is one.
  std::vector<MonitorCandidate> candidates;
  const auto& displays = topology.displays();
  candidates.reserve(displays.size());
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto index = static_cast<std::int64_t>(i);
    const auto found = std::ranges::find_if(scored, [&](const MonitorCandidate& c) { return c.snapshotIndex == index; });
    // Displays that scoring left out get a placeholder built from their own identity and index,
    // with 0 and an empty list. For example, with three displays and only index 2 scored, indexes
    // 0 and 1 get placeholders.
    candidates.push_back(found != scored.end() ? *found : MonitorCandidate(displays[i].identity, index, 0, {}));
  }

  // The prompt keeps its own copy of the topology, which confirmIdentify judges picks against even
  // if the displays have changed since.
  activePrompt_ = IdentifyPrompt{id,
                                 snapshot->authority,
                                 snapshot->topologyGeneration,
                                 fingerprint,
                                 std::move(candidates),
                                 snapshot->targetState,
                                 topology};
  return IdentifyAttempt::needsConfirmation(*activePrompt_);
}

IdentifyPromptState MonitorRoutingCoordinator::identifyPromptState(const IdentifyPrompt& prompt) const {
  // The checks run in a fixed order, so a closed prompt whose topology moved on reports
  // staleTopology rather than inactive.
  if (activePrompt_ && activePrompt_->id != prompt.id) return IdentifyPromptState::superseded;
  const RoutingContext context = currentRoutingContext();
  const auto& active = context.authority.status.authority();
  if (context.authority.status.kind() != AuthorityStatus::Kind::active || !active) return IdentifyPromptState::noActive;
  if (prompt.topologyGeneration != context.topologyGeneration) return IdentifyPromptState::staleTopology;
  if (prompt.authority != *active) return IdentifyPromptState::staleAuthority;
  if (!activePrompt_) return IdentifyPromptState::inactive;
  return IdentifyPromptState::valid;
}

// ---- Answering ----

IdentifyConfirmOutcome MonitorRoutingCoordinator::confirmIdentify(const IdentifyPrompt& prompt,
                                                                  const DisplayTargetSelection& selection) {
  // A stale or unknown prompt id is refused without touching any state.
  if (!activePrompt_ || activePrompt_->id != prompt.id) {
    return IdentifyConfirmOutcome::selection(identifyRefusal(RejectionReason::staleIdentifySession));
  }
  // The prompt as this object stored it, not as the caller hands it back.
  const IdentifyPrompt open = *activePrompt_;
  // Both the identity and the index must match one entry, so the same identity at another index
  // does not match.
  const auto picked = std::ranges::find_if(open.candidates, [&](const MonitorCandidate& c) {
    return c.identity == selection.identity && c.snapshotIndex == selection.compatibilityIndex;
  });
  // This refusal and the one after canIdentify keep the prompt open for another pick.
  if (picked == open.candidates.end()) {
    return IdentifyConfirmOutcome::selection(identifyRefusal(RejectionReason::invalidCandidateOrTarget));
  }
  // An unsupported load mode closes the prompt, because no pick could ever be applied.
  if (target_->targetStateLoadMode() == TargetStateLoadMode::unsupportedVersion) {
    activePrompt_.reset();
    return IdentifyConfirmOutcome::selection(identifyRefusal(RejectionReason::unsupportedLoadMode));
  }
  const bool modelOnly = open.fingerprint.isModelOnly();
  if (!canIdentify(open.frozenTopology, *picked, modelOnly)) {
    return IdentifyConfirmOutcome::selection(identifyRefusal(RejectionReason::invalidCandidateOrTarget));
  }

  // A selection without an identity takes the identity-less path before model-only is considered.
  const IdentifyPurposeRequest request = !selection.identity ? IdentifyPurposeRequest::identityLess
                                         : modelOnly         ? IdentifyPurposeRequest::modelOnly
                                                             : IdentifyPurposeRequest::stableDisplay;
  const auto session = executor().requestIdentifySession(request, open.authority, open.topologyGeneration,
                                                         open.frozenTopology.topologyToken());
  // A failure to get a session closes the prompt and reports the coordination error instead of a
  // selection.
  if (!session) {
    activePrompt_.reset();
    return IdentifyConfirmOutcome::coordinationFailure(session.error());
  }

  SelectionOutcome outcome = SelectionOutcome::plain(SelectionOutcome::Kind::preserved);
  // The branch follows the purpose the executor granted, not the one requested. The preserved
  // value remains only if the kind is outside the three cases.
  switch (session->purpose.kind()) {
    case IdentifyPurpose::Kind::identityLess:
      outcome = executor().confirmIdentityLessSession(selection, *session, open.authority, open.topologyGeneration,
                                                      open.frozenTopology);
      break;
    case IdentifyPurpose::Kind::modelOnly:
      outcome = executor().confirmModelOnlySession(selection, *session, open.authority, open.topologyGeneration);
      break;
    case IdentifyPurpose::Kind::stableDisplay:
      outcome = executor().confirmStableDisplay(selection, open.fingerprint, *session, open.targetState,
                                                open.authority, open.topologyGeneration);
      break;
  }

  auto answer = IdentifyConfirmOutcome::selection(outcome);
  if (isWrongPick(outcome)) return answer;
  activePrompt_.reset();
  // The pending decision is dropped only when the outcome asks for a pointer refresh; other
  // closing outcomes keep it.
  if (answer.requiresPointerRefresh()) pending_.reset();
  return answer;
}

bool MonitorRoutingCoordinator::cancelIdentify(const IdentifyPrompt& prompt) {
  // Returns false and changes nothing when the prompt is not the open one.
  if (!activePrompt_ || activePrompt_->id != prompt.id) return false;
  cancelIdentify();
  return true;
}

void MonitorRoutingCoordinator::cancelIdentify() {
  // This form always clears both the prompt and the pending decision, whichever prompt was open.
  activePrompt_.reset();
  pending_.reset();
}

// ---- Manual choice ----

ManualSelectionOutcome MonitorRoutingCoordinator::applyManualSelection(const DisplayTargetSelection& selection) {
  using Rejection = ManualSelectionOutcome::ManualRejection;
  if (target_->targetStateLoadMode() == TargetStateLoadMode::unsupportedVersion) {
    return ManualSelectionOutcome::rejected(Rejection::unsupportedLoadMode);
  }
  // Only negative indexes are rejected here; the index is not checked against any topology.
  if (selection.compatibilityIndex < 0) return ManualSelectionOutcome::rejected(Rejection::invalidSelection);

  const TargetState next{selection, SelectionProvenance::manual, std::nullopt};
  const TargetState current = target_->committedTargetState();
  const bool identical = next == current;
  // The state read just before is passed as the expected one. If the target refuses it, the result
  // is casLost, and the override, pending decision and prompt are left untouched.
  if (!identical && !target_->applyResolvedState(next, current)) {
    return ManualSelectionOutcome::rejected(Rejection::casLost);
  }
  // The user's choice replaces whatever the session or a waiting decision would have routed to.
  sessions_->setOverride(std::nullopt);
  pending_.reset();
  activePrompt_.reset();
  return identical ? ManualSelectionOutcome::acceptedIdentical() : ManualSelectionOutcome::accepted();
}

}  // namespace orvelo
