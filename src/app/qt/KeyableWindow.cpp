#include "app/qt/KeyableWindow.h"

#include <QShowEvent>

namespace orvelo {

KeyableWindow::KeyableWindow(Qt::WindowFlags flags) : QWidget(nullptr, flags) {
  if (canBecomeKey()) setFocusPolicy(Qt::StrongFocus);
}

bool KeyableWindow::canBecomeKey() const {
  return !windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) && !windowFlags().testFlag(Qt::WindowTransparentForInput);
}

void KeyableWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!canBecomeKey() || testAttribute(Qt::WA_ShowWithoutActivating)) return;
  // The window itself holds the keyboard until the user picks a control.
  if (focusWidget() == nullptr) setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace orvelo
