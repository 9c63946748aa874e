#pragma once
// The widgets of the Overview page: the connection rows (each one accessibility element), the
// touch experience block with its Ctrl+Alt+1…3 and Ctrl+Z shortcuts (window shortcuts, so live
// only while the page is on screen), and the page itself, drawn from StatusView on refresh().
// Each renders its model and forwards presses to it. Main thread only.

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/overview/StatusView.h"
#include "app/qt/panel/PanelPages.h"

class QLabel;
class QPushButton;
class QShortcut;
class QVBoxLayout;

namespace orvelo {

class TouchConnectionStatusListWidget final : public QWidget {
 public:
  explicit TouchConnectionStatusListWidget(QWidget* parent = nullptr);
  void setRows(const std::vector<TouchConnectionStatusRow>& rows);
  // One per row, in order.
  const std::vector<QWidget*>& rowWidgets() const { return rowWidgets_; }

 private:
  QVBoxLayout* layout_;
  std::vector<QWidget*> rowWidgets_;
  std::vector<TouchConnectionStatusRow> drawn_;
};

class ExperiencePresetPickerWidget final : public QWidget {
 public:
  // `changed` runs after every press, for the page to draw what the coordinator did.
  ExperiencePresetPickerWidget(ExperiencePresetPicker& model, std::function<void()> changed, QWidget* parent = nullptr);
  void render();

  QLabel* caption() const { return caption_; }
  const std::vector<QPushButton*>& rowButtons() const { return rows_; }
  const std::vector<QLabel*>& rowMarks() const { return marks_; }
  const std::vector<QShortcut*>& rowShortcuts() const { return shortcuts_; }
  QLabel* message() const { return message_; }
  QPushButton* undoButton() const { return undo_; }
  QShortcut* undoShortcut() const { return undoShortcut_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void pressed(TouchExperiencePreset preset);
  void undo();

  ExperiencePresetPicker& model_;
  std::function<void()> changed_;
  QLabel* caption_;
  std::vector<QPushButton*> rows_;
  std::vector<QLabel*> marks_;
  std::vector<QShortcut*> shortcuts_;
  QLabel* message_;
  QLabel* newerVersion_;
  QPushButton* undo_;
  QShortcut* undoShortcut_ = nullptr;  // the last part built
  // Each row's mark as last drawn: its symbol and tint are redrawn only when it changes (or the
  // palette does), because a style sheet restyles and lays out the row again, and the panel
  // redraws up to 60 times a second while a touch moves.
  std::vector<std::optional<bool>> drawnMarks_;
};

class StatusViewWidget final : public PanelPage {
 public:
  StatusViewWidget(ContentView& root, QWidget* parent = nullptr);
  void refresh() override;
  void render();
  const std::shared_ptr<StatusView>& model() const { return model_; }

  // For the tests: the parts the user reads and presses.
  QLabel* headline() const { return headline_; }
  QLabel* deviceLine() const { return deviceLine_; }
  QLabel* guidance() const { return guidance_; }
  QLabel* setupMessage() const { return setupMessage_; }
  TouchConnectionStatusListWidget* statusList() const { return list_; }
  QLabel* singleTitle() const { return singleTitle_; }
  const std::vector<QPushButton*>& actionButtons() const { return actions_; }
  QPushButton* supportReportButton() const { return supportReport_; }
  ExperiencePresetPickerWidget* picker() const { return picker_; }
  QLabel* startupError() const { return startupError_; }
  QPushButton* helpButton() const { return help_; }
  QPushButton* updatesButton() const { return updates_; }
  QPushButton* quitButton() const { return quit_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* buildCard();
  QWidget* buildFooter();
  void renderSingle(const std::optional<StatusCard::Single>& single);
  void renderActions(const std::vector<OverviewAction>& actions);
  // After a press: the coordinator's answer drawn at once, the panel switched when asked.
  void pressed();

  ContentView& root_;
  std::shared_ptr<StatusView> model_;
  QLabel* symbol_ = nullptr;
  std::optional<std::string_view> drawnSymbol_;  // redrawn when it changes or the palette does
  QLabel* headline_ = nullptr;
  TouchConnectionStatusListWidget* list_ = nullptr;
  QLabel* deviceLine_ = nullptr;
  QLabel* guidance_ = nullptr;
  QLabel* setupMessage_ = nullptr;
  QWidget* single_ = nullptr;
  QLabel* singleTitle_ = nullptr;
  QLabel* evidence_ = nullptr;
  QWidget* recoveryNote_ = nullptr;
  QWidget* actionRow_ = nullptr;
  std::vector<QPushButton*> actions_;
  std::vector<OverviewAction> drawnActions_;
  QPushButton* supportReport_ = nullptr;
  ExperiencePresetPickerWidget* picker_ = nullptr;
  QLabel* startupError_ = nullptr;
  QPushButton* help_ = nullptr;
  QPushButton* updates_ = nullptr;
  QPushButton* quit_ = nullptr;
};

}  // namespace orvelo
