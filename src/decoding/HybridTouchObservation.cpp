/*
 * Assembles single-slot hybrid frames and passes each completed frame on. observe() drops reports
 * whose timestamp does not increase, decodes a fragment, and checks it against the last delivered
 * scan. It then starts a Frame or adds the fragment to the one in progress, and breakFrame()
 * handles any fragment that contradicts the frame. A finished frame goes to
 * observeCompleteFrame(), which checks that every held contact is present and keeps output
 * suppressed while passive lifts are awaited. It then updates the counters and both proofs and
 * records verified release times.
 */
#include "decoding/HybridTouchObservation.h"

#include <algorithm>
#include <utility>

#include "foundation/Saturating.h"

namespace orvelo {
namespace {

constexpr std::uint64_t kWindowNanoseconds = 100'000'000;

HybridTouchObservation::Output output(HybridTouchObservation::Output::Kind kind, TouchFrame points = {}) {
  return {kind, std::move(points)};
}

}  // namespace

std::uint64_t HybridTouchObservation::windowTicks(const HostTimebase& timebase) {
  if (timebase.numer == 0 || timebase.denom == 0) return 0;
  // Example: numer 125, denom 3 gives 100,000,000 × 3 / 125 = 2,400,000 ticks; numer = denom = 1
  // gives 100,000,000.
  return kWindowNanoseconds * timebase.denom / timebase.numer;
}

HybridTouchObservation::HybridTouchObservation(DescriptorTouchReport decoder, const HostTimebase& timebase)
    : decoder_(std::move(decoder)), windowTicks_(windowTicks(timebase)) {}

// Uses the private constructor so the already computed tick window is carried over instead of
// recomputed.
HybridTouchObservation HybridTouchObservation::restarted() const { return HybridTouchObservation(decoder_, windowTicks_); }

HybridTouchObservation HybridTouchObservation::restartedAwaitingHeldLifts() const {
  auto fresh = restarted();
  fresh.awaitingPassiveLifts_ = awaitingPassiveLifts_;
  fresh.awaitingPassiveLifts_.insertAll(heldContactIDs());
  return fresh;
}

bool HybridTouchObservation::isWithinWindow(const PacketTime& start, const PacketTime& now) const {
  // Both clocks must agree. Example: a start at uptime 5.00 accepts 5.08 but not 5.11, nor any
  // earlier uptime, even when the tick difference fits.
  return now.timestamp >= start.timestamp && now.timestamp - start.timestamp <= windowTicks_ &&
         start.uptime <= now.uptime && now.uptime <= start.uptime + kWindowSeconds;
}

ReportContactIDs HybridTouchObservation::heldContactIDs() const {
  ReportContactIDs held = activeIDs_;
  if (frame_) {
    for (const auto& f : frame_->fragments) {
      if (f.point) held.insert(f.contactID);
    }
  }
  return held;
}

std::optional<std::uint64_t> HybridTouchObservation::verifiedReleaseTimestamp() const {
  return frame_ ? std::nullopt : lastMultiRelease_;
}

std::optional<std::uint64_t> HybridTouchObservation::verifiedSingleReleaseTimestamp() const {
  return frame_ ? std::nullopt : lastSingleRelease_;
}

void HybridTouchObservation::discardIncompleteFrame() {
  // The awaited lifts, lastTimestamp_, completedFrames_ and maximumActiveContacts_ survive. Only
  // the catalog peak among the counters restarts.
  frame_.reset();
  lastMultiRelease_.reset();
  lastSingleRelease_.reset();
  lastCompletedScan_.reset();
  activeIDs_.clear();
  distinctCatalogPeak_ = 0;
  verifier_ = IndependentTouchVerifier();
  singleTracking_ = SingleTouchTrackingVerifier();
}

HybridTouchObservation::Output HybridTouchObservation::breakFrame(bool passive) {
  // Contacts that were down when a listened-to stream broke may have lifted unseen: wait for
  // their lift before delivering anything again.
  if (passive) awaitingPassiveLifts_.insertAll(heldContactIDs());
  // heldContactIDs() must be read before this discard, because the discard clears activeIDs_ and
  // the frame.
  discardIncompleteFrame();
  return output(Output::Kind::rejectedReport);
}

HybridTouchObservation::Output HybridTouchObservation::observe(std::optional<std::span<const std::uint8_t>> bytes,
                                                               std::uint64_t timestamp, double uptime,
                                                               const std::function<void()>& onInterruptedPassiveFrame) {
  const bool passive = static_cast<bool>(onInterruptedPassiveFrame);
  const PacketTime now{timestamp, uptime};

  // Timestamps must strictly increase. lastTimestamp_ starts at 0, so a report stamped 0 is always
  // ignored.
  if (timestamp <= lastTimestamp_) return output(Output::Kind::ignoredReport);
  lastTimestamp_ = timestamp;

  const auto fragment = bytes ? decoder_.singleSlotHybridFragment(*bytes) : std::nullopt;
  if (!fragment) return breakFrame(passive);

  if (!frame_) {
    // Nothing is down and nothing is assembling, so an empty report carries no news.
    if (activeIDs_.empty() && fragment->count == 0 && !fragment->point) return output(Output::Kind::ignoredReport);
    if (fragment->scan && lastCompletedScan_ && lastCompletedScan_->value == fragment->scan &&
        isWithinWindow(lastCompletedScan_->time, now)) {
      // A report of the scan already delivered: a repeat is harmless, anything else contradicts it.
      const auto& delivered = lastCompletedScan_->fragments;
      const auto same = std::find_if(delivered.begin(), delivered.end(),
                                     [&](const Fragment& f) { return f.contactID == fragment->contactID; });
      // Only an identical fragment for the same contact, including its position, counts as a
      // repeat.
      if (same != delivered.end() && *same == *fragment) return output(Output::Kind::ignoredReport);
      return breakFrame(passive);
    }
  }

  // Any touch, or any contact still down, voids the remembered release times. They describe only
  // the latest all-lifted state.
  if (fragment->point || !activeIDs_.empty()) {
    lastMultiRelease_.reset();
    lastSingleRelease_.reset();
  }

  if (fragment->count >= 1) {
    if (frame_) {
      // In captured mode no report may be lost, so a second first report means the frame is
      // corrupt.
      if (!passive) {
        discardIncompleteFrame();
        return output(Output::Kind::rejectedReport);
      }
      // Listening only, a lost report leaves a frame incomplete; a new first report of the same
      // shape then starts over instead of breaking the stream.
      const bool interrupts = (fragment->scan != frame_->scan || !isWithinWindow(frame_->startedAt, now)) &&
                              frame_->startedAt.uptime <= uptime;
      if (!interrupts || fragment->count != frame_->expected || fragment->capacity != frame_->capacity) {
        return breakFrame(passive);
      }
      // The held contacts are restored after the discard, so the next complete frame must still
      // list each of them (see the subset check below).
      const ReportContactIDs held = heldContactIDs();
      discardIncompleteFrame();
      activeIDs_ = held;
      onInterruptedPassiveFrame();
    }
    // A count of 1 means this report is the whole frame, so it completes at once.
    if (fragment->count == 1) return observeCompleteFrame(Fragments{*fragment}, fragment->scan, now, passive);
    if (fragment->count > kMaxFrameContacts) return breakFrame(passive);
    frame_ = Frame{fragment->scan, fragment->count, fragment->capacity, now, Fragments{*fragment}};
    return output(Output::Kind::partialFrame);
  }

  if (!frame_) return breakFrame(passive);
  if (fragment->scan != frame_->scan || fragment->capacity != frame_->capacity ||
      !isWithinWindow(frame_->startedAt, now)) {
    return breakFrame(passive);
  }
  auto& fragments = frame_->fragments;
  // Sorted insertion keeps the fragments in ascending contactID order. A second fragment for the
  // same contact breaks the frame.
  const auto at = std::lower_bound(fragments.begin(), fragments.end(), fragment->contactID,
                                   [](const Fragment& f, std::uint8_t id) { return f.contactID < id; });
  if (at != fragments.end() && at->contactID == fragment->contactID) return breakFrame(passive);
  fragments.insert(at, *fragment);
  // Example: with expected 3, the second fragment leaves size 2, which gives partialFrame; the
  // third completes the frame.
  if (static_cast<std::int64_t>(fragments.size()) < frame_->expected) return output(Output::Kind::partialFrame);
  Frame complete = std::move(*frame_);
  // frame_ is cleared before completion, so the release getters stop reporting absent during
  // observeCompleteFrame.
  frame_.reset();
  return observeCompleteFrame(std::move(complete.fragments), complete.scan, now, passive);
}

HybridTouchObservation::Output HybridTouchObservation::observeCompleteFrame(Fragments fragments,
                                                                            std::optional<std::int64_t> scan,
                                                                            PacketTime at, bool passive) {
  ReportContactIDs present;
  for (const auto& f : fragments) present.insert(f.contactID);
  // A contact that lifted still appears, without a point, so every contact held before must be
  // listed.
  if (!activeIDs_.isSubsetOf(present)) {
    // A contact that was down is missing from the frame.
    if (!passive) {
      discardIncompleteFrame();
      return output(Output::Kind::rejectedReport);
    }
    awaitingPassiveLifts_.insertAll(heldContactIDs());
    discardIncompleteFrame();
  }

  if (!awaitingPassiveLifts_.empty()) {
    // Contacts still down join the awaited set. A touching fragment is awaited, and a lifted one
    // is released. Example: awaiting {2}, frame has 2 lifted and 5 touching, giving {5}, so output
    // stays suppressed.
    awaitingPassiveLifts_.insertAll(activeIDs_);
    activeIDs_.clear();
    for (const auto& f : fragments) {
      if (f.point) {
        awaitingPassiveLifts_.insert(f.contactID);
      } else {
        awaitingPassiveLifts_.erase(f.contactID);
      }
    }
    // Recorded even while suppressed, so a repeat of this scan is ignored rather than breaking the
    // next frame.
    lastCompletedScan_ = CompletedScan{scan, at, fragments};
    // Output stays suppressed until one complete frame shows every awaited contact lifted.
    if (!awaitingPassiveLifts_.empty()) return output(Output::Kind::rejectedReport);
  }

  TouchFrame points;
  points.reserve(fragments.size());
  for (const auto& f : fragments) {
    if (f.point) points.push_back(*f.point);  // fragments are in contactID order
  }
  saturatingIncrement(completedFrames_);
  maximumActiveContacts_ = std::max(maximumActiveContacts_, static_cast<std::int64_t>(points.size()));
  TouchPoint::updateCatalogPeak(distinctCatalogPeak_, points);

  // A release is an empty frame that follows one in which contacts were down. Repeated empty
  // frames are not releases.
  const bool isRelease = points.empty() && !activeIDs_.empty();
  activeIDs_.clear();
  for (const auto& p : points) activeIDs_.insert(p.contactID);
  lastCompletedScan_ = CompletedScan{scan, at, std::move(fragments)};

  verifier_.observe(points);
  singleTracking_.observe(points);
  if (isRelease) {
    // lastTimestamp_ is already the current report's timestamp, so the release time is the time of
    // this all-lifted report.
    if (verifier_.verified()) lastMultiRelease_ = lastTimestamp_;
    if (singleTracking_.verified()) lastSingleRelease_ = lastTimestamp_;
  }
  return output(Output::Kind::decodedFrame, std::move(points));
}

}  // namespace orvelo
