/*
 * Tells the IdentifyPresenter which window holds the panel as the view enters it, and withdraws
 * that window on leaving or destruction. The widget has zero size and lets mouse events pass
 * through.
 */
#include "app/qt/identify/WindowReportingView.h"

#include <utility>

namespace orvelo {

WindowReportingView::WindowReportingView(std::weak_ptr<IdentifyPresenter> presenter) : presenter_(std::move(presenter)) {
  setFixedSize(0, 0);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

WindowReportingView::~WindowReportingView() { detachFromWindow(); }

void WindowReportingView::moveToWindow(const std::shared_ptr<WindowHandle>& window, QWidget* windowWidget) {
  if (!window) {
    setParent(nullptr);
    detachFromWindow();
    return;
  }
  setParent(windowWidget);
  registeredWindow_ = window;
  if (const auto presenter = presenter_.lock()) presenter->reportPresentingWindow(window);
}

void WindowReportingView::detachFromWindow() {
  // Clearing the window by exchange makes a second detach do nothing.
  const auto registered = std::exchange(registeredWindow_, {}).lock();
  if (!registered) return;
  if (const auto presenter = presenter_.lock()) presenter->withdrawPresentingWindow(registered.get());
}

}  // namespace orvelo
