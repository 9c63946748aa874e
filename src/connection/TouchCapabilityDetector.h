#pragma once
// A first verdict on what a touch digitizer can do, from its report descriptor alone: several
// finger collections advertise multi-touch (still unproven), one or none mean the controller is
// driven as a single pointer until activation succeeds. The reason text goes to diagnostics and
// the activation log as written.
//
// Pure; any thread.

#include <cstdint>
#include <string>

#include "activation/ConnectionMode.h"

namespace orvelo {

struct TouchCapabilityDetector {
  TouchCapabilityDetector() = delete;

  // What the descriptor declares, from DeviceConnection::descriptorFacts.
  struct Facts {
    std::int64_t fingerCollectionCount = 0;  // input finger collections
    bool hasContactCount = false;            // Digitizer Contact Count (0x0D/0x54) anywhere
    bool hasX = false;                       // an input Generic Desktop X
    bool hasY = false;
    bool hasTipSwitch = false;               // an input Digitizer Tip Switch
    // Contacts the controller can track: more than its slots when it splits a scan over reports.
    std::int64_t contactCapacity = 0;
    friend bool operator==(const Facts&, const Facts&) = default;
  };

  struct Verdict {
    ConnectionMode mode = ConnectionMode::singlePointMouse;
    bool needsActivation = false;
    std::string reason;
    friend bool operator==(const Verdict&, const Verdict&) = default;
  };

  static Verdict classify(const Facts& facts);
};

}  // namespace orvelo
