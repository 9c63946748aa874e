#pragma once
// The widgets of one GeneralSettingsTab, top to bottom: "Screen & connection" (its own widget),
// the "Launch at Login" column, the "Advanced settings" group and the "Support & diagnostics"
// group. Owns its model; see SettingsPage.
//
// Main thread only.

#include <QWidget>
#include <memory>
#include <vector>

#include "app/settings/GeneralSettingsTab.h"
#include "foundation/Published.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvelo {

class ContentView;
class DisclosureGroup;
class GestureSettingsWidget;
class SettingsConnectionWidget;
class SettingsSliderRow;

class SettingsForm final : public QWidget {
 public:
  // Reaches what it edits and opens through root.services().
  SettingsForm(ContentView& root, QWidget* parent);
  ~SettingsForm() override;

  GeneralSettingsTab& model() const { return *model_; }
  // Redraws the model with the panel's drawn state and paints it.
  void redraw();
  // Redraws on a later turn of the event loop, once for however many asks came before it.
  void scheduleRedraw();
  // The page leaves the screen.
  void leaveScreen();

  // For the tests.
  DisclosureGroup* advancedGroup() const { return advanced_; }
  DisclosureGroup* supportGroup() const { return support_; }
  DisclosureGroup* devicesGroup() const { return devices_; }
  QCheckBox* launchAtLogin() const { return launchAtLogin_; }
  QWidget* approvalRow() const { return approval_; }
  QLabel* loginError() const { return loginError_; }
  QWidget* tuningColumn() const { return tuning_; }
  QCheckBox* momentumSwitch() const { return momentum_; }
  SettingsSliderRow* decayRow() const { return decay_; }
  // Scroll speed, decay, smoothing, minimum pinch delta.
  const std::vector<SettingsSliderRow*>& sliderRows() const { return rows_; }
  QPushButton* exportButton() const { return export_; }
  GestureSettingsWidget* gestures() const { return gestures_; }
  SettingsConnectionWidget* connection() const { return connection_; }

 private:
  QWidget* buildLoginColumn();
  QWidget* buildAdvancedContent();
  QWidget* buildPointerScroll(QWidget* parent);
  QWidget* buildAdvancedSection(QWidget* parent);
  QWidget* buildInteractionControls(QWidget* parent);
  QWidget* buildSupportContent();
  void paint();
  void paintInteraction();
  void paintDevices();

  ContentView& root_;
  std::unique_ptr<GeneralSettingsTab> model_;
  std::vector<Subscription> subscriptions_;
  bool redrawPending_ = false;
  bool offScreen_ = false;

  SettingsConnectionWidget* connection_ = nullptr;
  QCheckBox* launchAtLogin_ = nullptr;
  QWidget* approval_ = nullptr;
  QLabel* loginError_ = nullptr;
  DisclosureGroup* advanced_ = nullptr;
  QWidget* tuning_ = nullptr;
  std::vector<SettingsSliderRow*> rows_;
  QCheckBox* momentum_ = nullptr;
  SettingsSliderRow* decay_ = nullptr;
  QLabel* interactionTitle_ = nullptr;
  QLabel* interactionNote_ = nullptr;
  QPushButton* interactionChange_ = nullptr;
  QPushButton* interactionUndo_ = nullptr;
  GestureSettingsWidget* gestures_ = nullptr;
  DisclosureGroup* support_ = nullptr;
  QPushButton* export_ = nullptr;
  DisclosureGroup* devices_ = nullptr;
  std::vector<GeneralSettingsTab::DeviceRow> drawnDevices_;
  bool devicesDrawn_ = false;
};

}  // namespace orvelo
