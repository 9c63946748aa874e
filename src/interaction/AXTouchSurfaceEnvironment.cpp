// The collector's view of the window list and of applications, and its default environment.
#include <array>
#include <limits>
#include <utility>

#include "interaction/AXTouchSurfaceCollector.h"

namespace orvelo {

std::vector<TouchSurfaceWindow> AXTouchSurfaceCollector::visibleWindows(Accessibility& accessibility) {
  std::vector<TouchSurfaceWindow> visible;
  const auto windows = accessibility.onScreenWindows();
  // If the window server gives no list, the result is empty rather than a failure.
  if (!windows) return visible;
  visible.reserve(windows->size());
  for (const auto& window : *windows) {
    // Invisible windows (alpha 0, or no number) and numbers the window server cannot have are
    // left out.
    if (!(window.alpha > 0)) continue;
    // The range check comes before the narrowing cast, so the cast never wraps. Example: -1 would
    // otherwise become 4294967295.
    if (window.number < 0 || window.number > std::numeric_limits<std::uint32_t>::max()) continue;
    // The last field is left empty for windows read from the list.
    visible.push_back(TouchSurfaceWindow{static_cast<std::uint32_t>(window.number), window.ownerPid, window.bounds,
                                         window.layer, std::nullopt});
  }
  return visible;
}

std::vector<TouchSurfaceWindow> AXTouchSurfaceCollector::windowsAt(Accessibility& accessibility, Point point) {
  auto windows = visibleWindows(accessibility);
  // erase_if keeps the survivors in their order, so the front-to-back order holds.
  std::erase_if(windows, [&](const TouchSurfaceWindow& window) { return !window.bounds.contains(point); });
  return windows;
}

std::string AXTouchSurfaceCollector::versionText(std::string_view shortVersion, std::string_view build) {
  // Example: ("", "1147") gives "1147" and ("11.0", "1147") gives "11.0+1147". A non-empty version
  // with an empty build gives "11.0+".
  if (shortVersion.empty()) return std::string(build);
  std::string text;
  text.reserve(shortVersion.size() + 1 + build.size());
  text.append(shortVersion).append("+").append(build);
  return text;
}

std::string AXTouchSurfaceCollector::applicationVersion(const Workspace& workspace, Accessibility& accessibility,
                                                        const TouchSurfaceApplication& application) {
  if (application.bundleURL) {
    static constexpr std::array<std::string_view, 2> kKeys{"CFBundleShortVersionString", "CFBundleVersion"};
    const auto strings = workspace.bundleInfoStrings(*application.bundleURL, kKeys);
    // Bundle info that cannot be read, or that comes back with a count other than two, gives empty
    // text. A key missing from the bundle reads as an empty string instead.
    if (!strings || strings->size() != kKeys.size()) return {};
    return versionText((*strings)[0].value_or(std::string()), (*strings)[1].value_or(std::string()));
  }
  // Without bundles the process's own statement stands in for the bundle's.
  const auto stated = accessibility.applicationVersion(application.pid);
  // A process that states no version gets empty text.
  if (!stated) return {};
  return versionText(stated->shortVersion, stated->build);
}

AXTouchSurfaceCollector::Environment AXTouchSurfaceCollector::Environment::standard(
    std::shared_ptr<Accessibility> accessibility, std::shared_ptr<const Workspace> workspace,
    std::shared_ptr<const Clock> clock, std::string systemBuild, std::shared_ptr<MainQueue> mainQueue) {
  // One access value is captured by the trust and hit-test lambdas and also stored as the
  // environment's access.
  AXAccess access(accessibility, std::move(clock));
  return Environment{
      // The system-wide element's messaging timeout bounds the trust check too, also on first use.
      .isTrusted =
          [access, accessibility] {
            (void)access.systemWide();
            return accessibility->isTrusted();
          },
      .applicationVersion =
          [accessibility, workspace = std::move(workspace)](const TouchSurfaceApplication& application) {
            // The workspace is moved into this lambda, so only the version lookup holds it.
            return AXTouchSurfaceCollector::applicationVersion(*workspace, *accessibility, application);
          },
      .windowsAt = [accessibility](Point point) { return AXTouchSurfaceCollector::windowsAt(*accessibility, point); },
      .hitAt =
          [access](Point point, double deadline, std::span<const TouchSurfaceWindow> windows) {
            // The deadline and windows are passed through unchanged, so the bounded or unbounded
            // choice is made in hitAt.
            return AXTouchSurfaceCollector::hitAt(access, point, deadline, windows);
          },
      .access = access,
      .systemBuild = std::move(systemBuild),
      .mainQueue = std::move(mainQueue),
      .desktopWatch = DesktopTouchSurfaceWatch::standard(
          [accessibility] { return AXTouchSurfaceCollector::visibleWindows(*accessibility); }),
  };
}

}  // namespace orvelo
