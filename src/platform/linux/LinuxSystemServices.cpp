#include "platform/linux/LinuxSystemServices.h"

#include <algorithm>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/Logger.h"
#include "foundation/SerialQueue.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiBus.h"
#include "platform/linux/ChooseEventOutput.h"
#include "platform/linux/CurlHttpClient.h"
#include "platform/linux/DesktopIntents.h"
#include "platform/linux/LinuxHidSystem.h"
#include "platform/linux/LinuxInputPreferences.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "platform/linux/LogindPowerEvents.h"
#include "platform/linux/LogindSessionLock.h"
#include "platform/linux/SysfsUsbRegistryTree.h"
#include "platform/linux/UinputEventOutput.h"
#include "platform/linux/X11WindowList.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XInput2InputMonitor.h"
#include "platform/linux/XRandRDisplayServices.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "ports/NullUpdaterBackend.h"

namespace orvelo {
namespace {

// The displays of a session whose display server cannot be asked: none at all.
class NoDisplayServices final : public DisplayServices {
 public:
  std::vector<Screen> screens() const override { return {}; }
  Subscription subscribeScreenChanges(Handler) const override { return {}; }
  std::uint32_t vendorNumber(std::uint32_t) const override { return 0; }
  std::uint32_t modelNumber(std::uint32_t) const override { return 0; }
  bool isBuiltin(std::uint32_t) const override { return false; }
  double rotation(std::uint32_t) const override { return 0; }
  std::optional<std::string> uuidString(std::uint32_t) const override { return std::nullopt; }
  double backingScaleFactor(std::uint32_t) const override { return 0; }
};

// The bounding box of every screen in event coordinates (origin top-left of the primary
// display, y down); none without screens.
std::optional<Rect> desktopBounds(const DisplayServices& displays) {
  const auto screens = displays.screens();
  if (screens.empty()) return std::nullopt;
  const double primaryHeight = screens.front().frame.height();
  double minX = screens.front().frame.minX();
  double maxX = screens.front().frame.maxX();
  double minY = primaryHeight - screens.front().frame.maxY();
  double maxY = primaryHeight - screens.front().frame.minY();
  for (const auto& screen : screens) {
    minX = std::min(minX, screen.frame.minX());
    maxX = std::max(maxX, screen.frame.maxX());
    minY = std::min(minY, primaryHeight - screen.frame.maxY());
    maxY = std::max(maxY, primaryHeight - screen.frame.minY());
  }
  return Rect(minX, minY, maxX - minX, maxY - minY);
}

// Writes what this session cannot do into the bundle, and into the log unless the adapter that
// found out has already said so there.
class Limitations {
 public:
  explicit Limitations(std::vector<std::string>& list) : list_(list) {}
  void add(std::string sentence, bool logged = false) {
    if (!logged) log_.error("{}", pub(sentence));
    list_.push_back(std::move(sentence));
  }

 private:
  Logger log_{"SystemServices"};
  std::vector<std::string>& list_;
};

// Displays first: event output places XTest positions by the primary output's root origin and
// uinput positions by the desktop's bounds. Returns the display server's displays, if reached.
std::shared_ptr<XRandRDisplayServices> connectDisplaysAndOutput(SystemServices& services,
                                                                EventOutputOptions& output,
                                                                const LinuxSystemServicesOptions& options,
                                                                Limitations& limits) {
  const std::shared_ptr<MainQueue>& mainQueue = services.mainQueue;
  auto xrandr = XRandRDisplayServices::connect(mainQueue, options.displayName);
  std::shared_ptr<const DisplayServices> displays;
  output.displayName = options.displayName;
  output.uinputPath = options.uinputPath;
  if (xrandr) {
    std::weak_ptr<XRandRDisplayServices> weak = *xrandr;
    output.primaryRootOrigin = [weak] {
      const auto screens = weak.lock();
      return screens ? screens->primaryRootOrigin() : Point{};
    };
    displays = *xrandr;
  } else {
    limits.add("No displays can be read (" + xrandr.error() +
               "): touchscreens have no screen to drive, so touches move nothing.");
    displays = std::make_shared<NoDisplayServices>();
  }
  output.desktopBounds = [displays] { return desktopBounds(*displays); };
  output.hooks.lockSession = [lock = LogindSessionLock({.busAddress = options.systemBusAddress})] {
    (void)lock.lock();
  };
  output.hooks.afterDispatch = [queue = std::weak_ptr<MainQueue>(mainQueue)](std::function<void()> task) {
    if (const auto alive = queue.lock()) alive->post(std::move(task));
  };
  services.displays = displays;
  services.eventOutput = chooseEventOutput(output);
  if (const auto unavailable = std::dynamic_pointer_cast<UnavailableEventOutput>(services.eventOutput)) {
    limits.add("No input can be posted (" + unavailable->reason() + "): touches move nothing.", true);
  }
  return xrandr ? *xrandr : nullptr;
}

// Sleep and wake, and the front application.
void connectWorkspace(SystemServices& services, const LinuxSystemServicesOptions& options, Limitations& limits) {
  std::shared_ptr<LogindPowerEvents> power;
  auto logind = LogindPowerEvents::connect(services.mainQueue, {.busAddress = options.systemBusAddress});
  if (logind) {
    power = *logind;
  } else {
    limits.add("Sleep and wake are not seen (" + logind.error() +
               "): touchscreens are not handed back before the machine sleeps.");
  }
  auto workspace =
      X11Workspace::create(services.mainQueue, {.displayName = options.displayName, .powerEvents = power});
  if (!workspace->hasDisplay()) limits.add("No X display: the front application is never known.", true);
  services.workspace = workspace;
}

// Our own input comes from the server's XTest devices or from our uinput device, by its name.
void connectInputMonitor(SystemServices& services, const LinuxSystemServicesOptions& options,
                         const EventOutputOptions& output, Limitations& limits) {
  auto monitor = XInput2InputMonitor::create(
      services.mainQueue, services.clock,
      {.displayName = options.displayName,
       .ownDevice =
           [](std::string_view name) {
             return XInput2InputMonitor::isXTestDevice(name) || name == UinputEventOutput::kDeviceName;
           },
       .primaryRootOrigin = output.primaryRootOrigin});
  if (const auto reason = monitor->unavailableReason()) {
    limits.add("Outside input is not watched (" + *reason + "): every touch stays classic.", true);
  }
  services.inputMonitor = std::move(monitor);
}

// Other applications' trees come over AT-SPI, looked up on first use so that building the bundle
// never waits for the session bus. The window list comes from X, placed like the pointer; its
// readers ask from their own threads, so it takes the origin the main thread last read, and so do
// the element frames.
void connectAccessibility(SystemServices& services, const LinuxSystemServicesOptions& options,
                          const std::shared_ptr<XRandRDisplayServices>& xrandr) {
  std::weak_ptr<XRandRDisplayServices> randr = xrandr;
  const auto lastPrimaryOrigin = [randr] {
    const auto screens = randr.lock();
    return screens ? screens->lastPrimaryRootOrigin() : Point{};
  };
  auto windowList = X11WindowList::connect(options.displayName, lastPrimaryOrigin);
  services.accessibility = std::make_shared<AtspiAccessibility>(AtspiAccessibility::Options{
      .bus = std::make_shared<AtspiBus>(AtspiBus::Options{.address = options.accessibilityBusAddress}),
      .windows = windowList ? std::move(*windowList) : std::shared_ptr<X11WindowList>(),
      .primaryRootOrigin = lastPrimaryOrigin,
  });
}

// Touchscreens, the permissions to reach them, and the USB tree their diagnostics read.
void connectDevices(SystemServices& services, const LinuxSystemServicesOptions& options) {
  auto hid = std::make_shared<LinuxHidSystem>(
      services.mainQueue, services.clock,
      LinuxHidSystem::Options{.sysfsRoot = options.sysfsRoot, .devRoot = options.devRoot});
  services.hid = hid;
  services.permissions = std::make_shared<LinuxPermissions>(
      services.eventOutput,
      LinuxPermissions::Options{.sysfsRoot = options.sysfsRoot, .devRoot = options.devRoot, .hid = std::move(hid)});
  services.usbRegistry = std::make_shared<SysfsUsbRegistryTree>(options.sysfsRoot);
}

}  // namespace

LinuxSystemServices makeLinuxSystemServices(std::shared_ptr<MainQueue> mainQueue,
                                            const LinuxSystemServicesOptions& options) {
  LinuxSystemServices bundle;
  SystemServices& services = bundle.services;
  Limitations limits(bundle.limitations);

  services.mainQueue = std::move(mainQueue);
  services.clock = SystemClock::shared();

  EventOutputOptions output;
  const auto xrandr = connectDisplaysAndOutput(services, output, options, limits);
  connectWorkspace(services, options, limits);
  connectInputMonitor(services, options, output, limits);
  services.inputPreferences = std::make_shared<LinuxInputPreferences>(options.displayName);
  connectAccessibility(services, options, xrandr);
  services.systemInfo = std::make_shared<LinuxSystemInfo>();
  connectDevices(services, options);
  services.http = std::make_shared<CurlHttpClient>();
  services.downloadQueue = std::make_shared<ThreadSerialQueue>("com.orvelo.catalog-download");
  services.fileWriteQueue = std::make_shared<ThreadSerialQueue>("com.orvelo.file-write");
  services.environment = processEnvironment;

  services.loginItems = std::make_shared<XdgAutostartLoginItem>();
  services.updater = std::make_shared<NullUpdaterBackend>();
  return bundle;
}

}  // namespace orvelo
