#pragma once
// A serial queue for work that must stay off the main thread (accessibility probes, context-menu
// checks). Tasks run one after another in posting order; results go back with MainQueue::post.
//
// ThreadSerialQueue owns a worker thread. ManualSerialQueue runs tasks only when a test says so;
// InlineSerialQueue runs them at once on the caller's thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvelo {

class SerialQueue {
 public:
  using Task = std::function<void()>;
  virtual ~SerialQueue() = default;
  virtual void async(Task task) = 0;
  virtual const std::string& label() const = 0;
};

class ThreadSerialQueue final : public SerialQueue {
 public:
  explicit ThreadSerialQueue(std::string label);
  // Finishes the tasks already queued, then joins the worker.
  ~ThreadSerialQueue() override;
  ThreadSerialQueue(const ThreadSerialQueue&) = delete;
  ThreadSerialQueue& operator=(const ThreadSerialQueue&) = delete;

  void async(Task task) override;
  const std::string& label() const override { return label_; }

 private:
  void loop();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

class ManualSerialQueue final : public SerialQueue {
 public:
  explicit ManualSerialQueue(std::string label = "manual") : label_(std::move(label)) {}
  void async(Task task) override;
  const std::string& label() const override { return label_; }

  // Runs queued tasks (and tasks they queue) in order; returns how many ran.
  std::size_t runAll();
  // Runs the oldest queued task, if any.
  bool runOne();
  std::size_t pendingCount() const;

 private:
  std::string label_;
  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
};

class InlineSerialQueue final : public SerialQueue {
 public:
  explicit InlineSerialQueue(std::string label = "inline") : label_(std::move(label)) {}
  void async(Task task) override { task(); }
  const std::string& label() const override { return label_; }

 private:
  std::string label_;
};

}  // namespace orvelo
