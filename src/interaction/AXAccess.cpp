/*
 * Gives every AXAccess over the same accessibility port one shared record of that port's
 * system-wide element. A process-wide registry, guarded by a mutex, pairs each live port with its
 * record, and the pair is looked up when an AXAccess is constructed. systemWide() then fills the
 * record through std::call_once, so the element is fetched and its messaging timeout set only on
 * the first call, whichever AXAccess makes it.
 */
#include "interaction/AXAccess.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "interaction/AXTouchSurfaceCollector.h"

namespace orvelo {

struct AXAccess::SharedSystemWide {
  std::once_flag once;
  SystemWide value;
};

namespace {

// One system-wide record per live port. Looked up when an AXAccess is made, never per read.
struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::weak_ptr<Accessibility>, std::shared_ptr<AXAccess::SharedSystemWide>>> entries;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// True only when both pointers share one control block. Comparing owners works without locking the
// weak pointer and gives the same answer even after the port is destroyed.
bool sameOwner(const std::weak_ptr<Accessibility>& a, const std::shared_ptr<Accessibility>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

std::shared_ptr<AXAccess::SharedSystemWide> systemWideOf(const std::shared_ptr<Accessibility>& accessibility) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  // Entries whose port has been destroyed are dropped on every lookup, so the list holds only live
  // ports and does not grow as ports come and go.
  std::erase_if(shared.entries, [](const auto& entry) { return entry.first.expired(); });
  for (const auto& [port, record] : shared.entries) {
    if (sameOwner(port, accessibility)) return record;
  }
  auto record = std::make_shared<AXAccess::SharedSystemWide>();
  shared.entries.emplace_back(accessibility, record);
  return record;
}

}  // namespace

AXAccess::AXAccess(std::shared_ptr<Accessibility> accessibility, std::shared_ptr<const Clock> clock)
    : accessibility_(std::move(accessibility)),
      clock_(std::move(clock)),
      systemWide_(systemWideOf(accessibility_)) {}

const AXAccess::SystemWide& AXAccess::systemWide() const {
  // Concurrent first callers block until one of them has filled the value, and later calls return
  // the stored value at once. If setting the timeout fails, that failure stays recorded for the
  // port.
  std::call_once(systemWide_->once, [this] {
    auto& value = systemWide_->value;
    value.element = accessibility_->systemWideElement();
    value.timeout = accessibility_->setMessagingTimeout(value.element, AXTouchSurfaceCollector::kElementTimeout);
  });
  return systemWide_->value;
}

}  // namespace orvelo
