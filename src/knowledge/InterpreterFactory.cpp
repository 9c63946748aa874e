/*
 * Builds the touch interpreter for one device. It takes the flush policy and watchdog interval
 * from the profile's quirks, and whether the descriptor has Contact Count and Scan Time usages,
 * and hands them to HIDReportParser::resolveConfig. It creates a main-queue scheduler only when
 * that config has a watchdog or scans must be split.
 */
#include "knowledge/InterpreterFactory.h"

#include <utility>

#include "decoding/DispatchFlushScheduler.h"

namespace orvelo {

std::shared_ptr<HIDReportParser> InterpreterFactory::make(const std::optional<DeviceProfileV2>& profile,
                                                          AxisRange rangeX, AxisRange rangeY, bool hasContactCountUsage,
                                                          bool hasScanTimeUsage, std::shared_ptr<MainQueue> mainQueue,
                                                          ScanLayout scans) {
  // Only the framing quirks matter here; every other profile fact plays no part.
  std::optional<ProfileFlushPolicy> policy;
  std::optional<std::int64_t> interval;
  // A missing profile or missing quirks leaves both values empty, so resolveConfig decides from
  // the two usage flags alone.
  if (profile && profile->quirks) {
    policy = profile->quirks->flushPolicy;
    interval = profile->quirks->watchdogIntervalMs;
  }
  const auto config = HIDReportParser::resolveConfig(policy, hasContactCountUsage, hasScanTimeUsage, interval);
  // Scans split only with Contact Count declared and more trackable contacts than slots: capacity
  // 10 over 5 slots splits, 5 over 5 does not.
  const bool splitsScans = hasContactCountUsage && scans.capacity > static_cast<std::int64_t>(scans.slots);
  std::shared_ptr<FlushScheduler> scheduler;
  if (config.watchdogMs || splitsScans) scheduler = std::make_shared<DispatchFlushScheduler>(std::move(mainQueue));
  auto parser = HIDReportParser::create(rangeX, rangeY, config, std::move(scheduler));
  // The scan layout is set only for splitting devices, which are exactly those given a scheduler
  // above.
  if (splitsScans) parser->setContactScanLayout(scans.slots, scans.capacity, hasScanTimeUsage);
  return parser;
}

}  // namespace orvelo
