#pragma once
// The widgets of the display number badges and the Identify Display windows: the badge, the
// full-screen letter of a candidate display, and the control panel. Each draws its model and
// forwards presses to it. Main thread only.

#include <QWidget>
#include <vector>

#include "app/identify/IdentifyViews.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvelo {

// "Display 2" on a rounded, nearly opaque background; the text shrinks to 70 % to fit.
class DisplayNumberBadgeWidget final : public QWidget {
 public:
  explicit DisplayNumberBadgeWidget(DisplayNumberBadgeView view, QWidget* parent = nullptr);
  const DisplayNumberBadgeView& view() const { return view_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DisplayNumberBadgeView view_;
};

// The candidate's letter (220 pt, bold) and name (28 pt) over a tinted rounded frame: the accent
// colour for an eligible display, grey with "Unavailable" for one that cannot be the answer.
class IdentifyCandidateFlashViewWidget final : public QWidget {
 public:
  explicit IdentifyCandidateFlashViewWidget(IdentifyCandidateFlashView view, QWidget* parent = nullptr);
  const IdentifyCandidateFlashView& view() const { return view_; }
  QLabel* letter() const { return letter_; }
  // Null for an eligible display.
  QLabel* unavailable() const { return unavailable_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor tint() const;
  IdentifyCandidateFlashView view_;
  QLabel* letter_;
  QLabel* unavailable_ = nullptr;
};

// "Which display is the touchscreen?", one row per candidate, the orange status line, Cancel and
// Confirm (Return confirms an eligible selection; Escape is the window's).
class IdentifyControlPanelViewWidget final : public QWidget {
 public:
  explicit IdentifyControlPanelViewWidget(IdentifyControlPanelView view, QWidget* parent = nullptr);
  QPushButton* confirmButton() const { return confirm_; }
  QPushButton* cancelButton() const { return cancel_; }
  const std::vector<QPushButton*>& rowButtons() const { return rows_; }
  QLabel* status() const { return status_; }

 private:
  void render();
  IdentifyControlPanelView view_;
  std::vector<QPushButton*> rows_;
  std::vector<QLabel*> indicators_;
  QLabel* status_;
  QPushButton* cancel_;
  QPushButton* confirm_;
  Subscription changes_;
};

}  // namespace orvelo
