#pragma once
// Proves from decoded frames alone that a touchscreen tracks a single finger: one contact keeps
// its id over at least five frames and sweeps at least 3000 units (of 0...32767) along one axis,
// then all fingers lift. Every point of a frame counts, whatever its tip switch says.
//
// States: idle -> (one contact) tracking -> (all up after >= 5 frames and a 3000-unit sweep)
// verified. A second finger, a changed id or a coordinate above 32767 blocks the proof until the
// next all-up frame, which also ends any track. Verified is final: an owner starts over by
// assigning a fresh value.
//
// A plain value, used on the main thread by its owner.

#include <cstdint>
#include <optional>
#include <span>

#include "decoding/TouchPoint.h"

namespace orvelo {

class SingleTouchTrackingVerifier {
 public:
  // Frames of one tracked contact needed (the count saturates here).
  static constexpr std::int64_t kRequiredFrames = 5;
  // Extent along one axis, in frame units, that counts as a sweep.
  static constexpr std::int64_t kRequiredSweep = 3000;

  // Bounding box of the tracked contact's positions.
  struct Bounds {
    std::int64_t minX = 0;
    std::int64_t minY = 0;
    std::int64_t maxX = 0;
    std::int64_t maxY = 0;
    friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
  };

  SingleTouchTrackingVerifier() = default;

  // A fresh verifier marked verified: the owner holds the proof from elsewhere (input another
  // layer already verified).
  static SingleTouchTrackingVerifier alreadyVerified() {
    SingleTouchTrackingVerifier verifier;
    verifier.verified_ = true;
    return verifier;
  }

  // Advances the proof by one frame; does nothing once verified.
  void observe(std::span<const TouchPoint> points);

  const std::optional<Bounds>& bounds() const { return bounds_; }
  // Frames of the tracked contact, saturating at kRequiredFrames.
  std::int64_t frames() const { return frames_; }
  const std::optional<std::uint8_t>& contactID() const { return contactID_; }
  // The current touch was disqualified; frames are ignored until all fingers are up.
  bool blockedUntilRelease() const { return blockedUntilRelease_; }
  bool verified() const { return verified_; }

  // Same progress in the proof (owners compare snapshots of their state).
  friend bool operator==(const SingleTouchTrackingVerifier&, const SingleTouchTrackingVerifier&) = default;

 private:
  void clearTrack();

  std::optional<Bounds> bounds_;
  std::int64_t frames_ = 0;
  std::optional<std::uint8_t> contactID_;
  bool blockedUntilRelease_ = false;
  bool verified_ = false;
};

}  // namespace orvelo
