#pragma once
// The live touch readout and the controls block of the setup wizard window on Qt Widgets, each
// drawn from the values of its model (TouchSetupWizardReadout, TouchSetupWizardFooter).
//
// TouchMapWidget paints the touch map's dots in the accent colour and nothing else.
// WizardContactReadoutWidget shows the press signal, or the touch map panel (title, map, preview
// line or the five contact dots with the status line) on a faint rounded fill with a thin border.
// TouchSetupWizardControlsWidget holds the extra two-finger button above the footer; the footer
// has the capture control at its leading edge and the action buttons at its trailing edge, in a
// row spaced 12 when the row fits the width, else in a column spaced 8. The action area is never
// narrower than the hidden buttons it reserves room for, and a button whose title changes
// between the observation titles keeps the width of the widest, so the buttons do not jump as
// the check moves on. Ctrl+Return presses the enabled prominent button.
//
// Main thread only.

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/setup/TouchSetupWizardFooter.h"
#include "app/setup/TouchSetupWizardReadout.h"

class QLabel;
class QPushButton;
class QShortcut;

namespace orvelo {

// The opaque colour `top` gives when painted over the opaque `bottom`.
QColor paintedOver(const QColor& top, const QColor& bottom);

class TouchMapWidget final : public QWidget {
 public:
  explicit TouchMapWidget(QWidget* parent = nullptr);
  void setPoints(TouchFrame points);
  const TouchFrame& points() const { return points_; }
  // The opaque colour of what the map lies on. The map then fills itself with it, so a redraw of
  // the dots paints nothing behind the map (the frames it lies on are translucent and rounded).
  void setUnderlay(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Size surface() const;

  TouchFrame points_;
  std::vector<Rect> drawnDots_;  // in the widget's pixels, as last painted or asked for
};

class WizardContactReadoutWidget final : public QWidget {
 public:
  explicit WizardContactReadoutWidget(QWidget* parent = nullptr);
  void setReadout(const WizardContactReadout& readout);
  // The opaque colour of the card the readout lies on.
  void setUnderlay(const QColor& colour);

  // For the tests.
  bool showsPressSignal() const;
  QLabel* signalText() const { return signalText_; }
  QLabel* title() const { return title_; }
  TouchMapWidget* map() const { return map_; }
  QLabel* previewLine() const { return previewLine_; }
  QLabel* status() const { return status_; }
  QWidget* dot(int index) const { return dots_.at(static_cast<std::size_t>(index)); }

 private:
  QWidget* signal_ = nullptr;
  QWidget* signalSymbol_ = nullptr;
  QLabel* signalText_ = nullptr;
  QWidget* panel_ = nullptr;
  QLabel* title_ = nullptr;
  TouchMapWidget* map_ = nullptr;
  QLabel* previewLine_ = nullptr;
  QWidget* indicators_ = nullptr;
  std::vector<QWidget*> dots_;
  QLabel* status_ = nullptr;
};

class TouchSetupWizardControlsWidget final : public QWidget {
 public:
  using Run = std::function<void(WizardButton::Action)>;

  // `run` performs a button's action; `pressCapture` the capture control's.
  TouchSetupWizardControlsWidget(Run run, std::function<void()> pressCapture, QWidget* parent = nullptr);
  void setControls(const WizardControls& controls);

  // For the tests: the buttons as drawn, the extra one first; the capture control.
  QPushButton* button(std::string_view title) const;
  std::vector<QPushButton*> footerButtons() const;
  QPushButton* extraButton() const { return extra_; }
  QPushButton* captureButton() const { return capture_; }
  // The capture control as the button shows it: what a press or Ctrl+Shift+P asks for follows it.
  TouchCaptureControl drawnCapture() const { return drawn_ ? drawn_->capture : TouchCaptureControl{}; }
  QWidget* busyIndicator() const { return busy_; }
  // The footer's buttons stand in a column because a row does not fit.
  bool isStacked() const;

 private:
  class ActionArea;
  QPushButton* makeButton(const WizardButton& button, QWidget* parent);
  void pressDefault();

  Run run_;
  std::optional<WizardControls> drawn_;
  QPushButton* extra_ = nullptr;
  QPushButton* capture_ = nullptr;
  ActionArea* area_ = nullptr;
  QWidget* busy_ = nullptr;
  QShortcut* ctrlReturn_ = nullptr;
};

}  // namespace orvelo
