#pragma once
// The support report window's content: the report with its selectable monospaced preview and
// its buttons, and in its place, while the user records one, the raw touch sample screen with
// its busy indicator. Each renders its model and forwards presses to it. Main thread only.

#include <QWidget>
#include <memory>

#include "app/support/RawTouchSampleView.h"
#include "app/support/SupportReportView.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace orvelo {

class RawTouchSampleViewWidget final : public QWidget {
 public:
  explicit RawTouchSampleViewWidget(std::shared_ptr<RawTouchSampleView> view, QWidget* parent = nullptr);
  // Going away discards the sample the screen still holds.
  ~RawTouchSampleViewWidget() override;
  RawTouchSampleViewWidget(const RawTouchSampleViewWidget&) = delete;
  RawTouchSampleViewWidget& operator=(const RawTouchSampleViewWidget&) = delete;

  const std::shared_ptr<RawTouchSampleView>& view() const { return view_; }
  QLabel* statusLine() const { return status_; }
  QProgressBar* busyIndicator() const { return busy_; }
  QLabel* saveFailedLine() const { return saveFailed_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* startButton() const { return start_; }
  QPushButton* saveButton() const { return save_; }

 private:
  void render();
  std::shared_ptr<RawTouchSampleView> view_;
  QLabel* status_;
  QProgressBar* busy_;
  QLabel* saveFailed_;
  QPushButton* back_;
  QPushButton* start_;
  QPushButton* save_;
};

class SupportReportViewWidget final : public QWidget {
 public:
  explicit SupportReportViewWidget(SupportReportView view, QWidget* parent = nullptr);

  const SupportReportView& view() const { return view_; }
  QLabel* summaryLine() const { return summary_; }
  QPlainTextEdit* preview() const { return preview_; }
  QPushButton* recordSampleButton() const { return record_; }
  QPushButton* closeButton() const { return close_; }
  QPushButton* saveButton() const { return save_; }
  // The raw touch sample screen while it is shown.
  RawTouchSampleViewWidget* rawSample() const { return rawSample_; }

 private:
  void showRawSample();
  void leaveRawSample();
  void render();
  SupportReportView view_;
  QStackedWidget* pages_;
  QWidget* report_;
  QLabel* summary_;
  QPlainTextEdit* preview_;
  QPushButton* record_;
  QPushButton* close_;
  QPushButton* save_;
  RawTouchSampleViewWidget* rawSample_ = nullptr;
};

}  // namespace orvelo
