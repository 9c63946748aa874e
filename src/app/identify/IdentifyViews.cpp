/*
 * Builds the badge text and holds the control panel's selection state. Each change of state is
 * made before changed_ is emitted to subscribers.
 */
#include "app/identify/IdentifyViews.h"

#include <algorithm>

namespace orvelo {

DisplayNumberBadgeView DisplayNumberBadgeView::numbering(const std::vector<std::int64_t>& numbers) {
  // One number reads "Display 2"; any other count, empty included, takes "Displays", e.g. {1, 3}
  // gives "Displays 1, 3".
  std::string text = numbers.size() == 1 ? "Display " : "Displays ";
  for (std::size_t index = 0; index < numbers.size(); ++index) {
    if (index > 0) text += ", ";
    text += std::to_string(numbers[index]);
  }
  return {std::move(text)};
}

// The initial selection is matched against the rows' snapshotIndex, not their position.
IdentifyControlPanelModel::IdentifyControlPanelModel(const IdentifyCandidateModel& candidates)
    : rows_(candidates.rows), instruction_(candidates.instruction), selectedRowID_(candidates.initialSelectionIndex) {}

const IdentifyControlPanelModel::Row* IdentifyControlPanelModel::selectedRow() const {
  if (!selectedRowID_) return nullptr;
  const auto found = std::ranges::find(rows_, *selectedRowID_, &Row::snapshotIndex);
  return found == rows_.end() ? nullptr : &*found;
}

bool IdentifyControlPanelModel::canConfirm() const {
  const Row* row = selectedRow();
  return controlsEnabled_ && row != nullptr && row->isEligible;
}

void IdentifyControlPanelModel::pressRow(std::int64_t snapshotIndex) {
  const auto found = std::ranges::find(rows_, snapshotIndex, &Row::snapshotIndex);
  // Presses that are unknown, ineligible or made while disabled change nothing and announce
  // nothing. A valid press announces even when it reselects the same row.
  if (found == rows_.end() || !found->isEligible || !controlsEnabled_) return;
  selectedRowID_ = snapshotIndex;
  changed_.emit();
}

void IdentifyControlPanelModel::setControlsEnabled(bool enabled) {
  // Announces on every call; disabling keeps the selection but makes canConfirm false.
  controlsEnabled_ = enabled;
  changed_.emit();
}

void IdentifyControlPanelModel::setStatusMessage(std::optional<std::string> message) {
  statusMessage_ = std::move(message);
  changed_.emit();
}

}  // namespace orvelo
