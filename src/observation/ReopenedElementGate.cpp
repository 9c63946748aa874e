#include "observation/ReopenedElementGate.h"

namespace orvelo {

void ReopenedElementGate::observe(std::uint64_t timestamp, std::optional<Tip> tip) {
  if (timestamp == 0 || timestamp < lastTimestamp) return;
  lastTimestamp = timestamp;
  if (liftTimestamp && *liftTimestamp < timestamp) {
    waitingForLift = false;
    liftTimestamp.reset();
  }
  if (!tip) return;
  if (tip->isDown) {
    pressedTips.insert(tip->cookie);
    liftTimestamp.reset();
    return;
  }
  // A tip that was never seen down (pressed before the open) proves no all-up moment.
  const bool wasPressed = pressedTips.erase(tip->cookie) > 0;
  if (wasPressed && pressedTips.empty() && waitingForLift) liftTimestamp = timestamp;
}

}  // namespace orvelo
