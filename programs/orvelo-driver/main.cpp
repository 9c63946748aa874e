// orvelo-driver: the driver on this desktop (no arguments), or the simulated demonstration run
// (--simulate [FILE]).

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "HeadlessRun.h"
#include "SimulatedRun.h"

namespace {

constexpr int kUsageStatus = 2;

constexpr std::string_view kUsage =
    "Usage: orvelo-driver [--simulate [FILE]] [--help]\n"
    "\n"
    "Without options the driver runs on this desktop until it is stopped (Control-C or SIGTERM):\n"
    "it finds USB touchscreens, turns their touches into pointer, scroll and zoom input and\n"
    "hands every touchscreen back to the system when it stops. It has no window yet; what a\n"
    "window would show is written to the log on standard error.\n"
    "\n"
    "  --simulate [FILE]  replay a HID recording (the text format of the Linux HID recording\n"
    "                     tools; without FILE the built-in demonstration) through the whole\n"
    "                     pipeline on a simulated 1920 x 1080 display, in virtual time, and\n"
    "                     print every event the driver posts, then a summary. Nothing of the\n"
    "                     user's is read or written. A recording that cannot be replayed ends\n"
    "                     with status 2.\n"
    "  --help             print this text.\n";

struct Help {};
struct Headless {};
struct Simulate {
  std::optional<std::filesystem::path> recording;
};
struct Misuse {
  std::string message;
};
using Command = std::variant<Help, Headless, Simulate, Misuse>;

bool isOption(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

Command parse(const std::vector<std::string_view>& arguments) {
  if (arguments.empty()) return Headless{};
  for (const auto argument : arguments) {
    if (argument == "--help" || argument == "-h") return Help{};
  }
  if (arguments.front() != "--simulate") {
    if (isOption(arguments.front())) return Misuse{"unknown option '" + std::string(arguments.front()) + "'"};
    return Misuse{"unexpected argument '" + std::string(arguments.front()) + "'"};
  }
  if (arguments.size() == 1) return Simulate{};
  if (isOption(arguments[1])) return Misuse{"unknown option '" + std::string(arguments[1]) + "'"};
  if (arguments.size() > 2) return Misuse{"--simulate takes one recording, not '" + std::string(arguments[2]) + "'"};
  return Simulate{std::filesystem::path(arguments[1])};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const Command command = parse(arguments);
  if (std::holds_alternative<Help>(command)) {
    std::cout << kUsage;
    return EXIT_SUCCESS;
  }
  if (const auto* misuse = std::get_if<Misuse>(&command)) {
    std::cerr << "orvelo-driver: " << misuse->message << "\nTry 'orvelo-driver --help'.\n";
    return kUsageStatus;
  }
  if (const auto* simulate = std::get_if<Simulate>(&command)) {
    return orvelo::runSimulation(simulate->recording, std::cout, std::cerr);
  }
  return orvelo::runHeadless(std::cerr);
}
