#pragma once
// The panel: ContentView drawn at its fixed 460 x 620 points. Header with the brand icon,
// "Orvelo" over "External touchscreen" and the Overview / Settings switch; the selected page;
// the bottom bar with the capture control (its Ctrl+Shift+P shortcut live only while the control
// is on screen) or "Orvelo Driver", and the version, which the user can select and copy.
//
// Redrawn through UiRefresh while shown, and from the model when shown again. Main thread only.

#include <QWidget>
#include <memory>

#include "app/panel/ContentView.h"
#include "app/UiRefresh.h"

class QLabel;
class QPushButton;
class QShortcut;
class QStackedWidget;

namespace orvelo {

class PanelPage;

class ContentViewWidget final : public QWidget {
 public:
  ContentViewWidget(std::shared_ptr<ContentView> model, UiRefresh& refresh, QWidget* parent = nullptr);

  const std::shared_ptr<ContentView>& model() const { return model_; }
  // Draws the model as it stands (after a page switch or a refresh).
  void render();

  // For the tests: the parts the user reads and presses.
  QPushButton* overviewButton() const { return overview_; }
  QPushButton* settingsButton() const { return settings_; }
  QPushButton* captureButton() const { return capture_; }
  QLabel* productLabel() const { return product_; }
  QLabel* versionLabel() const { return version_; }
  QShortcut* captureShortcut() const { return shortcut_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildBottomBar();
  void refreshFromCoordinator();

  std::shared_ptr<ContentView> model_;
  QPushButton* overview_ = nullptr;
  QPushButton* settings_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  PanelPage* overviewPage_ = nullptr;
  PanelPage* settingsPage_ = nullptr;
  QPushButton* capture_ = nullptr;
  QLabel* product_ = nullptr;
  QLabel* version_ = nullptr;
  QShortcut* shortcut_ = nullptr;
  Subscription refreshView_;
  Subscription settingsWatch_;
  // The settings changed since the pages were last drawn (the presets' marks follow them).
  bool settingsChanged_ = false;
};

}  // namespace orvelo
