#pragma once
// The two pages of the panel, each built when the panel is and redrawn with it. Each follows
// ContentViewWidget: a model in src/app named as the page's view, a widget here that renders it
// on refresh() and forwards the user's actions to it.

#include <QWidget>

#include "app/panel/ContentView.h"

namespace orvelo {

class PanelPage : public QWidget {
 public:
  using QWidget::QWidget;
  // Draws the coordinator state the panel last read (a redraw of the shown panel).
  virtual void refresh() = 0;
};

// The Overview page; its "Screen & connection settings" calls root.showSettings().
PanelPage* makeOverviewPage(ContentView& root, QWidget* parent);
PanelPage* makeSettingsPage(ContentView& root, QWidget* parent);

}  // namespace orvelo
