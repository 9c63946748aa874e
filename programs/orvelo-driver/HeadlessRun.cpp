#include "HeadlessRun.h"

#include <cstdlib>
#include <ostream>

#include "QuitSignals.h"
#include "app/AppDelegate.h"
#include "app/shell/HeadlessShellPresenter.h"
#include "foundation/Logger.h"
#include "foundation/LoopMainQueue.h"
#include "foundation/SingleInstance.h"
#include "foundation/UserFolders.h"
#include "platform/linux/LinuxSystemServices.h"

namespace orvelo {

int runHeadless(std::ostream& errors) {
  // Before anything is created in the user's folders.
  if (const auto refused = userfolders::checkAtStart(errors)) return *refused;
  // Before any store opens: a second instance would overwrite what this one writes.
  auto instance = claimSingleInstance(errors);
  if (!instance) return instance.error();
  auto signals = QuitSignals::block();
  if (!signals) {
    errors << "orvelo-driver: " << signals.error() << "\n";
    return EXIT_FAILURE;
  }

  const Logger log("Main");
  auto queue = std::make_shared<LoopMainQueue>();
  auto platform = makeLinuxSystemServices(queue);
  AppDelegate::Environment environment;
  environment.services = platform.services;
  environment.presenter = std::make_shared<HeadlessShellPresenter>();
  auto delegate = AppDelegate::make(std::move(environment));

  const auto watch = queue->watchReadable(signals->fd(), [&] {
    const auto signal = signals->take();
    if (!signal) return;
    const std::string name = "SIG" + std::string(sigabbrev_np(*signal));
    log.notice("Quitting on {}: handing every touchscreen back to the system", pub(name));
    delegate->applicationWillTerminate();
    // Behind whatever the release just queued, so that runs before the loop ends.
    queue->post([&queue] { queue->stop(); });
  });
  queue->post([&] { delegate->applicationDidFinishLaunching(); });
  log.notice("Running without a window; stop with Control-C");
  queue->run();
  return EXIT_SUCCESS;
}

}  // namespace orvelo
