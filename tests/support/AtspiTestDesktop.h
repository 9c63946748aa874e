#pragma once
// A private accessibility desktop for tests: an Xvfb, a session bus of its own, the accessibility
// bus launcher on it (with a temporary XDG_RUNTIME_DIR, so nothing of the user's session is
// touched), and on demand the Qt Widgets fixture application that joins that bus. Each process
// is waited for by its own sign of readiness: the X server and the session bus announce
// themselves, the launcher takes its name on the session bus, the fixture says "ready" once its
// window is exposed and the registry then lists it. Everything is stopped at scope exit.
//
// start() fails with `missingProgram` set when a program it needs is not installed (or the fixture
// was not built): the caller skips with that message. Any other failure is a failure.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Result.h"
#include "support/DbusDaemon.h"
#include "support/ServiceProcess.h"
#include "support/TemporaryFolder.h"
#include "support/XvfbServer.h"

namespace orvelo::testing {

struct DesktopUnavailable {
  // A program is not installed: skip rather than fail.
  bool missingProgram = false;
  std::string message;
};

// The running fixture application (see tests/programs/atspi-fixture for its commands).
class AtspiFixtureApp {
 public:
  explicit AtspiFixtureApp(std::unique_ptr<ServiceProcess> process) : process_(std::move(process)) {}

  pid_t pid() const { return pid_; }
  // The widget's rectangle in root-window pixels: "window", "textedit", "button", "slider",
  // "scrollarea" or "label" (the label is larger than the scroll area showing it).
  Rect geometry(const std::string& widget) const;
  // Sends `command` and returns the first line that starts with `answer`, skipping others.
  Expected<std::string, std::string> command(const std::string& command, const std::string& answer,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Ends the application at once, as a crash would.
  void kill() { process_->stop(); }

 private:
  friend class AtspiTestDesktop;
  // Reads the geometry lines up to "ready <pid>".
  Expected<void, std::string> awaitReady(std::chrono::milliseconds timeout);
  // Reads geometry lines until one starts with `end`.
  Expected<std::string, std::string> readGeometry(const std::string& end, std::chrono::milliseconds timeout);

  std::unique_ptr<ServiceProcess> process_;
  pid_t pid_ = 0;
  std::map<std::string, Rect> geometry_;
};

class AtspiTestDesktop {
 public:
  static Expected<std::unique_ptr<AtspiTestDesktop>, DesktopUnavailable> start(
      std::chrono::seconds timeout = std::chrono::seconds(60));

  // ":N" of the Xvfb.
  const std::string& displayName() const { return xvfb_->displayName(); }
  const std::string& sessionBusAddress() const { return session_->address(); }
  // The accessibility bus, as the launcher hands it out ("unix:path=…").
  const std::string& accessibilityBusAddress() const { return accessibilityAddress_; }

  // Starts the fixture application and waits until the registry lists it.
  Expected<std::unique_ptr<AtspiFixtureApp>, std::string> launchFixture(
      std::chrono::seconds timeout = std::chrono::seconds(60));

  // Ends the accessibility bus itself (its daemon, as the bus names its own process), as a
  // crashed desktop session would; every connection to it breaks.
  Expected<void, std::string> killAccessibilityBus();

  // The applications the registry lists: bus name and process.
  struct Application {
    std::string busName;
    pid_t pid = 0;
  };
  Expected<std::vector<Application>, std::string> registeredApplications();

 private:
  AtspiTestDesktop() = default;

  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<DbusDaemon> session_;
  std::unique_ptr<TemporaryFolder> runtimeDir_;
  std::unique_ptr<ServiceProcess> launcher_;
  std::string accessibilityAddress_;
};

}  // namespace orvelo::testing
