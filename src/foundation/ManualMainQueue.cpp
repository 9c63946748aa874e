#include "foundation/ManualMainQueue.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace orvelo {

struct ManualMainQueue::WatchRecord {
  int fd;
  Task callback;
  bool active = true;
};

namespace {
class ManualFdWatch final : public FdWatch {
 public:
  explicit ManualFdWatch(std::shared_ptr<void> record, std::function<void()> stop)
      : record_(std::move(record)), stop_(std::move(stop)) {}
  ~ManualFdWatch() override { stop_(); }

 private:
  std::shared_ptr<void> record_;
  std::function<void()> stop_;
};
}  // namespace

ManualMainQueue::ManualMainQueue(std::shared_ptr<FakeClock> clock)
    : clock_(std::move(clock)),
      now_(clock_ ? clock_->uptime() : 0.0),
      watches_(std::make_shared<std::vector<std::shared_ptr<WatchRecord>>>()) {}

// Without the lock: read on every frame, and time only moves on the thread that runs the queue,
// so another thread sees a time that was current a moment ago, as it would from a real clock.
double ManualMainQueue::now() const { return clock_ ? clock_->uptime() : now_.load(std::memory_order_relaxed); }

std::optional<Subscription> ManualMainQueue::observePasses(Task beforeSources, Task beforeWaiting) {
  return passes_.add(std::move(beforeSources), std::move(beforeWaiting));
}

void ManualMainQueue::runPass(const Task& task) {
  passes_.beforeSources();
  task();
  passes_.beforeWaiting();
}

void ManualMainQueue::setNow(double t) {
  now_.store(t, std::memory_order_relaxed);
  if (clock_ && clock_->uptime() < t) clock_->setUptime(t);
}

bool ManualMainQueue::runsLater(const Entry& a, const Entry& b) {
  return a.deadline > b.deadline || (a.deadline == b.deadline && a.sequence > b.sequence);
}

// Called with mutex_ held.
void ManualMainQueue::push(Entry entry) {
  entries_.push_back(std::move(entry));
  std::push_heap(entries_.begin(), entries_.end(), runsLater);
}

void ManualMainQueue::post(Task task) {
  std::lock_guard lock(mutex_);
  push({now(), sequence_++, nullptr, std::move(task)});
}

std::shared_ptr<WorkItem> ManualMainQueue::postAfter(double delaySeconds, Task task) {
  auto item = std::make_shared<WorkItem>();
  postAfterUnder(delaySeconds, item, std::move(task));
  return item;
}

void ManualMainQueue::postAfterUnder(double delaySeconds, std::shared_ptr<WorkItem> handle, Task task) {
  std::lock_guard lock(mutex_);
  const double at = now() + clampDelay(delaySeconds);
  push({at, sequence_++, std::move(handle), std::move(task)});
}

std::unique_ptr<FdWatch> ManualMainQueue::watchReadable(int fd, Task onReadable) {
  auto record = std::make_shared<WatchRecord>(WatchRecord{fd, std::move(onReadable)});
  watches_->push_back(record);
  std::weak_ptr<std::vector<std::shared_ptr<WatchRecord>>> weakList = watches_;
  std::weak_ptr<WatchRecord> weakRecord = record;
  return std::make_unique<ManualFdWatch>(record, [weakList, weakRecord] {
    auto list = weakList.lock();
    auto rec = weakRecord.lock();
    if (!list || !rec) return;
    rec->active = false;
    std::erase(*list, rec);
  });
}

// Virtual time is kept in double seconds, so a deadline reached by summing small steps can land
// a rounding error short of where it was posted. Deadlines within a nanosecond count as due.
constexpr double kDeadlineTolerance = 1e-9;

bool ManualMainQueue::popDue(double at, Entry& out, bool settleWhenIdle) {
  std::lock_guard lock(mutex_);
  // The earliest entry overall is the earliest of those due, when any is due.
  if (entries_.empty() || entries_.front().deadline > at + kDeadlineTolerance) {
    // In the same hold as the check, so an advance takes the lock once a task plus once.
    if (settleWhenIdle) setNow(std::max(at, now()));
    return false;
  }
  std::pop_heap(entries_.begin(), entries_.end(), runsLater);
  out = std::move(entries_.back());
  entries_.pop_back();
  if (out.deadline > now()) setNow(out.deadline);
  return true;
}

std::size_t ManualMainQueue::runUntilIdle() {
  std::size_t ran = 0;
  Entry entry;
  while (popDue(now(), entry, false)) {
    if (entry.isCancelled()) continue;
    runPass(entry.task);
    ++ran;
  }
  return ran;
}

std::size_t ManualMainQueue::advance(double seconds) { return advanceTo(now() + clampDelay(seconds)); }

std::size_t ManualMainQueue::advanceTo(double uptime) {
  const double target = std::max(uptime, now());
  std::size_t ran = 0;
  Entry entry;
  while (popDue(target, entry, true)) {
    if (entry.isCancelled()) continue;
    runPass(entry.task);
    ++ran;
  }
  return ran;
}

std::size_t ManualMainQueue::signalReadable(int fd) {
  // Copy first: a callback may add or remove watches.
  const auto snapshot = *watches_;
  std::size_t ran = 0;
  for (const auto& record : snapshot) {
    if (record->fd == fd && record->active) {
      runPass(record->callback);
      ++ran;
    }
  }
  return ran;
}

std::size_t ManualMainQueue::runReadable(int waitMilliseconds) {
  // Copy first: a callback may add or remove watches.
  const auto snapshot = *watches_;
  if (snapshot.empty()) return 0;
  std::vector<pollfd> fds;
  for (const auto& record : snapshot) fds.push_back({record->fd, POLLIN, 0});
  int ready = 0;
  do {
    ready = ::poll(fds.data(), fds.size(), waitMilliseconds);
  } while (ready < 0 && errno == EINTR);
  std::size_t ran = 0;
  for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && snapshot[i]->active) {
      runPass(snapshot[i]->callback);
      ++ran;
    }
  }
  return ran;
}

std::size_t ManualMainQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                [](const Entry& e) { return !e.isCancelled(); }));
}

std::optional<double> ManualMainQueue::nextDeadline() const {
  std::lock_guard lock(mutex_);
  std::optional<double> best;
  for (const auto& e : entries_) {
    if (e.isCancelled()) continue;
    if (!best || e.deadline < *best) best = e.deadline;
  }
  return best;
}

}  // namespace orvelo
