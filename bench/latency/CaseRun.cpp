/*
 * Runs one latency case: it builds the application's services with a sim touchscreen and probed
 * HID and event output, then starts either the headless driver on a loop queue or the tray
 * application on Qt's event loop. A Session posts a timed script on the main queue that plugs the
 * device, taps it twice, shows the case's window and then starts a Feeder thread. The Feeder hands
 * sweep reports over at the case's rate and switches the probe's recording around the measured
 * span. When the span ends the finish runs on the main queue, terminating the delegate and
 * stopping the loop, and summarise turns the probe's samples into percentiles and a processor
 * share. resultLine and parseResultLine carry that result between processes as one text line.
 */
#include "CaseRun.h"

#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "LatencyProbe.h"
#include "app/AppDelegate.h"
#include "app/panel/ContentView.h"
#include "app/HIDManagerUiCoordinator.h"
#include "app/shell/HeadlessShellPresenter.h"
#include "app/identify/IdentifyPresenter.h"
#include "app/setup/TouchSetupWindowPresenter.h"
#include "app/UiRefresh.h"
#include "app/shell/WindowShellPresenter.h"
#include "app/qt/QtMainQueue.h"
#include "app/qt/QtWindowSystem.h"
#include "app/qt/panel/TrayController.h"
#include "foundation/AppInfo.h"
#include "foundation/KeyValueStore.h"
#include "foundation/LoopMainQueue.h"
#include "platform/linux/LinuxSystemServices.h"
#include "platform/sim/SimDisplayServices.h"
#include "platform/sim/SimPermissions.h"
#include "routing/DisplayTopologyProvider.h"
#include "support/HidFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo::latency {
namespace {

// Both sceneName and sceneNamed search this table, one looking up by value and the other by name;
// each scene and each name appears once, so the first match is the only one.
constexpr std::array<std::pair<Scene, std::string_view>, 5> kSceneNames{{
    {Scene::headless, "headless"},
    {Scene::overview, "overview"},
    {Scene::settings, "settings"},
    {Scene::wizard, "wizard"},
    {Scene::calibration, "calibration"},
}};

// When things happen after the application has launched, seconds. The touchscreen is plugged,
// proven by a first tap and acted on from the second; the case's window opens while nothing
// touches; the contacts land and move for kWarmUp before the measured span starts.
constexpr double kPlugAt = 0.3;
constexpr std::array<double, 2> kTapsAt{1.0, 2.0};
// The release is posted this long after each press, so each tap is a 50 ms touch.
constexpr double kTapLength = 0.05;
constexpr double kShowAt = 3.0;
// Feeding starts 0.8 s after the window is asked for, which gives it time to open before any
// contact lands.
constexpr double kFeedAt = 3.8;
constexpr double kWarmUp = 1.0;

// Logical units of the sim touchscreen (0...4095 on each axis over the 1920 x 1080 screen). The
// touches stay in the right-hand third, clear of the panel (moved to the top-left corner) and of
// the centred wizard, so the posted input never presses the windows being measured.
constexpr std::int64_t kTapX = 3500;
constexpr std::int64_t kTapY = 3500;
constexpr std::int64_t kSweepLeft = 2900;
constexpr std::int64_t kContactSpacing = 120;
constexpr std::int64_t kSweepTop = 300;
constexpr std::int64_t kSweepStep = 10;
constexpr int kSweepReports = 200;  // one way, then back

using Seconds = std::chrono::duration<double>;

// The X screen the caller starts, in points, and the identity of its stand-in display.
constexpr double kScreenWidth = 1920;
constexpr double kScreenHeight = 1080;
constexpr const char* kDisplayUUID = "6A3E1C52-1F0B-4E7D-9C55-0A7F2B9D4E11";

// This is CPU time summed over all of the process's threads, so dividing it by wall time over the
// same span gives a share of one core that can pass 100 when several threads are busy.
double processSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// `contacts` fingers side by side sweeping down and back up, never lifting.
std::vector<std::vector<std::uint8_t>> sweep(const fixtures::MultiFingerTouchScreen& screen, int contacts) {
  std::vector<std::vector<std::uint8_t>> reports;
  for (int i = 0; i < 2 * kSweepReports; ++i) {
    // The step climbs 0…199 on the way down and falls 200…1 on the way back; i = 200 gives 200, i
    // = 399 gives 1. The Feeder wraps back to step 0, so y runs 300…2300 and back without a jump.
    const int step = i < kSweepReports ? i : 2 * kSweepReports - i;
    std::vector<fixtures::Slot> slots;
    for (int c = 0; c < contacts; ++c) {
      // Contact c has id c + 1 and x = 2900 + 120·c, so ten contacts span x 2900…3980, inside the
      // 4095 range.
      slots.push_back({true, static_cast<std::uint32_t>(c + 1), kSweepLeft + kContactSpacing * c,
                       kSweepTop + kSweepStep * step});
    }
    // The second argument is the contact count, and every report carries all the contacts.
    reports.push_back(screen.report(slots, static_cast<std::uint32_t>(contacts)));
  }
  return reports;
}

// The controller: a thread that hands the reports over at the rate, stamping each as it goes, as
// the hidraw reading thread does; the main queue sends what waits to the sim device in one task.
class Feeder {
 public:
  // Each report is kept whole and picked by index at send time, so the thread only passes indices
  // and arrival stamps.
  Feeder(std::shared_ptr<MainQueue> queue, std::shared_ptr<SimHidDevice> device, std::shared_ptr<LatencyProbe> probe,
         std::vector<std::vector<std::uint8_t>> reports)
      : queue_(std::move(queue)), device_(std::move(device)), probe_(std::move(probe)), reports_(std::move(reports)) {
    // Reserving capacity lets a few waiting arrivals be queued and swapped without growing the
    // vectors on each turn.
    waiting_.reserve(64);
    taken_.reserve(64);
  }
  // Joining here means the thread, which uses `this`, never outlives the Feeder.
  ~Feeder() {
    if (thread_.joinable()) thread_.join();
  }
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

  // Feeds for the warm-up and `seconds` more, then runs `finished` on the main queue.
  void start(int rate, double seconds, std::function<void()> finished) {
    // `finished` is posted to the main queue rather than called on this thread, so it can touch
    // the application. It runs after feed has written the measured figures.
    thread_ = std::thread([this, rate, seconds, finished = std::move(finished)]() mutable {
      feed(rate, seconds);
      queue_->post(std::move(finished));
    });
  }

  double measuredWallSeconds() const { return wall_; }
  double measuredProcessorSeconds() const { return processor_; }

 private:
  struct Arrival {
    std::size_t index;
    Steady::time_point at;
  };

  void feed(int rate, double seconds) {
    // The period is truncated to the clock's tick; for example, 240 reports a second gives about
    // 4.17 ms.
    const auto period = std::chrono::duration_cast<Steady::duration>(Seconds(1.0 / rate));
    auto next = Steady::now();
    const auto measureFrom = next + std::chrono::duration_cast<Steady::duration>(Seconds(kWarmUp));
    const auto end = measureFrom + std::chrono::duration_cast<Steady::duration>(Seconds(seconds));
    std::optional<std::pair<Steady::time_point, double>> started;
    // `next` advances by whole periods from the first tick, not from each wake-up. After a late
    // wake the next sleep_until returns at once, so the average rate holds. The index wraps modulo
    // the report count, so the sweep repeats for as long as the span lasts.
    for (std::size_t index = 0;; index = (index + 1) % reports_.size(), next += period) {
      std::this_thread::sleep_until(next);
      const auto now = Steady::now();
      // The first tick at or after the warm-up starts the measurement. It records the wall and CPU
      // starting points and turns the probe's recording on.
      if (!started && now >= measureFrom) {
        started = {now, processSeconds()};
        probe_->recording = true;
      }
      // The tick that reaches the end hands nothing over and closes both figures. `started` is
      // always set by then as long as `seconds` is not negative, because the end lies after
      // measureFrom.
      if (now >= end) {
        probe_->recording = false;
        wall_ = Seconds(now - started->first).count();
        processor_ = processSeconds() - started->second;
        return;
      }
      hand(Arrival{index, now});
    }
  }

  // Every arrival is queued under the lock, but only the first one since the last send posts a
  // task. If the main thread lags, the arrivals gathered meanwhile go out together in one send.
  void hand(Arrival arrival) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(arrival);
    if (std::exchange(posted_, true)) return;
    queue_->post([this] { send(); });
  }

  // Main thread.
  void send() {
    {
      // Swapping out the batch and clearing posted_ under the lock lets the next hand post a fresh
      // task. The reports are then sent outside the lock, so the feeder thread never waits on
      // delivery.
      std::lock_guard lock(mutex_);
      taken_.swap(waiting_);
      posted_ = false;
    }
    for (const auto& arrival : taken_) {
      // The arrival goes to the probe before the bytes go to the device, so the probe's in-flight
      // queue already holds it when the device delivers the report.
      probe_->sent(arrival.at);
      device_->sendReportBytes(reports_[arrival.index]);
    }
    // Clearing keeps the capacity, which swaps back to waiting_ on the next send.
    taken_.clear();
  }

  std::shared_ptr<MainQueue> queue_;
  std::shared_ptr<SimHidDevice> device_;
  std::shared_ptr<LatencyProbe> probe_;
  const std::vector<std::vector<std::uint8_t>> reports_;
  std::mutex mutex_;
  std::vector<Arrival> waiting_;  // under mutex_
  bool posted_ = false;           // under mutex_
  std::vector<Arrival> taken_;    // main thread
  std::thread thread_;
  double wall_ = 0;       // written by the thread before `finished` is posted
  double processor_ = 0;  // the same
};

// The session's ports, with the sim touchscreen for hidraw, every permission granted (the sim
// device needs no node access) and the output told to the probe.
struct BenchServices {
  SystemServices services;
  std::shared_ptr<SimHidSystem> hid;
};

// Starts from the Linux services on `bus` and then replaces the HID system, permissions and
// displays. It also wraps the Linux event output that is already in place.
BenchServices benchServices(const std::shared_ptr<MainQueue>& queue, const std::string& bus,
                            const std::shared_ptr<LatencyProbe>& probe) {
  auto desktop = makeLinuxSystemServices(queue, {.systemBusAddress = bus, .accessibilityBusAddress = bus});
  BenchServices bench{std::move(desktop.services), nullptr};
  // The bare sim system is kept alongside so the Session can plug devices into it, while the
  // application sees only the probed wrapper around it.
  bench.hid = std::make_shared<SimHidSystem>(queue, bench.services.clock);
  bench.services.hid = std::make_shared<ProbedHidSystem>(bench.hid, probe);
  bench.services.permissions = std::make_shared<SimPermissions>();
  // Xvfb's one output has no EDID, so the display has no identity a touchscreen could be routed
  // to; the sim's one display of the same size and place stands in for it.
  bench.services.displays = std::make_shared<SimDisplayServices>(
      std::vector<SimDisplayServices::SimScreen>{{.frame = Rect{0, 0, kScreenWidth, kScreenHeight},
                                                  .name = "Display",
                                                  .displayID = 1,
                                                  .uuid = std::string(kDisplayUUID)}},
      queue);
  bench.services.eventOutput = std::make_shared<ProbedEventOutput>(bench.services.eventOutput, probe);
  return bench;
}

// Defaults live in memory and application support lives under the run's folder, so nothing
// outlasts the case.
AppDelegate::Environment environmentIn(const testing::TemporaryFolder& folder, SystemServices services,
                                       std::shared_ptr<ShellPresenter> presenter) {
  AppDelegate::Environment environment;
  environment.services = std::move(services);
  environment.defaults = KeyValueStore::inMemory();
  environment.appSupportDirectory = folder / "com.orvelo.driver";
  environment.presenter = std::move(presenter);
  // The wizard opens when a case asks for it, never on its own at the first touch.
  environment.automaticDisplaySetupAttachment = [](HIDManager&) -> std::optional<Uuid> { return std::nullopt; };
  return environment;
}

// The tray application's objects as the program wires them, for the parts a case shows.
class TrayScene {
 public:
  // The topology closure is handed to the presenters before delegate_ exists, so it checks for the
  // delegate and yields an empty topology until one is made.
  TrayScene(const std::shared_ptr<QtMainQueue>& queue, const testing::TemporaryFolder& folder, SystemServices services) {
    const auto workspace = services.workspace;
    auto refresh = std::make_shared<UiRefresh>(queue);
    windows_ = std::make_shared<QtWindowSystem>(refresh);
    const auto topology = [this] {
      const auto provider = delegate_ ? delegate_->topologyProvider() : nullptr;
      return provider ? provider->current() : DisplayTopology();
    };
    identify_ = std::make_shared<IdentifyPresenter>(windows_, queue, topology);
    setupWindows_ = std::make_shared<TouchSetupWindowPresenter>(windows_, topology, queue);
    auto presenter = std::make_shared<WindowShellPresenter>(windows_, services.permissions, identify_, setupWindows_);
    delegate_ = AppDelegate::make(environmentIn(folder, std::move(services), std::move(presenter)));
    coordinator_ = std::make_shared<HIDManagerUiCoordinator>(delegate_->hidManager());
    // The coordinator's callback holds only a weak reference, so it does nothing once the refresh
    // is gone.
    refresh->keep(coordinator_->subscribeWillChange([weak = std::weak_ptr<UiRefresh>(refresh)] {
      if (const auto locked = weak.lock()) locked->markDirty();
    }));
    panel_ = std::make_shared<ContentView>(*coordinator_, AppInfo::main());
    panel_->services() = {
        .settings = delegate_->settings(),
        .identify = identify_,
        .setupWindows = setupWindows_,
        .supportReports = nullptr,
        .updater = delegate_->updater(),
        .presentingWindow = [this]() -> std::shared_ptr<WindowHandle> { return tray_ ? tray_->panelWindow() : nullptr; },
        .showHelp = [] {},
        .quit = [] {},
        .openPermissionSettings = [](TouchSetupPermission) {},
        .rawSampleSource = coordinator_,
    };
    auto& extra = panel_->services();
    // The aliasing constructor shares ownership of the delegate while pointing at its login item
    // manager, so the manager cannot outlive the delegate.
    extra.loginItems = std::shared_ptr<LoginItemManager>(delegate_, &delegate_->loginItemManager());
    extra.learnedDevices = delegate_->learnedDeviceStore();
    extra.workspace = workspace;
    extra.windows = windows_;
    extra.mainQueue = queue;
    // As in a session with a tray: the panel waits for the icon instead of opening at start.
    tray_ = std::make_unique<TrayController>(windows_, panel_, TrayController::StatusFeed::of(delegate_->hidManager()),
                                             TrayController::Actions{.help = [] {},
                                                                     .quit = [] {},
                                                                     .panelCreated = {},
                                                                     .trayAvailable = [] { return true; }});
  }
  ~TrayScene() { tray_.reset(); }
  TrayScene(const TrayScene&) = delete;
  TrayScene& operator=(const TrayScene&) = delete;

  const std::shared_ptr<AppDelegate>& delegate() const { return delegate_; }
  // The tray starts before the delegate finishes launching, so the tray is already running when
  // launch completes.
  void launch() {
    tray_->start();
    delegate_->applicationDidFinishLaunching();
  }
  void show(Scene scene, std::ostream& errors);

 private:
  std::shared_ptr<QtWindowSystem> windows_;
  std::shared_ptr<IdentifyPresenter> identify_;
  std::shared_ptr<TouchSetupWindowPresenter> setupWindows_;
  std::shared_ptr<AppDelegate> delegate_;
  std::shared_ptr<HIDManagerUiCoordinator> coordinator_;
  std::shared_ptr<ContentView> panel_;
  std::unique_ptr<TrayController> tray_;
};

void TrayScene::show(Scene scene, std::ostream& errors) {
  // Any message the wizard or calibration window reports is written to `errors`; an empty optional
  // writes nothing.
  const auto report = [&errors](const std::optional<std::string>& message) {
    if (message) errors << "bench_latency: the window says: " << *message << "\n";
  };
  switch (scene) {
    case Scene::headless:
      return;
    case Scene::settings:
      panel_->showSettings();
      // The settings case selects the settings page first and then shows the panel like the
      // overview case.
      [[fallthrough]];
    case Scene::overview:
      tray_->showPanel();
      if (auto* widget = QtWindowSystem::widgetOf(tray_->panelWindow().get())) widget->move(0, 0);
      return;
    case Scene::wizard:
      setupWindows_->presentWizard(*coordinator_, *identify_, false, report);
      return;
    case Scene::calibration:
      setupWindows_->presentCalibration(*coordinator_, *identify_, std::nullopt, report);
      return;
  }
}

// The touchscreen and its script of taps and moves, on the main queue in real time.
class Session {
 public:
  // Everything is scheduled relative to the moment play is called, so play must run before the
  // queue starts running.
  Session(std::shared_ptr<MainQueue> queue, std::shared_ptr<SimHidSystem> hid, std::shared_ptr<LatencyProbe> probe)
      : queue_(std::move(queue)), hid_(std::move(hid)), probe_(std::move(probe)) {}

  // Plugs, taps, runs `show` and feeds `spec`; `finished` runs once the measured span is over.
  void play(const CaseSpec& spec, std::function<void()> show, std::function<void()> finished) {
    // Every posted step is kept in steps_ for the session's lifetime. The taps and the feed use
    // device_, which relies on the plug running first, at 0.3 s.
    keep(queue_->postAfter(kPlugAt, [this] { device_ = hid_->plug(script()); }));
    for (const double at : kTapsAt) {
      // The press sets contact 1 down with a count of 1, and the release 50 ms later lifts it with
      // a count of 0.
      keep(queue_->postAfter(at, [this] { device_->sendReport(screen_.report({{true, 1, kTapX, kTapY}}, 1)); }));
      keep(queue_->postAfter(at + kTapLength, [this] { device_->sendReport(screen_.report({{false, 1, kTapX, kTapY}}, 0)); }));
    }
    keep(queue_->postAfter(kShowAt, std::move(show)));
    keep(queue_->postAfter(kFeedAt, [this, spec, finished = std::move(finished)]() mutable {
      // The Feeder is made only at 3.8 s, with the device plugged at 0.3 s; `spec` is copied into
      // the step so it outlives the caller's argument.
      feeder_ = std::make_unique<Feeder>(queue_, device_, probe_, sweep(screen_, spec.contacts));
      feeder_->start(spec.rate, spec.seconds, std::move(finished));
    }));
  }
  // This stays null until the feed step runs, and both run functions dereference it only after
  // `finished` has stopped the loop.
  const Feeder* feeder() const { return feeder_.get(); }

 private:
  SimHidDevice::Script script() const {
    SimHidDevice::Script script;
    script.descriptor = screen_.descriptor();
    script.properties["VendorID"] = HidProperty{std::int64_t{0x1A2B}};
    script.properties["ProductID"] = HidProperty{std::int64_t{0x00C4}};
    script.properties["Transport"] = HidProperty{std::string("USB")};
    script.properties["Product"] = HidProperty{std::string("Latency touchscreen")};
    return script;
  }
  void keep(std::shared_ptr<WorkItem> item) { steps_.push_back(std::move(item)); }

  std::shared_ptr<MainQueue> queue_;
  std::shared_ptr<SimHidSystem> hid_;
  std::shared_ptr<LatencyProbe> probe_;
  fixtures::MultiFingerTouchScreen screen_{};
  std::shared_ptr<SimHidDevice> device_;
  std::vector<std::shared_ptr<WorkItem>> steps_;
  std::unique_ptr<Feeder> feeder_;
};

// Nearest rank with rounding, in microseconds. For 101 samples, 0.99 gives 0.99·100 + 0.5 = 99.5,
// which truncates to rank 99; a share of 1.0 gives the last value, the maximum. Empty input gives
// 0.
double percentile(const std::vector<Steady::duration>& sorted, double share) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
  return std::chrono::duration<double, std::micro>(sorted[std::min(rank, sorted.size() - 1)]).count();
}

// The probe's samples are copied and then sorted, because percentile expects its input in order.
CaseResult summarise(const LatencyProbe& probe, const Feeder& feeder) {
  auto sorted = probe.samples();
  std::sort(sorted.begin(), sorted.end());
  CaseResult result;
  result.reports = probe.reportsDelivered();
  result.samples = sorted.size();
  result.p50 = percentile(sorted, 0.50);
  result.p99 = percentile(sorted, 0.99);
  result.max = percentile(sorted, 1.0);
  auto handled = probe.handledSamples();
  std::sort(handled.begin(), handled.end());
  result.handledP50 = percentile(handled, 0.50);
  result.handledP99 = percentile(handled, 0.99);
  const double wall = feeder.measuredWallSeconds();
  // A zero wall time, meaning the measured span never started, gives 0 rather than a division by
  // zero.
  result.processorPercent = wall > 0 ? 100.0 * feeder.measuredProcessorSeconds() / wall : 0;
  return result;
}

std::optional<CaseResult> runHeadless(const CaseSpec& spec, const std::string& bus, const testing::TemporaryFolder& folder) {
  auto queue = std::make_shared<LoopMainQueue>();
  // The probe is sized for every report of the warm-up and the span, plus slack; for example, 240
  // × (5 + 1) + 64 = 1504.
  auto probe = std::make_shared<LatencyProbe>(static_cast<std::size_t>(spec.rate * (spec.seconds + kWarmUp)) + 64);
  auto bench = benchServices(queue, bus, probe);
  auto delegate =
      AppDelegate::make(environmentIn(folder, bench.services, std::make_shared<HeadlessShellPresenter>()));
  Session session(queue, bench.hid, probe);
  // Launch is posted so it runs as the loop's first turn, before the timed steps, the first of
  // which is the plug at 0.3 s.
  queue->post([&] { delegate->applicationDidFinishLaunching(); });
  session.play(spec, [] {}, [&] {
    delegate->applicationWillTerminate();
    // The stop is posted as a separate task, so it runs after the current turn that terminates the
    // delegate has finished.
    queue->post([&queue] { queue->stop(); });
  });
  queue->run();
  return summarise(*probe, *session.feeder());
}

std::optional<CaseResult> runTray(const CaseSpec& spec, const std::string& bus, const testing::TemporaryFolder& folder,
                                  int argc, char** argv, std::ostream& errors) {
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvelo"));
  // Qt would otherwise quit when the last window closes; the run must end only through the finish
  // step.
  QApplication::setQuitOnLastWindowClosed(false);
  auto queue = std::make_shared<QtMainQueue>();
  auto probe = std::make_shared<LatencyProbe>(static_cast<std::size_t>(spec.rate * (spec.seconds + kWarmUp)) + 64);
  auto bench = benchServices(queue, bus, probe);
  std::optional<CaseResult> result;
  {
    TrayScene scene(queue, folder, bench.services);
    Session session(queue, bench.hid, probe);
    queue->post([&] { scene.launch(); });
    session.play(
        spec, [&] { scene.show(spec.scene, errors); },
        [&] {
          scene.delegate()->applicationWillTerminate();
          queue->post([] { QApplication::quit(); });
        });
    // A non-zero exit from Qt's loop means the case did not finish, so no result is given.
    if (QApplication::exec() != 0) return std::nullopt;
    result = summarise(*probe, *session.feeder());
  }
  return result;
}

}  // namespace

std::string_view sceneName(Scene scene) {
  for (const auto& [value, name] : kSceneNames) {
    if (value == scene) return name;
  }
  // A value that is not in the table gives "?".
  return "?";
}

std::optional<Scene> sceneNamed(std::string_view name) {
  for (const auto& [value, text] : kSceneNames) {
    // The name must match exactly, including case.
    if (text == name) return value;
  }
  return std::nullopt;
}

std::optional<CaseResult> runCase(const CaseSpec& spec, const std::string& bus, int argc, char** argv,
                                  std::ostream& errors) {
  // Everything the application reads or writes of the user's lives in a folder of the run's own.
  testing::TemporaryFolder folder;
  // Each XDG variable points to a subfolder named after it. They are set before any application
  // object is made, so every object reads them.
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    ::setenv(variable, (folder / variable).c_str(), 1);
  }
  if (spec.scene == Scene::headless) return runHeadless(spec, bus, folder);
  return runTray(spec, bus, folder, argc, argv, errors);
}

// The field order here must stay the same as the order parseResultLine reads.
std::string resultLine(const CaseResult& result) {
  char line[200];
  std::snprintf(line, sizeof line, "RESULT %llu %llu %.1f %.1f %.1f %.1f %.1f %.3f",
                static_cast<unsigned long long>(result.reports), static_cast<unsigned long long>(result.samples),
                result.p50, result.p99, result.max, result.handledP50, result.handledP99, result.processorPercent);
  return line;
}

std::optional<CaseResult> parseResultLine(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::string tag;
  CaseResult result;
  in >> tag >> result.reports >> result.samples >> result.p50 >> result.p99 >> result.max >> result.handledP50 >>
      result.handledP99 >> result.processorPercent;
  // The parse fails if any field is missing or unreadable or the tag differs; trailing text after
  // the last field is ignored.
  if (!in || tag != "RESULT") return std::nullopt;
  return result;
}

}  // namespace orvelo::latency
