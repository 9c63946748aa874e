// What the coordinator keeps and writes of its interaction decisions: every decision is counted
// in the runtime evidence for the support report and, within the per-kind log budget, written as
// one line; the main events that end a direct interaction are written as lifecycle lines, at most
// kDirectLifecycleLines per coordinator. Any number of touches writes a bounded number of lines.
//
// Main thread only.

#include <string_view>

#include "coordinator/HIDManager.h"
#include "interaction/FileInteractionTiming.h"

namespace orvelo {

namespace {

constexpr std::int64_t kDirectLifecycleLines = 24;

}  // namespace

void HIDManager::recordInteractionDecision(const TouchInteractionDecision& decision,
                                           TouchInteractionRules::Source source,
                                           std::optional<TouchInteractionSurfaceProfile> surfaceProfile,
                                           const std::optional<TouchSurfaceCollectionEvidence>& collection) {
  interactionRuntimeEvidence_.record(decision, source, surfaceProfile, collection);
  if (!logsInteractionDecisions_) return;
  if (!interactionDecisionLogBudget_.take(surfaceProfile, source, decision.effective)) return;
  const std::string_view scene = surfaceProfile ? toString(*surfaceProfile) : std::string_view("unclassified");
  const std::string_view outcome = collection ? toString(collection->outcome) : std::string_view("unavailable");
  logger_.notice(
      "Touch interaction selected: scene={}, region={}, effective={}, rule={}, reason={}, collection={}, route={}",
      pub(scene), decision.region, decision.effective, source, decision.reason, pub(outcome),
      interactionRuntimeEvidence_.contacts);
}

void HIDManager::traceDirectLifecycle(DirectLifecycleStep step) {
  if (!logsInteractionDecisions_) return;
  if (directLifecycleLogCount_ >= kDirectLifecycleLines) return;
  ++directLifecycleLogCount_;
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
                 gestureRecognizer_->hasCommittedMotion(), pendingInteraction_.has_value(),
                 static_cast<std::int64_t>(gestureRecognizer_->previousPositions().size()));
}

TouchInteractionRuntimeEvidence HIDManager::interactionRoutingEvidence() const {
  TouchInteractionRuntimeEvidence evidence = interactionRuntimeEvidence_;
  evidence.fileTiming = fileInteractionTiming_ ? std::optional(fileInteractionTiming_->evidence()) : std::nullopt;
  evidence.fileClickDecisions = gestureRecognizer_->fileClickDecisionEvidence();
  return evidence;
}

}  // namespace orvelo
