#pragma once
// The support package's records that the device layer and the coordinator keep live while they
// run: the progress of shared (passive) listening, the counters of the passive descriptor-report
// listener, the read-back record of a feature report, the outcome of a Device Mode write, the
// coordinator's capture policy, and what cancelling a setup check did to a mode it wrote. The
// package itself (its assembly, text and JSON) comes with the support report; these are its leaf
// records.
//
// Plain values, defined in this header (only their JSON form is compiled apart), so the device
// layer can hold them without the report code.
// Main thread only, like the device layer that writes them.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "activation/ModeWriteOutcome.h"
#include "decoding/HybridTouchObservation.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Saturating.h"

namespace orvelo {

struct SupportDiagnosticPackage {
  // How far the shared listening to a touchscreen got.
  enum class PassiveTouchProgress {
    waitingForInput,   // no HID input yet
    inputSeen,         // input arrived, but no press that counts
    waitingForLift,    // a press that counts arrived; its lift is awaited
    completedContact,  // a press and its lift were received
  };

  // Counters of the listener of one descriptor-decoded input report while the touchscreen is
  // listened to shared. Counters saturate.
  struct PassiveDescriptorReport {
    std::uint8_t reportID = 0;
    std::uint64_t decodedReports = 0;       // reports that completed a frame
    std::uint64_t rejectedReports = 0;      // reports the decoder refused
    std::uint64_t reportsWithContacts = 0;  // completed frames with at least one contact
    std::uint64_t transportFailures = 0;    // callbacks that reported a transport error
    std::uint64_t interruptedFrames = 0;    // incomplete frames superseded by a new scan (the listener counts)
    std::uint64_t partialReports = 0;       // fragments of a frame still incomplete
    std::uint64_t ignoredReports = 0;       // reports the decoder ignored
    std::uint64_t unorderedCallbacks = 0;   // callbacks out of time or order (the listener counts)
    bool incompleteAtLastCallback = false;  // the last fragment still waits for its continuation

    // One callback of the listened report: its transport result and, when it succeeded, what
    // the report did to the frame being assembled.
    void record(bool transportSucceeded, const HybridTouchObservation::Output& outcome) {
      if (!transportSucceeded) {
        saturatingIncrement(transportFailures);
        incompleteAtLastCallback = false;
        return;
      }
      using Kind = HybridTouchObservation::Output::Kind;
      switch (outcome.kind) {
        case Kind::ignoredReport:
          saturatingIncrement(ignoredReports);
          return;
        case Kind::partialFrame:
          saturatingIncrement(partialReports);
          incompleteAtLastCallback = true;
          return;
        case Kind::rejectedReport:
          saturatingIncrement(rejectedReports);
          incompleteAtLastCallback = false;
          return;
        case Kind::decodedFrame:
          saturatingIncrement(decodedReports);
          if (!outcome.points.empty()) saturatingIncrement(reportsWithContacts);
          incompleteAtLastCallback = false;
          return;
      }
    }

    friend bool operator==(const PassiveDescriptorReport&, const PassiveDescriptorReport&) = default;
  };

  // A feature report read back at connection and how many bytes it gave.
  struct FeatureReadback {
    std::int64_t reportID = 0;
    std::int64_t byteCount = 0;
    friend bool operator==(const FeatureReadback&, const FeatureReadback&) = default;
  };

  struct Interface {
    using ModeWriteOutcome = orvelo::ModeWriteOutcome;
  };

  // The coordinator's capture policy at the time of the report: its inputs and its answer.
  // Calibration and the setup check are reported only; they never withdraw capture.
  struct OutputPolicy {
    bool runtimeAccessibilityTrusted = false;
    bool gesturesEnabled = false;
    bool paused = false;
    bool inputMonitoringBlocked = false;  // the input permission was withdrawn after a grant
    bool calibrationActive = false;
    bool touchCheckActive = false;
    // Gestures on, trusted, not blocked and not paused.
    bool captureAllowedByPolicy = false;
    friend bool operator==(const OutputPolicy&, const OutputPolicy&) = default;
  };

  // What cancelling a setup check did to a Device Mode the check had written.
  enum class TouchCheckRecovery {
    originalModeConfirmed,    // the original report reads back again
    originalModeUnconfirmed,  // the original report could not be confirmed
  };
};

template <>
struct EnumText<SupportDiagnosticPackage::PassiveTouchProgress> {
  using P = SupportDiagnosticPackage::PassiveTouchProgress;
  static constexpr std::array<std::pair<P, std::string_view>, 4> entries{{
      {P::waitingForInput, "waitingForInput"},
      {P::inputSeen, "inputSeen"},
      {P::waitingForLift, "waitingForLift"},
      {P::completedContact, "completedContact"},
  }};
};

// {"byteCount": n, "reportID": n}
void to_json(json::Json& out, const SupportDiagnosticPackage::FeatureReadback& readback);
// The seven fields under their own names.
void to_json(json::Json& out, const SupportDiagnosticPackage::OutputPolicy& policy);

template <>
struct EnumText<SupportDiagnosticPackage::TouchCheckRecovery> {
  using R = SupportDiagnosticPackage::TouchCheckRecovery;
  static constexpr std::array<std::pair<R, std::string_view>, 2> entries{{
      {R::originalModeConfirmed, "originalModeConfirmed"},
      {R::originalModeUnconfirmed, "originalModeUnconfirmed"},
  }};
};

}  // namespace orvelo
