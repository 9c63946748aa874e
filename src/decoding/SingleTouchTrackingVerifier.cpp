/*
 * Advances a single-finger tracking proof one frame at a time. Each non-empty frame grows a
 * bounding box and a saturating frame count while exactly one in-range contact keeps its id. The
 * track is judged only when an empty frame arrives, and a disqualified touch clears it and blocks
 * until then.
 */
#include "decoding/SingleTouchTrackingVerifier.h"

#include <algorithm>

namespace orvelo {

void SingleTouchTrackingVerifier::clearTrack() {
  bounds_.reset();
  frames_ = 0;
  contactID_.reset();
}

void SingleTouchTrackingVerifier::observe(std::span<const TouchPoint> points) {
  if (verified_) return;

  if (points.empty()) {
    // The verdict falls only on lift: for example, five frames with X running from 100 to 3200
    // give a 3100-unit sweep and verify, while four frames or a 2999-unit sweep do not.
    if (bounds_ && frames_ >= kRequiredFrames &&
        (bounds_->maxX - bounds_->minX >= kRequiredSweep || bounds_->maxY - bounds_->minY >= kRequiredSweep)) {
      verified_ = true;
    }
    clearTrack();
    // Only an all-up frame lifts the block, so a disqualified touch can never contribute frames to
    // a later proof.
    blockedUntilRelease_ = false;
    return;
  }
  if (blockedUntilRelease_) return;

  const bool single = points.size() == 1 && points[0].x <= TouchPoint::kMaxCoordinate &&
                      points[0].y <= TouchPoint::kMaxCoordinate;
  // A changed contact id disqualifies the touch even when the frame still holds one point.
  if (!single || (contactID_ && *contactID_ != points[0].contactID)) {
    clearTrack();
    blockedUntilRelease_ = true;
    return;
  }

  const auto& point = points[0];
  const std::int64_t x = point.x;
  const std::int64_t y = point.y;
  contactID_ = point.contactID;
  frames_ = std::min(frames_ + 1, kRequiredFrames);
  if (!bounds_) {
    bounds_ = Bounds{x, y, x, y};
  } else {
    bounds_->minX = std::min(bounds_->minX, x);
    bounds_->minY = std::min(bounds_->minY, y);
    bounds_->maxX = std::max(bounds_->maxX, x);
    bounds_->maxY = std::max(bounds_->maxY, y);
  }
}

}  // namespace orvelo
