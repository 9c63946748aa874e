#pragma once
// Counts the contacts down on each touchscreen and tells when a new contact sequence begins: the
// moment the total over all touchscreens rises from zero. The coordinator keeps one, keyed by
// device key, and feeds it every frame's contact count; settings, routing and the wizard read
// globalActiveContacts to hold back changes while a finger is down.
//
// A plain value; its owner uses it on the main thread only.

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "foundation/Saturating.h"

namespace orvelo {

template <class Key, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
class ContactSequenceTracker {
 public:
  ContactSequenceTracker() = default;

  // Contacts down per device. A device with nothing down has no entry, so every stored count is
  // at least 1.
  const std::unordered_map<Key, std::int64_t, Hash, KeyEqual>& perDevice() const { return perDevice_; }

  // Sum of all per-device counts; 0 when nothing is down anywhere. Saturates rather than
  // overflowing on absurd counts.
  std::int64_t globalActiveContacts() const {
    std::int64_t total = 0;
    for (const auto& entry : perDevice_) total = saturatingAdd(total, entry.second);
    return total;
  }

  // Records the device's current count (below 1 forgets the device). True exactly when this call
  // starts a new contact sequence: nothing was down anywhere before and something is now.
  bool observe(const Key& device, std::int64_t activeContactCount) {
    const std::int64_t before = globalActiveContacts();
    if (activeContactCount < 1) {
      perDevice_.erase(device);
    } else {
      perDevice_.insert_or_assign(device, activeContactCount);
    }
    return before == 0 && globalActiveContacts() > 0;
  }

  // Forgets the device (it disconnected). True when it still had contacts down.
  bool remove(const Key& device) {
    const auto found = perDevice_.find(device);
    if (found == perDevice_.end()) return false;
    const bool hadContacts = found->second > 0;
    perDevice_.erase(found);
    return hadContacts;
  }

  // Forgets every device and releases the storage (input is treated as idle, e.g. calibration).
  // (Assigning `{}` would pick the initializer-list overload, which keeps the buckets.)
  void forceIdle() { perDevice_ = std::unordered_map<Key, std::int64_t, Hash, KeyEqual>(); }

 private:
  std::unordered_map<Key, std::int64_t, Hash, KeyEqual> perDevice_;
};

}  // namespace orvelo
