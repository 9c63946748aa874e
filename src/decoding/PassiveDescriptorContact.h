#pragma once
// While the device layer only listens to a touchscreen (before capturing it), decodes the
// listener's raw reports and says when a valid single press and release happened, and whether the
// release ended a verified single-finger swipe. A rejected or interrupted report while touched
// makes it wait for all fingers up; that touch then counts as neither press nor release.
//
// States: idle -> (valid report with contacts) pressed -> (valid all-up report) idle, reporting
// `released`; any state -> (rejected report while down or an interrupted frame) waiting for
// release -> (valid all-up report) idle, reporting `allUpAfterInvalid`.
//
// A value owned by the device layer; main thread only.

#include <cstdint>
#include <optional>
#include <span>

#include "decoding/DescriptorTouchReport.h"
#include "decoding/SingleTouchTrackingVerifier.h"
#include "decoding/TouchPoint.h"

namespace orvelo {

struct PassiveDescriptorContact {
  enum class Change {
    unchanged,
    pressed,            // a valid press began (once per press)
    released,           // a valid press ended; see verifiedSwipeRelease
    allUpAfterInvalid,  // all fingers up after a rejected or interrupted report
  };

  bool isDown = false;                // the last valid report had contacts
  bool sawValidPress = false;
  bool waitingForRelease = false;     // an invalid or interrupted report was seen while touched
  SingleTouchTrackingVerifier tracking;
  bool verifiedSwipeRelease = false;  // the last release completed a verified single-finger swipe
  bool allowsLaggingCountOnRelease = false;
  TouchFrame previousContacts;

  // Decodes a listened report (absent bytes: nothing usable arrived) with the last decoded contacts.
  std::optional<TouchFrame> decode(std::optional<std::span<const std::uint8_t>> report,
                                   const DescriptorTouchReport& decoder);
  // One decoded frame (absent: the report was rejected) and whether the listener saw a frame cut
  // short.
  Change observe(const std::optional<TouchFrame>& frame, bool hadIncompleteFrame);
};

}  // namespace orvelo
