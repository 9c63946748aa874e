/*
 * Tracks one listened touchscreen in two steps: decode turns raw bytes into a frame, keeping the
 * last good frame in previousContacts for the next decode, and observe turns each frame into a
 * press/release change. Absent or rejected input clears previousContacts, so the next decode
 * starts without history. From a press to its release, observe feeds every frame to a fresh
 * SingleTouchTrackingVerifier.
 */
#include "decoding/PassiveDescriptorContact.h"

namespace orvelo {

std::optional<TouchFrame> PassiveDescriptorContact::decode(std::optional<std::span<const std::uint8_t>> report,
                                                           const DescriptorTouchReport& decoder) {
  if (!report) {
    previousContacts.clear();
    return std::nullopt;
  }
  // A lagging contact count on release is tolerated only while no invalid touch is pending.
  auto frame = decoder.decode(*report, previousContacts, allowsLaggingCountOnRelease && !waitingForRelease);
  if (!frame) {
    previousContacts.clear();
    return std::nullopt;
  }
  previousContacts = *frame;
  return frame;
}

PassiveDescriptorContact::Change PassiveDescriptorContact::observe(const std::optional<TouchFrame>& frame,
                                                                   bool hadIncompleteFrame) {
  if (!frame) {
    sawValidPress = false;
    // Once set, waiting persists through further rejections until a valid all-up frame arrives.
    waitingForRelease = waitingForRelease || isDown || hadIncompleteFrame;
    tracking = SingleTouchTrackingVerifier();
    verifiedSwipeRelease = false;
    previousContacts.clear();
    return Change::unchanged;
  }
  isDown = !frame->empty();
  if (waitingForRelease) {
    // While waiting, contact frames produce nothing, so that touch never becomes a press.
    if (!frame->empty()) return Change::unchanged;
    waitingForRelease = false;
    return Change::allUpAfterInvalid;
  }
  if (!frame->empty()) {
    verifiedSwipeRelease = false;
    if (!sawValidPress) {
      tracking = SingleTouchTrackingVerifier();
      tracking.observe(*frame);
      sawValidPress = true;
      return Change::pressed;
    }
    tracking.observe(*frame);
    return Change::unchanged;
  }
  if (!sawValidPress) return Change::unchanged;
  sawValidPress = false;
  tracking.observe(*frame);
  // The all-up frame is fed to the verifier before reading the result, since lifting completes the
  // swipe.
  verifiedSwipeRelease = tracking.verified();
  return Change::released;
}

}  // namespace orvelo
