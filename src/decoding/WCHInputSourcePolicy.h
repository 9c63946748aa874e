#pragma once
// Arbitrates, frame by frame, between the two sources of one WCH touch controller: its raw
// multi-touch digitizer reports and its companion absolute-mouse reports. The controller may
// start in single-pointer mode and switch to multi-touch later; the policy makes sure one finger
// never shows as two contacts and no contact is left hanging when the source changes:
//   - once the digitizer has sent one frame with contacts, mouse frames are ignored until the
//     connection's next input epoch;
//   - when the digitizer takes over while the mouse contact is down, an empty frame is published
//     first to lift that contact;
//   - a connection opened while a finger may already be down (waitingForLift) ignores each source
//     until that source reports all fingers up.
//
// One instance per touchscreen connection, owned by its input observation. Mutable and
// unsynchronised: main thread only, where both report streams arrive.

#include <vector>

#include "decoding/TouchPoint.h"

namespace orvelo {

class WCHInputSourcePolicy {
 public:
  explicit WCHInputSourcePolicy(bool waitingForLift)
      : waitingForDigitizerLift_(waitingForLift), waitingForMouseLift_(waitingForLift) {}
  WCHInputSourcePolicy(const WCHInputSourcePolicy&) = delete;
  WCHInputSourcePolicy& operator=(const WCHInputSourcePolicy&) = delete;

  // The contacts of one decoded mouse frame -> the frames to publish, in order (possibly none).
  std::vector<TouchFrame> mouse(TouchFrame contacts);
  // The contacts of one decoded multi-touch frame -> the frames to publish, in order: none, the
  // frame itself, or an empty frame lifting the mouse contact followed by the frame.
  std::vector<TouchFrame> digitizer(TouchFrame contacts);

  // The digitizer has delivered a frame with contacts in this input epoch.
  bool prefersDigitizer() const { return prefersDigitizer_; }
  // The last mouse frame passed on had a contact.
  bool mouseContactDown() const { return mouseContactDown_; }
  // Both sources still wait for their first all-up frame. Turns false as soon as either source
  // has reported one, until an epoch start asks for a new lift.
  bool isWaitingForLift() const { return waitingForDigitizerLift_ && waitingForMouseLift_; }
  bool waitingForDigitizerLift() const { return waitingForDigitizerLift_; }
  bool waitingForMouseLift() const { return waitingForMouseLift_; }

  // A new input epoch of the connection: neither source is preferred and no mouse contact is
  // down any more. With `requireNewLift` both sources wait for a lift again; otherwise the two
  // waits stay as they were.
  void beginInputEpoch(bool requireNewLift);

 private:
  bool prefersDigitizer_ = false;
  bool mouseContactDown_ = false;
  // Digitizer frames are held back until its first empty one.
  bool waitingForDigitizerLift_;
  // Mouse frames are held back until its first empty one.
  bool waitingForMouseLift_;
};

}  // namespace orvelo
