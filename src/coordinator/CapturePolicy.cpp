/*
 * Each input flag is copied into the answer unchanged; the only derived field is
 * captureAllowedByPolicy, and decide maps just that field to capture or release.
 */
#include "coordinator/CapturePolicy.h"

namespace orvelo {

CapturePolicy::Answer CapturePolicy::answer(const Inputs& inputs) {
  Answer answer;
  answer.runtimeAccessibilityTrusted = inputs.accessibilityTrusted;
  answer.gesturesEnabled = inputs.gesturesEnabled;
  answer.paused = inputs.paused;
  answer.inputMonitoringBlocked = inputs.inputMonitoringBlocked;
  answer.calibrationActive = inputs.calibrationActive;
  answer.touchCheckActive = inputs.touchCheckActive;
  // Calibration and touch-check flags are not part of this conjunction.
  answer.captureAllowedByPolicy =
      answer.gesturesEnabled && answer.runtimeAccessibilityTrusted && !answer.inputMonitoringBlocked && !answer.paused;
  return answer;
}

CapturePolicy::Decision CapturePolicy::decide(const Answer& answer) {
  return answer.captureAllowedByPolicy ? Decision::capture : Decision::release;
}

}  // namespace orvelo
