// One raw input report through the whole application as the simulated run drives it: the sim
// device hands the bytes to the device layer, which decodes them into a frame for the
// coordinator, the recognizer and the injector, down to the simulated event output. 1, 2 and 10
// contacts move together on a ten-finger touchscreen at 240 reports a second, never lifting, so
// every report is the steady state of a held gesture. "allocs/report" counts heap allocations
// per report over the timed iterations. The serial-numbered case runs them from a touchscreen
// whose identity may be stored, still on the shared display. The per-touchscreen case plugs two
// touchscreens, each bound to the display by a pairing stored under its serial number, and
// reports from the first: every report goes through that touchscreen's own route.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "AllocationCounter.h"
#include "app/AppDelegate.h"
#include "app/shell/HeadlessShellPresenter.h"
#include "foundation/KeyValueStore.h"
#include "platform/sim/SimSystemServices.h"
#include "routing/DisplayIdentity.h"
#include "support/HidFixtures.h"

// Benchmarks link the product libraries only (the release preset builds no tests), so the
// descriptor builder's two sources are compiled in here.
#include "support/HidDescriptorBuilder.cpp"  // NOLINT(bugprone-suspicious-include)
#include "support/HidFixtures.cpp"           // NOLINT(bugprone-suspicious-include)

namespace orvelo {
namespace {

constexpr double kReportInterval = 1.0 / 240;  // seconds
constexpr int kFrameStep = 12;                  // logical units a report, about 5 px
constexpr int kSweepReports = 200;              // reports one way, then back

// The sim display's identity.
constexpr const char* kDisplayUUID = "6A3E1C52-1F0B-4E7D-9C55-0A7F2B9D4E11";

// Shared: one display serves every touchscreen. Shared with a serial number: the same, for a
// touchscreen whose identity may be stored, so routing asks after its stored pairing. Per
// touchscreen: two touchscreens with serial numbers, each bound to the display.
enum class Routing { shared, sharedWithSerialNumber, perTouchscreen };

// The application on the sim ports with one ten-finger touchscreen plugged (two per touchscreen),
// opened and past its first touch, in a folder of its own that goes with it.
class WholeApp {
 public:
  explicit WholeApp(Routing routing = Routing::shared) {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "orvelo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    AppDelegate::Environment environment;
    environment.services = sim_.services;
    environment.defaults = KeyValueStore::inMemory();
    environment.appSupportDirectory = folder_ / "com.orvelo.driver";
    environment.presenter = std::make_shared<HeadlessShellPresenter>();
    delegate_ = AppDelegate::make(std::move(environment));
    sim_.mainQueue->runUntilIdle();
    delegate_->applicationDidFinishLaunching();
    sim_.mainQueue->runUntilIdle();

    SimHidDevice::Script script;
    script.descriptor = screen_.descriptor();
    script.properties["VendorID"] = HidProperty{std::int64_t{0x1A2B}};
    script.properties["ProductID"] = HidProperty{std::int64_t{0x00C4}};
    script.properties["Transport"] = HidProperty{std::string("USB")};
    script.properties["Product"] = HidProperty{std::string("Bench touchscreen")};
    if (routing != Routing::shared) script.properties["SerialNumber"] = HidProperty{std::string("BENCH-A")};
    device_ = sim_.hid->plug(script);
    if (routing == Routing::perTouchscreen) {
      script.properties["SerialNumber"] = HidProperty{std::string("BENCH-B")};
      other_ = sim_.hid->plug(std::move(script));
    }
    sim_.mainQueue->advance(0.5);
    // A first touch proves the touchscreen; a tap after it is the first the driver acts on.
    tapEach();
    if (routing == Routing::perTouchscreen) {
      bound_ = bindToDisplay();
      // Touches under the new routes keep both captures past their probation.
      tapEach();
    }
  }
  ~WholeApp() {
    delegate_->applicationWillTerminate();
    sim_.mainQueue->runUntilIdle();
    delegate_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  WholeApp(const WholeApp&) = delete;
  WholeApp& operator=(const WholeApp&) = delete;

  // Reports of `contacts` fingers side by side sweeping down and back up: precomputed, so the
  // timed loop only hands bytes over.
  std::vector<std::vector<std::uint8_t>> sweep(std::uint32_t contacts) const {
    std::vector<std::vector<std::uint8_t>> reports;
    for (int i = 0; i < 2 * kSweepReports; ++i) {
      const int step = i < kSweepReports ? i : 2 * kSweepReports - i;
      std::vector<fixtures::Slot> slots;
      for (std::uint32_t c = 0; c < contacts; ++c) {
        slots.push_back({true, c + 1, 600 + 300 * std::int64_t{c}, 800 + kFrameStep * std::int64_t{step}});
      }
      reports.push_back(screen_.report(slots, contacts));
    }
    return reports;
  }

  // One report, delivered and followed by everything it sets off that is due within a report
  // interval; the output's record is emptied now and then so it does not grow without end.
  void play(const std::vector<std::uint8_t>& report) {
    device_->sendReportBytes(report);
    sim_.mainQueue->advance(kReportInterval);
    if (sim_.eventOutput->posted().size() >= 4096) {
      posted_ += sim_.eventOutput->posted().size();
      sim_.eventOutput->clearRecords();
    }
  }

  std::size_t postedSoFar() const { return posted_ + sim_.eventOutput->posted().size(); }
  // Per touchscreen: the binding was taken and routing is per touchscreen.
  bool bound() const { return bound_; }

 private:
  void tapEach() {
    for (const auto& device : {device_, other_}) {
      if (!device) continue;
      for (int round = 0; round < 2; ++round) {
        send(*device, fixtures::Slot{true, 1, 2000, 2000}, 1);
        send(*device, fixtures::Slot{false, 1, 2000, 2000}, 0);
        sim_.mainQueue->advance(1.0);
      }
    }
  }

  // Binds both touchscreens to the display: one without a route would lose its capture while
  // the reports are timed.
  bool bindToDisplay() {
    const auto& manager = delegate_->hidManager();
    const auto display = DisplayIdentity::fromString(kDisplayUUID);
    for (const auto& device : {device_, other_}) {
      const auto token = manager->deviceConnection()->routingToken(device->key());
      if (!token || !display || !manager->setScreenBinding(*token, *display, 0)) return false;
    }
    return manager->sourceRoutingEnabled();
  }

  void send(SimHidDevice& device, fixtures::Slot slot, std::uint32_t count) {
    device.sendReport(screen_.report({slot}, count));
    sim_.mainQueue->advance(0.05);
  }

  fixtures::MultiFingerTouchScreen screen_{};
  SimSystemServices sim_ = makeSimSystemServices();
  std::filesystem::path folder_;
  std::shared_ptr<AppDelegate> delegate_;
  std::shared_ptr<SimHidDevice> device_;
  // Per touchscreen: the second touchscreen, which sends nothing once proven.
  std::shared_ptr<SimHidDevice> other_;
  std::size_t posted_ = 0;
  bool bound_ = false;
};

void runReports(benchmark::State& state, WholeApp& app) {
  const auto reports = app.sweep(static_cast<std::uint32_t>(state.range(0)));
  // Lands the contacts and runs one whole sweep, so the timed reports meet warm buffers.
  for (const auto& report : reports) app.play(report);
  std::size_t next = 0;
  const std::size_t allocationsBefore = bench::allocations.load();
  for (auto _ : state) {
    app.play(reports[next]);
    next = next + 1 == reports.size() ? 0 : next + 1;
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["allocs/report"] = static_cast<double>(bench::allocations.load() - allocationsBefore) / iterations;
  if (app.postedSoFar() == 0) state.SkipWithError("the reports posted no event");
}

void BM_WholeAppReport(benchmark::State& state) {
  WholeApp app;
  runReports(state, app);
}
BENCHMARK(BM_WholeAppReport)->ArgName("contacts")->Arg(1)->Arg(2)->Arg(10);

// The same reports from a touchscreen with a serial number.
void BM_WholeAppReportSerialNumbered(benchmark::State& state) {
  WholeApp app(Routing::sharedWithSerialNumber);
  runReports(state, app);
}
BENCHMARK(BM_WholeAppReportSerialNumbered)->ArgName("contacts")->Arg(10);

// The same reports from the first of two touchscreens, through its own route.
void BM_WholeAppReportPerTouchscreen(benchmark::State& state) {
  WholeApp app(Routing::perTouchscreen);
  if (!app.bound()) {
    state.SkipWithError("the touchscreen was not bound to the display");
    return;
  }
  runReports(state, app);
}
BENCHMARK(BM_WholeAppReportPerTouchscreen)->ArgName("contacts")->Arg(10);

}  // namespace
}  // namespace orvelo
