#include "decoding/ContactScanAssembly.h"

#include <algorithm>

namespace orvelo {

std::int64_t ContactScanAssembly::capacityOf(std::size_t slots, std::optional<std::int64_t> countMaximumLogicalMax,
                                             std::optional<std::int64_t> countLogicalMax) {
  const auto declared = countMaximumLogicalMax ? countMaximumLogicalMax : countLogicalMax;
  const auto slotCount = static_cast<std::int64_t>(slots);
  if (!declared) return slotCount;
  return std::max(slotCount, std::min(*declared, kMaxCapacity));
}

ContactScanAssembly::ContactScanAssembly(std::size_t slots, std::int64_t capacity, bool followsOneContact)
    : slots_(slots), capacity_(std::min(capacity, kMaxCapacity)), followsOne_(followsOneContact) {
  arrived_.reserve(static_cast<std::size_t>(std::max<std::int64_t>(capacity_, 0)));
}

void ContactScanAssembly::reset() {
  scan_.reset();
  arrived_.clear();
  held_.clear();
  stale_.clear();
  followed_.reset();
  awaitingAllUp_ = false;
}

ContactScanAssembly::Frames ContactScanAssembly::observe(std::int64_t contactCount,
                                                         std::optional<std::int64_t> scanTime,
                                                         std::span<const SlotContact> slots) {
  Frames out;
  // A Contact Count opens a new scan; so does a continuation of another scan than the open one.
  if (scan_ && (contactCount > 0 || scan_->scanTime != scanTime)) out.interrupted = publish(false);
  if (contactCount > 0) {
    if (contactCount > capacity_) return out;  // more than the controller can track: unreadable
    scan_ = Scan{contactCount, scanTime, 0};
  } else if (!scan_) {
    // A continuation whose scan is gone (published by the scan wait, or never opened): it can
    // only confirm lifts of contacts that are down, never move or add one.
    const bool addsContact = std::any_of(slots.begin(), slots.end(), [](const SlotContact& s) { return s.touching; });
    if (addsContact || held_.empty()) return out;
    ReportContactIDs lifted;
    for (const auto& s : slots) lifted.insert(s.contactID);
    const auto before = held_.size();
    std::erase_if(held_, [&](const TouchPoint& p) { return lifted.contains(p.contactID); });
    if (held_.size() == before) return out;
    out.completed = follow(held_);
    return out;
  }
  take(slots);
  if (scan_->received >= scan_->expected) out.completed = publish(true);
  return out;
}

void ContactScanAssembly::take(std::span<const SlotContact> slots) {
  // The last report of a scan fills only as many slots as contacts remain; the rest is padding.
  const auto remaining = static_cast<std::size_t>(scan_->expected - scan_->received);
  const auto n = std::min(slots.size(), std::min(remaining, slots_));
  arrived_.insert(arrived_.end(), slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(n));
  scan_->received += static_cast<std::int64_t>(n);
}

TouchFrame ContactScanAssembly::publish(bool complete) {
  TouchFrame frame;
  frame.reserve(arrived_.size() + held_.size());
  ReportContactIDs carried;
  // A contact carried twice in one scan counts where it was carried last.
  for (auto it = arrived_.rbegin(); it != arrived_.rend(); ++it) {
    if (!carried.insert(it->contactID)) continue;
    if (it->touching) frame.emplace_back(true, it->contactID, it->x, it->y);
  }
  arrivedOrder_.clear();
  for (const auto& a : arrived_) {
    if (a.touching) arrivedOrder_.push_back(a.contactID);
  }
  ReportContactIDs stale;
  if (!complete) {
    // Contacts the lost part of the scan would have carried stay where they were, for this frame.
    for (const auto& p : held_) {
      if (carried.contains(p.contactID)) continue;
      frame.emplace_back(true, p.contactID, p.x, p.y);
      stale.insert(p.contactID);
    }
  }
  std::sort(frame.begin(), frame.end(),
            [](const TouchPoint& a, const TouchPoint& b) { return a.contactID < b.contactID; });
  held_ = frame;
  stale_ = stale;
  scan_.reset();
  arrived_.clear();
  return follow(std::move(frame));
}

TouchFrame ContactScanAssembly::follow(TouchFrame frame) {
  if (!followsOne_) return frame;
  if (followed_) {
    const auto it =
        std::find_if(frame.begin(), frame.end(), [&](const TouchPoint& p) { return p.contactID == *followed_; });
    if (it != frame.end()) return TouchFrame{*it};
    followed_.reset();
    awaitingAllUp_ = !frame.empty();
    return {};
  }
  if (awaitingAllUp_) {
    awaitingAllUp_ = !frame.empty();
    return {};
  }
  if (frame.empty()) return frame;
  // Of contacts landing in one scan, the first carried is the first down.
  const auto first = std::find_if(arrivedOrder_.begin(), arrivedOrder_.end(), [&](std::uint8_t id) {
    return std::any_of(frame.begin(), frame.end(), [&](const TouchPoint& p) { return p.contactID == id; });
  });
  const std::uint8_t chosen = first != arrivedOrder_.end() ? *first : frame.front().contactID;
  followed_ = chosen;
  const auto it = std::find_if(frame.begin(), frame.end(), [&](const TouchPoint& p) { return p.contactID == chosen; });
  return TouchFrame{*it};
}

std::optional<TouchFrame> ContactScanAssembly::scanWaitElapsed() {
  if (scan_) return publish(false);
  if (stale_.empty()) return std::nullopt;
  std::erase_if(held_, [&](const TouchPoint& p) { return stale_.contains(p.contactID); });
  stale_.clear();
  return follow(held_);
}

}  // namespace orvelo
