// The read side of the per-touchscreen diagnostic records: a copy of the record the activation
// runtime keeps since connection, with its live fields brought up to date from the running
// connection, and the Device Mode candidates of an attachment with what their trials showed.
// Nothing here writes: the stored record, the runtime and the layer stay as they are, so two calls
// in a row agree unless input arrived in between. Main thread only.

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "activation/FeatureModePlan.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionState.h"
#include "foundation/AsciiText.h"

namespace orvelo {

std::optional<DiagnosticSnapshot> DeviceConnection::liveDiagnosticSnapshot(HIDDeviceKey key) const {
  // No runtime yet means no connection was ever admitted, so no record either.
  const auto* state = state_->runtime ? state_->runtime->state(key) : nullptr;
  if (!state || !state->diagnostic) return std::nullopt;
  DiagnosticSnapshot snapshot = *state->diagnostic;

  const auto found = state_->connectedDevices.find(key);
  const ConnectedDevice* connection = found == state_->connectedDevices.end() ? nullptr : &found->second;
  const InputStreamObservation* input = connection ? connection->inputObservation.get() : nullptr;

  // The live fields describe the current connection only: without one they are cleared, never
  // left at what an earlier connection showed.
  snapshot.inputObservation = input ? std::optional(input->snapshot(state_->managerOpenStatus)) : std::nullopt;
  snapshot.parserComparison = input ? input->parserComparisonSnapshot() : std::nullopt;
  snapshot.inputDiagnostics = input ? input->lines() : std::vector<std::string>{};

  if (const auto* parser = connection ? dynamic_cast<const HIDReportParser*>(connection->parser.get()) : nullptr) {
    snapshot.recordElementAssembly(*parser);
    snapshot.observedElementReleases = parser->observedTipReleases();
    // Before the first release both counters are necessarily 0; the stored values (from an
    // earlier input epoch of this record) say more.
    if (parser->observedTipReleases() >= 1) {
      snapshot.unpublishedCompleteElementReleases = parser->unpublishedCompleteReleases();
      snapshot.unpublishedIncompleteElementReleases = parser->unpublishedIncompleteReleases();
    }
  }

  if (const auto record = state_->discoveredTouchscreens.find(key); record != state_->discoveredTouchscreens.end()) {
    if (auto candidates = modeCandidateDiagnostics(record->second->attachmentID)) {
      snapshot.deviceModeCandidates = std::move(candidates);
    }
  }
  return snapshot;
}

std::optional<DiagnosticSnapshot> DeviceConnection::latestDiagnostic() const {
  const auto key = state_->runtime ? state_->runtime->latestDiagnosticKey() : std::nullopt;
  if (!key) return std::nullopt;
  auto snapshot = liveDiagnosticSnapshot(*key);
  if (snapshot && state_->managerOpenStatus) {
    snapshot->inputDiagnostics.insert(snapshot->inputDiagnostics.begin(),
                                      "Manager open result: " + ascii::statusCodeText(*state_->managerOpenStatus));
  }
  return snapshot;
}

std::vector<DiagnosticSnapshot> DeviceConnection::diagnosticSnapshots() const {
  std::vector<DiagnosticSnapshot> snapshots;
  if (state_->runtime) {
    std::vector<std::pair<HIDDeviceKey, std::uint64_t>> byAdmission;
    for (const auto& [key, state] : state_->runtime->states()) byAdmission.emplace_back(key, state.connectOrdinal);
    std::stable_sort(byAdmission.begin(), byAdmission.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [key, ordinal] : byAdmission) {
      if (auto snapshot = liveDiagnosticSnapshot(key)) snapshots.push_back(std::move(*snapshot));
    }
  }
  for (const auto& [key, record] : state_->discoveredTouchscreens) {
    if (record->lastReleasedDiagnostic) snapshots.push_back(*record->lastReleasedDiagnostic);
  }
  return snapshots;
}

std::optional<std::vector<DiagnosticSnapshot::DeviceModeCandidate>> DeviceConnection::modeCandidateDiagnostics(
    const std::optional<Uuid>& attachmentID) const {
  if (!attachmentID) return std::nullopt;
  const auto found = std::find_if(state_->discoveredTouchscreens.begin(), state_->discoveredTouchscreens.end(),
                                  [&](const auto& entry) { return entry.second->attachmentID == *attachmentID; });
  if (found == state_->discoveredTouchscreens.end()) return std::nullopt;
  const DiscoveredTouchscreen& record = *found->second;
  if (!record.modeSequence) return std::nullopt;
  const ModeCandidateSequence& sequence = *record.modeSequence;

  std::vector<DiagnosticSnapshot::DeviceModeCandidate> candidates;
  candidates.reserve(sequence.plans().size());
  for (const FeatureModePlan& plan : sequence.plans()) {
    DiagnosticSnapshot::DeviceModeCandidate candidate;
    candidate.reportID = plan.candidate.reportID;
    candidate.source = std::string(toString(plan.candidate.source));
    candidate.selectedForTrial = record.modePlan && writesSameReport(*record.modePlan, plan);

    // The latest attempt of this plan tells how it went.
    const auto& records = sequence.records();
    const auto trial = std::find_if(records.rbegin(), records.rend(),
                                    [&](const ModeSequenceRecord& r) { return writesSameReport(r.attempt.plan, plan); });
    if (trial != records.rend()) {
      candidate.outcome = trial->outcome;
      candidate.restoration = trial->restoration;
      candidate.restorationJournalCleared = trial->journalCleared;
      candidate.input = trial->input;
      candidate.continuationRequested = trial->continuationRequested;
      if (const auto saved = record.modeFailureHistorySaved.find(trial->attempt.id);
          saved != record.modeFailureHistorySaved.end()) {
        candidate.failureHistorySaved = saved->second;
      }
    }

    const auto keys = std::find_if(record.modeCandidateKeys.begin(), record.modeCandidateKeys.end(),
                                   [&](const auto& k) { return writesSameReport(k.plan, plan); });
    // Key sets come from the verification store, so it exists whenever one is found.
    if (keys != record.modeCandidateKeys.end() && state_->modeVerification) {
      candidate.deferredAutomaticRetry = state_->modeVerification->automaticRetryFailure(keys->preference);
    }
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

}  // namespace orvelo
