// bench_latency: the time from a touch report's arrival to the event the desktop receives, and
// the processor the whole application spends, with the application running as a user has it.
// See usage below; the figures are read from its table, not checked by the tests.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CaseRun.h"
#include "foundation/Logger.h"
#include "support/DbusDaemon.h"
#include "support/ServiceProcess.h"
#include "support/TemporaryFolder.h"
#include "support/XvfbServer.h"

namespace orvelo::latency {
namespace {

constexpr int kUsageStatus = 2;
constexpr int kSkippedStatus = 77;  // what ctest reads as skipped: no X server to run on
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// A case's process ends well within this after its measured span (start-up takes about 4 s).
constexpr int kCaseOverhead = 60;  // seconds

constexpr std::string_view kUsage =
    "Usage: bench_latency [--seconds S] [--case NAME]... [--rate HZ]... [--contacts N]... [--smoke]\n"
    "\n"
    "Runs the driver as a user has it on a private X server (Xvfb, with openbox when installed,\n"
    "and a private message bus): the tray application on Qt's event loop, or the driver without\n"
    "windows for the headless case; one ten-finger sim touchscreen whose reports a thread hands\n"
    "over at the controller's rate; input posted through XTest. Each case runs in a process of\n"
    "its own and measures, over S seconds (default 5) after a second of warm-up, the time from\n"
    "each report's arrival to the return of the output call that posts its event (XTest has\n"
    "flushed it then), and the processor the process spent, in percent of one core.\n"
    "\n"
    "  --case NAME     headless, overview (the panel open on its Overview), settings (the panel\n"
    "                  on its Settings page), wizard (the setup wizard and its live readout) or\n"
    "                  calibration (the calibration overlay); default: all five.\n"
    "  --rate HZ       reports a second; default: 120 and 240.\n"
    "  --contacts N    contacts moving together; default: 1, 2 and 10.\n"
    "  --smoke         one short case (the panel's Overview, 240 Hz, 1 contact, 1 s); ends with\n"
    "                  status 1 unless its figures are sane, 77 when Xvfb is not installed.\n";

struct Options {
  std::vector<Scene> scenes;
  std::vector<int> rates;
  std::vector<int> contacts;
  int seconds = 5;
  bool smoke = false;
};

std::optional<int> positive(std::string_view text, int most) {
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || value > most) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (text.empty() || value < 1 || value > most) return std::nullopt;
  return value;
}

// Null with the reason written when the arguments do not make a run.
std::optional<Options> parse(const std::vector<std::string_view>& arguments, std::ostream& errors) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto name = arguments[i];
    if (name == "--smoke") {
      options.smoke = true;
      continue;
    }
    if (name != "--case" && name != "--rate" && name != "--contacts" && name != "--seconds") {
      errors << "bench_latency: unknown option '" << name << "'\n";
      return std::nullopt;
    }
    if (i + 1 >= arguments.size()) {
      errors << "bench_latency: " << name << " needs a value\n";
      return std::nullopt;
    }
    const auto value = arguments[++i];
    if (name == "--case") {
      const auto scene = sceneNamed(value);
      if (!scene) {
        errors << "bench_latency: no case named '" << value << "'\n";
        return std::nullopt;
      }
      options.scenes.push_back(*scene);
      continue;
    }
    const auto number = positive(value, name == "--rate" ? 1000 : name == "--contacts" ? 10 : 600);
    if (!number) {
      errors << "bench_latency: " << name << " takes a whole number in range, not '" << value << "'\n";
      return std::nullopt;
    }
    if (name == "--rate") options.rates.push_back(*number);
    if (name == "--contacts") options.contacts.push_back(*number);
    if (name == "--seconds") options.seconds = *number;
  }
  if (options.smoke) options = {{Scene::overview}, {240}, {1}, 1, true};
  if (options.scenes.empty()) {
    options.scenes = {Scene::headless, Scene::overview, Scene::settings, Scene::wizard, Scene::calibration};
  }
  if (options.rates.empty()) options.rates = {120, 240};
  if (options.contacts.empty()) options.contacts = {1, 2, 10};
  return options;
}

// The window manager's own settings, not the machine's or the user's: one desktop and no mouse
// bindings. The touches land on the bare root window, where the stock bindings turn a wheel
// event into a desktop switch; that moves the focus, and the driver rightly ends a scroll whose
// foreground application changed, so every two-finger case would stop after a few events.
constexpr std::string_view kWindowManagerConfig =
    "<?xml version=\"1.0\"?>\n"
    "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
    "  <desktops><number>1</number></desktops>\n"
    "</openbox_config>\n";

// The private desktop the cases run on; stopped at scope exit.
struct Desktop {
  std::unique_ptr<testing::TemporaryFolder> folder = std::make_unique<testing::TemporaryFolder>();
  std::unique_ptr<testing::XvfbServer> x;
  std::unique_ptr<testing::DbusDaemon> bus;
  std::unique_ptr<testing::ServiceProcess> windowManager;
};

std::optional<Desktop> startDesktop(std::ostream& errors) {
  Desktop desktop;
  auto x = testing::XvfbServer::start(kScreenWidth, kScreenHeight);
  if (!x) {
    errors << "bench_latency: cannot start Xvfb: " << x.error() << "\n";
    return std::nullopt;
  }
  desktop.x = std::move(*x);
  auto bus = testing::DbusDaemon::start();
  if (!bus) {
    errors << "bench_latency: cannot start a message bus: " << bus.error() << "\n";
    return std::nullopt;
  }
  desktop.bus = std::move(*bus);
  if (const auto openbox = testing::ServiceProcess::find("openbox")) {
    const auto config = *desktop.folder / "openbox-rc.xml";
    std::ofstream(config) << kWindowManagerConfig;
    auto started = testing::ServiceProcess::start(
        *openbox, {"--config-file", config.string()}, std::chrono::seconds(10),
        {.environment = testing::ServiceProcess::environmentWith({"DISPLAY=" + desktop.x->displayName()}), .announces = false});
    if (started) desktop.windowManager = std::move(*started);
  }
  return desktop;
}

// Runs one case in a process of its own and reads its result line.
std::optional<CaseResult> measure(const Desktop& desktop, Scene scene, int rate, int contacts, int seconds,
                                  std::ostream& errors) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  const auto timeout = std::chrono::seconds(seconds + kCaseOverhead);
  auto child = testing::ServiceProcess::start(
      self,
      {"--run-case", std::string(sceneName(scene)), std::to_string(rate), std::to_string(contacts),
       std::to_string(seconds), desktop.bus->address()},
      timeout,
      {.environment = testing::ServiceProcess::environmentWith(
           {"DISPLAY=" + desktop.x->displayName(), "DBUS_SESSION_BUS_ADDRESS=" + desktop.bus->address()}),
       .announces = false,
       .talks = true});
  if (!child) {
    errors << "bench_latency: cannot start the case: " << child.error() << "\n";
    return std::nullopt;
  }
  auto line = (*child)->readLine(std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
  const auto result = line ? parseResultLine(*line) : std::nullopt;
  if (!result) {
    errors << "bench_latency: the " << sceneName(scene) << " case gave no result:\n" << (*child)->output() << "\n";
  } else if (std::getenv("ORVELO_LOG_LEVEL") != nullptr) {
    // The case's log, at the level asked for.
    errors << (*child)->output();
  }
  return result;
}

void printRow(Scene scene, int rate, int contacts, const CaseResult& r) {
  std::printf("%-12s %5d %8d %9llu %9llu ", std::string(sceneName(scene)).c_str(), rate, contacts,
              static_cast<unsigned long long>(r.reports), static_cast<unsigned long long>(r.samples));
  std::printf("%9.0f %9.0f ", r.handledP50, r.handledP99);
  // Reports that posted nothing (a window takes the touches; a hand acts on lift) have no
  // latency to an event.
  if (r.samples == 0) {
    std::printf("%9s %9s %9s", "-", "-", "-");
  } else {
    std::printf("%9.0f %9.0f %9.0f", r.p50, r.p99, r.max);
  }
  std::printf(" %9.2f\n", r.processorPercent);
  std::fflush(stdout);
}

// The smoke run's figures: reports flowed, no more than the rate allows, most posted an event,
// and the numbers are numbers a running program can have. Nothing here depends on how fast the
// machine is: on a loaded one the feeding thread hands over fewer reports (those due after the
// span are dropped) and a post can take a second, and neither is a fault of the program.
bool sane(const CaseResult& r, int rate, int seconds) {
  const double expected = static_cast<double>(rate) * seconds;
  return r.reports > 0 && r.reports <= expected * 2 && r.samples >= r.reports / 2 && r.p50 > 0 && r.handledP50 > 0 &&
         r.handledP50 <= r.handledP99 && r.p50 <= r.p99 && r.p99 <= r.max && r.processorPercent > 0 &&
         r.processorPercent < 100.0 * 64;
}

int runAll(const Options& options) {
  auto desktop = startDesktop(std::cerr);
  if (!desktop) return EXIT_FAILURE;
  // "taken": to the frame handled; "posted": to the return of the post of its event.
  std::printf("%-12s %5s %8s %9s %9s %9s %9s %9s %9s %9s %9s\n", "case", "Hz", "contacts", "reports", "events",
              "taken p50", "taken p99", "post p50", "post p99", "post max", "cpu %");
  bool allSane = true;
  for (const auto scene : options.scenes) {
    for (const int rate : options.rates) {
      for (const int contacts : options.contacts) {
        const auto result = measure(*desktop, scene, rate, contacts, options.seconds, std::cerr);
        if (!result) {
          allSane = false;
          continue;
        }
        printRow(scene, rate, contacts, *result);
        allSane = allSane && sane(*result, rate, options.seconds);
      }
    }
  }
  if (options.smoke && !allSane) std::cerr << "bench_latency: the smoke case's figures are not sane\n";
  return options.smoke && !allSane ? EXIT_FAILURE : EXIT_SUCCESS;
}

// The case process: `--run-case NAME RATE CONTACTS SECONDS BUS`, as measure() starts it.
int runCaseProcess(int argc, char** argv) {
  if (argc != 7) return kUsageStatus;
  const auto scene = sceneNamed(argv[2]);
  const auto rate = positive(argv[3], 1000);
  const auto contacts = positive(argv[4], 10);
  const auto seconds = positive(argv[5], 600);
  if (!scene || !rate || !contacts || !seconds) return kUsageStatus;
  if (std::getenv("ORVELO_LOG_LEVEL") == nullptr) Logger::setStandardMinimum(LogLevel::error);
  const auto result = runCase({*scene, *rate, *contacts, static_cast<double>(*seconds)}, argv[6], 1, argv, std::cerr);
  if (!result) return EXIT_FAILURE;
  std::cout << resultLine(*result) << std::endl;
  return EXIT_SUCCESS;
}

}  // namespace
}  // namespace orvelo::latency

int main(int argc, char** argv) {
  using namespace orvelo::latency;
  if (argc > 1 && std::string_view(argv[1]) == "--run-case") return runCaseProcess(argc, argv);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  for (const auto argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      std::cout << kUsage;
      return EXIT_SUCCESS;
    }
  }
  const auto options = parse(arguments, std::cerr);
  if (!options) return kUsageStatus;
  if (!orvelo::testing::XvfbServer::program()) {
    std::cerr << "bench_latency: Xvfb is not installed; nothing to run the application on\n";
    return kSkippedStatus;
  }
  return runAll(*options);
}
