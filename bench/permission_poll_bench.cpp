// One Input Monitoring check of the once-a-second permission poll on Linux, on a desk of 30 HID
// devices in a sysfs tree: two touchscreens among mice and other controls, every node openable.
// The walk reads every node's facts from sysfs and parses every descriptor on each check; the
// listed form takes the touchscreen nodes the HID system's udev monitor keeps, and only opens.
// Also the poll's own cost per tick, in heap allocations (none once it runs).

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "coordinator/PermissionPoll.h"
#include "foundation/ManualMainQueue.h"
#include "platform/linux/LinuxHidSystem.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/PresentHidrawNodes.h"
#include "platform/linux/SysfsFixture.h"
#include "platform/sim/SimPermissions.h"
#include "support/HidFixtures.h"

// The fixture builders are test sources; benchmarks compile them in.
#include "support/HidDescriptorBuilder.cpp"  // NOLINT(bugprone-suspicious-include)
#include "support/HidFixtures.cpp"           // NOLINT(bugprone-suspicious-include)

namespace {
using namespace orvelo;

constexpr int kDevices = 30;
constexpr int kTouchscreens = 2;

struct Desk {
  testing::SysfsFixture sys;
  std::vector<std::string> nodes;

  Desk() {
    const auto touchscreen = fixtures::MultiFingerTouchScreen{}.descriptor();
    const auto mouse = fixtures::wchCompanionMouse();
    // The touchscreens come last, so the walk parses every other descriptor before finding one.
    for (int i = 0; i < kDevices; ++i) {
      const std::string number = std::to_string(i + 1);
      const auto usb = sys.addUsbDevice({.name = "1-1." + number, .devnum = i + 2, .devpath = "1." + number});
      const bool touch = i >= kDevices - kTouchscreens;
      char sequence[8];
      std::snprintf(sequence, sizeof sequence, "%04X", i + 1);
      nodes.push_back("hidraw" + std::to_string(i));
      sys.addHid(sys.addInterface(usb, 0),
                 {.hidraw = nodes.back(), .sequence = sequence, .descriptor = touch ? touchscreen : mouse});
      testing::writeFile(sys.devRoot() / nodes.back(), "");
      ::chmod((sys.devRoot() / nodes.back()).c_str(), 0666);
    }
  }
};

void BM_PermissionCheckWalkingSysfs(benchmark::State& state) {
  Desk desk;
  const LinuxPermissions permissions(nullptr, {.sysfsRoot = desk.sys.sysRoot(), .devRoot = desk.sys.devRoot()});
  for (auto _ : state) benchmark::DoNotOptimize(permissions.inputMonitoringAccess());
}
BENCHMARK(BM_PermissionCheckWalkingSysfs);

void BM_PermissionCheckFromTheMonitorsList(benchmark::State& state) {
  Desk desk;
  auto clock = std::make_shared<FakeClock>();
  auto queue = std::make_shared<ManualMainQueue>(clock);
  auto hid = std::make_shared<LinuxHidSystem>(
      queue, clock,
      LinuxHidSystem::Options{.sysfsRoot = desk.sys.sysRoot(),
                              .devRoot = desk.sys.devRoot(),
                              .discovery = [&desk] { return std::make_unique<testing::PresentHidrawNodes>(desk.nodes); }});
  const auto manager = hid->makeManager();
  if (manager->open() != HidStatus::success) {
    state.SkipWithError("the HID manager did not open");
    return;
  }
  queue->runUntilIdle();
  const LinuxPermissions permissions(nullptr, {.sysfsRoot = desk.sys.sysRoot(), .devRoot = desk.sys.devRoot(), .hid = hid});
  for (auto _ : state) benchmark::DoNotOptimize(permissions.inputMonitoringAccess());
}
BENCHMARK(BM_PermissionCheckFromTheMonitorsList);

// One tick of the running poll and the read it posts, over permissions that answer at once.
void BM_PermissionPollTick(benchmark::State& state) {
  auto clock = std::make_shared<FakeClock>();
  auto queue = std::make_shared<ManualMainQueue>(clock);
  std::size_t readings = 0;
  PermissionPoll poll(queue, std::make_shared<SimPermissions>(), true,
                      [&readings](const PermissionPoll::Reading&) { ++readings; });
  poll.start();
  queue->advance(PermissionPoll::kInterval);  // warm: the queue's storage is grown
  std::size_t n = 0;
  const std::size_t before = orvelo::bench::allocations.load();
  for (auto _ : state) {
    queue->advance(PermissionPoll::kInterval);
    ++n;
  }
  benchmark::DoNotOptimize(readings);
  state.counters["allocs/tick"] =
      static_cast<double>(orvelo::bench::allocations.load() - before) / static_cast<double>(n == 0 ? 1 : n);
}
BENCHMARK(BM_PermissionPollTick);

}  // namespace
