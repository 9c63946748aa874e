// Recordings are files a user hands to the program: whatever the text, the reader must return
// devices within the caps, with their reports in time order, or an error naming a line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/sim/HidRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto recording = orvelo::HidRecording::parse(text);
  if (!recording) {
    if (recording.error().reason.empty()) __builtin_trap();
    return 0;
  }
  for (const auto& device : recording->devices) {
    if (device.descriptor.empty() || device.descriptor.size() > orvelo::HidRecording::kMaxDescriptorBytes) __builtin_trap();
    double last = 0;
    for (const auto& report : device.reports) {
      if (report.bytes.empty() || report.bytes.size() > orvelo::HidRecording::kMaxReportBytes) __builtin_trap();
      if (report.at < last) __builtin_trap();
      last = report.at;
    }
  }
  return 0;
}
