#pragma once
// A ManualMainQueue for tests of adapters that watch real descriptors (an X connection, a bus
// socket): it remembers every descriptor watched, and pumpUntil() polls them, runs the watch
// callbacks of those that became readable and everything posted, until a condition holds or a
// time-out passes. The poll is the only wait, so a test never sleeps for a fixed time.

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/ManualMainQueue.h"

namespace orvelo::testing {

class PollingMainQueue final : public MainQueue {
 public:
  void post(Task task) override { inner_.post(std::move(task)); }
  std::shared_ptr<WorkItem> postAfter(double delaySeconds, Task task) override {
    return inner_.postAfter(delaySeconds, std::move(task));
  }
  std::unique_ptr<FdWatch> watchReadable(int fd, Task onReadable) override {
    if (std::find(fds_.begin(), fds_.end(), fd) == fds_.end()) fds_.push_back(fd);
    return inner_.watchReadable(fd, std::move(onReadable));
  }
  double now() const override { return inner_.now(); }

  std::size_t runUntilIdle() { return inner_.runUntilIdle(); }

  // Runs posted work and readable watches until `done()` holds; false when `timeout` passed
  // first. `also` names further descriptors to poll (a test's own peer), with what to do when
  // one is readable.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20),
                 const std::vector<std::pair<int, std::function<void()>>>& also = {}) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      inner_.runUntilIdle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::vector<pollfd> watched;
      for (const int fd : fds_) watched.push_back({fd, POLLIN, 0});
      for (const auto& [fd, action] : also) watched.push_back({fd, POLLIN, 0});
      if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
      for (std::size_t i = 0; i < watched.size(); ++i) {
        if (watched[i].revents == 0) continue;
        if (i < fds_.size()) {
          inner_.signalReadable(watched[i].fd);
        } else {
          also[i - fds_.size()].second();
        }
      }
    }
  }

 private:
  ManualMainQueue inner_;
  std::vector<int> fds_;
};

}  // namespace orvelo::testing
