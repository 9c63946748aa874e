#pragma once
// The shell presenter of the tray application: the first-run window and the Help window as real
// windows through the WindowSystem port.
//
// First-run window: "Orvelo Setup", 440 x 198 points, titled and closable only, floating, centred,
// made key when it opens. Escape is "Set Up Later" and Return the primary button. Every close is
// reported to the window's delegate; the application delegate forgets a window it closes itself
// before closing it, so only the user's close (the close button, "Set Up Later") dismisses.
//
// Help: "Orvelo — Help", 520 x 500 points, titled, closable and resizable, centred. One window
// for the process: closing it only hides it, and the next showHelp() brings the same window back
// with its size and place.
//
// An Identify Display flow is open while the IdentifyPresenter holds a session; a setup window is
// open while the TouchSetupWindowPresenter holds one, and the automatic setup wizard opens through
// it. Main thread only.

#include <map>
#include <memory>

#include "app/identify/IdentifyPresenter.h"
#include "app/HIDManagerUiCoordinator.h"
#include "app/shell/ShellPresenter.h"
#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/WindowSystem.h"
#include "foundation/Logger.h"
#include "ports/Permissions.h"

namespace orvelo {

class WindowShellPresenter final : public ShellPresenter, public std::enable_shared_from_this<WindowShellPresenter> {
 public:
  // `identify` null: no Identify flow is ever open. `setupWindows` null (or no `identify`): no
  // setup window is ever open and the automatic wizard never starts.
  WindowShellPresenter(std::shared_ptr<WindowSystem> windows, std::shared_ptr<Permissions> permissions,
                       std::shared_ptr<IdentifyPresenter> identify = nullptr,
                       std::shared_ptr<TouchSetupWindowPresenter> setupWindows = nullptr);

  ShellWindowID showOnboarding(OnboardingView view, std::weak_ptr<ShellWindowDelegate> delegate) override;
  void updateOnboarding(ShellWindowID window, TouchSetupPermission permission) override;
  void closeWindow(ShellWindowID window) override;
  bool isIdentifyFlowOpen() const override;
  bool isSetupWindowOpen() const override;
  void presentWizardAutomatically(HIDManager& manager, const Uuid& attachment) override;

  // Shows the Help window, created on first use; activates the application and makes it key.
  void showHelp();
  // The Help window once created.
  const std::shared_ptr<WindowHandle>& helpWindow() const { return helpWindow_; }

 private:
  struct Open {
    std::shared_ptr<WindowHandle> handle;
    OnboardingView view;
    std::vector<Subscription> subscriptions;
  };
  void forget(ShellWindowID window);
  // The first-run view with its settings action bound to the window's current permission.
  OnboardingView withSettingsAction(OnboardingView view, ShellWindowID window);

  std::shared_ptr<WindowSystem> windows_;
  std::shared_ptr<Permissions> permissions_;
  std::shared_ptr<IdentifyPresenter> identify_;
  std::shared_ptr<TouchSetupWindowPresenter> setupWindows_;
  // The coordinator the automatic wizard window draws; it outlives that window.
  std::shared_ptr<HIDManagerUiCoordinator> automaticCoordinator_;
  std::map<ShellWindowID, Open> open_;
  ShellWindowID lastID_ = 0;
  std::shared_ptr<WindowHandle> helpWindow_;
  std::vector<Subscription> helpSubscriptions_;
  Logger log_{"Shell"};
};

}  // namespace orvelo
