#pragma once
// The calibration overlay and the calibration readiness gate on Qt Widgets.
//
// CalibrationViewWidget fills the whole display: a black layer at 30 % over the desktop, the red
// marker (a 50-point circle with a cross) at the current target, and the card "Touch Calibration"
// with the instruction, four progress dots (a green dot redoes from its corner when clicked), the
// status line, the quality warnings, the save error and the buttons (Cancel, the capture control
// and the result buttons). The desktop shows through only under a compositing window manager;
// without one the layer is drawn over black. Redrawn when the model changes and, for the capture
// control and the end of the session, through UiRefresh.
//
// CalibrationReadinessViewWidget: the gate's caption text and its one button.
//
// Main thread only.

#include <QWidget>
#include <array>
#include <memory>

#include "app/calibration/CalibrationReadinessView.h"
#include "app/calibration/CalibrationView.h"
#include "app/panel/ContentView.h"
#include "app/UiRefresh.h"

class QLabel;
class QPushButton;

namespace orvelo {

class CalibrationViewWidget final : public QWidget {
 public:
  CalibrationViewWidget(std::shared_ptr<CalibrationView> model, UiRefresh& refresh, QWidget* parent = nullptr);

  const std::shared_ptr<CalibrationView>& model() const { return model_; }
  void render();

  // For the tests.
  QWidget* card() const { return card_; }
  QLabel* instruction() const { return instruction_; }
  QLabel* status() const { return status_; }
  QLabel* warnings() const { return warnings_; }
  QLabel* saveError() const { return saveError_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* captureButton() const { return capture_; }
  QPushButton* tryCenterAgainButton() const { return tryCenter_; }
  QPushButton* retryAllButton() const { return retryAll_; }
  QPushButton* saveButton() const { return save_; }
  QWidget* dot(std::size_t corner) const { return dots_.at(corner); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildCard();
  void placeCard();

  std::shared_ptr<CalibrationView> model_;
  QWidget* card_ = nullptr;
  QLabel* instruction_ = nullptr;
  std::array<QWidget*, 4> dots_{};
  QLabel* status_ = nullptr;
  QLabel* warnings_ = nullptr;
  QLabel* saveError_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* capture_ = nullptr;
  // The capture control as last drawn.
  TouchCaptureControl drawnCapture_{};
  QPushButton* tryCenter_ = nullptr;
  QPushButton* retryAll_ = nullptr;
  QPushButton* save_ = nullptr;
  Subscription changed_;
  Subscription refreshView_;
};

class CalibrationReadinessViewWidget final : public QWidget {
 public:
  explicit CalibrationReadinessViewWidget(CalibrationReadinessView view, QWidget* parent = nullptr);
  void setView(CalibrationReadinessView view);
  const CalibrationReadinessView& view() const { return view_; }

  QLabel* text() const { return text_; }
  QPushButton* button() const { return button_; }

 private:
  void render();
  CalibrationReadinessView view_;
  QLabel* text_;
  QPushButton* button_;
};

}  // namespace orvelo
