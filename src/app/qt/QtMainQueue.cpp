#include "app/qt/QtMainQueue.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/MainLoopPassObservers.h"

namespace orvelo {
namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Receives the drain events and owns the timers and notifiers, on the main thread.
class QueueReceiver final : public QObject {
 public:
  explicit QueueReceiver(std::function<void()> drain) : drain_(std::move(drain)) {}
  bool event(QEvent* event) override {
    if (event->type() != kDrainEvent) return QObject::event(event);
    drain_();
    return true;
  }

 private:
  std::function<void()> drain_;
};

class NotifierWatch final : public FdWatch {
 public:
  explicit NotifierWatch(QSocketNotifier* notifier) : notifier_(notifier) {}
  ~NotifierWatch() override {
    // Deleted later: the watch may end from inside its own callback.
    notifier_->setEnabled(false);
    notifier_->deleteLater();
  }

 private:
  QSocketNotifier* notifier_;
};

}  // namespace

struct QtMainQueue::Shared {
  std::mutex mutex;
  std::deque<Task> waiting;
  // A drain event is on its way; cleared when the drain takes the list.
  bool drainPosted = false;
  std::unique_ptr<QueueReceiver> receiver;
  MainLoopPassObservers passes;
  QMetaObject::Connection awake;
  QMetaObject::Connection aboutToBlock;

  // Delayed tasks whose timers are started, by (deadline, order of starting); main thread only.
  // Qt does not promise that timers of different lengths fire in deadline order (a due one
  // becomes a posted call, a busy pass dispatches what is due in its own order), so whichever
  // timer fires first runs every entry due no later than its own, earliest first.
  std::multimap<std::pair<double, std::uint64_t>, Task> timed;
  std::uint64_t timedStarted = 0;

  std::pair<double, std::uint64_t> addTimed(double deadline, Task task) {
    const std::pair key{deadline, timedStarted++};
    timed.emplace(key, std::move(task));
    return key;
  }

  // Taken out before any runs: a task that adds an entry never has it run early in this pass.
  void runTimedUpTo(std::pair<double, std::uint64_t> key) {
    std::vector<Task> due;
    const auto end = timed.upper_bound(key);
    for (auto entry = timed.begin(); entry != end; ++entry) due.push_back(std::move(entry->second));
    timed.erase(timed.begin(), end);
    for (auto& task : due) task();
  }

  void drain() {
    std::deque<Task> tasks;
    {
      std::lock_guard lock(mutex);
      tasks.swap(waiting);
      drainPosted = false;
    }
    for (auto& task : tasks) task();
  }
};

QtMainQueue::QtMainQueue(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)), shared_(std::make_shared<Shared>()) {
  std::weak_ptr<Shared> weak = shared_;
  shared_->receiver = std::make_unique<QueueReceiver>([weak] {
    if (const auto shared = weak.lock()) shared->drain();
  });
}

QtMainQueue::~QtMainQueue() {
  QObject::disconnect(shared_->awake);
  QObject::disconnect(shared_->aboutToBlock);
  std::lock_guard lock(shared_->mutex);
  shared_->waiting.clear();
}

void QtMainQueue::post(Task task) {
  bool postEvent = false;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->waiting.push_back(std::move(task));
    postEvent = !std::exchange(shared_->drainPosted, true);
  }
  // postEvent is thread-safe and takes the event; a drain event still queued when the receiver
  // goes is deleted with it.
  if (postEvent) QCoreApplication::postEvent(shared_->receiver.get(), new QEvent(kDrainEvent));
}

std::shared_ptr<WorkItem> QtMainQueue::postAfter(double delaySeconds, Task task) {
  auto item = std::make_shared<WorkItem>();
  const double delay = clampDelay(delaySeconds);
  auto guarded = [item, task = std::move(task)] {
    if (!item->isCancelled()) task();
  };
  if (delay == 0) {
    post(std::move(guarded));
    return item;
  }
  // The timer starts on the main thread; the time until then counts against the delay.
  const double deadline = now() + delay;
  std::weak_ptr<Shared> weak = shared_;
  auto clock = clock_;
  post([weak, clock, deadline, item, guarded = std::move(guarded)]() mutable {
    const auto shared = weak.lock();
    if (!shared || item->isCancelled()) return;
    const double remaining = std::max(0.0, deadline - clock->uptime());
    const auto milliseconds = static_cast<int>(std::min(std::ceil(remaining * 1000.0), 2'000'000'000.0));
    const auto key = shared->addTimed(deadline, std::move(guarded));
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, shared->receiver.get(), [weak, key] {
      if (const auto alive = weak.lock()) alive->runTimedUpTo(key);
    });
  });
  return item;
}

std::unique_ptr<FdWatch> QtMainQueue::watchReadable(int fd, Task onReadable) {
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, shared_->receiver.get());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [callback = std::move(onReadable)] { callback(); });
  return std::make_unique<NotifierWatch>(notifier);
}

std::optional<Subscription> QtMainQueue::observePasses(Task beforeSources, Task beforeWaiting) {
  auto* dispatcher = QAbstractEventDispatcher::instance(shared_->receiver->thread());
  if (!dispatcher) return std::nullopt;
  if (!shared_->awake) {
    std::weak_ptr<Shared> weak = shared_;
    shared_->awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, shared_->receiver.get(), [weak] {
      if (const auto shared = weak.lock()) shared->passes.beforeSources();
    });
    shared_->aboutToBlock =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, shared_->receiver.get(), [weak] {
          if (const auto shared = weak.lock()) shared->passes.beforeWaiting();
        });
  }
  return shared_->passes.add(std::move(beforeSources), std::move(beforeWaiting));
}

}  // namespace orvelo
