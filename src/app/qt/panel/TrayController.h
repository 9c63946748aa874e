#pragma once
// The tray icon and the panel it opens. The icon follows the shell's icon rule (MenuBarIcon) from
// the coordinator's status (connected, calibrating), with the accessible name "Orvelo". Activating it toggles the
// panel: a frameless tool window beside the icon (at the pointer when the tray tells no place),
// hidden again when it loses the focus. Without a tray host the panel opens as an ordinary
// window at start, comes back whenever a window that replaced it closes, and closing it quits.
// The tray host is asked for again every kTrayPollInterval: one that appears or goes away
// switches the mode, the panel rebuilt for it (and shown, when it becomes a window). The icon's
// menu holds "Help" and "Quit".
//
// Main thread only; create after the QApplication.

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/panel/ContentView.h"
#include "app/panel/MenuBarIcon.h"
#include "app/WindowSystem.h"
#include "coordinator/CoordinatorStatus.h"
#include "foundation/Published.h"

class QPixmap;
class QSystemTrayIcon;
class QMenu;
class QObject;

namespace orvelo {

class HIDManager;

class QtWindowSystem;

// The tray icon's picture: a white glyph in a dark outline, legible on light and dark panels.
QPixmap trayIconPixmap(const MenuBarIcon& icon);

class TrayController {
 public:
  struct Actions {
    std::function<void()> help;
    std::function<void()> quit;
    // The panel's window was created (once).
    std::function<void(const std::shared_ptr<WindowHandle>&)> panelCreated;
    // Whether a tray host is running now; none: the toolkit's answer.
    std::function<bool()> trayAvailable;
  };

  // The coordinator's status: read whenever the icon is drawn, and a subscription that runs
  // `changed` after each change of it.
  struct StatusFeed {
    std::function<const CoordinatorStatus&()> current;
    std::function<Subscription(std::function<void()> changed)> subscribe;
    // The coordinator's status, heard only when what the icon shows (connected, calibrating) changed.
    static StatusFeed of(std::shared_ptr<HIDManager> manager);
  };

  static constexpr std::chrono::milliseconds kTrayPollInterval{2000};

  TrayController(std::shared_ptr<QtWindowSystem> windows, std::shared_ptr<ContentView> panel,
                 StatusFeed status, Actions actions);
  ~TrayController();
  TrayController(const TrayController&) = delete;
  TrayController& operator=(const TrayController&) = delete;

  // Shows the icon, or the panel as a window when no tray host is running, and starts watching
  // for the tray host.
  void start();
  // Asks for the tray host again and switches the mode when it appeared or went away.
  void pollTrayHost();
  // Shows the panel in front: beside the icon, or as the window (a second start asks this).
  void showPanel();
  // The icon was activated: shows the panel beside it, or hides a shown panel.
  void togglePanel();
  // The panel's window, created on first use (again after a switch of mode).
  const std::shared_ptr<WindowHandle>& panelWindow();
  bool usesTray() const { return usesTray_; }
  // The icon now, by the shell's rule.
  MenuBarIcon icon() const;

 private:
  void updateIcon();
  void placePanelBesideIcon();
  void useTray(bool tray);
  void showIcon();

  std::shared_ptr<QtWindowSystem> windows_;
  std::shared_ptr<ContentView> panel_;
  StatusFeed status_;
  Actions actions_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QObject> deactivationFilter_;
  std::shared_ptr<WindowHandle> panelWindow_;
  Subscription panelCloseWatch_;
  std::unique_ptr<QObject> trayPoll_;
  std::vector<Subscription> subscriptions_;
  bool usesTray_ = false;
};

}  // namespace orvelo
