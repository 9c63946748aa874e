#pragma once
// The catalog refresh the device layer runs once after launch, and the catalog selection it
// takes for each touch controller it connects. The device layer owns one of these.
//
// The updater is created on first use and kept, also when the download is not configured, so the
// configuration is read at most once per process; without one, refresh() does nothing and the
// log says why. A refresh downloads on the worker queue, then installs on the main queue with
// the current date; after a successful installation `onInstalled` runs (the device layer drops
// its running shadow-parser comparisons there). A refresh requested while one runs is ignored.
// Failures end the refresh quietly: nothing is retried or reported beyond the log.
//
// Main thread only, except the download itself, which runs on the worker queue.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/MainQueue.h"
#include "foundation/Result.h"
#include "foundation/SerialQueue.h"
#include "knowledge/CompatibilityCatalogUpdater.h"
#include "knowledge/SignedCompatibilityCatalog.h"

namespace orvelo {

class CompatibilityCatalogRefresh {
 public:
  using UpdaterFactory = std::function<
      Expected<std::shared_ptr<CompatibilityCatalogUpdater>, CompatibilityCatalogUpdater::ConfigurationError>()>;

  enum class Start {
    started,
    alreadyRunning,  // the previous refresh has not finished
    notConfigured,   // no updater: the download is not configured
  };

  // `worker` runs the blocking download; `mainQueue` gets the result back. The clock gives the
  // date an installation is checked against.
  CompatibilityCatalogRefresh(UpdaterFactory makeUpdater, MainQueue& mainQueue, std::shared_ptr<SerialQueue> worker,
                              std::shared_ptr<const Clock> clock);
  // Drops the result of a refresh still running.
  ~CompatibilityCatalogRefresh();
  CompatibilityCatalogRefresh(const CompatibilityCatalogRefresh&) = delete;
  CompatibilityCatalogRefresh& operator=(const CompatibilityCatalogRefresh&) = delete;

  // The updater, created by the first call; none when the download is not configured.
  std::shared_ptr<CompatibilityCatalogUpdater> updater();

  // The catalogs in force now for a newly connected controller: the store's selection when there
  // is an updater, else the built-in catalog for both hints and shadow plans.
  SignedCompatibilityCatalog::Selection selection();

  Start refresh(std::function<void()> onInstalled);
  // The usual factory: the application's own configuration, the store in `directory` (the folder
  // of the learned-device file) and the built-in catalog.
  static UpdaterFactory standardUpdater(std::filesystem::path directory, std::shared_ptr<HttpClient> client,
                                        const AppInfo& info = AppInfo::main());
  bool isRunning() const { return running_ != nullptr; }
  // Stops the running download (the client checks while it transfers); whatever arrives is
  // dropped.
  void cancel();

 private:
  struct Task {
    std::atomic<bool> cancelled{false};  // set on the main thread, read by the download
  };
  struct Core {
    CompatibilityCatalogRefresh* owner;
  };

  void finish(const std::shared_ptr<Task>& task,
              Expected<std::vector<std::uint8_t>, CompatibilityCatalogUpdater::DownloadError> result,
              const std::shared_ptr<CompatibilityCatalogUpdater>& updater, const std::function<void()>& onInstalled);

  UpdaterFactory makeUpdater_;
  MainQueue& mainQueue_;
  std::shared_ptr<SerialQueue> worker_;
  std::shared_ptr<const Clock> clock_;
  bool updaterResolved_ = false;
  std::shared_ptr<CompatibilityCatalogUpdater> updater_;
  std::shared_ptr<Task> running_;
  // Weakly held by work in flight: gone once this object is destroyed.
  std::shared_ptr<Core> core_;
};

template <>
struct EnumText<CompatibilityCatalogRefresh::Start> {
  using E = CompatibilityCatalogRefresh::Start;
  static constexpr std::array<std::pair<E, std::string_view>, 3> entries{{
      {E::started, "started"},
      {E::alreadyRunning, "alreadyRunning"},
      {E::notConfigured, "notConfigured"},
  }};
};

}  // namespace orvelo
