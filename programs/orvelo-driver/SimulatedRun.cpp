#include "SimulatedRun.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/AppDelegate.h"
#include "app/shell/HeadlessShellPresenter.h"
#include "foundation/KeyValueStore.h"
#include "foundation/Resources.h"
#include "output/InteractionEventIdentity.h"
#include "platform/sim/HidRecording.h"
#include "platform/sim/SimEventOutput.h"
#include "platform/sim/SimSystemServices.h"

namespace orvelo {
namespace {

constexpr std::string_view kDemoFolder = "Demo";
constexpr std::string_view kDemoRecording = "touchscreen-session.txt";

// Time the device layer is given to match and open a touchscreen before its recording starts,
// so a report recorded at 0.0 s is not lost to the opening.
constexpr double kLeadIn = 0.5;  // seconds
// After the last report the run goes on until nothing has been posted for this long (momentum,
// double-tap windows and other timers run out well within it), but never longer than kMaxSettle.
constexpr double kQuietPeriod = 2.0;  // seconds
constexpr double kSettleStep = 0.1;   // seconds
constexpr double kMaxSettle = 60.0;   // seconds

// A private folder for the run, removed with everything in it when the run ends. The per-user
// folders point into it meanwhile, so nothing reads or writes the user's own files.
class ScratchFolder {
 public:
  static std::optional<ScratchFolder> make(std::ostream& errors) {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error) {
      errors << "orvelo-driver: no temporary folder for the simulation: " << error.message() << "\n";
      return std::nullopt;
    }
    std::string pattern = (base / "orvelo-simulate-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      errors << "orvelo-driver: cannot create a temporary folder in " << base.string() << "\n";
      return std::nullopt;
    }
    return ScratchFolder(pattern);
  }
  ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ScratchFolder& operator=(ScratchFolder&&) = delete;
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Points the per-user folders into `folder` for the rest of the process. Called before any
// store opens and before any thread starts.
void redirectUserFolders(const std::filesystem::path& folder) {
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    ::setenv(variable, (folder / variable).c_str(), 1);
  }
}

struct Recording {
  std::filesystem::path path;
  HidRecording scanned;  // every device's script without its reports
};

// The validating pass: a recording is replayed only once the whole of it has been read and
// accepted, so a line that breaks the format is refused with its number before anything is posted.
std::optional<Recording> scanRecording(const std::optional<std::filesystem::path>& file, std::ostream& errors) {
  std::filesystem::path path;
  if (file) {
    path = *file;
  } else {
    const auto builtIn = resources::resourceFile(kDemoFolder, kDemoRecording);
    if (!builtIn) {
      errors << "orvelo-driver: the built-in recording " << kDemoFolder << "/" << kDemoRecording
             << " is not installed with this build\n";
      return std::nullopt;
    }
    path = *builtIn;
  }
  auto recording = HidRecording::scan(path);
  if (!recording) {
    errors << "orvelo-driver: cannot replay " << path.string() << ": " << recording.error().describe() << "\n";
    return std::nullopt;
  }
  if (recording->devices.empty()) {
    errors << "orvelo-driver: cannot replay " << path.string() << ": it holds no device (no R: line)\n";
    return std::nullopt;
  }
  return Recording{path, std::move(*recording)};
}

std::string deviceName(const SimHidDevice& device, std::size_t index) {
  const auto product = device.property("Product");
  const std::string* name = product ? product->text() : nullptr;
  if (name != nullptr && !name->empty()) return HidRecording::quote(*name);
  return "device " + std::to_string(index);
}

// A device whose report descriptor does not parse gives the device layer no elements, so it is
// ignored and posts nothing: name it and the reason, as the Linux port logs it.
void reportRefusedDescriptor(const SimHidDevice& device, std::size_t index, std::ostream& errors) {
  const auto& error = device.elementTreeError();
  if (!error) return;
  errors << "orvelo-driver: ignoring " << deviceName(device, index) << ": report descriptor not usable: " << error->describe()
         << "\n";
}

// A touchscreen whose touches stopped reaching the output says why, as the status list would show
// it: with two touchscreens (two of one model, say) the replay's one display is bound to neither
// until the user chooses, which nobody does in a replay, so an empty replay has its reason.
void reportUnroutedTouchscreens(const HIDManager& manager, std::ostream& errors) {
  const auto& rows = manager.status().connection.rows;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const auto& row = rows[index];
    if (!row.outputRoute) continue;
    std::string_view reason;
    switch (*row.outputRoute) {
      case TouchConnectionStatus::OutputRoute::routed:
        continue;
      case TouchConnectionStatus::OutputRoute::waitingForDisplay:
        reason = "it waits for the user to choose its display, which a replay cannot do";
        break;
      case TouchConnectionStatus::OutputRoute::releasedAfterDisplayLoss:
        reason = "it was released when its display went away";
        break;
      case TouchConnectionStatus::OutputRoute::releasedAfterInputChange:
        reason = "it was released when its input path changed";
        break;
    }
    errors << "orvelo-driver: touchscreen " << index + 1 << " of " << rows.size();
    if (row.name) errors << " (" << HidRecording::quote(*row.name) << ")";
    errors << " posts nothing at the end of the replay: " << reason << "\n";
  }
}

// A long replay says how far it got on standard error every few seconds of real time, so a big
// recording does not look hung; a short one (the demonstration) never does, however slow the
// machine. The queue runs in steps of virtual time to look at the clock between them.
constexpr double kProgressStep = 1.0;                           // virtual seconds
constexpr double kProgressMinimum = 60.0;                       // virtual seconds of recording
constexpr std::chrono::seconds kProgressInterval{3};            // real time

void replayUntil(ManualMainQueue& queue, double end, double recordingStart, std::ostream& errors) {
  using Steady = std::chrono::steady_clock;
  if (end - recordingStart < kProgressMinimum) {
    queue.advanceTo(end);
    return;
  }
  auto nextReport = Steady::now() + kProgressInterval;
  while (queue.now() < end) {
    queue.advanceTo(std::min(queue.now() + kProgressStep, end));
    if (Steady::now() < nextReport) continue;
    nextReport = Steady::now() + kProgressInterval;
    char line[96];
    std::snprintf(line, sizeof line, "orvelo-driver: replayed %.0f of %.0f s of the recording\n",
                  queue.now() - recordingStart, end - recordingStart);
    errors << line << std::flush;
  }
  queue.advanceTo(end);
}

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

int runSimulation(const std::optional<std::filesystem::path>& file, std::ostream& out, std::ostream& errors) {
  auto recording = scanRecording(file, errors);
  if (!recording) return kUnusableRecordingStatus;
  auto scratch = ScratchFolder::make(errors);
  if (!scratch) return EXIT_FAILURE;
  redirectUserFolders(scratch->path());

  SimSystemServices sim = makeSimSystemServices();
  // Each event is written out as it is posted and then forgotten: memory stays flat however long
  // the recording.
  std::size_t posted = 0;
  std::size_t marked = 0;
  sim.eventOutput->setTranscriber([&](const SynthEvent& event) {
    out << describe(event) << '\n';
    ++posted;
    if (InteractionEventIdentity::isOwnEvent(event)) ++marked;
  });
  // The intents (a shortcut's meaning, a lock request) print among the events, as they are posted.
  std::size_t intents = 0;
  sim.eventOutput->setIntentTranscriber([&](const DesktopIntent& intent) {
    out << describe(intent) << '\n';
    ++intents;
  });
  AppDelegate::Environment environment;
  environment.services = sim.services;
  environment.defaults = KeyValueStore::inMemory();
  environment.appSupportDirectory = scratch->path() / "com.orvelo.driver";
  environment.presenter = std::make_shared<HeadlessShellPresenter>();
  auto delegate = AppDelegate::make(std::move(environment));
  auto& queue = *sim.mainQueue;
  queue.runUntilIdle();
  delegate->applicationDidFinishLaunching();
  queue.runUntilIdle();

  const double start = queue.now();
  const HidRecording& scanned = recording->scanned;
  // Each device reads its own reports from the file as the replay reaches them.
  std::vector<std::shared_ptr<HidRecording::ReportStream>> streams;
  for (std::size_t index = 0; index < scanned.devices.size(); ++index) {
    auto script = scanned.devices[index];
    auto stream = std::make_shared<HidRecording::ReportStream>(recording->path, scanned.deviceNumbers[index]);
    streams.push_back(stream);
    script.reportSource = [stream]() -> std::optional<SimHidDevice::TimedReport> {
      auto report = stream->next();
      if (report) report->at += kLeadIn;
      return report;
    };
    reportRefusedDescriptor(*sim.hid->plug(std::move(script)), index, errors);
  }
  queue.runUntilIdle();
  const double lastReport = scanned.reportCount == 0 ? 0 : scanned.lastReportAt + kLeadIn;
  // Each delayed task, the recorded reports among them, runs at its own virtual time.
  replayUntil(queue, queue.now() + (start + lastReport - queue.now()), start + kLeadIn, errors);

  double quietSince = queue.now();
  std::size_t seen = posted + intents;
  while (queue.now() - quietSince < kQuietPeriod && queue.now() - start - lastReport < kMaxSettle) {
    queue.advance(kSettleStep);
    if (posted + intents != seen) {
      seen = posted + intents;
      quietSince = queue.now();
    }
  }
  reportUnroutedTouchscreens(*delegate->hidManager(), errors);
  delegate->applicationWillTerminate();
  queue.runUntilIdle();

  const std::size_t count = scanned.devices.size();
  const std::size_t reports = scanned.reportCount;
  out << "Replayed " << count << (count == 1 ? " touchscreen, " : " touchscreens, ") << reports << " reports over "
      << (reports == 0 ? std::string("0") : seconds(scanned.lastReportAt)) << " s: " << posted << " events posted, "
      << marked << " marked as the driver's own\n";
  out.flush();
  for (const auto& stream : streams) {
    if (!stream->error()) continue;
    errors << "orvelo-driver: the recording " << recording->path.string()
           << " changed while it was replayed: " << stream->error()->describe() << "\n";
    return kUnusableRecordingStatus;
  }
  return out ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace orvelo
