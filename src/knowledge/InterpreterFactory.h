#pragma once
// Builds the element interpreter of a touchscreen read through per-element values: a fresh
// HIDReportParser framed by what the matched device profile says (its flush policy and watchdog
// interval) and by whether the report descriptor declares Contact Count and Scan Time, with a
// watchdog scheduler on the main queue when, and only when, that framing has a watchdog.
//
// It lives with device knowledge rather than the decoders because it reads a device profile;
// the framing table itself is HIDReportParser::resolveConfig.
//
// Threading: called on the main thread during device setup; the watchdog runs on `mainQueue`,
// the thread that feeds the assembler.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "decoding/AxisRange.h"
#include "decoding/HIDReportParser.h"
#include "foundation/MainQueue.h"
#include "knowledge/DeviceProfileV2.h"

namespace orvelo {

class InterpreterFactory {
 public:
  InterpreterFactory() = delete;

  // Never fails. An axis whose minimum is not below its maximum becomes 0...32767. The result is
  // always a new assembler; the caller owns it (and its scheduler) for the connection's life.
  // The contact slots of the touch report and the contacts the controller can track: with more
  // contacts than slots the assembler frames split scans (HIDReportParser::setContactScanLayout)
  // and gets a scheduler for its scan wait.
  struct ScanLayout {
    std::size_t slots;
    std::int64_t capacity;
  };

  static std::shared_ptr<HIDReportParser> make(const std::optional<DeviceProfileV2>& profile, AxisRange rangeX,
                                               AxisRange rangeY, bool hasContactCountUsage, bool hasScanTimeUsage,
                                               std::shared_ptr<MainQueue> mainQueue, ScanLayout scans = ScanLayout{0, 0});
};

}  // namespace orvelo
