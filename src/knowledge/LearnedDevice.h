#pragma once
// A touch controller the system has connected to before, with the activation bytes (a Device
// Mode feature report: report ID first, then payload) that once switched it into multi-touch.
// One entry of "known_devices.json".

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Json.h"
#include "foundation/Result.h"

namespace orvelo {

struct LearnedDevice {
  std::int64_t vendorID = 0;          // USB vendor ID
  std::int64_t productID = 0;         // USB product ID
  std::string name;                   // product name as the controller reported it
  std::int64_t maxX = 0;              // logical maximum of the X axis
  std::int64_t maxY = 0;              // logical maximum of the Y axis
  std::int64_t contactSlotCount = 0;  // distinct contact slots the controller's reports carry
  std::chrono::system_clock::time_point firstSeen{};
  std::string notes;                  // free text; empty when recorded
  std::optional<std::vector<std::uint8_t>> activationBytes{};  // absent until one is known

  // The identity lists use: vendor and product ID in upper-case hex without leading zeros,
  // joined by a colon ("27C0:859").
  std::string id() const;

  // One stored entry: every key but "activationBytes" is required; unknown keys are ignored;
  // "firstSeen" must be "YYYY-MM-DDTHH:MM:SSZ".
  static Expected<LearnedDevice, JsonError> fromJSON(const nlohmann::json& json);

  friend bool operator==(const LearnedDevice&, const LearnedDevice&) = default;
};

// Keys as the field names, "firstSeen" in whole seconds UTC, "activationBytes" left out when
// absent.
void to_json(nlohmann::json& json, const LearnedDevice& device);

}  // namespace orvelo
