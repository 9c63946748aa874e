#include "app/qt/KeyableWindow.h"

#include <QShowEvent>

#include "app/qt/ControlConventions.h"

namespace orvelo {

KeyableWindow::KeyableWindow(Qt::WindowFlags flags) : QWidget(nullptr, flags) {
  // A click on its background gives it the keyboard back; Tab passes it by, so it is never an
  // invisible stop between the last control and the first.
  if (canBecomeKey()) setFocusPolicy(Qt::ClickFocus);
}

bool KeyableWindow::canBecomeKey() const {
  return !windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) && !windowFlags().testFlag(Qt::WindowTransparentForInput);
}

void KeyableWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Whatever the window was built from: the wheel, Tab and ornaments as everywhere else.
  applyControlConventions(this);
  if (!canBecomeKey() || testAttribute(Qt::WA_ShowWithoutActivating)) return;
  // The window itself holds the keyboard until the user picks a control.
  if (focusWidget() == nullptr) setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace orvelo
