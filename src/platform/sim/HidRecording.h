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
// The file is outside input: it is read with a 1 GiB cap and lines of at most 256 KiB, and any
// line that breaks the format (length and bytes disagree, a byte that is not two hexadecimal
// digits, time going back, a descriptor over 4096 or a report over 16,384 bytes, a report more
// than a day into the recording, a device without "R:", more than eight devices) fails the whole
// reading with the line and the reason. A bad token is quoted by its first 64 bytes at most, its
// control and non-ASCII bytes written as \xNN, so a hostile file cannot drive the terminal the
// message lands on. The day bound keeps a replay finite: it runs every virtual second up to the
// last report (the permission poll among them), and the format allows times up to 2^32 s. Lines
// with tags the reader does not know are skipped and counted.
//
// A day of touches (about 1 GiB) is too much to hold: scan() reads the file once to validate it
// whole and keeps everything but the reports, and a ReportStream per device then reads the file
// again as the replay goes, one report at a time, so memory stays flat whatever the length.
// parse() and read() keep every report, for short recordings. The functions are pure and safe on
// any thread; one ReportStream belongs to one thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "platform/sim/SimHidDevice.h"

namespace orvelo {

struct HidRecording {
  static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;  // a day at 120 reports a second
  static constexpr std::size_t kMaxLineBytes = 256 * 1024;  // a 16,384-byte report is 49 KiB of text
  static constexpr std::size_t kMaxDescriptorBytes = 4096;
  static constexpr std::size_t kMaxReportBytes = 16384;
  // A replay is of one touchscreen and its companions; a file of bare "D:" lines must not turn
  // into a million devices.
  static constexpr std::size_t kMaxDevices = 8;
  static constexpr double kMaxReportSeconds = 24 * 3600;  // since the recording began

  struct Error {
    std::size_t line = 0;  // 1-based; 0 for the file as a whole
    std::string reason;
    // "line 12: report length 9 but 8 bytes"
    std::string describe() const;
  };

  std::vector<SimHidDevice::Script> devices;  // by ascending device number
  std::vector<std::uint32_t> deviceNumbers;   // the "D:" number of each of `devices`
  std::size_t skippedLines = 0;               // lines with an unknown tag
  std::size_t reportCount = 0;                // of all devices, kept or not
  double lastReportAt = 0;                    // seconds; 0 without reports

  static Expected<HidRecording, Error> parse(std::string_view text);
  static Expected<HidRecording, Error> read(const std::filesystem::path& path);
  // read() without keeping the reports: every device's script has none.
  static Expected<HidRecording, Error> scan(const std::filesystem::path& path);

  // The reports of one device of a file, read from it one at a time with the same checks as
  // scan(). A file that changed since it was scanned ends the stream with error() set.
  class ReportStream {
   public:
    ReportStream(std::filesystem::path path, std::uint32_t deviceNumber);
    ReportStream(ReportStream&&) noexcept;
    ReportStream& operator=(ReportStream&&) noexcept;
    ~ReportStream();

    // The device's next report; none at the end of the file or at the first error.
    std::optional<SimHidDevice::TimedReport> next();
    const std::optional<Error>& error() const { return error_; }

   private:
    struct State;
    std::unique_ptr<State> state_;
    std::optional<Error> error_;
  };

  // `text` as an error message may show it: at most 64 bytes, the rest cut off with "...",
  // backslashes, control and non-ASCII bytes as \xNN.
  static std::string quote(std::string_view text);
};

}  // namespace orvelo
