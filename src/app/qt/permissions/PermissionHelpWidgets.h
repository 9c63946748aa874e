#pragma once
// The "Allow Access" window's content: a headline, one block per missing rule (what it grants,
// the file, the lines and the commands as selectable monospaced text that wraps to the window's
// width, what to do once it is applied, a Copy button and "Apply as Administrator…" where the
// model offers it, each named for its rule), the note, the last Apply's outcome and Close. The
// blocks scroll; the note, outcome and Close stay in sight. Main thread only.

#include <QWidget>
#include <vector>

#include "app/permissions/PermissionHelpView.h"

class QLabel;
class QTextEdit;
class QPushButton;

namespace orvelo {

class PermissionHelpWidget final : public QWidget {
 public:
  explicit PermissionHelpWidget(PermissionHelpView view, QWidget* parent = nullptr);

  const PermissionHelpView& view() const { return view_; }
  QLabel* headline() const { return headline_; }
  QLabel* note() const { return note_; }
  QLabel* applyStatus() const { return status_; }
  QPushButton* closeButton() const { return close_; }
  // Per rule, in order: its text boxes (rule, commands) and its buttons.
  const std::vector<QTextEdit*>& ruleTexts() const { return ruleTexts_; }
  const std::vector<QTextEdit*>& commandTexts() const { return commandTexts_; }
  const std::vector<QPushButton*>& applyButtons() const { return applyButtons_; }
  const std::vector<QPushButton*>& copyButtons() const { return copyButtons_; }

 private:
  QWidget* ruleBlock(std::size_t index, QWidget* parent);

  PermissionHelpView view_;
  QLabel* headline_;
  QLabel* note_;
  QLabel* status_;
  QPushButton* close_;
  std::vector<QTextEdit*> ruleTexts_;
  std::vector<QTextEdit*> commandTexts_;
  std::vector<QPushButton*> applyButtons_;
  std::vector<QPushButton*> copyButtons_;
};

}  // namespace orvelo
