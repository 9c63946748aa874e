#pragma once
// The application's window presenters on Qt, over a fake coordinator on a manual main queue and
// clock, with one display the size of the offscreen screen: where tests of whole windows (the
// tray's panel, every window on a small screen) start. Main thread only.

#include <filesystem>
#include <memory>

#include "app/identify/IdentifyPresenter.h"
#include "app/panel/ContentView.h"
#include "app/qt/QtWindowSystem.h"
#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/support/SupportReportPresenter.h"
#include "app/UiRefresh.h"
#include "foundation/ManualMainQueue.h"
#include "support/DisplayFixtures.h"
#include "support/FakeUiCoordinator.h"

namespace orvelo::testing {

struct WindowsRig {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<UiRefresh> refresh = std::make_shared<UiRefresh>(queue);
  std::shared_ptr<QtWindowSystem> windows = std::make_shared<QtWindowSystem>(refresh);
  Rect screen = windows->screens().front().frame;
  DisplayTopology topology = testing::topology({testing::display(screen, testing::displayIdentity(1))});
  std::shared_ptr<FakeUiCoordinator> coordinator = std::make_shared<FakeUiCoordinator>();
  std::shared_ptr<ContentView> model = std::make_shared<ContentView>(*coordinator, AppInfo(AppInfo::Values{}));
  std::shared_ptr<IdentifyPresenter> identify =
      std::make_shared<IdentifyPresenter>(windows, queue, [this] { return topology; });
  std::shared_ptr<TouchSetupWindowPresenter> setup =
      std::make_shared<TouchSetupWindowPresenter>(windows, [this] { return topology; }, queue);
  std::shared_ptr<SupportReportPresenter> reports = std::make_shared<SupportReportPresenter>(
      windows, queue, [](const SupportDiagnosticPackage&, const std::filesystem::path&, SupportArchiveCompletion) {});
};

}  // namespace orvelo::testing
