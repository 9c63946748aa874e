#include "foundation/LoopMainQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>

namespace orvelo {
namespace {
class LoopFdWatch final : public FdWatch {
 public:
  explicit LoopFdWatch(std::function<void()> stop) : stop_(std::move(stop)) {}
  ~LoopFdWatch() override { stop_(); }

 private:
  std::function<void()> stop_;
};
}  // namespace

LoopMainQueue::LoopMainQueue(std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)), watches_(std::make_shared<std::vector<std::shared_ptr<Watch>>>()) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
}

LoopMainQueue::~LoopMainQueue() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void LoopMainQueue::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

void LoopMainQueue::drainWake() {
  std::uint64_t value = 0;
  [[maybe_unused]] auto got = ::read(wakeFd_, &value, sizeof value);
}

bool LoopMainQueue::runsLater(const Timer& a, const Timer& b) {
  return a.deadline > b.deadline || (a.deadline == b.deadline && a.sequence > b.sequence);
}

// Called with mutex_ held.
void LoopMainQueue::push(Timer timer) {
  timers_.push_back(std::move(timer));
  std::push_heap(timers_.begin(), timers_.end(), runsLater);
}

// Called with mutex_ held. A loop that is not waiting looks at the timers before it waits again,
// so only a waiting one is woken, once: a frame's own posts and a busy loop cost no system call.
bool LoopMainQueue::takeWake() { return waiting_ && !std::exchange(woken_, true); }

void LoopMainQueue::post(Task task) {
  bool mustWake = false;
  {
    std::lock_guard lock(mutex_);
    push({clock_->uptime(), sequence_++, nullptr, std::move(task)});
    mustWake = takeWake();
  }
  if (mustWake) wake();
}

std::shared_ptr<WorkItem> LoopMainQueue::postAfter(double delaySeconds, Task task) {
  auto item = std::make_shared<WorkItem>();
  postAfterUnder(delaySeconds, item, std::move(task));
  return item;
}

void LoopMainQueue::postAfterUnder(double delaySeconds, std::shared_ptr<WorkItem> handle, Task task) {
  bool mustWake = false;
  {
    std::lock_guard lock(mutex_);
    push({clock_->uptime() + clampDelay(delaySeconds), sequence_++, std::move(handle), std::move(task)});
    mustWake = takeWake();
  }
  if (mustWake) wake();
}

// Called with mutex_ held. The earliest timer overall is the earliest of those due, when any is.
bool LoopMainQueue::popDue(Timer& out) {
  if (timers_.empty() || timers_.front().deadline > clock_->uptime()) return false;
  std::pop_heap(timers_.begin(), timers_.end(), runsLater);
  out = std::move(timers_.back());
  timers_.pop_back();
  return true;
}

// Called with mutex_ held. Cancelled timers at the front are dropped here, so the wait is for
// the earliest live one; cancelled ones further back wait their turn to be dropped.
int LoopMainQueue::pollTimeoutMs() {
  while (!timers_.empty() && timers_.front().isCancelled()) {
    std::pop_heap(timers_.begin(), timers_.end(), runsLater);
    timers_.pop_back();
  }
  if (timers_.empty()) return -1;
  // Due already (posted since the timers were last run): the descriptors are only looked at.
  const double wait = timers_.front().deadline - clock_->uptime();
  if (wait <= 0) return 0;
  // One more millisecond, so the wait never ends before the deadline.
  return static_cast<int>(std::min(wait * 1000.0 + 1.0, 3'600'000.0));
}

std::unique_ptr<FdWatch> LoopMainQueue::watchReadable(int fd, Task onReadable) {
  auto watch = std::make_shared<Watch>(Watch{fd, std::move(onReadable), true});
  watches_->push_back(watch);
  std::weak_ptr<std::vector<std::shared_ptr<Watch>>> weakList = watches_;
  std::weak_ptr<Watch> weakWatch = watch;
  return std::make_unique<LoopFdWatch>([weakList, weakWatch] {
    auto list = weakList.lock();
    auto w = weakWatch.lock();
    if (!list || !w) return;
    w->active = false;
    std::erase(*list, w);
  });
}

std::optional<Subscription> LoopMainQueue::observePasses(Task beforeSources, Task beforeWaiting) {
  return passes_.add(std::move(beforeSources), std::move(beforeWaiting));
}

void LoopMainQueue::stop() {
  bool mustWake = false;
  {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    mustWake = takeWake();
  }
  if (mustWake) wake();
}

void LoopMainQueue::run() {
  passes_.beforeSources();
  for (;;) {
    // Run every timer that is due, earliest first.
    for (;;) {
      Timer due;
      bool found = false;
      {
        std::lock_guard lock(mutex_);
        if (stopRequested_) {
          stopRequested_ = false;
          return;
        }
        found = popDue(due);
      }
      if (!found) break;
      if (!due.isCancelled()) due.task();
    }

    // Kept between passes: a pass allocates nothing. The snapshot keeps each watch alive while
    // callbacks add and remove watches.
    snapshot_ = *watches_;
    fds_.clear();
    fds_.push_back({wakeFd_, POLLIN, 0});
    for (const auto& w : snapshot_) fds_.push_back({w->fd, POLLIN, 0});
    passes_.beforeWaiting();
    int timeoutMs = -1;
    {
      std::lock_guard lock(mutex_);
      if (stopRequested_) continue;
      timeoutMs = pollTimeoutMs();
      // From here a post must wake the poll below.
      waiting_ = true;
    }
    const int ready = ::poll(fds_.data(), fds_.size(), timeoutMs);
    {
      std::lock_guard lock(mutex_);
      waiting_ = false;
      woken_ = false;
    }
    passes_.beforeSources();
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    if (fds_[0].revents & POLLIN) drainWake();
    for (std::size_t i = 1; i < fds_.size(); ++i) {
      if (fds_[i].revents & (POLLIN | POLLHUP | POLLERR)) {
        const auto& w = snapshot_[i - 1];
        if (w->active) w->callback();
      }
    }
  }
}

}  // namespace orvelo
