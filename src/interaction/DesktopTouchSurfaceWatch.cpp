#include "interaction/DesktopTouchSurfaceWatch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>
#include <string>
#include <mutex>
#include <thread>
#include <utility>

namespace orvelo {

namespace {

// Runs `work` on `queue` and waits for it. Never call it from `queue` itself.
void runSynchronously(SerialQueue& queue, const std::function<void()>& work) {
  std::promise<void> done;
  auto finished = done.get_future();
  queue.async([&] {
    work();
    done.set_value();
  });
  finished.wait();
}

// Fires from its own thread. The thread keeps its state alive itself, so the timer may be
// destroyed from within `fire` (the thread is then let go instead of joined).
class ThreadTimer final : public DesktopTouchSurfaceWatch::Timer {
 public:
  ThreadTimer(double interval, std::function<void()> fire) : state_(std::make_shared<State>()) {
    state_->period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(interval));
    state_->fire = std::move(fire);
    thread_ = std::thread([state = state_] { loop(*state); });
  }

  ~ThreadTimer() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
    }
    state_->wake.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

 private:
  struct State {
    std::chrono::steady_clock::duration period{};
    std::function<void()> fire;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
  };

  static void loop(State& state) {
    auto next = std::chrono::steady_clock::now() + state.period;
    std::unique_lock lock(state.mutex);
    while (true) {
      if (state.wake.wait_until(lock, next, [&] { return state.stopping; })) return;
      lock.unlock();
      state.fire();
      lock.lock();
      next += state.period;
    }
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace

// Everything here is touched only on the queue. Tasks and handles hold it weakly, so it may die
// on the queue while a task runs; it never owns the queue.
struct DesktopTouchSurfaceWatch::Core : std::enable_shared_from_this<Core> {
  struct Entry {
    std::weak_ptr<TouchSurfaceValidity> validity;
    TouchSurfaceWindow window;
  };

  std::weak_ptr<SerialQueue> queue;
  Snapshot snapshot;
  StartTimer startTimer;
  std::map<std::uint64_t, Entry> entries;
  std::uint64_t nextKey = 0;
  std::unique_ptr<Timer> timer;

  void dropExpired() {
    std::erase_if(entries, [](const auto& item) { return item.second.validity.expired(); });
  }

  void stopTimerIfIdle() {
    if (entries.empty()) timer.reset();
  }

  // Runs `work` on this core, on the queue, if both still exist then.
  static void post(const std::weak_ptr<SerialQueue>& queue, std::weak_ptr<Core> core,
                   std::function<void(Core&)> work) {
    const auto target = queue.lock();
    if (!target) return;
    target->async([core = std::move(core), work = std::move(work)] {
      if (const auto live = core.lock()) work(*live);
    });
  }

  std::optional<std::uint64_t> add(const std::shared_ptr<TouchSurfaceValidity>& validity, TouchSurfaceWindow window) {
    dropExpired();
    if (entries.size() >= kCapacity) return std::nullopt;
    const auto key = nextKey++;
    entries.emplace(key, Entry{validity, std::move(window)});
    if (startTimer && !timer) {
      timer = startTimer(kInterval, [queue = this->queue, core = weak_from_this()] {
        post(queue, core, [](Core& live) { live.sample(); });
      });
    }
    return key;
  }

  void sample() {
    dropExpired();
    if (entries.empty()) {
      timer.reset();
      return;
    }
    const auto windows = snapshot ? snapshot() : std::vector<TouchSurfaceWindow>{};
    std::vector<std::shared_ptr<TouchSurfaceValidity>> changed;
    for (auto it = entries.begin(); it != entries.end();) {
      const auto matches = std::count(windows.begin(), windows.end(), it->second.window);
      if (matches == 1) {
        ++it;
        continue;
      }
      if (auto validity = it->second.validity.lock()) changed.push_back(std::move(validity));
      it = entries.erase(it);
    }
    stopTimerIfIdle();
    // Invalidated once the entries are settled: a handler may release the last observation.
    for (const auto& validity : changed) validity->invalidate(TouchSurfaceValidity::Change::window);
  }

  void remove(std::uint64_t key) {
    entries.erase(key);
    stopTimerIfIdle();
  }
};

DesktopTouchSurfaceWatch::DesktopTouchSurfaceWatch(std::shared_ptr<SerialQueue> queue, Snapshot snapshot,
                                                   StartTimer startTimer)
    : queue_(std::move(queue)), core_(std::make_shared<Core>()) {
  core_->queue = queue_;
  core_->snapshot = std::move(snapshot);
  core_->startTimer = std::move(startTimer);
}

// The core (and with it the timer) ends with the last task holding it, or here.
DesktopTouchSurfaceWatch::~DesktopTouchSurfaceWatch() = default;

std::shared_ptr<DesktopTouchSurfaceWatch> DesktopTouchSurfaceWatch::standard(Snapshot snapshot) {
  return std::make_shared<DesktopTouchSurfaceWatch>(std::make_shared<ThreadSerialQueue>(std::string(kQueueLabel)),
                                                    std::move(snapshot), &DesktopTouchSurfaceWatch::startThreadTimer);
}

std::unique_ptr<DesktopTouchSurfaceWatch::Timer> DesktopTouchSurfaceWatch::startThreadTimer(
    double interval, std::function<void()> fire) {
  return std::make_unique<ThreadTimer>(interval, std::move(fire));
}

std::unique_ptr<DesktopTouchSurfaceWatch::Handle> DesktopTouchSurfaceWatch::watch(
    const std::shared_ptr<TouchSurfaceValidity>& validity, TouchSurfaceWindow window) {
  std::optional<std::uint64_t> key;
  runSynchronously(*queue_, [&] { key = core_->add(validity, std::move(window)); });
  if (!key) return nullptr;
  return std::make_unique<Handle>([queue = std::weak_ptr<SerialQueue>(queue_), core = std::weak_ptr<Core>(core_),
                                   key = *key] { Core::post(queue, core, [key](Core& live) { live.remove(key); }); });
}

void DesktopTouchSurfaceWatch::sample() {
  Core::post(queue_, core_, [](Core& live) { live.sample(); });
}

}  // namespace orvelo
