#pragma once
// The shared flag that keeps one object-menu continuation alive. The coordinator makes it active
// when it records an object-menu session and deactivates it when the session is cancelled; the
// continuation, running on its own queue, reads it before each step and stops once it is
// inactive. Shared by std::shared_ptr between the main thread and that queue; the flag is read
// and written only under the lease's own lock.

#include <mutex>

namespace orvelo {

class FileObjectMenuLease {
 public:
  explicit FileObjectMenuLease(bool active = true) : active_(active) {}
  FileObjectMenuLease(const FileObjectMenuLease&) = delete;
  FileObjectMenuLease& operator=(const FileObjectMenuLease&) = delete;

  bool isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
  }
  void deactivate() {
    std::lock_guard lock(mutex_);
    active_ = false;
  }

 private:
  mutable std::mutex mutex_;
  bool active_;
};

}  // namespace orvelo
