/*
 * Answers the Linux permission questions by trying things instead of asking a service. Trust is
 * whether the event output can create a probe mouse event, and input access is whether any
 * touchscreen hidraw node opens read-write. The node list comes from the caller's function, else
 * the HID system's list, else a sysfs walk that parses each hidraw report descriptor.
 * missingAccess reuses that list to name each blocked touchscreen once and to say whether uinput
 * is lacking, and accessHelpState turns the result into help rules.
 */
#include "platform/linux/LinuxPermissions.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "decoding/HIDElementTree.h"
#include "decoding/HidUsages.h"
#include "platform/linux/LinuxHidSystem.h"
#include "platform/linux/SysfsHidInfo.h"

namespace orvelo {

std::vector<std::filesystem::path> touchscreenHidrawNodes(const std::filesystem::path& sysfsRoot,
                                                          const std::filesystem::path& devRoot) {
  std::vector<std::filesystem::path> nodes;
  std::error_code error;
  // With the error_code overload, a missing class/hidraw folder ends the loop with no nodes
  // instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(sysfsRoot / "class/hidraw", error)) {
    const auto info = SysfsHidInfo::read(sysfsRoot, entry.path().filename().string());
    if (!info || info->descriptor.empty()) continue;
    const auto tree = HIDElementTree::fromDescriptor(info->descriptor);
    if (!tree) continue;
    const auto applications = HIDElementTree::applicationUsages(tree->elements());
    const HidUsagePair touchScreen{hid::kPageDigitizer, hid::kUsageTouchScreen};
    if (std::find(applications.begin(), applications.end(), touchScreen) != applications.end()) {
      nodes.push_back(devRoot / info->node);
    }
  }
  // Sorting gives the same path order whatever order the directory yields its entries.
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

LinuxPermissions::LinuxPermissions(std::shared_ptr<EventOutput> eventOutput, Options options)
    : eventOutput_(std::move(eventOutput)), options_(std::move(options)) {}

bool LinuxPermissions::isAccessibilityTrusted() const {
  if (!eventOutput_) return false;
  // A private source asks nothing of the server beyond whether the output can carry events.
  const EventSource probe{.state = EventSource::State::privateState};
  return eventOutput_->createMouseEvent(probe, SynthEvent::Type::mouseMoved, Point{}, MouseButton::left).has_value();
}

std::vector<std::filesystem::path> LinuxPermissions::touchscreenNodes() const {
  // A caller's function wins outright; the HID system's list is used only when it answers one, and
  // the sysfs walk is the last resort.
  if (options_.touchscreenNodes) return options_.touchscreenNodes();
  if (options_.hid) {
    if (auto listed = options_.hid->touchscreenNodes()) return std::move(*listed);
  }
  return touchscreenHidrawNodes(options_.sysfsRoot, options_.devRoot);
}

Permissions::InputAccess LinuxPermissions::inputMonitoringAccess() const {
  const auto nodes = touchscreenNodes();
  // With no touchscreen there is nothing to test, so neither granted nor denied can be claimed.
  if (nodes.empty()) return InputAccess::unknown;
  for (const auto& node : nodes) {
    // Opening is the real test: modes, ACLs, device cgroups and security modules all speak here.
    const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      ::close(fd);
      return InputAccess::granted;
    }
  }
  return InputAccess::denied;
}

namespace {

bool opensReadWrite(const std::filesystem::path& node) {
  const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

MissingAccess LinuxPermissions::missingAccess() const {
  MissingAccess missing;
  for (const auto& node : touchscreenNodes()) {
    const auto info = SysfsHidInfo::read(options_.sysfsRoot, node.filename().string());
    if (!info) continue;
    bool allowed = opensReadWrite(node);
    // A touchscreen counts as allowed only if its hidraw node and every input event node open; the
    // && stops opening once one fails.
    for (const auto& event : info->eventNodes) allowed = allowed && opensReadWrite(options_.devRoot / "input" / event);
    if (allowed) continue;
    const UdevTouchscreen ids = udevTouchscreenOf(*info);
    // Devices sharing the same udev ids get one entry, so the window shows one rule per
    // touchscreen and not one per node.
    const auto duplicate = std::find_if(missing.touchscreens.begin(), missing.touchscreens.end(),
                                        [&ids](const MissingAccess::Touchscreen& known) { return known.ids == ids; });
    if (duplicate != missing.touchscreens.end()) continue;
    const auto product = info->properties.find("Product");
    const auto* name = product == info->properties.end() ? nullptr : product->second.text();
    // Without a Product property holding text, a generic label is shown.
    missing.touchscreens.push_back({name ? *name : "Touchscreen", ids});
  }
  // Only when the chosen output cannot post and uinput is what would carry the events.
  missing.uinput = !isAccessibilityTrusted() && !opensReadWrite(options_.devRoot / "uinput");
  return missing;
}

AccessHelpState accessHelpState(const MissingAccess& missing) {
  AccessHelpState state;
  for (const auto& touchscreen : missing.touchscreens) {
    state.rules.push_back(touchscreenRuleHelp(touchscreen.name, touchscreen.ids));
  }
  if (missing.uinput) state.rules.push_back(uinputRuleHelp());
  return state;
}

bool LinuxPermissions::openPrivacyPane(std::string_view anchor) {
  // Nothing to open on Linux: say instead what grants what the anchor stands for.
  const bool input = anchor == kInputMonitoringPaneAnchor;
  // Any anchor other than the Input Monitoring one takes the accessibility flag and message.
  bool& logged = input ? inputPaneLogged_ : accessibilityPaneLogged_;
  if (!logged) {
    logged = true;
    log_.notice(input ? "No privacy settings to open: touchscreen access comes from the udev rule the driver logs"
                      : "No privacy settings to open: posting input needs an X display with XTest or write access "
                        "to /dev/uinput");
  }
  // Always false, since no pane was opened.
  return false;
}

}  // namespace orvelo
