#pragma once
// The building blocks of the Settings page: the slider row, a disclosure group (a title that
// expands and collapses its content, collapsed at first) and the gesture block. Each paints its
// model on draw() and writes the user's changes to it; drawing never writes anything back. The
// models' own redraws (which run the change actions) are the page's business.
//
// Main thread only.

#include <QWidget>
#include <functional>
#include <vector>

#include "app/settings/GestureSettingsTab.h"
#include "app/settings/SettingsSlider.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace orvelo {

class SettingsPicker;

class SettingsSliderRow final : public QWidget {
 public:
  SettingsSliderRow(SettingsSlider& model, QWidget* parent);
  // Paints the value the model shows.
  void draw();
  QSlider* slider() const { return slider_; }
  QLabel* valueLabel() const { return value_; }

 private:
  SettingsSlider& model_;
  QSlider* slider_ = nullptr;
  QLabel* value_ = nullptr;
};

class DisclosureGroup final : public QWidget {
 public:
  DisclosureGroup(const QString& title, QWidget* parent);
  QWidget* content() const { return content_; }
  QVBoxLayout* contentLayout() const { return layout_; }
  bool isExpanded() const;
  void setExpanded(bool expanded);
  void setTitle(const QString& title);
  QToolButton* toggle() const { return toggle_; }
  // Heard after the user expanded or collapsed the group.
  void setOnToggle(std::function<void(bool)> handler) { onToggle_ = std::move(handler); }

 private:
  QToolButton* toggle_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  std::function<void(bool)> onToggle_;
};

// A heading of a section ("Pointer & Scroll") in the headline font.
QLabel* sectionHeading(std::string_view text, QWidget* parent);
// An explanation or status line: caption font, secondary colour, wrapping.
QLabel* captionLabel(std::string_view text, QWidget* parent, double scale = 0.85);
// A button in the caption font.
QPushButton* captionButton(std::string_view text, QWidget* parent);
// A column of `widget` without margins but `top` points above.
QVBoxLayout* settingsColumn(QWidget* widget, int spacing, int top = 0);

class GestureSettingsWidget final : public QWidget {
 public:
  GestureSettingsWidget(GestureSettingsTab& model, QWidget* parent);
  void draw();

  SettingsPicker* zoomPicker() const { return zoomPicker_; }
  SettingsPicker* threeFingerPicker() const { return threeFingerPicker_; }
  QWidget* autoStatus() const { return status_; }
  QLabel* autoStatusText() const { return statusText_; }
  QLabel* statusDot() const { return dot_; }

 private:
  QWidget* buildGestureBlock();
  QWidget* buildSensitivityBlock();
  QCheckBox* addSwitch(const GestureSettingsTab::Switch& entry, QWidget* parent);

  GestureSettingsTab& model_;
  std::vector<std::pair<QCheckBox*, const GestureSettingsTab::Switch*>> switches_;
  std::vector<QWidget*> pinchRows_;
  SettingsPicker* zoomPicker_ = nullptr;
  QWidget* status_ = nullptr;
  QLabel* dot_ = nullptr;
  QLabel* statusText_ = nullptr;
  SettingsSliderRow* zoomStep_ = nullptr;
  SettingsPicker* threeFingerPicker_ = nullptr;
  QLabel* swipeCaption_ = nullptr;
  std::vector<SettingsSliderRow*> sensitivity_;
};

}  // namespace orvelo
