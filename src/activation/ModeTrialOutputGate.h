#pragma once
// Whether pointer output of an attachment is held back around a mode trial. Kept per attachment
// by the device layer (main thread only); declared at namespace level so its records can hold it.

namespace orvelo {

struct ModeTrialOutputGate {
  // Output waits until every contact of the touch in progress has lifted.
  bool waitingForLift = false;
  // Output is held until the capture is released, for example after a write whose restore
  // could not be confirmed.
  bool releasePending = false;

  friend bool operator==(const ModeTrialOutputGate&, const ModeTrialOutputGate&) = default;
};

}  // namespace orvelo
