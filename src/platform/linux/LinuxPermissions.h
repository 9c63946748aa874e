#pragma once
// The two permissions on Linux, where no privacy service grants them:
//   - Input Monitoring is whether this user may open the touchscreens' hidraw nodes: no
//     touchscreen node at all answers unknown, any node that opens read-write answers granted,
//     and every node refusing answers denied (a udev rule or group membership is then missing).
//     The nodes are the hidraw nodes whose report descriptor has a Digitizer Touch Screen
//     application collection: as the HID system's udev monitor keeps them while it runs, found
//     through sysfs otherwise, or what the caller lists instead. The poll asks once a second on
//     the main thread, so the sysfs walk (every node's facts read, every descriptor parsed) is
//     only the fallback.
//   - Accessibility trust is whether the chosen event output can post (an X connection with
//     XTest, or a writable uinput node).
// There is no prompt to show and no privacy pane to open: prompting answers the trust as it
// stands and opening a pane answers false.
//
// Every answer is read afresh, as the permission poll expects. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/Logger.h"
#include "ports/EventOutput.h"
#include "ports/Permissions.h"
#include "platform/linux/UdevAccessRules.h"

namespace orvelo {

class LinuxHidSystem;

// The hidraw node paths (under `devRoot`) of the touchscreens sysfs shows under `sysfsRoot`.
std::vector<std::filesystem::path> touchscreenHidrawNodes(const std::filesystem::path& sysfsRoot,
                                                          const std::filesystem::path& devRoot);

// What stands between this user and touch input: the touchscreens with a hidraw or input node
// this user may not open (each with its product name, for display only), and whether the event
// output needs write access to /dev/uinput.
struct MissingAccess {
  struct Touchscreen {
    std::string name;
    UdevTouchscreen ids;
    friend bool operator==(const Touchscreen&, const Touchscreen&) = default;
  };
  std::vector<Touchscreen> touchscreens;
  bool uinput = false;
  friend bool operator==(const MissingAccess&, const MissingAccess&) = default;
};

// The window's rules for what is missing: one per touchscreen, then uinput's.
AccessHelpState accessHelpState(const MissingAccess& missing);

class LinuxPermissions final : public Permissions {
 public:
  struct Options {
    std::filesystem::path sysfsRoot = "/sys";
    std::filesystem::path devRoot = "/dev";
    // The nodes to check; none: the HID system's list, else touchscreenHidrawNodes(sysfsRoot, devRoot).
    std::function<std::vector<std::filesystem::path>()> touchscreenNodes{};
    // Lists the touchscreen nodes while one of its managers is open.
    std::shared_ptr<const LinuxHidSystem> hid{};
  };

  LinuxPermissions(std::shared_ptr<EventOutput> eventOutput, Options options);
  explicit LinuxPermissions(std::shared_ptr<EventOutput> eventOutput)
      : LinuxPermissions(std::move(eventOutput), Options{}) {}

  bool isAccessibilityTrusted() const override;
  bool promptForAccessibility() override { return isAccessibilityTrusted(); }
  InputAccess inputMonitoringAccess() const override;
  bool openPrivacyPane(std::string_view anchor) override;
  // Read afresh on each call (sysfs and one open of each node), for the permission window.
  MissingAccess missingAccess() const;

 private:
  std::vector<std::filesystem::path> touchscreenNodes() const;

  std::shared_ptr<EventOutput> eventOutput_;
  Options options_;
  // Each anchor's explanation is logged once per run: the first-run view may ask repeatedly.
  bool inputPaneLogged_ = false;
  bool accessibilityPaneLogged_ = false;
  Logger log_{"Permissions"};
};

}  // namespace orvelo
