#include "decoding/HIDReportParser.h"

namespace orvelo {

namespace {
// Watchdog period when a profile asks for a watchdog without naming one, and for controllers
// that declare no frame boundary at all: about one frame at 60 Hz.
constexpr std::int64_t kDefaultWatchdogMs = 16;
}  // namespace

HIDReportParser::FlushConfig HIDReportParser::resolveConfig(std::optional<ProfileFlushPolicy> policy,
                                                            bool hasContactCountUsage, bool hasScanTimeUsage,
                                                            std::optional<std::int64_t> watchdogIntervalMs) {
  const std::int64_t interval = watchdogIntervalMs.value_or(kDefaultWatchdogMs);
  FlushConfig config;
  config.flushOnTipRelease = true;
  if (!policy) {
    config.flushOnScanTime = true;
    config.flushOnContactCount = true;
    // Without a boundary usage nothing else would ever close a frame.
    if (!hasContactCountUsage && !hasScanTimeUsage) {
      config.watchdogMs = interval;
      config.usesAutomaticBoundarylessAssembly = true;
    }
    return config;
  }
  switch (*policy) {
    case ProfileFlushPolicy::tipSwitchEdge:
      config.flushOnTipPress = true;
      config.flushOnScanTime = true;
      break;
    case ProfileFlushPolicy::scanTimeChange:
      config.flushOnScanTime = true;
      break;
    case ProfileFlushPolicy::contactCountWrite:
      config.flushOnContactCount = true;
      break;
    case ProfileFlushPolicy::watchdog:
      config.flushOnScanTime = true;
      config.flushOnContactCount = true;
      config.watchdogMs = interval;
      break;
  }
  return config;
}

}  // namespace orvelo
