#pragma once
// The view models of the Identify Display windows and of the display number badges: what each
// window shows and what its controls do. Toolkit-free; the widgets in app/qt draw them.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Published.h"
#include "monitorrouting/IdentifyCandidateModel.h"

namespace orvelo {

// One small badge naming the display numbers of one physical screen.
struct DisplayNumberBadgeView {
  static constexpr double kWidth = 160;   // points
  static constexpr double kHeight = 60;   // points
  static constexpr double kCornerRadius = 14;
  // "Display 2", or "Displays 1, 3" for mirrored displays sharing the screen.
  std::string text;

  static DisplayNumberBadgeView numbering(const std::vector<std::int64_t>& numbers);
  friend bool operator==(const DisplayNumberBadgeView&, const DisplayNumberBadgeView&) = default;
};

// The full-screen letter of one candidate display.
struct IdentifyCandidateFlashView {
  static constexpr std::string_view kUnavailable = "Unavailable";
  static constexpr double kLetterPointSize = 220;
  static constexpr double kNamePointSize = 28;
  std::string label;
  std::string displayName;
  bool isEligible = false;
  friend bool operator==(const IdentifyCandidateFlashView&, const IdentifyCandidateFlashView&) = default;
};

// The control panel's state: the candidate rows, the one selected, whether the controls take
// input and the orange status line. Changes are announced after they are made.
class IdentifyControlPanelModel {
 public:
  using Row = IdentifyCandidateModel::Row;

  explicit IdentifyControlPanelModel(const IdentifyCandidateModel& candidates);

  const std::vector<Row>& rows() const { return rows_; }
  const std::string& instruction() const { return instruction_; }
  // The selected row's snapshotIndex.
  std::optional<std::int64_t> selectedRowID() const { return selectedRowID_; }
  bool controlsEnabled() const { return controlsEnabled_; }
  const std::optional<std::string>& statusMessage() const { return statusMessage_; }
  // The row whose snapshotIndex is selectedRowID, or null.
  const Row* selectedRow() const;
  // Confirm is offered: the controls are enabled and an eligible row is selected.
  bool canConfirm() const;

  // A press on a row: selects it only when it is eligible and the controls are enabled.
  void pressRow(std::int64_t snapshotIndex);
  void setControlsEnabled(bool enabled);
  void setStatusMessage(std::optional<std::string> message);

  Subscription subscribeChanged(std::function<void()> handler) const { return changed_.subscribe(std::move(handler)); }

 private:
  std::vector<Row> rows_;
  std::string instruction_;
  std::optional<std::int64_t> selectedRowID_;
  bool controlsEnabled_ = true;
  std::optional<std::string> statusMessage_;
  Signal<> changed_;
};

// The control panel window: "Which display is the touchscreen?", the rows, Cancel and Confirm.
struct IdentifyControlPanelView {
  static constexpr std::string_view kWindowTitle = "Identify Display";
  static constexpr std::string_view kHeadline = "Which display is the touchscreen?";
  static constexpr double kWidth = 360;   // points
  static constexpr double kHeight = 260;  // points

  std::shared_ptr<IdentifyControlPanelModel> model;
  std::function<void()> onConfirm;
  std::function<void()> onCancel;
};

}  // namespace orvelo
