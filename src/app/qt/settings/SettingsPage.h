#pragma once
// The Settings page of the panel: a scrolling column holding one GeneralSettingsTab form, made
// afresh each time the page is shown (its view state and its groups' expansion start over) and
// dropped when the page is hidden. The form redraws with the panel, and on its own after a change
// of the settings, the login item or the device history, on a later turn of the event loop.
//
// Main thread only.

#include <QWidget>
#include <memory>

#include "app/settings/GeneralSettingsTab.h"
#include "app/qt/panel/PanelPages.h"

class QScrollArea;

namespace orvelo {

class SettingsForm;

class SettingsPage final : public PanelPage {
 public:
  SettingsPage(ContentView& root, QWidget* parent);
  ~SettingsPage() override;

  void refresh() override;
  // The form on screen; none while the page is hidden.
  SettingsForm* form() const { return form_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ContentView& root_;
  QScrollArea* scroll_ = nullptr;
  SettingsForm* form_ = nullptr;
};

}  // namespace orvelo
