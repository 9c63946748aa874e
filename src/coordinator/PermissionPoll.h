#pragma once
// The once-a-second read of the two permissions the driver needs: Accessibility trust and, when
// the touchscreens are the machine's own, Input Monitoring. Each tick posts the read for the next
// main-queue turn and hands its reading to the owner's callback; what the reading changes is the
// owner's business.
//
// The poll is a chain of main-queue work items under one handle; stop() (or the destructor)
// cancels the handle and with it the chain. Tick and read are built once by start(), so the poll
// allocates nothing while it runs. The read holds the poll's state weakly: a read still queued
// when the poll goes reads nothing and reports nothing.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include "connection/InputPermissionRetry.h"
#include "foundation/MainQueue.h"
#include "ports/Permissions.h"

namespace orvelo {

class ReusedTask;

class PermissionPoll final {
 public:
  struct Reading {
    bool accessibilityTrusted = false;
    std::optional<InputPermissionRetry::Access> inputAccess;  // none: not checked
    friend bool operator==(const Reading&, const Reading&) = default;
  };
  using OnReading = std::function<void(const Reading&)>;

  // Seconds between two reads.
  static constexpr double kInterval = 1.0;

  // One reading now. Without the port nothing is trusted and Input Monitoring is unknown.
  static Reading read(const Permissions* permissions, bool checkInputMonitoring);

  // `onReading` runs on the main queue with each tick's reading; it must hold its owner weakly.
  PermissionPoll(std::shared_ptr<MainQueue> queue, std::shared_ptr<Permissions> permissions, bool checkInputMonitoring,
                 OnReading onReading);
  ~PermissionPoll();
  PermissionPoll(const PermissionPoll&) = delete;
  PermissionPoll& operator=(const PermissionPoll&) = delete;

  // Starts the chain: the first tick one interval from now. A running chain is cancelled first.
  void start();
  // Cancels the chain; a tick already due runs no more.
  void stop();
  // A reading now, with this poll's choice of checks.
  Reading read() const;

 private:
  void schedule();

  struct Source {
    std::shared_ptr<Permissions> permissions;
    bool checkInputMonitoring = false;
    OnReading onReading;
  };

  std::shared_ptr<MainQueue> queue_;
  // Shared with the queued read, which holds it weakly.
  std::shared_ptr<Source> source_;
  // The chain's handle; the tick, which re-arms itself under it; and the read each tick posts.
  // The queue holds the tick by reference: only the handle, cancelled before the tick goes,
  // guards it.
  std::shared_ptr<WorkItem> handle_;
  std::function<void()> tick_;
  std::unique_ptr<ReusedTask> read_;
};

}  // namespace orvelo
