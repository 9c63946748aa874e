#pragma once
// The accessibility reads of the touch-surface collector and the page-zoom probe, each bounded in
// time by three shared rules: every element gets a messaging timeout of kElementTimeout before
// it is asked anything, no call is made at or after the caller's deadline (uptime seconds on the
// access's clock), and the platform's error codes become one Failure vocabulary. Also the window
// list, the parent walk over accessibility elements, the application version text and the
// collector's environment.
//
// All operations are blocking calls into the port, safe on any thread (the probes run them on
// their serial queues); each waits at most one messaging timeout per call in progress.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Geometry.h"
#include "interaction/AXAccess.h"
#include "interaction/TouchSurfaceApplication.h"
#include "interaction/TouchSurfaceHierarchy.h"
#include "interaction/TouchSurfaceWindow.h"
#include "ports/Accessibility.h"
#include "ports/Workspace.h"

namespace orvelo {

struct AXTouchSurfaceCollector {
  // Messaging timeout set on every element before it is read, seconds.
  static constexpr double kElementTimeout = 0.02;

  enum class Failure {
    timedOut,          // a read attempted, or an error or empty answer arriving, at or after the deadline
    unavailable,       // any other platform error, or a required answer missing
    permissionDenied,  // the accessibility service is disabled for this process
    cannotComplete,    // the application could not answer in time
    ambiguous,         // raised by the collector itself
    invalidElement,    // the element no longer exists
  };

  using HierarchyNode = TouchSurfaceHierarchy::Node<AccessibilityElementRef>;
  using HierarchySnapshot = TouchSurfaceHierarchy::Snapshot<AccessibilityElementRef>;

  // The collector's seams to the system, each with a default from Environment::standard, plus
  // the access its reads go through and the running system build its approvals are pinned to.
  struct Environment {
    std::function<bool()> isTrusted;
    std::function<std::string(const TouchSurfaceApplication&)> applicationVersion;
    std::function<std::vector<TouchSurfaceWindow>(Point)> windowsAt;
    std::function<Accessibility::Hit(Point)> hitAt;
    AXAccess access;
    std::string systemBuild;

    // Trust, version, window list and hit test straight from the ports.
    static Environment standard(std::shared_ptr<Accessibility> accessibility, std::shared_ptr<const Workspace> workspace,
                                std::shared_ptr<const Clock> clock, std::string systemBuild);
  };

  // Nothing when `error` is success before the deadline; otherwise the failure it stands for
  // (timedOut for any code once the deadline has passed).
  static std::expected<void, Failure> validate(const AXAccess& access, AXError error, double deadline);

  // The attribute's value; none when the element has no such attribute or no value now.
  static std::expected<std::optional<AccessibilityValue>, Failure> attribute(const AXAccess& access,
                                                                            const AccessibilityElementRef& element,
                                                                            std::string_view name, double deadline);

  // The element's frame from "AXPosition" and "AXSize" (event coordinates), read in one request
  // where the application supports it; none unless both are present, finite, and the size is
  // positive.
  static std::expected<std::optional<Rect>, Failure> elementBounds(const AXAccess& access,
                                                                  const AccessibilityElementRef& element,
                                                                  double deadline);

  // The element's role and parent, in one request where the application supports it. A window or
  // application element has no parent here, whatever it says.
  static std::expected<HierarchyNode, Failure> hierarchyNode(const AXAccess& access,
                                                             const AccessibilityElementRef& element, double deadline);

  // The system-wide element, and the result of setting its messaging timeout: both made once per
  // port.
  static AccessibilityElementRef systemWideElement(const AXAccess& access);
  static AXError systemWideTimeout(const AXAccess& access);
  // The element at `point` over every application; the stored timeout error, with no element,
  // when the system-wide element refused its timeout.
  static Accessibility::Hit hitAt(const AXAccess& access, Point point);

  // The element a hit test at a file-click anchor found; none when it found nothing.
  static std::expected<AccessibilityElementRef, Failure> fileAnchorHit(const AXAccess& access,
                                                                      const Accessibility::Hit& hit, double deadline);
  // Whether the file object under the contact is the one at `anchor`: true at once when the two
  // points are equal, else `rehit`'s answer (false when it raises invalidElement).
  static std::expected<bool, Failure> verifiesFileAnchor(Point anchor, Point currentPosition,
                                                         const std::function<std::expected<bool, Failure>()>& rehit);

  // The parent walk from `from` for process `pid`, each element read within the deadline.
  static std::expected<HierarchySnapshot, Failure> readHierarchy(const AXAccess& access,
                                                                 const AccessibilityElementRef& from,
                                                                 std::int32_t pid, double deadline);

  // The on-screen windows with positive alpha, front to back; empty when the window list is
  // unavailable.
  static std::vector<TouchSurfaceWindow> visibleWindows(Accessibility& accessibility);
  // Those of them whose bounds contain `point`, in the same order.
  static std::vector<TouchSurfaceWindow> windowsAt(Accessibility& accessibility, Point point);

  // The version text of `application`, as "11.0+1147": from its bundle's short version and build
  // when it has a bundle (empty when the bundle cannot be opened), else from what the process
  // states itself (empty when it states nothing).
  static std::string applicationVersion(const Workspace& workspace, Accessibility& accessibility,
                                        const TouchSurfaceApplication& application);
  // The build alone when the short version is empty, else short version, "+", build.
  static std::string versionText(std::string_view shortVersion, std::string_view build);
};

}  // namespace orvelo
