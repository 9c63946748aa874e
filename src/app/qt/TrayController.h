#pragma once
// The tray icon and the panel it opens. The icon follows the shell's icon rule (MenuBarIcon) from
// the delegate's mirrored flags, with the accessible name "Orvelo". Activating it toggles the
// panel: a frameless tool window beside the icon (at the pointer when the tray tells no place),
// hidden again when it loses the focus. Without a tray host the panel opens as an ordinary
// window at start, and closing it quits. The icon's menu holds "Help" and "Quit", the only ways
// to them until the Overview page's footer exists.
//
// Main thread only; create after the QApplication.

#include <functional>
#include <memory>
#include <vector>

#include "app/ContentView.h"
#include "app/MenuBarIcon.h"
#include "app/WindowSystem.h"
#include "foundation/Published.h"

class QSystemTrayIcon;
class QMenu;
class QObject;

namespace orvelo {

class QtWindowSystem;

class TrayController {
 public:
  struct Actions {
    std::function<void()> help;
    std::function<void()> quit;
    // The panel's window was created (once).
    std::function<void(const std::shared_ptr<WindowHandle>&)> panelCreated;
  };

  TrayController(std::shared_ptr<QtWindowSystem> windows, std::shared_ptr<ContentView> panel,
                 const Published<bool>& isConnected, const Published<bool>& isCalibrating, Actions actions);
  ~TrayController();
  TrayController(const TrayController&) = delete;
  TrayController& operator=(const TrayController&) = delete;

  // Shows the icon, or the panel as a window when no tray host is running.
  void start();
  // The icon was activated: shows the panel beside it, or hides a shown panel.
  void togglePanel();
  // The panel's window, created on first use.
  const std::shared_ptr<WindowHandle>& panelWindow();
  bool usesTray() const { return usesTray_; }
  // The icon now, by the shell's rule.
  MenuBarIcon icon() const;

 private:
  void updateIcon();
  void placePanelBesideIcon();

  std::shared_ptr<QtWindowSystem> windows_;
  std::shared_ptr<ContentView> panel_;
  const Published<bool>& isConnected_;
  const Published<bool>& isCalibrating_;
  Actions actions_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QObject> deactivationFilter_;
  std::shared_ptr<WindowHandle> panelWindow_;
  std::vector<Subscription> subscriptions_;
  bool usesTray_ = false;
};

}  // namespace orvelo
