/*
 * Builds one row per candidate of the prompt, in candidate order, by looking up each candidate's
 * snapshot index in the prompt's frozen topology to take the display's frame and name. A candidate
 * whose index no longer resolves gets a fixed name, a zero frame and stays ineligible. The
 * instruction is picked afterwards from the finished rows: any eligible row first, then whether
 * the topology's output geometry is complete.
 */
#include "monitorrouting/IdentifyCandidateModel.h"

#include <algorithm>

#include "routing/UnicodeText.h"

namespace orvelo {

IdentifyCandidateModel::IdentifyCandidateModel(const IdentifyPrompt& prompt)
    : IdentifyCandidateModel(prompt, DisplayModelCatalog::bundled() ? &*DisplayModelCatalog::bundled() : nullptr) {}

IdentifyCandidateModel::IdentifyCandidateModel(const IdentifyPrompt& prompt, const DisplayModelCatalog* catalog) {
  const DisplayTopology& topology = prompt.frozenTopology;
  const auto& displays = topology.displays();
  const bool modelOnly = prompt.fingerprint.isModelOnly();

  rows.reserve(prompt.candidates.size());
  for (std::size_t i = 0; i < prompt.candidates.size(); ++i) {
    const MonitorCandidate& candidate = prompt.candidates[i];
    Row row;
    // The letter follows the row's position, so candidate 0 is "A" even when its display is third
    // in the topology.
    row.label = positionalLabel(static_cast<std::int64_t>(i));
    row.identity = candidate.identity;
    row.snapshotIndex = candidate.snapshotIndex;
    row.selection = DisplayTargetSelection{candidate.identity, candidate.snapshotIndex};
    if (const auto index = topology.resolvedIndex(candidate.snapshotIndex)) {
      const DisplayInfo& display = displays[static_cast<std::size_t>(*index)];
      row.appKitFrame = display.appKitFrame;
      const std::string systemName = unicode_text::trimmed(display.systemName);
      row.displayName = catalog ? catalog->presentationName(display.modelKey, systemName) : systemName;
      // When the catalog or the system yields no name, the fallback is numbered from 1: topology
      // index 0 becomes "Display 1".
      if (row.displayName.empty()) row.displayName = "Display " + std::to_string(*index + 1);
      // Only rows whose display resolved can become eligible; the others stay false from the Row
      // default.
      row.isEligible = canIdentify(topology, candidate, modelOnly);
    } else {
      row.displayName = "Unavailable display";
    }
    rows.push_back(std::move(row));
  }

  if (std::ranges::any_of(rows, [](const Row& row) { return row.isEligible; })) {
    instruction = "Select the letter shown on the touchscreen, then confirm.";
  } else if (topology.hasCompleteOutputGeometry()) {
    instruction =
        "Orvelo can’t distinguish these displays here. Choose Cancel, then open Check Touch Input in Screen & "
        "connection.";
  } else {
    instruction = "Wait for the display picture to return, then open Identify Display again.";
  }

  // Preselects only when there is no choice at all: one display, one row, and that row
  // confirmable.
  if (displays.size() == 1 && rows.size() == 1 && rows.front().isEligible) initialSelectionIndex = 0;
}

std::string IdentifyCandidateModel::positionalLabel(std::int64_t index) {
  // Negative positions never occur (rows are numbered from 0); they get the first label.
  std::uint64_t n = index < 0 ? 0 : static_cast<std::uint64_t>(index);
  std::string label;
  while (true) {
    label.insert(label.begin(), static_cast<char>('A' + n % 26));
    if (n <= 25) break;
    n = n / 26 - 1;
  }
  return label;
}

}  // namespace orvelo
