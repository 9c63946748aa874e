#pragma once
// An invisible view on the tray panel that tells the IdentifyPresenter which window the panel is
// in, so Identify and the windows that replace the panel can order it out. Entering a window
// reports it; leaving it or going away forgets it, only while the presenter still names that
// window. Holds the presenter and the window weakly. Main thread only.

#include <QWidget>
#include <memory>

#include "app/identify/IdentifyPresenter.h"
#include "app/WindowSystem.h"

namespace orvelo {

class WindowReportingView final : public QWidget {
 public:
  explicit WindowReportingView(std::weak_ptr<IdentifyPresenter> presenter);
  ~WindowReportingView() override;
  WindowReportingView(const WindowReportingView&) = delete;
  WindowReportingView& operator=(const WindowReportingView&) = delete;

  // The view moved into `window` (its content becomes the view's parent); null: out of any window.
  void moveToWindow(const std::shared_ptr<WindowHandle>& window, QWidget* windowWidget);
  void detachFromWindow();

 private:
  std::weak_ptr<IdentifyPresenter> presenter_;
  std::weak_ptr<WindowHandle> registeredWindow_;
};

}  // namespace orvelo
