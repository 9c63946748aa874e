#pragma once
// Displays, controllers and candidates for the display scoring and resolution tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitorrouting/MonitorAutoDetector.h"
#include "support/DisplayFixtures.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo::testing {

// Frames side by side, 1280 x 1024 (aspect 1.25) unless given.
inline DisplayInfo monitor(unsigned slot, std::optional<unsigned> identity, std::optional<bool> builtin = false,
                           std::optional<std::string> edidID = std::nullopt, std::string name = "Display",
                           double width = 1280, double height = 1024) {
  return DisplayInfo(Rect(slot * 4000.0, 0, width, height),
                     identity ? std::optional(displayIdentity(*identity)) : std::nullopt, name, 100 + slot, builtin,
                     0, edidID ? std::optional(modelKey(*edidID)) : std::nullopt, name);
}

// A controller whose logical range is 16:9 (32767 x 18431), identified by serial number unless
// `modelOnly`.
inline TouchscreenFingerprint controller(bool modelOnly = false, std::optional<std::string> hash = "H1") {
  InstanceKey key{modelOnly ? InstanceKeyTier::modelOnly : InstanceKeyTier::serialNumber, 0x1234, 0x5678,
                  modelOnly ? "" : "SN-1"};
  return TouchscreenFingerprint{key, TouchscreenModel(0x1234, 0x5678, 32767, 18431, 10, std::move(hash))};
}

using Reasons = std::vector<MonitorMatchReason>;

inline MonitorCandidate candidate(std::optional<unsigned> identity, std::int64_t index, std::int64_t score,
                                  Reasons reasons) {
  return MonitorCandidate(identity ? std::optional(displayIdentity(*identity)) : std::nullopt, index, score,
                          std::move(reasons));
}

}  // namespace orvelo::testing
