#pragma once
// A top-level window that takes the keyboard when it is shown activated, framed or frameless:
// without a focused child a frameless tool window on X gets no key events, so Escape and Return
// would never reach its content. Windows that never take the keyboard (overlays) are left alone.
// Each showing applies the application's control conventions (ControlConventions.h) to what the
// window holds. Main thread only.

#include <QWidget>

namespace orvelo {

class KeyableWindow : public QWidget {
 public:
  explicit KeyableWindow(Qt::WindowFlags flags);
  // It can be made key: it accepts the focus.
  bool canBecomeKey() const;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace orvelo
