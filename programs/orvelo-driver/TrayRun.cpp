#include "TrayRun.h"

#include <QApplication>
#include <cstdlib>
#include <ostream>
#include <string>

#include "QuitSignals.h"
#include "XDisplayProbe.h"
#include "app/AppDelegate.h"
#include "app/ContentView.h"
#include "app/HIDManagerUiCoordinator.h"
#include "app/IdentifyPresenter.h"
#include "app/OnboardingView.h"
#include "app/SupportReportPresenter.h"
#include "app/TouchSetupWindowPresenter.h"
#include "app/UiRefresh.h"
#include "app/WindowShellPresenter.h"
#include "app/qt/BrandIcon.h"
#include "app/qt/QtMainQueue.h"
#include "app/qt/QtWindowSystem.h"
#include "app/qt/TrayController.h"
#include "app/qt/WindowReportingView.h"
#include "foundation/AppInfo.h"
#include "foundation/Logger.h"
#include "foundation/SingleInstance.h"
#include "foundation/UserFolders.h"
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

}  // namespace

int runTray(int argc, char** argv, std::ostream& errors) {
  if (!choosePlatform(errors)) return kNoDisplayStatus;
  // Before anything is created in the user's folders.
  if (const auto refused = userfolders::checkAtStart(errors)) return *refused;
  // Before any store opens: a second instance would overwrite what this one writes.
  auto instance = claimSingleInstance(errors);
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
  auto presenter = std::make_shared<WindowShellPresenter>(windows, platform.services.permissions, identify, setupWindows);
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
  TrayController tray(windows, panel, delegate->isConnected(), delegate->isCalibrating(),
                      {.help = [&presenter] { presenter->showHelp(); },
                       .quit = quit,
                       .panelCreated = [&identify](const std::shared_ptr<WindowHandle>& window) {
                         // Owned by the panel's widget from here on.
                         auto* reporter = new WindowReportingView(identify);
                         reporter->moveToWindow(window, QtWindowSystem::widgetOf(window.get()));
                       }});
  trayForPanel = &tray;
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
    log.notice("Running {}; quit from its menu or with Control-C",
               pub(tray.usesTray() ? "in the tray" : "in a window (no tray on this desktop)"));
  });
  return application.exec() == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace orvelo
