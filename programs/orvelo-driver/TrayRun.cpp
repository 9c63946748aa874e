#include "TrayRun.h"

#include <QApplication>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

#include "QuitSignals.h"
#include "XDisplayProbe.h"
#include "app/AppDelegate.h"
#include "app/panel/ContentView.h"
#include "app/HIDManagerUiCoordinator.h"
#include "app/identify/IdentifyPresenter.h"
#include "app/shell/OnboardingView.h"
#include "app/permissions/PermissionHelpPresenter.h"
#include "app/support/SupportReportPresenter.h"
#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/UiRefresh.h"
#include "app/shell/WindowShellPresenter.h"
#include "app/qt/BrandIcon.h"
#include "app/qt/QtMainQueue.h"
#include "app/qt/QtWindowSystem.h"
#include "app/qt/panel/TrayController.h"
#include "app/qt/permissions/AdministratorHelper.h"
#include "app/qt/identify/WindowReportingView.h"
#include "foundation/AppInfo.h"
#include "foundation/InstanceChannel.h"
#include "foundation/Logger.h"
#include "foundation/SingleInstance.h"
#include "foundation/UserFolders.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/LinuxSystemServices.h"
#include "routing/DisplayTopologyProvider.h"

namespace orvelo {
namespace {

constexpr int kNoDisplayStatus = 2;

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Picks the toolkit's platform: xcb on an X display, or whatever the user set on purpose.
// False (with the message written) when there is no display to run on.
bool choosePlatform(std::ostream& errors) {
  if (!environmentValue("QT_QPA_PLATFORM").empty()) return true;
  const std::string display = environmentValue("DISPLAY");
  if (display.empty() || !xDisplayAnswers(display)) {
    errors << "orvelo-driver: no X display to show the tray icon on"
           << (display.empty() ? std::string(" (DISPLAY is not set)") : " (cannot open '" + display + "')")
           << ".\nRun 'orvelo-driver --headless' to drive the touchscreens without a window.\n";
    return false;
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  return true;
}

std::shared_ptr<PermissionHelpPresenter> makePermissionHelp(const std::shared_ptr<WindowSystem>& windows,
                                                            const std::shared_ptr<MainQueue>& queue,
                                                            const std::shared_ptr<Permissions>& permissions) {
  const auto linuxPermissions = std::dynamic_pointer_cast<LinuxPermissions>(permissions);
  return std::make_shared<PermissionHelpPresenter>(
      windows, queue,
      PermissionHelpPresenter::Environment{
          .read = [linuxPermissions] {
            return linuxPermissions ? accessHelpState(linuxPermissions->missingAccess()) : AccessHelpState{};
          },
          .apply = administratorHelper({.searchPath = environmentValue("PATH"),
                                        .programFolder = QCoreApplication::applicationDirPath().toStdString()}),
      });
}

// The instance lock; when another run holds it, the running tray application is asked to show
// its panel instead, and this start ends with status 0 saying so. A --headless driver does not
// listen: its refusal stands. One that listens but does not answer in time (stopped, or hung) is
// left as it is, with all its files: this start says so and ends as a refused one.
Expected<files::LockFile, int> claimOrHandOver(std::ostream& errors) {
  std::ostringstream refusal;
  auto instance = claimSingleInstance(refusal);
  if (instance) return instance;
  switch (askRunningInstanceToShow(files::configDirectory() / kInstanceSocketFileName)) {
    case HandOver::shown:
      errors << kPanelShownMessage << "\n";
      return Unexpected(EXIT_SUCCESS);
    case HandOver::noAnswer:
      errors << kInstanceSilentMessage << "\n";
      return Unexpected(kSingleInstanceExitStatus);
    case HandOver::nobodyListens:
      break;
  }
  errors << refusal.str();
  return instance;
}

}  // namespace

int runTray(int argc, char** argv, std::ostream& errors) {
  if (!choosePlatform(errors)) return kNoDisplayStatus;
  // Before anything is created in the user's folders.
  if (const auto refused = userfolders::checkAtStart(errors)) return *refused;
  // Before any store opens: a second instance would overwrite what this one writes.
  auto instance = claimOrHandOver(errors);
  if (!instance) return instance.error();
  auto quitSignals = QuitSignals::block();
  if (!quitSignals) {
    errors << "orvelo-driver: " << quitSignals.error() << "\n";
    return EXIT_FAILURE;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvelo"));
  // The panel hides rather than closes; the tray keeps the application alive.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(brandIcon());

  const Logger log("Main");
  auto queue = std::make_shared<QtMainQueue>();
  auto platform = makeLinuxSystemServices(queue);
  auto refresh = std::make_shared<UiRefresh>(queue);
  auto windows = std::make_shared<QtWindowSystem>(refresh);
  // Every "Show How to Allow …" button opens the "Allow Access" window: the permission port's
  // pane, which Linux does not have, is that window here.
  const auto permissionHelp = makePermissionHelp(windows, queue, platform.services.permissions);
  platform.services.permissions = openingPermissionHelp(platform.services.permissions, permissionHelp);
  // The displays are read through the delegate's provider, which exists once the delegate does.
  std::weak_ptr<AppDelegate> delegateForTopology;
  const auto currentTopology = [&delegateForTopology] {
    const auto delegate = delegateForTopology.lock();
    const auto provider = delegate ? delegate->topologyProvider() : nullptr;
    return provider ? provider->current() : DisplayTopology();
  };
  auto identify = std::make_shared<IdentifyPresenter>(windows, queue, currentTopology);
  // The one setup wizard or calibration window, for the panel's pages and the automatic setup.
  auto setupWindows = std::make_shared<TouchSetupWindowPresenter>(
      windows, currentTopology, queue, [permissions = platform.services.permissions](TouchSetupPermission permission) {
        openSettings(permission, *permissions);
      });
  auto presenter =
      std::make_shared<WindowShellPresenter>(windows, platform.services.permissions, identify, setupWindows, permissionHelp);
  AppDelegate::Environment environment;
  environment.services = platform.services;
  environment.presenter = presenter;
  auto delegate = AppDelegate::make(std::move(environment));
  delegateForTopology = delegate;

  // Shared: the support report window keeps it as its raw touch sample source.
  const auto coordinator = std::make_shared<HIDManagerUiCoordinator>(delegate->hidManager());
  refresh->keep(coordinator->subscribeWillChange([weak = std::weak_ptr<UiRefresh>(refresh)] {
    if (const auto locked = weak.lock()) locked->markDirty();
  }));
  auto panel = std::make_shared<ContentView>(*coordinator, AppInfo::main());
  // The one support report window, for the panel's pages and the setup wizard. Its archives are
  // written on the file-write queue, which outlives every save (it is only joined at the end).
  const auto supportReports = std::make_shared<SupportReportPresenter>(
      windows, queue,
      [queue, worker = platform.services.fileWriteQueue](const SupportDiagnosticPackage& report,
                                                         const std::filesystem::path& destination,
                                                         SupportArchiveCompletion done) {
        report.writeArchive(destination, {.mainQueue = *queue, .worker = *worker}, std::move(done));
      });
  setupWindows->setSupportReports(supportReports);

  // Every way out runs the termination once: the signals, Quit, and the session ending the
  // application (which arrives as aboutToQuit).
  bool terminated = false;
  const auto terminate = [&] {
    if (std::exchange(terminated, true)) return false;
    delegate->applicationWillTerminate();
    log.notice("Every touchscreen handed back to the system and the settings written out");
    return true;
  };
  const auto quit = [&] {
    if (!terminate()) return;
    // Behind whatever the release just queued, so that runs before the loop ends.
    queue->post([] { QApplication::quit(); });
  };
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &application, [&] { (void)terminate(); });

  TrayController* trayForPanel = nullptr;
  panel->services() = {
      .settings = delegate->settings(),
      .identify = identify,
      .setupWindows = setupWindows,
      .supportReports = supportReports,
      .updater = delegate->updater(),
      .presentingWindow = [&trayForPanel]() -> std::shared_ptr<WindowHandle> {
        return trayForPanel ? trayForPanel->panelWindow() : nullptr;
      },
      .showHelp = [&presenter] { presenter->showHelp(); },
      .quit = quit,
      .openPermissionSettings = [permissions = platform.services.permissions](TouchSetupPermission permission) {
        openSettings(permission, *permissions);
      },
      .rawSampleSource = coordinator,
  };
  // ---- Settings page ----
  {
    auto& services = panel->services();
    // The manager belongs to the delegate, which the alias keeps alive as long as the panel.
    services.loginItems = std::shared_ptr<LoginItemManager>(delegate, &delegate->loginItemManager());
    services.learnedDevices = delegate->learnedDeviceStore();
    services.workspace = platform.services.workspace;
    services.windows = windows;
    services.mainQueue = queue;
    services.fileWriteQueue = platform.services.fileWriteQueue;
  }
  // The icon reads the coordinator's status; it is redrawn only when what it shows changed.
  TrayController tray(windows, panel, TrayController::StatusFeed::of(delegate->hidManager()),
                      {.help = [&presenter] { presenter->showHelp(); },
                       .quit = quit,
                       .panelCreated = [&identify](const std::shared_ptr<WindowHandle>& window) {
                         // Owned by the panel's widget from here on.
                         auto* reporter = new WindowReportingView(identify);
                         reporter->moveToWindow(window, QtWindowSystem::widgetOf(window.get()));
                       },
                       .trayAvailable = {}});
  trayForPanel = &tray;
  presenter->setPanelInTray([&tray] { return tray.usesTray(); });
  // Where a second start asks for the panel. Without it a second start only says this one runs.
  const auto listener = InstanceListener::listen(files::configDirectory() / kInstanceSocketFileName, queue,
                                                 [&tray] { tray.showPanel(); });
  if (!listener) log.error("A second start cannot reach this one: {}", priv(listener.error()));
  const auto watch = queue->watchReadable(quitSignals->fd(), [&] {
    const auto signal = quitSignals->take();
    if (!signal) return;
    const std::string name = "SIG" + std::string(sigabbrev_np(*signal));
    log.notice("Quitting on {}: handing every touchscreen back to the system", pub(name));
    quit();
  });
  queue->post([&] {
    tray.start();
    delegate->applicationDidFinishLaunching();
    if (tray.usesTray()) {
      log.notice("Running in the tray; quit from its menu or with Control-C");
    } else {
      log.notice("Running in a window (no tray on this desktop); quit by closing it or with Control-C");
    }
  });
  return application.exec() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace orvelo
