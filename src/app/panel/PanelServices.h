#pragma once
// What the panel's pages reach beyond the coordinator's state: the windows they open (the setup
// wizard and calibration, the support report, Identify Display, Help), the settings they edit and
// the application's own actions. The tray run fills every member once, before the panel first
// shows; a page test fills only what the page under test uses. A null member: the page offers
// nothing that needs it.
//
// Main thread only.

#include <functional>
#include <memory>

#include "coordinator/TouchSetupPermission.h"

namespace orvelo {

class AppUpdater;
class IdentifyPresenter;
class LearnedDeviceStore;
class LoginItemManager;
class MainQueue;
class SerialQueue;
class SupportReportPresenter;
class TouchSetupWindowPresenter;
class TouchSettings;
class UiCoordinator;
class WindowHandle;
class WindowSystem;
class Workspace;

struct PanelServices {
  std::shared_ptr<TouchSettings> settings;
  std::shared_ptr<IdentifyPresenter> identify;
  std::shared_ptr<TouchSetupWindowPresenter> setupWindows;
  std::shared_ptr<SupportReportPresenter> supportReports;
  std::shared_ptr<AppUpdater> updater;
  // The panel's window, for a presenter that hides it or places a window beside it.
  std::function<std::shared_ptr<WindowHandle>()> presentingWindow;
  std::function<void()> showHelp;
  std::function<void()> quit;

  // ---- Overview page ----
  // Asks the system for the permission's grant.
  std::function<void(TouchSetupPermission)> openPermissionSettings;
  // The coordinator as the support report's raw touch sample source.
  std::shared_ptr<UiCoordinator> rawSampleSource;

  // ---- Settings page ----
  std::shared_ptr<LoginItemManager> loginItems{};
  std::shared_ptr<LearnedDeviceStore> learnedDevices{};
  // The application in front and its activations (the zoom method's status line).
  std::shared_ptr<Workspace> workspace{};
  // The profile export's save dialog and alert, and the queues its write runs on.
  std::shared_ptr<WindowSystem> windows{};
  std::shared_ptr<MainQueue> mainQueue{};
  std::shared_ptr<SerialQueue> fileWriteQueue{};
};

}  // namespace orvelo
