#pragma once
// The shell presenter of the tray application: the first-run window and the Help window as real
// windows through the WindowSystem port.
//
// First-run window: "Orvelo Setup", 440 x 198 points, titled and closable only, floating, centred,
// made key when it opens. Escape is "Set Up Later" and Return the primary button. Every close is
// reported to the window's delegate; the application delegate forgets a window it closes itself
// before closing it, so only the user's close (the close button, "Set Up Later") dismisses.
// Floating, it would cover the "Allow Access" window its button opens: it steps aside while that
// window is shown and comes back when it closes, unless it was closed meanwhile (a close while
// it is aside is reported like any other).
//
// Help: "Orvelo — Help", 520 x 500 points, titled, closable and resizable, centred. One window
// for the process: closing it only hides it, and the next showHelp() brings the same window back
// with its size and place, drawn for where the panel opens from at that moment.
//
// An Identify Display flow is open while the IdentifyPresenter holds a session; a setup window is
// open while the TouchSetupWindowPresenter holds one, and the automatic setup wizard opens through
// it. Main thread only.

#include <functional>
#include <map>
#include <memory>

#include "app/identify/IdentifyPresenter.h"
#include "app/HIDManagerUiCoordinator.h"
#include "app/permissions/PermissionHelpPresenter.h"
#include "app/shell/ShellPresenter.h"
#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/WindowSystem.h"
#include "foundation/Logger.h"
#include "ports/Permissions.h"

namespace orvelo {

class WindowShellPresenter final : public ShellPresenter, public std::enable_shared_from_this<WindowShellPresenter> {
 public:
  // `identify` null: no Identify flow is ever open. `setupWindows` null (or no `identify`): no
  // setup window is ever open and the automatic wizard never starts. `permissionHelp`: the
  // "Allow Access" window the first-run window steps aside for.
  WindowShellPresenter(std::shared_ptr<WindowSystem> windows, std::shared_ptr<Permissions> permissions,
                       std::shared_ptr<IdentifyPresenter> identify = nullptr,
                       std::shared_ptr<TouchSetupWindowPresenter> setupWindows = nullptr,
                       std::shared_ptr<PermissionHelpPresenter> permissionHelp = nullptr);

  ShellWindowID showOnboarding(OnboardingView view, std::weak_ptr<ShellWindowDelegate> delegate) override;
  void updateOnboarding(ShellWindowID window, TouchSetupPermission permission) override;
  void closeWindow(ShellWindowID window) override;
  bool isIdentifyFlowOpen() const override;
  bool isSetupWindowOpen() const override;
  void presentWizardAutomatically(HIDManager& manager, const Uuid& attachment) override;

  // Shows the Help window, created on first use; activates the application and makes it key.
  void showHelp();
  // Whether the panel opens from a tray icon now; asked each time Help is shown. Unset: it does.
  void setPanelInTray(std::function<bool()> panelInTray) { panelInTray_ = std::move(panelInTray); }
  // The Help window once created.
  const std::shared_ptr<WindowHandle>& helpWindow() const { return helpWindow_; }

 private:
  struct Open {
    std::shared_ptr<WindowHandle> handle;
    OnboardingView view;
    std::weak_ptr<ShellWindowDelegate> delegate;
    std::vector<Subscription> subscriptions;
    // While aside: brings the window back when the window it made way for closes.
    Subscription comeBack;
  };
  void forget(ShellWindowID window);
  // The window is going: forgotten, then its delegate hears of it.
  void closing(ShellWindowID window);
  // Hides the first-run window while the "Allow Access" window is shown.
  void stepAside(ShellWindowID window);
  // The first-run view with its settings action bound to the window's current permission.
  OnboardingView withSettingsAction(OnboardingView view, ShellWindowID window);

  std::shared_ptr<WindowSystem> windows_;
  std::shared_ptr<Permissions> permissions_;
  std::shared_ptr<IdentifyPresenter> identify_;
  std::shared_ptr<TouchSetupWindowPresenter> setupWindows_;
  std::shared_ptr<PermissionHelpPresenter> permissionHelp_;
  std::function<bool()> panelInTray_;
  // The coordinator the automatic wizard window draws; it outlives that window.
  std::shared_ptr<HIDManagerUiCoordinator> automaticCoordinator_;
  std::map<ShellWindowID, Open> open_;
  ShellWindowID lastID_ = 0;
  std::shared_ptr<WindowHandle> helpWindow_;
  HelpView::PanelPlace helpPlace_ = HelpView::PanelPlace::trayIcon;
  std::vector<Subscription> helpSubscriptions_;
  Logger log_{"Shell"};
};

}  // namespace orvelo
