#pragma once
// The only place where a routing decision becomes state. A decision is computed from a reading of
// the world (the active authority, the topology generation, the committed TargetState, the
// controller's stored pairing) and applied later, after the user answered a prompt or other
// events ran. The executor re-checks every part of that reading right before it writes, writes
// in a fixed order, re-checks after each write, and undoes its own durable write when the
// decision turned stale in between. Every operation answers a SelectionOutcome; nothing throws.
//
// It commits three kinds of state: the shared display choice (compare-and-set against the
// TargetState the decision was computed from), the durable pairing in the mapping store
// (compare-and-swap on the key's revision, rolled back on failure), and the session-only
// override. It holds no state of its own.
//
// Owned by the routing coordinator; main thread only, no locks. The repeated checks guard
// against other main-thread work between decision and commit, not against other threads.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "foundation/Result.h"
#include "monitorrouting/MonitorCandidate.h"
#include "routing/DisplayModelCatalog.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/DisplayTopology.h"
#include "routing/MonitorMappingStore.h"
#include "routing/SessionRouting.h"
#include "routing/TargetState.h"
#include "routing/TargetStatePersistence.h"
#include "routing/TouchscreenFingerprint.h"

namespace orvelo {

// Why a request was refused before anything was written.
enum class RejectionReason {
  staleIdentifySession,        // the Identify session no longer matches the authority or topology
  staleTopology,               // the topology generation is not the expected one
  purposeMismatch,             // the Identify session was granted for another purpose
  mappingNotFresh,             // a fresh automatic pairing for a controller that has a stored one
  unsupportedLoadMode,         // the committed choice came from a newer stored version: never overwritten
  modelOnlyOwner,              // a durable choice for a controller whose identity is model-only
  identityLessForDurable,      // a durable choice for a display without identity (or a negative index)
  expectedModelOnlyAuthority,  // the sole-display override is only for model-only controllers
  notSoleDisplay,              // the topology does not have exactly one display
  identityLessForSoleDisplay,  // the sole display has no identity
  identityRequired,            // the model-only confirmation needs a display identity
  identityMustBeAbsent,        // the identity-less confirmation got a display with identity
  negativeIndex,               // the compatibility index is negative
  invalidCandidateOrTarget,    // the TargetState or mapping is invalid, or the sole display is
                               // built in or documented as non-touch
  matchedDisplayMismatch,      // the matched candidate is not the stored pairing's display
};

template <>
struct EnumText<RejectionReason> {
  using R = RejectionReason;
  static constexpr std::array<std::pair<R, std::string_view>, 15> entries{{
      {R::staleIdentifySession, "staleIdentifySession"},
      {R::staleTopology, "staleTopology"},
      {R::purposeMismatch, "purposeMismatch"},
      {R::mappingNotFresh, "mappingNotFresh"},
      {R::unsupportedLoadMode, "unsupportedLoadMode"},
      {R::modelOnlyOwner, "modelOnlyOwner"},
      {R::identityLessForDurable, "identityLessForDurable"},
      {R::expectedModelOnlyAuthority, "expectedModelOnlyAuthority"},
      {R::notSoleDisplay, "notSoleDisplay"},
      {R::identityLessForSoleDisplay, "identityLessForSoleDisplay"},
      {R::identityRequired, "identityRequired"},
      {R::identityMustBeAbsent, "identityMustBeAbsent"},
      {R::negativeIndex, "negativeIndex"},
      {R::invalidCandidateOrTarget, "invalidCandidateOrTarget"},
      {R::matchedDisplayMismatch, "matchedDisplayMismatch"},
  }};
};

// What a commit did. Only the value of the outcome's own kind is set; equality compares the kind
// and that value.
class SelectionOutcome {
 public:
  enum class Kind {
    // With a value:
    committedDurable,                        // choice and pairing committed (revision: the pairing's)
    committedMappingTargetAlreadyCurrent,    // pairing written; the choice already was this one (revision)
    committedTargetAuxiliaryRollbackFailed,  // choice committed; undoing its pairing failed (storeError)
    rollbackFailed,                          // a pairing written for a failed decision could not be undone (storeError)
    rejectedInvalid,                         // refused before anything was written (reason)
    storeFailure,                            // the store failed before anything was committed (storeError)
    // Without:
    committedTargetOnly,                        // choice committed; stored pairing left as it is
    committedTargetMappingDeferred,             // choice committed; the pairing could not be written now
    committedTargetAuxiliaryMappingRolledBack,  // choice committed; its pairing undone (session turned stale)
    committedTargetAuxiliaryMappingSuperseded,  // choice committed; its pairing was rewritten by someone else
    committedSessionOnly,                       // a session-only override was set
    preserved,                                  // nothing changed, by decision
    targetCASLost,                 // the choice changed, already was the new one, or may not be overwritten
    rolledBackAfterCASLost,        // pairing written, the choice then lost its compare-and-set, pairing undone
    rolledBackAfterStaleAuthority,  // pairing written, authority or topology then stale, pairing undone
    mappingSupersededAfterCASLost,  // pairing written, decision failed, the key already rewritten by another
    staleResolution,                // the stored record or the choice changed since the decision
    rejectedInactiveDevice,         // no active authority, or another device holds it
    staleAuthority,                 // the same device, but its generation, identity or ordinal moved on
    rejectedInstanceMismatch,       // the record or fingerprint belongs to another controller identity
    authorityGenerationExhausted,   // routing has failed closed
  };

  static SelectionOutcome committedDurable(std::uint64_t revision) { return withRevision(Kind::committedDurable, revision); }
  static SelectionOutcome committedMappingTargetAlreadyCurrent(std::uint64_t revision) {
    return withRevision(Kind::committedMappingTargetAlreadyCurrent, revision);
  }
  static SelectionOutcome committedTargetAuxiliaryRollbackFailed(StoreError error) {
    return withError(Kind::committedTargetAuxiliaryRollbackFailed, std::move(error));
  }
  static SelectionOutcome rollbackFailed(StoreError error) { return withError(Kind::rollbackFailed, std::move(error)); }
  static SelectionOutcome storeFailure(StoreError error) { return withError(Kind::storeFailure, std::move(error)); }
  static SelectionOutcome rejectedInvalid(RejectionReason reason) {
    SelectionOutcome outcome(Kind::rejectedInvalid);
    outcome.reason_ = reason;
    return outcome;
  }
  // One of the kinds without a value.
  static SelectionOutcome plain(Kind kind) { return SelectionOutcome(kind); }

  Kind kind() const { return kind_; }
  const std::optional<std::uint64_t>& revision() const { return revision_; }
  const std::optional<StoreError>& storeError() const { return storeError_; }
  const std::optional<RejectionReason>& reason() const { return reason_; }

  // The case name with its value, as logged: "committedDurable(7)", "rejectedInvalid(staleTopology)",
  // "storeFailure(loadCorrupt)", "preserved".
  std::string description() const;

  friend bool operator==(const SelectionOutcome&, const SelectionOutcome&) = default;

 private:
  explicit SelectionOutcome(Kind kind) : kind_(kind) {}
  static SelectionOutcome withRevision(Kind kind, std::uint64_t revision) {
    SelectionOutcome outcome(kind);
    outcome.revision_ = revision;
    return outcome;
  }
  static SelectionOutcome withError(Kind kind, StoreError error) {
    SelectionOutcome outcome(kind);
    outcome.storeError_ = std::move(error);
    return outcome;
  }

  Kind kind_;
  std::optional<std::uint64_t> revision_;
  std::optional<StoreError> storeError_;
  std::optional<RejectionReason> reason_;
};

template <>
struct EnumText<SelectionOutcome::Kind> {
  using K = SelectionOutcome::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 21> entries{{
      {K::committedDurable, "committedDurable"},
      {K::committedMappingTargetAlreadyCurrent, "committedMappingTargetAlreadyCurrent"},
      {K::committedTargetAuxiliaryRollbackFailed, "committedTargetAuxiliaryRollbackFailed"},
      {K::rollbackFailed, "rollbackFailed"},
      {K::rejectedInvalid, "rejectedInvalid"},
      {K::storeFailure, "storeFailure"},
      {K::committedTargetOnly, "committedTargetOnly"},
      {K::committedTargetMappingDeferred, "committedTargetMappingDeferred"},
      {K::committedTargetAuxiliaryMappingRolledBack, "committedTargetAuxiliaryMappingRolledBack"},
      {K::committedTargetAuxiliaryMappingSuperseded, "committedTargetAuxiliaryMappingSuperseded"},
      {K::committedSessionOnly, "committedSessionOnly"},
      {K::preserved, "preserved"},
      {K::targetCASLost, "targetCASLost"},
      {K::rolledBackAfterCASLost, "rolledBackAfterCASLost"},
      {K::rolledBackAfterStaleAuthority, "rolledBackAfterStaleAuthority"},
      {K::mappingSupersededAfterCASLost, "mappingSupersededAfterCASLost"},
      {K::staleResolution, "staleResolution"},
      {K::rejectedInactiveDevice, "rejectedInactiveDevice"},
      {K::staleAuthority, "staleAuthority"},
      {K::rejectedInstanceMismatch, "rejectedInstanceMismatch"},
      {K::authorityGenerationExhausted, "authorityGenerationExhausted"},
  }};
};

class SelectionExecutor {
 public:
  using RoutingContextSource = std::function<RoutingContext()>;
  // The current date in whole seconds, the precision of the mapping file (a finer stamp would
  // make a written mapping differ from the same mapping read back). The executor floors it all
  // the same.
  using Now = std::function<std::chrono::system_clock::time_point()>;

  // `catalog`: the display-model catalog that may declare a sole display non-touch; null when
  // there is none. Defaults to the built-in one.
  SelectionExecutor(std::shared_ptr<MappingStore> store, std::shared_ptr<TargetStateCommitting> target,
                    std::shared_ptr<SessionRoutingCoordinator> session, RoutingContextSource routingContext, Now now,
                    const DisplayModelCatalog* catalog = builtInCatalog());

  // The expected values below are what the caller read when it computed the decision.

  SelectionOutcome preserveCurrent() const { return SelectionOutcome::plain(SelectionOutcome::Kind::preserved); }

  // Commits the display choice of a stored pairing; never writes the store.
  SelectionOutcome applyStoredPairing(const MonitorCandidate& matched, const StoredRecord& captured,
                                      const TargetState& expectedTarget, const ActiveAuthority& expectedAuthority,
                                      std::uint64_t expectedTopologyGeneration);
  // Stores a new automatic pairing (provenance autoHighConfidence) and commits the display
  // choice, store first; only for a controller with no stored mapping (a tombstone counts as
  // none). A stale decision after the write rolls the pairing back to a tombstone.
  SelectionOutcome applyFreshAutomatic(const MonitorCandidate& candidate, const TouchscreenFingerprint& fingerprint,
                                       const StoredRecord& captured, const TargetState& expectedTarget,
                                       const ActiveAuthority& expectedAuthority,
                                       std::uint64_t expectedTopologyGeneration);
  // A fallback display for this session, for a stored (respectively committed) display that is
  // not connected.
  SelectionOutcome applyStoredIdentityAbsent(const DisplayTargetSelection& selection,
                                             const ActiveAuthority& expectedAuthority,
                                             std::uint64_t expectedTopologyGeneration);
  SelectionOutcome applyCurrentSelectionAbsent(const DisplayTargetSelection& selection,
                                               const ActiveAuthority& expectedAuthority,
                                               std::uint64_t expectedTopologyGeneration);
  // The only display, for this session, for a model-only controller.
  SelectionOutcome applyModelOnlySoleDisplay(const DisplayTopology& topology, std::uint64_t capturedTopologyGeneration,
                                             const ActiveAuthority& expectedAuthority);
  // The only display, for this session, for any controller (an automatic detection run asked for
  // a session-only choice); the reason says whether the controller is model-only. `catalog` is
  // the run's display-model catalog (null: none), which alone decides what is non-touch here.
  SelectionOutcome applySoleDisplaySession(const DisplayTopology& topology, std::uint64_t capturedTopologyGeneration,
                                           const ActiveAuthority& expectedAuthority, const DisplayModelCatalog* catalog);

  // Grants an Identify session and takes the next session id.
  Expected<IdentifySession, CoordinationError> requestIdentifySession(IdentifyPurposeRequest request,
                                                                      const ActiveAuthority& expectedAuthority,
                                                                      std::uint64_t expectedTopologyGeneration,
                                                                      const DisplayTopology::TopologyToken& topologyToken);

  // The user confirmed a display for a controller with a durable identity: the choice is
  // committed first, the stored pairing written after it as an auxiliary whose failures never
  // undo the choice. A pairing already naming this display keeps its rotation and calibration.
  SelectionOutcome confirmStableDisplay(const DisplayTargetSelection& selection, const TouchscreenFingerprint& fingerprint,
                                        const IdentifySession& session, const TargetState& expectedTarget,
                                        const ActiveAuthority& expectedAuthority,
                                        std::uint64_t expectedTopologyGeneration);
  SelectionOutcome confirmModelOnlySession(const DisplayTargetSelection& selection, const IdentifySession& session,
                                           const ActiveAuthority& expectedAuthority,
                                           std::uint64_t expectedTopologyGeneration);
  SelectionOutcome confirmIdentityLessSession(const DisplayTargetSelection& selection, const IdentifySession& session,
                                              const ActiveAuthority& expectedAuthority,
                                              std::uint64_t expectedTopologyGeneration,
                                              std::optional<DisplayTopology> frozenTopology);

  static const DisplayModelCatalog* builtInCatalog();

 private:
  struct Proven {
    ActiveAuthority authority;
    RoutingContext context;
  };
  struct SessionStale {};
  // A proof holds the authority and context it checked, or the outcome that refuses.
  using Proof = std::variant<Proven, SelectionOutcome>;
  using BoundaryProof = std::variant<Proven, SelectionOutcome, SessionStale>;

  Proof validate(const RoutingContext& context, const ActiveAuthority& expectedAuthority,
                 std::uint64_t expectedTopologyGeneration) const;
  // validate() with a fresh context.
  Proof validateNow(const ActiveAuthority& expectedAuthority, std::uint64_t expectedTopologyGeneration) const;
  BoundaryProof proveBoundary(const ActiveAuthority& expectedAuthority, std::uint64_t expectedTopologyGeneration,
                              const IdentifySession* session) const;
  // proveBoundary for a confirmation: a stale session is refused as staleIdentifySession.
  Proof proveConfirmation(const ActiveAuthority& expectedAuthority, std::uint64_t expectedTopologyGeneration,
                          const IdentifySession& session) const;

  std::chrono::system_clock::time_point currentSecond() const;
  // The sole-display rule after the proof: one display, not built in, not documented non-touch
  // by `catalog`, with an identity.
  SelectionOutcome setSoleDisplayOverride(const Proven& proof, const DisplayTopology& topology,
                                          const DisplayModelCatalog* catalog, SessionRoutingOverride::Reason reason);
  SelectionOutcome setOverride(const Proven& proof, const DisplayTargetSelection& selection,
                               SessionRoutingOverride::Reason reason, std::optional<DisplayTopology> frozenTopology);
  SelectionOutcome applyAbsentFallback(const DisplayTargetSelection& selection, const ActiveAuthority& expectedAuthority,
                                       std::uint64_t expectedTopologyGeneration, SessionRoutingOverride::Reason reason);
  // The write of a fresh automatic pairing from the re-read of the key on (the steps shared by
  // both of its branches), ending with `commit` once the pairing is written and validated again.
  SelectionOutcome writeFreshPairing(const StoredMonitorMapping& mapping, const StoredRecord& captured,
                                     const ActiveAuthority& expectedAuthority, std::uint64_t expectedTopologyGeneration,
                                     const TargetState& expectedTarget, const TargetState& newState);
  // Undoes the executor's own write at `revision` back to a tombstone.
  SelectionOutcome undoFreshPairing(const InstanceKey& key, std::uint64_t revision, SelectionOutcome::Kind undone);

  std::shared_ptr<MappingStore> store_;
  std::shared_ptr<TargetStateCommitting> target_;
  std::shared_ptr<SessionRoutingCoordinator> session_;
  RoutingContextSource routingContext_;
  Now now_;
  const DisplayModelCatalog* catalog_;
};

}  // namespace orvelo
