#pragma once
// Turns a learned touchscreen into a device profile document (format version 2) that a user can
// save, review, share or drop into the user profile folder. Pure: reads only its arguments.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Result.h"
#include "knowledge/DeviceProfileV2.h"
#include "knowledge/LearnedDevice.h"

namespace orvelo {

class ProfileExporter {
 public:
  ProfileExporter() = delete;

  enum class ExportError {
    encodingFailed,  // the profile holds text that is not valid UTF-8
  };

  // id "<VID>-<PID>" in upper-case hex without leading zeros, one matcher "0x<VID>"/"0x<PID>",
  // interpreter GenericHIDTouch, quirks with the contact count, logical range and the given flush
  // policy, notes only when not empty. `activationBytes` (report ID first) becomes the one
  // activation entry only when it holds at least one payload byte after the report ID: a report
  // ID alone would be an entry whose empty payload no reader accepts, so it is left out. The
  // device's own activation bytes, notes and first-seen date are not read.
  static DeviceProfileV2 buildProfile(const LearnedDevice& device,
                                      const std::optional<std::vector<std::uint8_t>>& activationBytes,
                                      std::optional<DeviceProfileV2::Quirks::FlushPolicy> flushPolicy,
                                      const std::string& notes);

  // The profile as pretty-printed JSON with sorted keys, absent fields left out.
  static Expected<std::string, ExportError> exportJSON(const DeviceProfileV2& profile);

  // The file name offered when saving: "<VID>-<PID>.json" ("27C0-859.json").
  static std::string suggestedFileName(std::int64_t vendorID, std::int64_t productID);
};

template <>
struct EnumText<ProfileExporter::ExportError> {
  static constexpr std::array<std::pair<ProfileExporter::ExportError, std::string_view>, 1> entries{{
      {ProfileExporter::ExportError::encodingFailed, "encodingFailed"},
  }};
};

}  // namespace orvelo
