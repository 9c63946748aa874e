#include "decoding/IndependentTouchVerifier.h"

#include <algorithm>
#include <bitset>
#include <cstdlib>

namespace orvelo {
namespace {

std::int64_t chebyshev(std::int64_t dx, std::int64_t dy) { return std::max(std::abs(dx), std::abs(dy)); }

}  // namespace

bool IndependentTouchVerifier::qualified() const {
  return ids_.has_value() && frames_ >= kRequiredFrames && independentMovement_[0] && independentMovement_[1];
}

// Forgets the pair; armed_ and verified_ stay.
void IndependentTouchVerifier::pairReset() {
  beganWithinTolerance_ = false;
  ids_.reset();
  previous_ = {};
  pairStart_ = {};
  independentMovement_ = {};
  frames_ = 0;
  remainingContact_.reset();
}

void IndependentTouchVerifier::observe(std::span<const TouchPoint> points) {
  if (verified_) return;

  // Only contacts on the surface count. Ids fit in 8 bits, so a 256-bit set finds duplicates in
  // one pass over frames of any size.
  std::bitset<256> seen;
  std::size_t count = 0;
  bool outOfRange = false;
  Pair firstTwo{nullptr, nullptr};
  for (const auto& point : points) {
    if (!point.tipSwitch) continue;
    if (seen.test(point.contactID)) {
      fullReset();
      return;
    }
    seen.set(point.contactID);
    if (point.x > TouchPoint::kMaxCoordinate || point.y > TouchPoint::kMaxCoordinate) outOfRange = true;
    if (count < 2) firstTwo[count] = &point;
    ++count;
  }

  if (count == 0) {
    // All fingers up: completes a qualified pair, otherwise (re)arms the proof.
    if (armed_ && qualified()) {
      verified_ = true;
    } else {
      pairReset();
      armed_ = true;
    }
    return;
  }
  if (outOfRange || count >= 3) {
    fullReset();
    return;
  }
  if (!armed_) return;

  const auto isPairMember = [this](std::uint8_t id) { return ids_ && ((*ids_)[0] == id || (*ids_)[1] == id); };

  if (count == 1) {
    const std::uint8_t id = firstTwo[0]->contactID;
    // One finger of a qualified pair lifted first; the other must lift next.
    if (qualified() && isPairMember(id) && (!remainingContact_ || *remainingContact_ == id)) {
      remainingContact_ = id;
      return;
    }
    if (remainingContact_) {
      // The finger that lifted is back alone, or a foreign one appeared.
      fullReset();
    } else {
      pairReset();
    }
    return;
  }

  if (remainingContact_) {
    // The lifted finger came back down: the pair has to prove itself again from scratch.
    if (!isPairMember(firstTwo[0]->contactID) || !isPairMember(firstTwo[1]->contactID)) {
      fullReset();
      return;
    }
    pairReset();
  }
  observePair(firstTwo);
}

void IndependentTouchVerifier::observePair(Pair pair) {
  if (pair[1]->contactID < pair[0]->contactID) std::swap(pair[0], pair[1]);
  const std::array<Position, 2> now{Position{pair[0]->x, pair[0]->y}, Position{pair[1]->x, pair[1]->y}};
  const std::array<std::uint8_t, 2> ids{pair[0]->contactID, pair[1]->contactID};

  const std::int64_t separation = chebyshev(now[0].x - now[1].x, now[0].y - now[1].y);
  if (separation < kMinimumSeparation || (separation == kMinimumSeparation && beganWithinTolerance_)) {
    pairReset();
  }

  if (ids_ != ids) {
    ids_ = ids;
    previous_ = now;
    pairStart_ = now;
    independentMovement_ = {};
    frames_ = 1;
    remainingContact_.reset();
    beganWithinTolerance_ = separation <= kMinimumSeparation;
    return;
  }

  std::array<std::int64_t, 2> step{};
  std::array<std::int64_t, 2> dx{};
  std::array<std::int64_t, 2> dy{};
  for (std::size_t i = 0; i < 2; ++i) {
    step[i] = chebyshev(now[i].x - previous_[i].x, now[i].y - previous_[i].y);
    dx[i] = now[i].x - pairStart_[i].x;
    dy[i] = now[i].y - pairStart_[i].y;
  }
  if (step[0] >= kMovement && step[1] <= kStillness) independentMovement_[0] = true;
  if (step[1] >= kMovement && step[0] <= kStillness) independentMovement_[1] = true;
  // Both far from where they began, in opposite directions: a pinch or a rotation.
  if (chebyshev(dx[0], dy[0]) >= kMovement && chebyshev(dx[1], dy[1]) >= kMovement &&
      dx[0] * dx[1] + dy[0] * dy[1] < 0) {
    independentMovement_ = {true, true};
  }
  frames_ = std::min(frames_ + 1, kRequiredFrames);
  previous_ = now;
}

}  // namespace orvelo
