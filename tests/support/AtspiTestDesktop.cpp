/*
 * Brings up and drives a private accessibility desktop for tests, talking D-Bus through sd-bus.
 * start() first checks that every needed program exists. It then starts the X server, a session
 * bus and the bus launcher in that order, polls the session bus until the launcher owns
 * org.a11y.Bus, and asks it for the accessibility bus address. launchFixture(),
 * killAccessibilityBus() and registeredApplications() each open a short-lived HarnessBus on that
 * address, so they depend on a successful start(). The fixture's output lines carry geometry and
 * answers, which AtspiFixtureApp parses into its geometry_ map.
 */
#include "support/AtspiTestDesktop.h"

#include <signal.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace orvelo::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Fixed install paths rather than a PATH search; start() reports the desktop as missing when
// either is not executable.
constexpr const char* kLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kRegistryDaemon = "/usr/libexec/at-spi2-registryd";
// How often a wait for the bus also checks that the process it waits for is still running.
constexpr auto kLivenessSlice = std::chrono::milliseconds(250);

// One bus client of the harness itself, closed at scope exit.
class HarnessBus {
 public:
  // Each step runs only if the one before succeeded. On any failure the half-made connection is
  // released and the negative return code becomes the errno text. set_bus_client makes the
  // connection a client of a message bus rather than a direct peer.
  static Expected<std::unique_ptr<HarnessBus>, std::string> open(const std::string& address) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) {
      sd_bus_flush_close_unref(bus);
      return Unexpected("cannot connect to " + address + ": " + std::strerror(-r));
    }
    return std::unique_ptr<HarnessBus>(new HarnessBus(bus));
  }
  // Flushes pending output, then closes and drops the connection; copying is deleted so exactly
  // one owner does this.
  ~HarnessBus() { sd_bus_flush_close_unref(bus_); }
  HarnessBus(const HarnessBus&) = delete;
  HarnessBus& operator=(const HarnessBus&) = delete;

  sd_bus* get() const { return bus_; }

  // Passing no slot makes the match live as long as the connection, and with no callback the
  // matched signals only serve to wake sd_bus_wait before waitForTraffic drops them.
  Expected<void, std::string> addMatch(const std::string& rule) {
    const int r = sd_bus_add_match(bus_, nullptr, rule.c_str(), nullptr, nullptr);
    if (r < 0) return Unexpected("AddMatch " + rule + ": " + std::strerror(-r));
    return {};
  }

  // Drops what arrived and waits for more, at most one liveness slice and never past `deadline`.
  void waitForTraffic(Clock::time_point deadline) {
    // sd_bus_process returns 0 once the queue is empty, so queued messages are consumed first and
    // the wait below does not return at once for traffic already read.
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    // Example: 2 s before the deadline the wait is 250 ms, and 100 ms before it the wait is 100
    // ms; past the deadline there is no wait, so the caller's loop reaches its deadline check.
    const auto left = std::min<Clock::duration>(deadline - Clock::now(), kLivenessSlice);
    if (left > Clock::duration::zero()) {
      sd_bus_wait(bus_, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
    }
  }

 private:
  explicit HarnessBus(sd_bus* bus) : bus_(bus) {}
  sd_bus* bus_;
};

// Prefers the message of a D-Bus error from the other side, else the errno text for r, which
// sd-bus returns negated.
std::string callError(const char* what, const sd_bus_error& error, int r) {
  return std::string(what) + ": " + (error.message ? error.message : std::strerror(-r));
}

// The reply is unreferenced on every path, and the error is freed only on the failure path, where
// it may have been filled in.
Expected<bool, std::string> nameHasOwner(sd_bus* bus, const char* name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", &error, &reply, "s", name);
  int owned = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "b", &owned);
  sd_bus_message_unref(reply);
  if (r < 0) {
    std::string text = callError("NameHasOwner", error, r);
    sd_bus_error_free(&error);
    return Unexpected(std::move(text));
  }
  return owned != 0;
}

// Asks the launcher, through the session bus, for the address of the accessibility bus it runs.
Expected<std::string, std::string> accessibilityAddress(sd_bus* session) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error, &reply,
                             "");
  const char* address = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply, "s", &address);
  // Copied before the unref because `address` points into the reply message.
  std::string result = address ? address : "";
  sd_bus_message_unref(reply);
  if (r < 0) {
    std::string text = callError("org.a11y.Bus.GetAddress", error, r);
    sd_bus_error_free(&error);
    return Unexpected(std::move(text));
  }
  return result;
}

// Reads the registry root's children as (bus name, object path) pairs, then asks the bus daemon
// for each name's process id. A failure of the first call fails the whole list, while a failed
// per-name lookup only leaves that name out.
Expected<std::vector<AtspiTestDesktop::Application>, std::string> listApplications(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                             "org.a11y.atspi.Accessible", "GetChildren", &error, &reply, "");
  std::vector<std::string> names;
  if (r >= 0) r = sd_bus_message_enter_container(reply, 'a', "(so)");
  // read returns 1 per element and 0 at the end of the array, so the loop stops at the end or on
  // an error. The names are copied out before the reply is released.
  while (r > 0) {
    const char* name = nullptr;
    const char* path = nullptr;
    r = sd_bus_message_read(reply, "(so)", &name, &path);
    if (r > 0) names.emplace_back(name);
  }
  sd_bus_message_unref(reply);
  if (r < 0) {
    std::string text = callError("the registry's GetChildren", error, r);
    sd_bus_error_free(&error);
    return Unexpected(std::move(text));
  }
  std::vector<AtspiTestDesktop::Application> applications;
  for (const auto& name : names) {
    reply = nullptr;
    std::uint32_t pid = 0;
    r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", &error, &reply, "s", name.c_str());
    if (r >= 0) r = sd_bus_message_read(reply, "u", &pid);
    sd_bus_message_unref(reply);
    // Freed on each pass so the next lookup starts with an unset error.
    sd_bus_error_free(&error);
    // An application that left since the list was made is simply not listed.
    if (r >= 0) applications.push_back({name, static_cast<pid_t>(pid)});
  }
  return applications;
}

// True when the file exists and access() grants execute permission.
bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace

// An unknown widget name yields a default Rect rather than an error.
Rect AtspiFixtureApp::geometry(const std::string& widget) const {
  const auto found = geometry_.find(widget);
  return found == geometry_.end() ? Rect{} : found->second;
}

// Returns the first line starting with `end`, whole. Every other line of the form "name x y width
// height" updates geometry_, and lines that do not parse are skipped. The time left is recomputed
// on each pass and clamped so readLine never gets a negative wait.
Expected<std::string, std::string> AtspiFixtureApp::readGeometry(const std::string& end,
                                                                 std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto line = process_->readLine(std::max(left, std::chrono::milliseconds(0)));
    if (!line) return Unexpected("the fixture did not finish its geometry: " + line.error());
    // rfind with position 0 only tries a match at the start, so this is a prefix test.
    if (line->rfind(end, 0) == 0) return *line;
    std::istringstream words(*line);
    std::string name;
    double x = 0, y = 0, width = 0, height = 0;
    // Example: "button 10 20 80 30" stores Rect(10, 20, 80, 30) under "button"; a later line for
    // the same name replaces it.
    if (words >> name >> x >> y >> width >> height) geometry_[name] = Rect(x, y, width, height);
  }
}

Expected<void, std::string> AtspiFixtureApp::awaitReady(std::chrono::milliseconds timeout) {
  auto ready = readGeometry("ready ", timeout);
  if (!ready) return Unexpected(ready.error());
  // The end line is "ready <pid>"; dropping the six characters of "ready " leaves the digits for
  // std::stol.
  pid_ = static_cast<pid_t>(std::stol(ready->substr(6)));
  return {};
}

Expected<std::string, std::string> AtspiFixtureApp::command(const std::string& command, const std::string& answer,
                                                            std::chrono::milliseconds timeout) {
  if (auto sent = process_->sendLine(command); !sent) return Unexpected(sent.error());
  // The geometry command is answered with geometry lines, so it goes through readGeometry,
  // refreshes geometry_ and ignores `answer`.
  if (command == "geometry") return readGeometry("geometry done", timeout);
  const auto deadline = Clock::now() + timeout;
  // Lines that do not start with `answer` are discarded; the loop ends only on a match or a failed
  // read.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto line = process_->readLine(std::max(left, std::chrono::milliseconds(0)));
    if (!line) return Unexpected("no answer to \"" + command + "\": " + line.error());
    if (line->rfind(answer, 0) == 0) return *line;
  }
}

// Every program is checked before any process starts, so an absent one gives missingProgram=true
// and the caller skips, while later errors are real failures. Each process is stored in the
// desktop as soon as it runs, so an early return destroys the desktop together with what it
// already holds.
Expected<std::unique_ptr<AtspiTestDesktop>, DesktopUnavailable> AtspiTestDesktop::start(std::chrono::seconds timeout) {
  const auto missing = [](std::string what) { return Unexpected(DesktopUnavailable{true, std::move(what)}); };
  const auto failed = [](std::string what) { return Unexpected(DesktopUnavailable{false, std::move(what)}); };
  if (!XvfbServer::program()) return missing("Xvfb is not installed (package xvfb)");
  if (!DbusDaemon::program()) return missing("dbus-daemon is not installed (package dbus-daemon)");
  if (!isExecutable(kLauncher)) return missing(std::string(kLauncher) + " is not installed (package at-spi2-core)");
  if (!isExecutable(kRegistryDaemon)) {
    return missing(std::string(kRegistryDaemon) + " is not installed (package at-spi2-core)");
  }
#ifndef ORVELO_ATSPI_FIXTURE
  // Without the fixture compiled in, the desktop is reported as missing rather than started.
  return missing("the Qt 6 Widgets fixture program was not built (qt6-base-dev was missing when the build was set up)");
#else
  if (!isExecutable(ORVELO_ATSPI_FIXTURE)) return missing(std::string(ORVELO_ATSPI_FIXTURE) + " was not built");

  std::unique_ptr<AtspiTestDesktop> desktop(new AtspiTestDesktop());
  auto xvfb = XvfbServer::start(1024, 768, timeout);
  if (!xvfb) return failed(xvfb.error());
  desktop->xvfb_ = std::move(*xvfb);
  auto session = DbusDaemon::start(timeout);
  if (!session) return failed(session.error());
  desktop->session_ = std::move(*session);
  // The launcher and fixture share this fresh runtime folder instead of the user's
  // XDG_RUNTIME_DIR.
  desktop->runtimeDir_ = std::make_unique<TemporaryFolder>();

  auto sessionBus = HarnessBus::open(desktop->sessionBusAddress());
  if (!sessionBus) return failed(sessionBus.error());
  // Subscribed before the launcher starts, so its taking the name cannot slip by.
  if (auto match = (*sessionBus)->addMatch("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
                                           "arg0='org.a11y.Bus'");
      !match) {
    return failed(match.error());
  }
  // announces is false because readiness here is the launcher owning org.a11y.Bus, which the loop
  // below watches for.
  auto launcher = ServiceProcess::start(
      kLauncher, {"--launch-immediately"}, timeout,
      {.environment = ServiceProcess::environmentWith({"DISPLAY=" + desktop->displayName(),
                                                       "DBUS_SESSION_BUS_ADDRESS=" + desktop->sessionBusAddress(),
                                                       "XDG_RUNTIME_DIR=" + desktop->runtimeDir_->path().string(),
                                                       "AT_SPI_BUS_ADDRESS"}),
       .announces = false});
  if (!launcher) return failed(launcher.error());
  desktop->launcher_ = std::move(*launcher);

  // Each pass checks ownership, then whether the launcher exited, then the deadline. It wakes on
  // NameOwnerChanged or every 250 ms, and a failed call ends the wait at once.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    auto owned = nameHasOwner((*sessionBus)->get(), "org.a11y.Bus");
    if (!owned) return failed(owned.error());
    if (*owned) break;
    if (!desktop->launcher_->running()) {
      return failed("at-spi-bus-launcher exited before taking its name: " + desktop->launcher_->output());
    }
    if (Clock::now() >= deadline) {
      return failed("at-spi-bus-launcher did not take its name within " + std::to_string(timeout.count()) +
                    " s: " + desktop->launcher_->output());
    }
    (*sessionBus)->waitForTraffic(deadline);
  }
  // Asked only once the name is owned, so GetAddress reaches the running launcher.
  auto address = accessibilityAddress((*sessionBus)->get());
  if (!address) return failed(address.error());
  desktop->accessibilityAddress_ = std::move(*address);
  return desktop;
#endif
}

// Subscribes to the registry's ChildrenChanged before starting the fixture, so a registration
// cannot be missed. It then waits for the fixture's "ready <pid>" line and polls the registry's
// children until one has that pid, stopping early if the fixture exits.
Expected<std::unique_ptr<AtspiFixtureApp>, std::string> AtspiTestDesktop::launchFixture(std::chrono::seconds timeout) {
#ifndef ORVELO_ATSPI_FIXTURE
  (void)timeout;
  return Unexpected(std::string("the fixture program was not built"));
#else
  auto bus = HarnessBus::open(accessibilityAddress_);
  if (!bus) return Unexpected(bus.error());
  // The registry announces every application that embeds itself as a child of its root.
  if (auto match = (*bus)->addMatch("type='signal',path='/org/a11y/atspi/accessible/root',"
                                    "interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'");
      !match) {
    return Unexpected(match.error());
  }
  auto process = ServiceProcess::start(
      ORVELO_ATSPI_FIXTURE, {}, timeout,
      {.environment = ServiceProcess::environmentWith({"DISPLAY=" + displayName(),
                                                       "DBUS_SESSION_BUS_ADDRESS=" + sessionBusAddress(),
                                                       "XDG_RUNTIME_DIR=" + runtimeDir_->path().string(),
                                                       // Qt 6.4 given the address this way never
                                                       // joins the bus; it asks the session bus.
                                                       "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM=xcb",
                                                       "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}),
       .announces = false,
       .talks = true});
  if (!process) return Unexpected(process.error());
  auto app = std::make_unique<AtspiFixtureApp>(std::move(*process));
  // Taken before awaitReady, so time spent reading the geometry counts against the same deadline
  // as the polling.
  const auto deadline = Clock::now() + timeout;
  if (auto ready = app->awaitReady(timeout); !ready) return Unexpected(ready.error());
  for (;;) {
    auto applications = listApplications((*bus)->get());
    if (!applications) return Unexpected(applications.error());
    for (const auto& application : *applications) {
      // Matched by the pid the fixture printed, because its bus name is not known beforehand.
      if (application.pid == app->pid()) return app;
    }
    if (!app->process_->running()) return Unexpected("the fixture exited: " + app->process_->output());
    if (Clock::now() >= deadline) {
      std::string listed;
      for (const auto& application : *applications) {
        listed += " " + application.busName + " (pid " + std::to_string(application.pid) + ")";
      }
      // The timeout message lists what the registry does hold and what the fixture printed.
      return Unexpected("the registry did not list the fixture (pid " + std::to_string(app->pid()) + ") within " +
                        std::to_string(timeout.count()) + " s; it lists:" + (listed.empty() ? " nothing" : listed) +
                        "; the fixture said: " + app->process_->output());
    }
    (*bus)->waitForTraffic(deadline);
  }
#endif
}

// Asks the accessibility bus's daemon for the process behind its own name org.freedesktop.DBus,
// which is the daemon process itself, then sends it SIGKILL.
Expected<void, std::string> AtspiTestDesktop::killAccessibilityBus() {
  auto bus = HarnessBus::open(accessibilityAddress_);
  if (!bus) return Unexpected(bus.error());
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::uint32_t pid = 0;
  int r = sd_bus_call_method((*bus)->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", &error, &reply, "s", "org.freedesktop.DBus");
  if (r >= 0) r = sd_bus_message_read(reply, "u", &pid);
  sd_bus_message_unref(reply);
  if (r < 0) {
    std::string text = callError("the accessibility bus's own process", error, r);
    sd_bus_error_free(&error);
    return Unexpected(std::move(text));
  }
  // Only the daemon the launcher started for this desktop.
  if (pid == 0 || ::kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
    return Unexpected("cannot end the accessibility bus (pid " + std::to_string(pid) + ")");
  }
  return {};
}

// Opens a new connection on each call and closes it on return.
Expected<std::vector<AtspiTestDesktop::Application>, std::string> AtspiTestDesktop::registeredApplications() {
  auto bus = HarnessBus::open(accessibilityAddress_);
  if (!bus) return Unexpected(bus.error());
  return listApplications((*bus)->get());
}

}  // namespace orvelo::testing
