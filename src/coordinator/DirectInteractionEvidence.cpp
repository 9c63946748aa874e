// What is kept and written of its interaction decisions: every decision is counted
// in the runtime evidence for the support report and, within the per-kind log budget, written as
// one line; the main events that end a direct interaction are written as lifecycle lines, at most
// kDirectLifecycleLines per object. Any number of touches writes a bounded number of lines.
//
// Main thread only.

#include <string_view>

#include "coordinator/DirectInteraction.h"
#include "gestures/GestureRecognizer.h"
#include "interaction/FileInteractionTiming.h"

namespace orvelo {

namespace {

constexpr std::int64_t kDirectLifecycleLines = 24;

}  // namespace

void DirectInteraction::recordInteractionDecision(const TouchInteractionDecision& decision,
                                           TouchInteractionRules::Source source,
                                           std::optional<TouchInteractionSurfaceProfile> surfaceProfile,
                                           const std::optional<TouchSurfaceCollectionEvidence>& collection) {
  runtimeEvidence_.record(decision, source, surfaceProfile, collection);
  if (!deps_.logsDecisions) return;
  if (!decisionLogBudget_.take(surfaceProfile, source, decision.effective)) return;
  const std::string_view scene = surfaceProfile ? toString(*surfaceProfile) : std::string_view("unclassified");
  const std::string_view outcome = collection ? toString(collection->outcome) : std::string_view("unavailable");
  logger_.notice(
      "Touch interaction selected: scene={}, region={}, effective={}, rule={}, reason={}, collection={}, route={}",
      pub(scene), decision.region, decision.effective, source, decision.reason, pub(outcome),
      runtimeEvidence_.contacts);
}

void DirectInteraction::traceDirectLifecycle(DirectLifecycleStep step) {
  if (!deps_.logsDecisions) return;
  if (lifecycleLogCount_ >= kDirectLifecycleLines) return;
  ++lifecycleLogCount_;
  const auto name = [step]() -> std::string_view {
    switch (step) {
      case DirectLifecycleStep::scrollTargetNotified:
        return "scrollTargetNotified";
      case DirectLifecycleStep::surfaceInvalidated:
        return "surfaceInvalidated";
      case DirectLifecycleStep::windowInvalidated:
        return "windowInvalidated";
      case DirectLifecycleStep::externalInput:
        return "externalInput";
      case DirectLifecycleStep::contextInvalidated:
        return "contextInvalidated";
    }
    return "unknown";
  };
  logger_.notice("Direct interaction lifecycle: step={}, committed={}, awaiting={}, contacts={}", pub(name()),
                 deps_.recognizer->hasCommittedMotion(), pending_.has_value(),
                 static_cast<std::int64_t>(deps_.recognizer->previousPositions().size()));
}

TouchInteractionRuntimeEvidence DirectInteraction::interactionRoutingEvidence() const {
  TouchInteractionRuntimeEvidence evidence = runtimeEvidence_;
  evidence.fileTiming = deps_.fileInteractionTiming ? std::optional(deps_.fileInteractionTiming->evidence()) : std::nullopt;
  evidence.fileClickDecisions = deps_.recognizer->fileClickDecisionEvidence();
  return evidence;
}

}  // namespace orvelo
