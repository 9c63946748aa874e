#pragma once
// Reader of the text recordings that the Linux HID recording tools write, so that a recorded
// touchscreen can be replayed through the sim HID port. The format, one item a line:
//   # …                              a comment
//   D: <n>                           the following lines belong to device n (0 when absent)
//   R: <length> <hex bytes…>         the report descriptor
//   N: <name>                        the device name
//   P: <path>                        the physical path (not used)
//   I: <bus> <vendor> <product>      hexadecimal IDs
//   E: <sec>.<usec> <length> <hex…>  one input report and its time since the recording began
// Each device becomes one SimHidDevice::Script: its descriptor, "VendorID", "ProductID", the
// name as "Product", the bus as "Transport" ("USB", "Bluetooth", "I2C"), and its reports at
// their recorded times.
//
// The file is outside input: it is read with a 16 MiB cap, and any line that breaks the format
// (length and bytes disagree, a byte that is not two hexadecimal digits, time going back, a
// descriptor over 4096 or a report over 16,384 bytes, a report more than an hour into the
// recording, a device without "R:", more than eight devices) fails the whole reading with the
// line and the reason. The hour bound keeps a replay short: it runs every virtual second up to the
// last report (the permission poll among them), and the format allows times up to 2^32 s. Lines
// with tags the reader does not know are skipped and counted. A pure function; safe on any thread.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "platform/sim/SimHidDevice.h"

namespace orvelo {

struct HidRecording {
  static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;
  static constexpr std::size_t kMaxDescriptorBytes = 4096;
  static constexpr std::size_t kMaxReportBytes = 16384;
  // A replay is of one touchscreen and its companions; a file of bare "D:" lines must not turn
  // into a million devices.
  static constexpr std::size_t kMaxDevices = 8;
  static constexpr double kMaxReportSeconds = 3600;  // since the recording began

  struct Error {
    std::size_t line = 0;  // 1-based; 0 for the file as a whole
    std::string reason;
    // "line 12: report length 9 but 8 bytes"
    std::string describe() const;
  };

  std::vector<SimHidDevice::Script> devices;  // by ascending device number
  std::size_t skippedLines = 0;               // lines with an unknown tag

  static Expected<HidRecording, Error> parse(std::string_view text);
  static Expected<HidRecording, Error> read(const std::filesystem::path& path);
};

}  // namespace orvelo
