/*
 * Implements the worker-thread queue and the test-driven manual queue. Both keep tasks in a deque
 * under a mutex, take one task out under the lock, then run it with the lock released, so a task
 * may post more tasks without deadlocking.
 */
#include "foundation/SerialQueue.h"

#include <pthread.h>

namespace orvelo {

ThreadSerialQueue::ThreadSerialQueue(std::string label) : label_(std::move(label)) {
  // Members declared before worker_ already exist when loop starts using them.
  worker_ = std::thread([this] { loop(); });
  // Thread names are limited to 15 characters; keep the end, which is the distinctive part.
  const std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
  ::pthread_setname_np(worker_.native_handle(), name.c_str());
}

ThreadSerialQueue::~ThreadSerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void ThreadSerialQueue::async(Task task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadSerialQueue::loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // After stopping_ is set the worker still takes tasks until the deque is empty, so queued
      // tasks finish before join returns.
      if (tasks_.empty()) return;  // stopping and drained
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void ManualSerialQueue::async(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

bool ManualSerialQueue::runOne() {
  Task task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
  return true;
}

std::size_t ManualSerialQueue::runAll() {
  std::size_t ran = 0;
  while (runOne()) ++ran;
  return ran;
}

std::size_t ManualSerialQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

}  // namespace orvelo
