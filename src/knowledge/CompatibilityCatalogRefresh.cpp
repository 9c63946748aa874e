/*
 * Downloads a replacement compatibility catalog on a worker queue and installs it on the main
 * queue. The updater comes from the factory on first need, and only once; without one, selection
 * falls back to the bundled catalog. Only one refresh runs at a time, tracked by `running_` and
 * cancelled through its Task flag. The shared Core holds a back pointer that the destructor
 * clears, so a completion posted after destruction finds no owner and does nothing.
 */
#include "knowledge/CompatibilityCatalogRefresh.h"

#include "foundation/Logger.h"

namespace orvelo {
namespace {

const Logger& logger() {
  static const Logger log("CompatibilityCatalogRefresh");
  return log;
}

}  // namespace

CompatibilityCatalogRefresh::CompatibilityCatalogRefresh(UpdaterFactory makeUpdater, MainQueue& mainQueue,
                                                         std::shared_ptr<SerialQueue> worker,
                                                         std::shared_ptr<const Clock> clock)
    : makeUpdater_(std::move(makeUpdater)),
      mainQueue_(mainQueue),
      worker_(std::move(worker)),
      clock_(std::move(clock)),
      core_(std::make_shared<Core>(Core{this})) {}

// Clearing `owner` makes any completion still queued return without touching this object.
CompatibilityCatalogRefresh::~CompatibilityCatalogRefresh() {
  cancel();
  core_->owner = nullptr;
}

CompatibilityCatalogRefresh::UpdaterFactory CompatibilityCatalogRefresh::standardUpdater(
    std::filesystem::path directory, std::shared_ptr<HttpClient> client, const AppInfo& info) {
  // The information is copied: a caller may pass a temporary, and the factory runs later.
  return [directory = std::move(directory), client = std::move(client), info]() {
    return CompatibilityCatalogUpdater::make(directory, info, client);
  };
}

// The factory is asked only once: a failure is logged a single time and never retried. A missing
// factory counts as a missing catalog URL, and success with a null updater stays silent.
std::shared_ptr<CompatibilityCatalogUpdater> CompatibilityCatalogRefresh::updater() {
  if (!updaterResolved_) {
    updaterResolved_ = true;
    Expected<std::shared_ptr<CompatibilityCatalogUpdater>, CompatibilityCatalogUpdater::ConfigurationError> made =
        Unexpected(CompatibilityCatalogUpdater::ConfigurationError::missingCatalogURL);
    if (makeUpdater_) made = makeUpdater_();
    if (made && *made) {
      updater_ = std::move(*made);
    } else if (!made) {
      logger().notice("Compatibility catalog download is off: {} ({})",
                      pub(CompatibilityCatalogUpdater::explanation(made.error())), made.error());
    }
  }
  return updater_;
}

SignedCompatibilityCatalog::Selection CompatibilityCatalogRefresh::selection() {
  // Without an updater, the bundled catalog fills both fields of the selection.
  if (const auto current = updater()) return current->store().current(clock_->now());
  const auto& builtIn = CompatibilityCatalog::bundled();
  return SignedCompatibilityCatalog::Selection{builtIn, builtIn};
}

// Refuses to start while a refresh is pending, and reports notConfigured when there is no updater.
CompatibilityCatalogRefresh::Start CompatibilityCatalogRefresh::refresh(std::function<void()> onInstalled) {
  if (running_) return Start::alreadyRunning;
  auto current = updater();
  if (!current) return Start::notConfigured;

  auto task = std::make_shared<Task>();
  running_ = task;
  std::weak_ptr<Core> core = core_;
  MainQueue* mainQueue = &mainQueue_;
  worker_->async([current, task, core, mainQueue, onInstalled = std::move(onInstalled)]() mutable {
    // The download polls the task's flag, so `cancel` can stop it early.
    auto result = current->download([task] { return task->cancelled.load(); });
    mainQueue->post([current, task, core, result = std::move(result), onInstalled = std::move(onInstalled)]() mutable {
      // Only a weak reference reaches the main queue, so a queued completion keeps neither Core
      // nor the refresh alive.
      const auto alive = core.lock();
      // The owner is gone: nothing to install into and nobody to tell.
      if (!alive || !alive->owner) return;
      alive->owner->finish(task, std::move(result), current, onInstalled);
    });
  });
  return Start::started;
}

void CompatibilityCatalogRefresh::cancel() {
  if (running_) running_->cancelled = true;
}

// Runs on the main queue for each download that ends. It logs a failure, drops a cancelled result,
// or installs the bytes and then calls `onInstalled`.
void CompatibilityCatalogRefresh::finish(
    const std::shared_ptr<Task>& task,
    Expected<std::vector<std::uint8_t>, CompatibilityCatalogUpdater::DownloadError> result,
    const std::shared_ptr<CompatibilityCatalogUpdater>& current, const std::function<void()>& onInstalled) {
  // Whatever happens below, this refresh is over once its result has been looked at.
  struct ClearRunning {
    CompatibilityCatalogRefresh& self;
    const std::shared_ptr<Task>& task;
    ~ClearRunning() {
      // Resets only when this task is still the running one, on every return path below.
      if (self.running_ == task) self.running_.reset();
    }
  } clear{*this, task};

  // A cancel that arrives after the download finished still discards the bytes.
  if (task->cancelled) {
    logger().info("Compatibility catalog refresh cancelled; downloaded bytes dropped");
    return;
  }
  if (!result) {
    const auto& error = result.error();
    if (error.transport) {
      logger().notice("Compatibility catalog download failed: {} {}", error.transport->kind,
                      priv(error.transport->message));
    } else {
      logger().notice("Compatibility catalog download refused: {}", error.kind);
    }
    return;
  }
  // Installation can still refuse the bytes; `onInstalled` runs only after it succeeds.
  auto installed = current->store().install(*result, clock_->now());
  if (!installed) {
    logger().notice("Downloaded compatibility catalog not installed: {}", pub(describe(installed.error())));
    return;
  }
  logger().info("Installed the downloaded compatibility catalog ({} bytes)", result->size());
  if (onInstalled) onInstalled();
}

}  // namespace orvelo
