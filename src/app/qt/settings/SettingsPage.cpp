#include "app/qt/settings/SettingsPage.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/qt/ControlConventions.h"
#include "app/qt/settings/SettingsForm.h"

namespace orvelo {

SettingsPage::SettingsPage(ContentView& root, QWidget* parent) : PanelPage(parent), root_(root) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // No stop of its own for Tab: the page follows the focus from control to control.
  scroll_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(scroll_);
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::refresh() {
  if (form_) form_->redraw();
}

void SettingsPage::showEvent(QShowEvent* event) {
  PanelPage::showEvent(event);
  if (form_) return;
  // A new form each time: its view state and its groups start over.
  form_ = new SettingsForm(root_, scroll_);
  scroll_->setWidget(form_);
  applyControlConventions(form_);
}

void SettingsPage::hideEvent(QHideEvent* event) {
  PanelPage::hideEvent(event);
  if (!form_) return;
  form_->leaveScreen();
  // Later: the hide may come from inside one of the form's own buttons (a window it opened
  // ordered the panel out).
  scroll_->takeWidget()->deleteLater();
  form_ = nullptr;
}

PanelPage* makeSettingsPage(ContentView& root, QWidget* parent) { return new SettingsPage(root, parent); }

}  // namespace orvelo
