// orvelo-driver: the tray application on this desktop (no arguments), the driver without a window
// (--headless), or the simulated demonstration run (--simulate [FILE]).

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "HeadlessRun.h"
#include "SimulatedRun.h"
#include "TrayRun.h"
#include "foundation/Logger.h"

namespace {

// Returned for every Misuse; --help alone ends with EXIT_SUCCESS.
constexpr int kUsageStatus = 2;

// Printed to standard output only for --help or -h; a misuse points to it on standard error
// instead.
constexpr std::string_view kUsage =
    "Usage: orvelo-driver [--headless | --simulate [FILE]] [--help]\n"
    "\n"
    "Without options the driver runs on this desktop as a tray application until it is quit\n"
    "(its tray menu, Control-C, SIGTERM or SIGHUP): it finds USB touchscreens, turns their\n"
    "touches into pointer, scroll and zoom input and hands every touchscreen back to the\n"
    "system when it stops. Its tray icon opens a panel with the state of touch capture; where\n"
    "no tray is running the panel opens as a window. It needs an X display; without one it\n"
    "ends with status 2. Run as root with another user's home folder, it refuses to start\n"
    "(status 2). Started while it runs, it shows the running one's panel (status 0); where\n"
    "that one runs --headless or does not answer, it says so (status 1). Under nohup either\n"
    "run keeps SIGHUP ignored and outlives its terminal.\n"
    "\n"
    "  --headless         the same driver without any window, until Control-C, SIGTERM or\n"
    "                     SIGHUP; what a window would show is written to the log on standard\n"
    "                     error.\n"
    "  --simulate [FILE]  replay a HID recording (the text format of the Linux HID recording\n"
    "                     tools; without FILE the built-in demonstration) through the whole\n"
    "                     pipeline on a simulated 1920 x 1080 display, in virtual time, and\n"
    "                     print every event the driver posts, then a summary. Nothing of the\n"
    "                     user's is read or written. A recording that cannot be replayed ends\n"
    "                     with status 2.\n"
    "  --help             print this text.\n";

// One alternative per outcome of parse; main chooses the run by which alternative the variant
// holds.
struct Help {};
struct Tray {};
struct Headless {};
// No recording means the built-in demonstration; a given path is passed to runSimulation without
// being checked here.
struct Simulate {
  std::optional<std::filesystem::path> recording;
};
// The message holds only the complaint; main adds the program-name prefix and the --help hint.
struct Misuse {
  std::string message;
};
using Command = std::variant<Help, Tray, Headless, Simulate, Misuse>;

// A lone '-' is not an option because the size must exceed one, so '--simulate -' takes '-' as its
// recording.
bool isOption(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

// --help or -h wins wherever it appears, so '--simulate a b --help' prints the usage instead of a
// complaint. Otherwise the first argument picks the mode, and that mode checks what follows it.
// For example, ['--simulate', 'a', 'b'] is a Misuse naming 'b', and ['--simulate', '--x'] names
// '--x' as an unknown option.
Command parse(const std::vector<std::string_view>& arguments) {
  if (arguments.empty()) return Tray{};
  for (const auto argument : arguments) {
    if (argument == "--help" || argument == "-h") return Help{};
  }
  if (arguments.front() == "--headless") {
    if (arguments.size() > 1) return Misuse{"--headless takes no argument, not '" + std::string(arguments[1]) + "'"};
    return Headless{};
  }
  // A first argument that is neither mode is refused, and a leading dash decides which message is
  // used.
  if (arguments.front() != "--simulate") {
    if (isOption(arguments.front())) return Misuse{"unknown option '" + std::string(arguments.front()) + "'"};
    return Misuse{"unexpected argument '" + std::string(arguments.front()) + "'"};
  }
  if (arguments.size() == 1) return Simulate{};
  // A recording whose name starts with a dash is refused here, but './-name' passes because it
  // starts with '.'.
  if (isOption(arguments[1])) return Misuse{"unknown option '" + std::string(arguments[1]) + "'"};
  if (arguments.size() > 2) return Misuse{"--simulate takes one recording, not '" + std::string(arguments[2]) + "'"};
  return Simulate{std::filesystem::path(arguments[1])};
}

}  // namespace

int main(int argc, char** argv) {
  // argv[0] is skipped. The views point into argv, which lasts for the whole process.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const Command command = parse(arguments);
  // Help and misuse are answered before any run begins, so nothing is created or locked for them.
  if (std::holds_alternative<Help>(command)) {
    std::cout << kUsage;
    return EXIT_SUCCESS;
  }
  if (const auto* misuse = std::get_if<Misuse>(&command)) {
    std::cerr << "orvelo-driver: " << misuse->message << "\nTry 'orvelo-driver --help'.\n";
    return kUsageStatus;
  }
  if (const auto* simulate = std::get_if<Simulate>(&command)) {
    // The replay's own lines are its output: the driver's routine notices (settings migrated, no
    // catalog configured) would only bury them. Errors still show; ORVELO_LOG_LEVEL chooses.
    if (std::getenv("ORVELO_LOG_LEVEL") == nullptr) orvelo::Logger::setStandardMinimum(orvelo::LogLevel::error);
    return orvelo::runSimulation(simulate->recording, std::cout, std::cerr);
  }
  if (std::holds_alternative<Headless>(command)) return orvelo::runHeadless(std::cerr);
  // parse gives Tray only for an empty list, so argc is 1 here; the untouched argc and argv go on
  // because QApplication takes them.
  return orvelo::runTray(argc, argv, std::cerr);
}
