#pragma once
// The window port on Qt Widgets. Each window is a top-level widget hosting the widget of its
// model (ContentViewWidget, the first-run, Help, support report and Identify widgets); its
// handle keeps it for as long as the handle lives and deletes it later, on the main loop. A
// user's close hides the window after its will-close observers heard it, like close().
//
// Placement goes through the one coordinate conversion (ToolkitCoordinates.h). Dialogs open
// window-modal with open(), never exec(), and answer on the main loop.
//
// Main thread only; create it after the QApplication.

#include <memory>
#include <vector>

#include "app/ToolkitCoordinates.h"
#include "app/UiRefresh.h"
#include "app/WindowSystem.h"

class QWidget;
class QLabel;

namespace orvelo {

class QtWindowHandle;

class QtWindowSystem final : public WindowSystem {
 public:
  // `refresh` redraws the shown panels after the coordinator changes.
  explicit QtWindowSystem(std::shared_ptr<UiRefresh> refresh);
  ~QtWindowSystem() override;
  QtWindowSystem(const QtWindowSystem&) = delete;
  QtWindowSystem& operator=(const QtWindowSystem&) = delete;

  std::shared_ptr<WindowHandle> open(WindowSpec spec, WindowContent content) override;
  std::vector<WindowScreen> screens() const override;
  double titleBarHeight() const override;
  Subscription onScreensChanged(std::function<void()> handler) override;
  bool isApplicationActive() const override;
  void activateApplication() override;
  std::shared_ptr<WindowHandle> keyWindow() const override;
  void showAlert(const WindowHandle* window, AlertSpec spec, std::function<void(std::optional<std::size_t>)> done) override;
  void showSaveDialog(const WindowHandle* window, SaveDialogSpec spec,
                      std::function<void(std::optional<std::filesystem::path>)> done) override;
  void announce(std::string text) override;

  // The screens as the conversion takes them, the primary first.
  static std::vector<ToolkitScreen> toolkitScreens();
  // The top-level widget of a handle this system opened; null for another's.
  static QWidget* widgetOf(const WindowHandle* window);

 private:
  std::shared_ptr<UiRefresh> refresh_;
  // Carries the announcements to the assistive technologies; never shown.
  std::unique_ptr<QLabel> announcer_;
  Signal<> screensChanged_;
};

}  // namespace orvelo
