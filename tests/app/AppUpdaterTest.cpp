/*
 * Checks how AppUpdater starts, mirrors and forwards update checks over three backends: a null
 * backend with no update source, a simulated backend that can check, and a simulated backend whose
 * start fails. AppUpdater::make takes the backend, the main queue and a flag that decides whether
 * the backend is started at once. Results are read back through observable values with get(). The
 * can-check value only follows the backend after the main queue runs, so reads before and after
 * runUntilIdle show whether a change has been picked up yet. A failed start is logged and
 * described during make, and the updater then passes no checks to the backend.
 */
#include "app/AppUpdater.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimUpdaterBackend.h"
#include "ports/NullUpdaterBackend.h"

namespace orvelo {
namespace {

// A fake clock and a manual main queue driven by it, so posted tasks run only when the test runs
// the queue.
struct Queue {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>(clock);
};

TEST(AppUpdater, WithoutAnUpdateSourceItNeverChecksAndReportsNoFailure) {
  Queue queue;
  CaptureLogSink logs(LogLevel::debug);
  // The true flag asks for a start, but the null backend has no source, so nothing is checked and
  // no failure is described.
  const auto updater = AppUpdater::make(std::make_shared<NullUpdaterBackend>(), queue.main, true);
  queue.main->runUntilIdle();
  // Updates come with the system's packages then: nothing for the user to act on.
  EXPECT_EQ(updater->startupErrorDescription().get(), std::nullopt);
  EXPECT_FALSE(updater->hasUpdateSource().get());
  EXPECT_FALSE(updater->canCheckForUpdates().get());
  // The normal state of a build without a source: one line at info level, its reason public.
  const auto records = logs.records();
  // Debug capture is on, yet exactly one record is expected: the info line, with nothing logged at
  // debug level.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::info);
  EXPECT_EQ(records[0].message, "No update checks: no signed HTTPS update source is configured");

  logs.clear();
  updater->checkForUpdates();
  // Without a source a requested check leaves no trace in the log, unlike the "User requested
  // update check" line logged with a simulated backend.
  EXPECT_TRUE(logs.records().empty());
}

TEST(AppUpdater, MirrorsTheCanCheckStateOnTheNextTurnAndChecksOnRequest) {
  Queue queue;
  auto backend = std::make_shared<SimUpdaterBackend>();
  backend->setCanCheckForUpdates(true);
  const auto updater = AppUpdater::make(backend, queue.main, true);
  // The start runs once inside make, while the can-check value stays false until the queue's next
  // turn picks up the backend's true.
  EXPECT_EQ(backend->startCalls(), 1);
  EXPECT_EQ(updater->startupErrorDescription().get(), std::nullopt);
  EXPECT_FALSE(updater->canCheckForUpdates().get());
  queue.main->runUntilIdle();
  EXPECT_TRUE(updater->canCheckForUpdates().get());
  backend->setCanCheckForUpdates(false);
  // A backend change stays invisible until the queue runs again.
  EXPECT_TRUE(updater->canCheckForUpdates().get());
  queue.main->runUntilIdle();
  EXPECT_FALSE(updater->canCheckForUpdates().get());

  CaptureLogSink logs(LogLevel::info);
  updater->checkForUpdates();
  EXPECT_EQ(backend->checks(), 1);
  EXPECT_TRUE(logs.contains("User requested update check", "Updater"));

  // Not started automatically: no start, and checks are still passed on.
  auto idle = std::make_shared<SimUpdaterBackend>();
  // The false flag skips the start, yet a user check still reaches the backend.
  AppUpdater::make(idle, queue.main, false)->checkForUpdates();
  EXPECT_EQ(idle->startCalls(), 0);
  EXPECT_EQ(idle->checks(), 1);
}

TEST(AppUpdater, AFailedStartIsFinal) {
  Queue queue;
  auto backend = std::make_shared<SimUpdaterBackend>();
  // Code 42 shows up in the log line, the message text shows only as <private>, and the user sees
  // a fixed sentence.
  backend->failStart({42, "feed unreachable"});
  backend->setCanCheckForUpdates(true);
  CaptureLogSink logs(LogLevel::debug);
  const auto updater = AppUpdater::make(backend, queue.main, true);
  EXPECT_TRUE(logs.contains("Update checker startup failed (42): <private>", "Updater"));
  EXPECT_EQ(updater->startupErrorDescription().get(), "The update checker couldn\u2019t start. Open Help for support.");
  EXPECT_TRUE(updater->hasUpdateSource().get()) << "a configured source that failed is still one";
  queue.main->runUntilIdle();
  // The can-check mirror keeps what the backend says; only checks are refused.
  EXPECT_TRUE(updater->canCheckForUpdates().get());
  updater->checkForUpdates();
  // After a failed start checks are refused and the backend is not started a second time.
  EXPECT_EQ(backend->checks(), 0);
  EXPECT_EQ(backend->startCalls(), 1);
}

}  // namespace
}  // namespace orvelo
