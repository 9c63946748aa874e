/*
 * Carries out display selections for the active touchscreen authority and reports each result as a
 * SelectionOutcome. Each operation first proves, against a fresh routingContext_ snapshot, that
 * the expected authority and topology generation still hold. It then does one of three things:
 * compare-and-swaps the target state in target_, writes a stored pairing in store_ by
 * revision-conditional replace, or sets a session-only override in session_. Writes that outlive a
 * failed later check are rolled back with a conditional rollback. Identify sessions are handed out
 * by requestIdentifySession and later checked for staleness by the confirm operations before
 * anything is applied.
 */
#include "monitorrouting/SelectionExecutor.h"

namespace orvelo {

namespace {

using Kind = SelectionOutcome::Kind;
using OverrideReason = SessionRoutingOverride::Reason;

// These shorthands build outcomes that carry no revision or error, and rejections that carry only
// a reason.
SelectionOutcome plain(Kind kind) { return SelectionOutcome::plain(kind); }
SelectionOutcome rejected(RejectionReason reason) { return SelectionOutcome::rejectedInvalid(reason); }

}  // namespace

// The parenthesised detail comes from the last field that is set, so a reason beats a store error
// and a store error beats a revision. A kind with only revision 7 prints as the kind's text
// followed by "(7)".
std::string SelectionOutcome::description() const {
  std::string value;
  if (revision_) value = std::to_string(*revision_);
  if (storeError_) value = toString(storeError_->kind);
  if (reason_) value = toString(*reason_);
  std::string text(toString(kind_));
  if (revision_ || storeError_ || reason_) text.append(1, '(').append(value).append(1, ')');
  return text;
}

const DisplayModelCatalog* SelectionExecutor::builtInCatalog() {
  const auto& bundled = DisplayModelCatalog::bundled();
  // A missing bundled catalog yields null, and callers then skip non-touch evidence.
  return bundled ? &*bundled : nullptr;
}

SelectionExecutor::SelectionExecutor(std::shared_ptr<MappingStore> store, std::shared_ptr<TargetStateCommitting> target,
                                     std::shared_ptr<SessionRoutingCoordinator> session,
                                     RoutingContextSource routingContext, Now now, const DisplayModelCatalog* catalog)
    : store_(std::move(store)),
      target_(std::move(target)),
      session_(std::move(session)),
      routingContext_(std::move(routingContext)),
      now_(std::move(now)),
      catalog_(catalog) {}

std::chrono::system_clock::time_point SelectionExecutor::currentSecond() const {
  // Floored to whole seconds, so 12:00:05.9 is stored as 12:00:05.
  return std::chrono::floor<std::chrono::seconds>(now_());
}

// ---- Proofs ----

SelectionExecutor::Proof SelectionExecutor::validate(const RoutingContext& context,
                                                     const ActiveAuthority& expectedAuthority,
                                                     std::uint64_t expectedTopologyGeneration) const {
  const auto& status = context.authority.status;
  // Only an active status goes on to the comparisons. The other two kinds map straight to their
  // outcomes.
  switch (status.kind()) {
    case AuthorityStatus::Kind::noActiveDevice:
      return plain(Kind::rejectedInactiveDevice);
    case AuthorityStatus::Kind::exhausted:
      return plain(Kind::authorityGenerationExhausted);
    case AuthorityStatus::Kind::active:
      break;
  }
  const ActiveAuthority& active = *status.authority();
  // A different device key means another device now holds authority, which is reported as
  // inactive. The same device with any other difference is reported as stale.
  if (active.deviceKey != expectedAuthority.deviceKey) return plain(Kind::rejectedInactiveDevice);
  if (active != expectedAuthority) return plain(Kind::staleAuthority);
  if (context.topologyGeneration != expectedTopologyGeneration) return rejected(RejectionReason::staleTopology);
  // Proven keeps copies of the authority and the context it was proven against, so later steps use
  // that snapshot.
  return Proven{active, context};
}

SelectionExecutor::Proof SelectionExecutor::validateNow(const ActiveAuthority& expectedAuthority,
                                                        std::uint64_t expectedTopologyGeneration) const {
  // Each call reads a new context. Calling it again after intermediate work therefore re-proves
  // against the state at that moment.
  return validate(routingContext_(), expectedAuthority, expectedTopologyGeneration);
}

SelectionExecutor::BoundaryProof SelectionExecutor::proveBoundary(const ActiveAuthority& expectedAuthority,
                                                                  std::uint64_t expectedTopologyGeneration,
                                                                  const IdentifySession* session) const {
  // One snapshot feeds both the session staleness check and validate, so both judge the same
  // context.
  const RoutingContext context = routingContext_();
  // Exhaustion is terminal and says more than a stale session, so it is answered first.
  if (context.authority.status.kind() == AuthorityStatus::Kind::exhausted) {
    return plain(Kind::authorityGenerationExhausted);
  }
  // The session is judged against the current authority, which may be null, and the current
  // generation. Passing no session skips this check.
  if (session && IdentifySession::isStale(*session, context.authority.status.authority(), context.topologyGeneration)) {
    return SessionStale{};
  }
  auto proof = validate(context, expectedAuthority, expectedTopologyGeneration);
  // The Proof variant is narrowed into the BoundaryProof variant; SessionStale cannot come from
  // validate.
  if (auto* proven = std::get_if<Proven>(&proof)) return *proven;
  return std::get<SelectionOutcome>(std::move(proof));
}

SelectionExecutor::Proof SelectionExecutor::proveConfirmation(const ActiveAuthority& expectedAuthority,
                                                              std::uint64_t expectedTopologyGeneration,
                                                              const IdentifySession& session) const {
  auto proof = proveBoundary(expectedAuthority, expectedTopologyGeneration, &session);
  if (auto* proven = std::get_if<Proven>(&proof)) return *proven;
  if (auto* outcome = std::get_if<SelectionOutcome>(&proof)) return *outcome;
  // Only SessionStale reaches here, and it becomes a rejection with staleIdentifySession.
  return rejected(RejectionReason::staleIdentifySession);
}

// ---- Stored pairing ----

SelectionOutcome SelectionExecutor::applyStoredPairing(const MonitorCandidate& matched, const StoredRecord& captured,
                                                       const TargetState& expectedTarget,
                                                       const ActiveAuthority& expectedAuthority,
                                                       std::uint64_t expectedTopologyGeneration) {
  // Everything is checked before any write, and the one write is the target compare-and-swap. The
  // store is read but never written here.
  const auto proof = validateNow(expectedAuthority, expectedTopologyGeneration);
  if (const auto* failed = std::get_if<SelectionOutcome>(&proof)) return *failed;
  const auto& authority = std::get<Proven>(proof).authority;

  // A captured record without a mapping, or one owned by another instance, cannot be applied.
  if (!captured.mapping || captured.mapping->instanceKey != authority.instanceKey) {
    return plain(Kind::rejectedInstanceMismatch);
  }
  const StoredMonitorMapping& mapping = *captured.mapping;
  // An unsupported target load mode is refused before the store is read.
  if (target_->targetStateLoadMode() == TargetStateLoadMode::unsupportedVersion) {
    return rejected(RejectionReason::unsupportedLoadMode);
  }
  // The matched candidate must carry exactly the display identity that the stored mapping names.
  if (!matched.identity || *matched.identity != mapping.displayIdentity) {
    return rejected(RejectionReason::matchedDisplayMismatch);
  }
  if (matched.snapshotIndex < 0) return rejected(RejectionReason::negativeIndex);

  const auto current = store_->read(mapping.instanceKey);
  if (!current) return SelectionOutcome::storeFailure(current.error());
  // Any change to the record since it was captured, including its revision, means the resolution
  // is out of date.
  if (*current != captured) return plain(Kind::staleResolution);

  // The target keeps the stored mapping's provenance and instance key, with the candidate's
  // identity and index.
  const TargetState next{DisplayTargetSelection{matched.identity, matched.snapshotIndex}, mapping.provenance,
                         mapping.instanceKey};
  if (!isSemanticallyValid(next)) return rejected(RejectionReason::invalidCandidateOrTarget);

  // Authority and topology are proven again immediately before the compare-and-swap, since they
  // may have moved during the store read.
  const auto again = validateNow(expectedAuthority, expectedTopologyGeneration);
  if (const auto* failed = std::get_if<SelectionOutcome>(&again)) return *failed;
  // The target changes only if its state still equals expectedTarget. Success touches only the
  // target, hence committedTargetOnly.
  return target_->applyResolvedState(next, expectedTarget) ? plain(Kind::committedTargetOnly)
                                                           : plain(Kind::targetCASLost);
}

// ---- Fresh automatic pairing ----

SelectionOutcome SelectionExecutor::applyFreshAutomatic(const MonitorCandidate& candidate,
                                                        const TouchscreenFingerprint& fingerprint,
                                                        const StoredRecord& captured, const TargetState& expectedTarget,
                                                        const ActiveAuthority& expectedAuthority,
                                                        std::uint64_t expectedTopologyGeneration) {
  // This path writes a new durable pairing with autoHighConfidence provenance. It then commits the
  // target, rolling the pairing back if a later step fails.
  const auto proof = validateNow(expectedAuthority, expectedTopologyGeneration);
  if (const auto* failed = std::get_if<SelectionOutcome>(&proof)) return *failed;
  const auto& authority = std::get<Proven>(proof).authority;

  const InstanceKey& key = fingerprint.instanceKey;
  if (key != authority.instanceKey) return plain(Kind::rejectedInstanceMismatch);
  if (target_->targetStateLoadMode() == TargetStateLoadMode::unsupportedVersion) {
    return rejected(RejectionReason::unsupportedLoadMode);
  }
  // A model-only key cannot own a durable pairing.
  if (key.isModelOnly()) return rejected(RejectionReason::modelOnlyOwner);
  // A durable pairing needs both a display identity and a non-negative index.
  if (!candidate.identity || candidate.snapshotIndex < 0) return rejected(RejectionReason::identityLessForDurable);

  const TargetState next{DisplayTargetSelection{candidate.identity, candidate.snapshotIndex},
                         SelectionProvenance::autoHighConfidence, key};
  // lastConfirmed starts at the clock's epoch and is set to the current second only after the
  // earlier checks pass. Structural validity is checked both before and after that.
  StoredMonitorMapping mapping{key, fingerprint.model, *candidate.identity, SelectionProvenance::autoHighConfidence,
                               std::chrono::system_clock::time_point{}, std::nullopt, std::nullopt};
  if (!isSemanticallyValid(next) || !mapping.isStructurallyValid()) {
    return rejected(RejectionReason::invalidCandidateOrTarget);
  }
  // The captured record must hold no mapping for this path to count as a fresh pairing.
  if (captured.mapping) return rejected(RejectionReason::mappingNotFresh);

  // When the new target already equals the expected one, no compare-and-swap will happen. The
  // committed state must then still equal expectedTarget, which is checked before and after
  // re-proving.
  const bool alreadyCurrent = next == expectedTarget;
  if (alreadyCurrent && target_->committedTargetState() != expectedTarget) return plain(Kind::staleResolution);
  mapping.lastConfirmed = currentSecond();
  const auto again = validateNow(expectedAuthority, expectedTopologyGeneration);
  if (const auto* failed = std::get_if<SelectionOutcome>(&again)) return *failed;
  if (alreadyCurrent && target_->committedTargetState() != expectedTarget) return plain(Kind::staleResolution);
  if (!mapping.isStructurallyValid()) return rejected(RejectionReason::invalidCandidateOrTarget);
  // The pairing is written with the captured revision as the precondition.
  return writeFreshPairing(mapping, captured, expectedAuthority, expectedTopologyGeneration, expectedTarget, next);
}

SelectionOutcome SelectionExecutor::writeFreshPairing(const StoredMonitorMapping& mapping, const StoredRecord& captured,
                                                      const ActiveAuthority& expectedAuthority,
                                                      std::uint64_t expectedTopologyGeneration,
                                                      const TargetState& expectedTarget, const TargetState& newState) {
  const InstanceKey& key = mapping.instanceKey;
  const auto current = store_->read(key);
  if (!current) return SelectionOutcome::storeFailure(current.error());
  // Only the revision is compared, so a record at the captured revision counts as unchanged.
  if (current->revision != captured.revision) return plain(Kind::staleResolution);

  // A revisionMismatch from the store means another write won, reported as staleResolution. Any
  // other store error is passed on as a store failure.
  const auto written = store_->conditionalReplace(key, captured.revision, mapping);
  if (!written) {
    if (written.error().kind == StoreError::Kind::revisionMismatch) return plain(Kind::staleResolution);
    return SelectionOutcome::storeFailure(written.error());
  }
  const std::uint64_t revision = *written;

  // The pairing is already written, so a failed re-proof must undo it rather than just return.
  const auto after = validateNow(expectedAuthority, expectedTopologyGeneration);
  if (std::holds_alternative<SelectionOutcome>(after)) {
    return undoFreshPairing(key, revision, Kind::rolledBackAfterStaleAuthority);
  }
  // The pairing is kept only while the committed target still equals expectedTarget.
  if (newState == expectedTarget) {
    // The display choice already is this one: only the pairing was missing.
    if (target_->committedTargetState() == expectedTarget) return SelectionOutcome::committedMappingTargetAlreadyCurrent(revision);
    return undoFreshPairing(key, revision, Kind::rolledBackAfterCASLost);
  }
  // A lost compare-and-swap leaves a pairing that has no matching target, so it is undone.
  if (target_->applyResolvedState(newState, expectedTarget)) return SelectionOutcome::committedDurable(revision);
  return undoFreshPairing(key, revision, Kind::rolledBackAfterCASLost);
}

SelectionOutcome SelectionExecutor::undoFreshPairing(const InstanceKey& key, std::uint64_t revision, Kind undone) {
  // No mapping to restore: the key was fresh, so the undo leaves a tombstone at the next revision.
  const auto rolledBack = store_->conditionalRollback(key, revision, std::nullopt);
  if (!rolledBack) return SelectionOutcome::rollbackFailed(rolledBack.error());
  return *rolledBack ? plain(undone) : plain(Kind::mappingSupersededAfterCASLost);
}

// ---- Session-only overrides ----

SelectionOutcome SelectionExecutor::setOverride(const Proven& proof, const DisplayTargetSelection& selection,
                                                OverrideReason reason, std::optional<DisplayTopology> frozenTopology) {
  // The override takes its authority and topology generation from the proof. Setting it always
  // reports committedSessionOnly.
  session_->setOverride(SessionRoutingOverride{proof.authority, selection, proof.context.topologyGeneration, reason,
                                               std::move(frozenTopology)});
  return plain(Kind::committedSessionOnly);
}

SelectionOutcome SelectionExecutor::applyAbsentFallback(const DisplayTargetSelection& selection,
                                                        const ActiveAuthority& expectedAuthority,
                                                        std::uint64_t expectedTopologyGeneration,
                                                        OverrideReason reason) {
  const auto proof = validateNow(expectedAuthority, expectedTopologyGeneration);
  if (const auto* failed = std::get_if<SelectionOutcome>(&proof)) return *failed;
  // The selection may lack an identity here; only the index must be non-negative.
  if (selection.compatibilityIndex < 0) return rejected(RejectionReason::negativeIndex);
  return setOverride(std::get<Proven>(proof), selection, reason, std::nullopt);
}

SelectionOutcome SelectionExecutor::applyStoredIdentityAbsent(const DisplayTargetSelection& selection,
                                                              const ActiveAuthority& expectedAuthority,
                                                              std::uint64_t expectedTopologyGeneration) {
  // This and applyCurrentSelectionAbsent differ only in the override reason they record.
  return applyAbsentFallback(selection, expectedAuthority, expectedTopologyGeneration,
                             OverrideReason::storedIdentityAbsent);
}

SelectionOutcome SelectionExecutor::applyCurrentSelectionAbsent(const DisplayTargetSelection& selection,
                                                                const ActiveAuthority& expectedAuthority,
                                                                std::uint64_t expectedTopologyGeneration) {
  return applyAbsentFallback(selection, expectedAuthority, expectedTopologyGeneration,
                             OverrideReason::currentSelectionAbsent);
}

SelectionOutcome SelectionExecutor::applyModelOnlySoleDisplay(const DisplayTopology& topology,
                                                              std::uint64_t capturedTopologyGeneration,
                                                              const ActiveAuthority& expectedAuthority) {
  // This variant insists on a model-only authority and uses the executor's own catalog.
  const auto proof = validateNow(expectedAuthority, capturedTopologyGeneration);
  if (const auto* failed = std::get_if<SelectionOutcome>(&proof)) return *failed;
  const auto& proven = std::get<Proven>(proof);
  if (!proven.authority.instanceKey.isModelOnly()) return rejected(RejectionReason::expectedModelOnlyAuthority);
  return setSoleDisplayOverride(proven, topology, catalog_, OverrideReason::modelOnlySoleDisplay);
}

SelectionOutcome SelectionExecutor::applySoleDisplaySession(const DisplayTopology& topology,
                                                            std::uint64_t capturedTopologyGeneration,
                                                            const ActiveAuthority& expectedAuthority,
                                                            const DisplayModelCatalog* catalog) {
  const auto proof = validateNow(expectedAuthority, capturedTopologyGeneration);
  if (const auto* failed = std::get_if<SelectionOutcome>(&proof)) return *failed;
  const auto& proven = std::get<Proven>(proof);
  // The reason follows the authority's key kind. The catalog comes from the caller and may be
  // null.
  const auto reason = proven.authority.instanceKey.isModelOnly() ? OverrideReason::modelOnlySoleDisplay
                                                                 : OverrideReason::soleDisplay;
  return setSoleDisplayOverride(proven, topology, catalog, reason);
}

SelectionOutcome SelectionExecutor::setSoleDisplayOverride(const Proven& proof, const DisplayTopology& topology,
                                                           const DisplayModelCatalog* catalog, OverrideReason reason) {
  // Exactly one display must be present, so zero or two or more displays are rejected.
  if (topology.displays().size() != 1) return rejected(RejectionReason::notSoleDisplay);
  const DisplayInfo& display = topology.displays().front();
  // Only a built-in flag equal to true excludes the display. Non-touch evidence is consulted only
  // when a catalog is given.
  if (display.isBuiltin == true || (catalog && catalog->nonTouchEvidence(display.modelKey, display.systemName))) {
    return rejected(RejectionReason::invalidCandidateOrTarget);
  }
  if (!display.identity) return rejected(RejectionReason::identityLessForSoleDisplay);
  // The sole display is always addressed with index 0.
  return setOverride(proof, DisplayTargetSelection{display.identity, 0}, reason, std::nullopt);
}

// ---- Identify sessions ----

Expected<IdentifySession, CoordinationError> SelectionExecutor::requestIdentifySession(
    IdentifyPurposeRequest request, const ActiveAuthority& expectedAuthority, std::uint64_t expectedTopologyGeneration,
    const DisplayTopology::TopologyToken& topologyToken) {
  // These checks mirror validate but answer with CoordinationError values. Here, any difference in
  // authority, including another device, is reported as noActiveDevice.
  const RoutingContext context = routingContext_();
  switch (context.authority.status.kind()) {
    case AuthorityStatus::Kind::noActiveDevice:
      return Unexpected(CoordinationError::noActiveDevice);
    case AuthorityStatus::Kind::exhausted:
      return Unexpected(CoordinationError::authorityGenerationExhausted);
    case AuthorityStatus::Kind::active:
      break;
  }
  const ActiveAuthority& authority = *context.authority.status.authority();
  if (authority != expectedAuthority) return Unexpected(CoordinationError::noActiveDevice);
  if (context.topologyGeneration != expectedTopologyGeneration) return Unexpected(CoordinationError::staleTopology);

  const bool modelOnly = authority.instanceKey.isModelOnly();
  std::optional<IdentifyPurpose> purpose;
  // A stable-display session needs a key that is not model-only, and a model-only session needs a
  // model-only key. Identity-less is allowed for either. For example, two active instances sharing
  // the key give a multiplicity of 2, so the model-only purpose records a collision.
  switch (request) {
    case IdentifyPurposeRequest::stableDisplay:
      if (!modelOnly) purpose = IdentifyPurpose::stableDisplay();
      break;
    case IdentifyPurposeRequest::modelOnly:
      if (modelOnly) purpose = IdentifyPurpose::modelOnly(context.authority.activeInstanceKeyMultiplicity > 1);
      break;
    case IdentifyPurposeRequest::identityLess:
      purpose = IdentifyPurpose::identityLess();
      break;
  }
  if (!purpose) return Unexpected(CoordinationError::purposeMismatch);

  // A session id is asked for only after every check passes, so failed requests never call
  // takeSessionId.
  const auto id = session_->takeSessionId();
  if (!id) return Unexpected(CoordinationError::sessionIdExhausted);
  // The session records the generation and topology token the caller expected. Later confirmations
  // test it against these.
  return IdentifySession{authority, expectedTopologyGeneration, topologyToken, *purpose, *id};
}

// ---- Confirmations ----

SelectionOutcome SelectionExecutor::confirmStableDisplay(const DisplayTargetSelection& selection,
                                                         const TouchscreenFingerprint& fingerprint,
                                                         const IdentifySession& session,
                                                         const TargetState& expectedTarget,
                                                         const ActiveAuthority& expectedAuthority,
                                                         std::uint64_t expectedTopologyGeneration) {
  // The target is committed first. The pairing is then written as an auxiliary, and any failure
  // after the target commit leaves the target in place.
  const auto proof = proveConfirmation(expectedAuthority, expectedTopologyGeneration, session);
  if (const auto* failed = std::get_if<SelectionOutcome>(&proof)) return *failed;
  const ActiveAuthority authority = std::get<Proven>(proof).authority;

  // Each of these rejections happens before any state changes.
  if (session.purpose.kind() != IdentifyPurpose::Kind::stableDisplay) return rejected(RejectionReason::purposeMismatch);
  if (authority.instanceKey.isModelOnly()) return rejected(RejectionReason::modelOnlyOwner);
  if (fingerprint.instanceKey != authority.instanceKey) return plain(Kind::rejectedInstanceMismatch);
  if (!selection.identity) return rejected(RejectionReason::identityLessForDurable);
  if (selection.compatibilityIndex < 0) return rejected(RejectionReason::negativeIndex);

  // The durable choice is recorded with autoConfirmed provenance under the authority's own
  // instance key.
  const TargetState next{selection, SelectionProvenance::autoConfirmed, authority.instanceKey};
  if (!isSemanticallyValid(next)) return rejected(RejectionReason::invalidCandidateOrTarget);
  // An unsupported stored choice also lands here: the holder refuses to overwrite it.
  if (!target_->applyResolvedState(next, expectedTarget)) return plain(Kind::targetCASLost);

  // The display choice stands from here on; the pairing is an auxiliary.
  const auto previous = store_->read(authority.instanceKey);
  // A failed store read keeps the committed target and reports the pairing as deferred.
  if (!previous) return plain(Kind::committedTargetMappingDeferred);
  // The time is taken before re-proving so the pairing records when the confirmation happened.
  const auto confirmedAt = currentSecond();
  // The boundary, including the identify session, must still hold before the store is written.
  if (!std::holds_alternative<Proven>(proveBoundary(expectedAuthority, expectedTopologyGeneration, &session))) {
    return plain(Kind::committedTargetMappingDeferred);
  }

  StoredMonitorMapping mapping{authority.instanceKey, fingerprint.model, *selection.identity,
                               SelectionProvenance::autoConfirmed, confirmedAt, std::nullopt, std::nullopt};
  // Confirming the display the touchscreen is already paired with keeps the touchscreen's own
  // rotation and calibration; they belong to the pairing, not to the decision. A pairing that
  // names another display, or was written for evidently another controller, keeps nothing.
  if (const auto& stored = previous->mapping; stored && stored->instanceKey == authority.instanceKey &&
                                              stored->displayIdentity == *selection.identity &&
                                              !stored->conflictsWithFingerprint(fingerprint)) {
    mapping.touchRotation = stored->touchRotation;
    mapping.touchCalibration = stored->touchCalibration;
  }
  // The checks after the target commit never undo the target; they only defer the pairing.
  if (!mapping.isStructurallyValid()) return plain(Kind::committedTargetMappingDeferred);

  // The replace is conditional on the revision just read. Any failure, whatever its kind, only
  // defers the pairing.
  const auto written = store_->conditionalReplace(authority.instanceKey, previous->revision, mapping);
  if (!written) return plain(Kind::committedTargetMappingDeferred);
  const std::uint64_t revision = *written;

  // The pairing stands only if the boundary still holds after the write.
  if (std::holds_alternative<Proven>(proveBoundary(expectedAuthority, expectedTopologyGeneration, &session))) {
    return SelectionOutcome::committedDurable(revision);
  }
  // Rollback restores the previous mapping, which may be none, only if the revision written above
  // is still current. An error, a success and a refusal each map to their own auxiliary outcome.
  const auto rolledBack = store_->conditionalRollback(authority.instanceKey, revision, previous->mapping);
  if (!rolledBack) return SelectionOutcome::committedTargetAuxiliaryRollbackFailed(rolledBack.error());
  return *rolledBack ? plain(Kind::committedTargetAuxiliaryMappingRolledBack)
                     : plain(Kind::committedTargetAuxiliaryMappingSuperseded);
}

SelectionOutcome SelectionExecutor::confirmModelOnlySession(const DisplayTargetSelection& selection,
                                                            const IdentifySession& session,
                                                            const ActiveAuthority& expectedAuthority,
                                                            std::uint64_t expectedTopologyGeneration) {
  // Model-only confirmations are session-only. They need the model-only purpose, a display
  // identity and a non-negative index.
  const auto proof = proveConfirmation(expectedAuthority, expectedTopologyGeneration, session);
  if (const auto* failed = std::get_if<SelectionOutcome>(&proof)) return *failed;
  if (session.purpose.kind() != IdentifyPurpose::Kind::modelOnly) return rejected(RejectionReason::purposeMismatch);
  if (!selection.identity) return rejected(RejectionReason::identityRequired);
  if (selection.compatibilityIndex < 0) return rejected(RejectionReason::negativeIndex);
  // The collision flag captured when the session was requested picks the override reason.
  const OverrideReason reason = session.purpose.collisionAtRequest() ? OverrideReason::modelOnlyCollisionConfirmed
                                                                     : OverrideReason::modelOnlyConfirmed;
  return setOverride(std::get<Proven>(proof), selection, reason, std::nullopt);
}

SelectionOutcome SelectionExecutor::confirmIdentityLessSession(const DisplayTargetSelection& selection,
                                                               const IdentifySession& session,
                                                               const ActiveAuthority& expectedAuthority,
                                                               std::uint64_t expectedTopologyGeneration,
                                                               std::optional<DisplayTopology> frozenTopology) {
  // Identity-less confirmations require the selection to carry no identity. The caller's frozen
  // topology is stored with the override.
  const auto proof = proveConfirmation(expectedAuthority, expectedTopologyGeneration, session);
  if (const auto* failed = std::get_if<SelectionOutcome>(&proof)) return *failed;
  if (session.purpose.kind() != IdentifyPurpose::Kind::identityLess) return rejected(RejectionReason::purposeMismatch);
  if (selection.identity) return rejected(RejectionReason::identityMustBeAbsent);
  if (selection.compatibilityIndex < 0) return rejected(RejectionReason::negativeIndex);
  return setOverride(std::get<Proven>(proof), selection, OverrideReason::identityLessConfirmed,
                     std::move(frozenTopology));
}

}  // namespace orvelo
