#pragma once
// The setup wizard window on Qt Widgets: TouchSetupWizardView drawn at the window's size and
// redrawn through UiRefresh while shown. The window background holds a card at most 560 points
// wide with the step area over the controls block. The step area shows the first of four
// variants whose natural height fits it: the full content, the compact one, the minimal one
// (no heading, shorter texts, no icons, the one-line contact status) and last the minimal one in
// a scroll area; the full and compact ones end with the live touch readout. Each redraw first lets
// the view react to the state it draws, and redraws the readout with the latest frame. Under the
// step area, the controls block with the capture control and the footer's buttons.
//
// Main thread only.

#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "app/setup/TouchSetupWizardView.h"
#include "app/UiRefresh.h"
#include "app/qt/setup/TouchSetupWizardControlsWidgets.h"

class QScrollArea;

namespace orvelo {

class TouchSetupWizardViewWidget final : public QWidget {
 public:
  static constexpr int kCardMaxWidth = 560;  // points

  TouchSetupWizardViewWidget(std::shared_ptr<TouchSetupWizardView> view, UiRefresh& refresh, QWidget* parent = nullptr);

  const std::shared_ptr<TouchSetupWizardView>& view() const { return view_; }
  // Reacts to the state, then draws it.
  void render();

  // For the tests: the card, and the variant on show (0 full, 1 compact, 2 minimal, 3 scrolling).
  QWidget* card() const { return card_; }
  int shownVariant() const { return shown_; }
  QWidget* variant(int index) const { return variants_.at(static_cast<std::size_t>(index)); }
  TouchSetupWizardControlsWidget* controls() const { return controls_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild(const std::array<TouchSetupWizardContent, 3>& contents);
  // The readouts' maps paint the card's colour themselves (see TouchMapWidget::setUnderlay).
  void layReadoutsOnCard();
  void pickVariant();

  std::shared_ptr<TouchSetupWizardView> view_;
  Subscription refreshView_;
  QWidget* card_ = nullptr;
  QWidget* stepArea_ = nullptr;
  std::array<QWidget*, 4> variants_{};
  // The live readouts of the full and the compact variant, found once per rebuild.
  std::array<std::vector<WizardContactReadoutWidget*>, 2> readouts_{};
  QScrollArea* scroll_ = nullptr;
  TouchSetupWizardControlsWidget* controls_ = nullptr;
  std::optional<std::array<TouchSetupWizardContent, 3>> drawn_;
  int shown_ = 0;
};

}  // namespace orvelo
