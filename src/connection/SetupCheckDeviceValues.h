#pragma once
// The values the device layer hands the setup check about its target's input: what the input
// delivered, a proven release of a hybrid report, a hybrid report selected as input, input proven
// and at rest, and how a check ended. Plain values, copied out of the layer; they say nothing about
// the layer once the call returned.

#include <cstdint>
#include <map>
#include <optional>

#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Uuid.h"

namespace orvelo {

// What the target's input delivered in its current epoch.
struct WizardInputActivity {
  Uuid epoch;                                      // the input epoch generation
  std::uint64_t callbacks = 0;                     // element value callbacks
  std::map<std::uint32_t, std::uint64_t> reports;  // reports counted per report ID
  std::uint64_t rejected = 0;                      // reports the epoch rejected as stale
  friend bool operator==(const WizardInputActivity&, const WizardInputActivity&) = default;
};

// A release of the sole single-slot hybrid report, proven by touch and usable to select it now.
struct VerifiedHybridRelease {
  Uuid epoch;                   // the connection's input epoch
  std::uint32_t reportID = 0;   // the hybrid report
  std::uint64_t timestamp = 0;  // host ticks of the releasing report
  friend bool operator==(const VerifiedHybridRelease&, const VerifiedHybridRelease&) = default;
};

// The single-slot hybrid report selected as the target's input after its verified release.
struct WizardHybridInput {
  Uuid epoch;               // the input epoch after the switch
  bool multitouch = false;  // the report proved independent contacts
  friend bool operator==(const WizardHybridInput&, const WizardHybridInput&) = default;
};

// The input of an attachment has been proven and is at rest.
struct VerifiedIdleInput {
  Uuid epoch;                      // the connection's current input epoch
  bool multitouch = false;         // independent contacts were proven
  bool usesHybridPreview = false;  // the only proof is a verified single-slot hybrid release
  friend bool operator==(const VerifiedIdleInput&, const VerifiedIdleInput&) = default;
};

// How a check ended: whether its result was kept, and what a cancellation did to a Device Mode the
// check had written (none when it had written none).
struct DeviceWizardResult {
  bool confirmed = false;
  std::optional<SupportDiagnosticPackage::TouchCheckRecovery> recovery;
  friend bool operator==(const DeviceWizardResult&, const DeviceWizardResult&) = default;
};

}  // namespace orvelo
