#pragma once
// The lettered rows and the instruction of one Identify prompt, as the Identify overlay and its
// control panel show them: every candidate display flashes its letters, and the panel lists the
// letters with the display names. Toolkit-free; the windows render it as it stands. Built by the
// coordinator's routing facade for a prompt; a plain value, main thread (the built-in catalog is
// loaded on first use).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "monitorrouting/IdentifyPrompt.h"
#include "routing/DisplayIdentity.h"
#include "routing/DisplayModelCatalog.h"
#include "routing/DisplayTargetSelection.h"

namespace orvelo {

struct IdentifyCandidateModel {
  struct Row {
    // "A", "B", ... by the row's position in the candidate list, not by display index.
    std::string label;
    std::optional<DisplayIdentity> identity;
    // The candidate's index in the prompt's frozen topology.
    std::int64_t snapshotIndex = 0;
    std::string displayName;
    // Desktop coordinates (where the letter window goes); zero when the candidate is out of range.
    Rect appKitFrame;
    // The row may be confirmed.
    bool isEligible = false;
    // What confirming the row commits: the candidate's identity at `snapshotIndex`.
    DisplayTargetSelection selection;

    friend bool operator==(const Row&, const Row&) = default;
  };

  // One per candidate of the prompt, in the prompt's candidate order.
  std::vector<Row> rows;
  std::string instruction;
  // The row to preselect: only when the topology has one display and its one row is eligible.
  std::optional<std::int64_t> initialSelectionIndex;

  // Names displays with the built-in display-model catalog, when it is available.
  explicit IdentifyCandidateModel(const IdentifyPrompt& prompt);
  // `catalog` null: displays keep their system names.
  IdentifyCandidateModel(const IdentifyPrompt& prompt, const DisplayModelCatalog* catalog);

  friend bool operator==(const IdentifyCandidateModel&, const IdentifyCandidateModel&) = default;

 private:
  friend class IdentifyCandidateModelTestAccess;
  // Bijective base 26 as spreadsheet columns are named: 0 "A", 25 "Z", 26 "AA", 702 "AAA".
  static std::string positionalLabel(std::int64_t index);
};

}  // namespace orvelo
