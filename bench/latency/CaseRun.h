#pragma once
// One measured case of the latency program, run in a process of its own on an X display the
// caller started: the application as a user has it (the tray application on Qt's event loop, or
// the driver without windows on its own loop), one ten-finger sim touchscreen fed by a thread at
// the controller's pace, and the session's XTest output.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace orvelo::latency {

enum class Scene { headless, overview, settings, wizard, calibration };

std::string_view sceneName(Scene scene);
std::optional<Scene> sceneNamed(std::string_view name);

struct CaseSpec {
  Scene scene = Scene::headless;
  int rate = 240;     // reports a second
  int contacts = 1;   // moving together, never lifted
  double seconds = 5; // measured, after the warm-up
};

struct CaseResult {
  std::uint64_t reports = 0;  // delivered while measuring
  std::uint64_t samples = 0;  // of them, the reports that posted an event
  // From arrival to the return of the post, over those reports; microseconds.
  double p50 = 0;
  double p99 = 0;
  double max = 0;
  // From arrival to the frame taken (the report's last value handled), over every report;
  // microseconds.
  double handledP50 = 0;
  double handledP99 = 0;
  double processorPercent = 0;  // of one core, over the measured span
};

// Runs `spec` on the X display in $DISPLAY, `bus` serving as the system and accessibility bus.
// Progress and problems go to `errors`; none when the case could not run.
std::optional<CaseResult> runCase(const CaseSpec& spec, const std::string& bus, int argc, char** argv,
                                  std::ostream& errors);

// The one line a case process prints, and its reading.
std::string resultLine(const CaseResult& result);
std::optional<CaseResult> parseResultLine(std::string_view line);

}  // namespace orvelo::latency
