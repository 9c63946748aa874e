#pragma once
// Proves from decoded frames alone that a touchscreen reports real multi-touch: after all fingers
// were up, two contacts with distinct ids, more than 100 units apart, move independently of each
// other over at least three frames, and then both lift (together or one after the other) without
// a third finger or a foreign id appearing.
//
// "Independently" means, between two frames, one contact jumps at least 300 units while the other
// stays within 100, or, since the pair began, both contacts end at least 300 units away in
// opposite directions (a pinch or a rotation). A two-finger scroll moves both the same way and
// proves nothing. All distances are Chebyshev distances in the 0...32767 frame coordinates.
//
// States: unarmed -> (all-up frame) armed -> (two contacts) pair running -> (three frames, both
// ids moved independently) qualified -> (one finger lifts) remaining contact -> (all up)
// verified. Duplicate ids, a coordinate above 32767, three fingers, or a foreign id after one
// finger lifted return it to unarmed. Verified is final: an owner starts over by assigning a
// fresh value.
//
// A plain value, used on the main thread by its owner.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "decoding/TouchPoint.h"

namespace orvelo {

class IndependentTouchVerifier {
 public:
  // Two contacts closer than this (or exactly this far when the pair began that close) are one
  // finger seen twice, or a palm, not a pair.
  static constexpr std::int64_t kMinimumSeparation = 100;
  // A step or displacement of at least this many units counts as movement.
  static constexpr std::int64_t kMovement = 300;
  // A partner moving at most this many units counts as holding still.
  static constexpr std::int64_t kStillness = 100;
  // Frames of one pair needed before it can qualify (the count saturates here).
  static constexpr std::int64_t kRequiredFrames = 3;

  IndependentTouchVerifier() = default;

  // Advances the proof by one frame; does nothing once verified.
  void observe(std::span<const TouchPoint> points);

  bool verified() const { return verified_; }
  // An all-up frame has been seen since the last full reset.
  bool armed() const { return armed_; }
  // Frames seen of the current pair, saturating at kRequiredFrames; 1 when the pair just began.
  std::int64_t frames() const { return frames_; }

  // Same progress in the proof (owners compare snapshots of their state).
  friend bool operator==(const IndependentTouchVerifier&, const IndependentTouchVerifier&) = default;

 private:
  struct Position {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const Position&, const Position&) = default;
  };
  using Pair = std::array<const TouchPoint*, 2>;

  bool qualified() const;
  void pairReset();
  void fullReset() { *this = IndependentTouchVerifier(); }
  void observePair(Pair pair);

  // The current pair began with its two contacts at most kMinimumSeparation apart.
  bool beganWithinTolerance_ = false;
  bool armed_ = false;
  // Ids of the current pair, ascending; absent while no pair runs.
  std::optional<std::array<std::uint8_t, 2>> ids_;
  // Positions of the pair in the previous frame and in its first frame, in ids_ order.
  std::array<Position, 2> previous_{};
  std::array<Position, 2> pairStart_{};
  // Which pair members (in ids_ order) have shown independent movement.
  std::array<bool, 2> independentMovement_{};
  // Frames seen of the current pair, saturating at kRequiredFrames.
  std::int64_t frames_ = 0;
  // The pair member still down after its partner lifted.
  std::optional<std::uint8_t> remainingContact_;
  bool verified_ = false;
};

}  // namespace orvelo
