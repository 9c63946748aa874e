/*
 * Reads Accessibility trust and, when asked, Input Monitoring access, and repeats that read on the
 * main queue each interval. start() builds the reused read task and a tick that posts the read and
 * re-arms itself under one handle; stop() cancels that handle. The queued read holds the shared
 * Source weakly, so it does nothing once the poll is gone.
 */
#include "coordinator/PermissionPoll.h"

#include <utility>

#include "foundation/ReusedTask.h"

namespace orvelo {

PermissionPoll::Reading PermissionPoll::read(const Permissions* permissions, bool checkInputMonitoring) {
  Reading reading;
  // Without a port, trust reads false; access stays empty when not checked and reads unknown when
  // checked with no port.
  reading.accessibilityTrusted = permissions && permissions->isAccessibilityTrusted();
  if (checkInputMonitoring) {
    reading.inputAccess = permissions ? permissions->inputMonitoringAccess() : InputPermissionRetry::Access::unknown;
  }
  return reading;
}

PermissionPoll::PermissionPoll(std::shared_ptr<MainQueue> queue, std::shared_ptr<Permissions> permissions,
                               bool checkInputMonitoring, OnReading onReading)
    : queue_(std::move(queue)),
      source_(std::make_shared<Source>(Source{std::move(permissions), checkInputMonitoring, std::move(onReading)})) {}

PermissionPoll::~PermissionPoll() { stop(); }

PermissionPoll::Reading PermissionPoll::read() const {
  return read(source_->permissions.get(), source_->checkInputMonitoring);
}

void PermissionPoll::start() {
  // Queued items refer to the same tick_ member, so an old chain left uncancelled would run the
  // new tick beside the new chain.
  stop();
  handle_ = std::make_shared<WorkItem>();
  read_ = std::make_unique<ReusedTask>(queue_, [weak = std::weak_ptr<const Source>(source_)] {
    const auto source = weak.lock();
    if (!source) return;
    source->onReading(read(source->permissions.get(), source->checkInputMonitoring));
  });
  // `this` is safe: the handle that guards every queued tick is cancelled before the poll goes.
  tick_ = [this] {
    read_->post();
    // The next tick is armed only after the read is posted, so reads come at most once per
    // interval.
    schedule();
  };
  schedule();
}

void PermissionPoll::stop() {
  if (handle_) handle_->cancel();
}

void PermissionPoll::schedule() {
  // By reference, so the queue's task needs no allocation; the handle guards it.
  queue_->postAfterUnder(kInterval, handle_, std::ref(tick_));
}

}  // namespace orvelo
