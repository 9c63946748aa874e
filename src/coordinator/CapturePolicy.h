#pragma once
// The capture policy's core: touch is captured only while gestures are enabled, the process is
// trusted for Accessibility, Input Monitoring has not been withdrawn after a grant and the user
// has not paused capture. A running calibration or setup check is reported with the answer but
// never withdraws capture.
//
// Inputs in, the answer and the decision out; it keeps no state, so every run recomputes the
// answer from its inputs. The coordinator gathers the inputs, applies the decision to the device
// layer and publishes what follows.

#include "diagnostics/SupportDiagnosticPackage.h"

namespace orvelo {

class CapturePolicy final {
 public:
  // The inputs with the answer, as the support report embeds them.
  using Answer = SupportDiagnosticPackage::OutputPolicy;

  struct Inputs {
    bool accessibilityTrusted = false;
    bool gesturesEnabled = false;
    bool paused = false;
    bool inputMonitoringBlocked = false;  // the input permission was withdrawn after a grant
    bool calibrationActive = false;
    bool touchCheckActive = false;
  };

  enum class Decision {
    capture,  // every touchscreen may be captured (a repeated grant changes nothing below)
    release,  // end what needs touch input, then hand every touchscreen back
  };

  static Answer answer(const Inputs& inputs);
  static Decision decide(const Answer& answer);
};

}  // namespace orvelo
