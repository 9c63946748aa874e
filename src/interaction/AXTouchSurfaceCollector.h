#pragma once
// The accessibility reads of the touch-surface collector and the page-zoom probe, each bounded in
// time by three shared rules: every element gets a messaging timeout of kElementTimeout before
// it is asked anything, no call is made at or after the caller's deadline (uptime seconds on the
// access's clock), and the platform's error codes become one Failure vocabulary. Also the window
// list, the parent walk over accessibility elements, the application version text, the
// collector's environment, the surface profile of a classified chain, and the text interfaces and
// selection anchor of a touched text element.
//
// All operations are blocking calls into the port, safe on any thread (the probes run them on
// their serial queues); each waits at most one messaging timeout per call in progress.

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Geometry.h"
#include "foundation/MainQueue.h"
#include "interaction/AXAccess.h"
#include "interaction/DesktopTouchSurfaceWatch.h"
#include "interaction/TouchInteractionRegion.h"
#include "interaction/TouchInteractionRequest.h"
#include "interaction/TouchInteractionScope.h"
#include "interaction/TouchInteractionSurfaceProfile.h"
#include "interaction/TouchSurfaceApplication.h"
#include "interaction/TouchSurfaceHierarchy.h"
#include "interaction/TouchSurfaceProbeSeed.h"
#include "interaction/TouchSurfaceWindow.h"
#include "interaction/TouchTextCapabilities.h"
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
  // the access its reads go through, the running system build its approvals are pinned to, the
  // main queue change notifications arrive on and the process's desktop window watch.
  struct Environment {
    std::function<bool()> isTrusted;
    std::function<std::string(const TouchSurfaceApplication&)> applicationVersion;
    std::function<std::vector<TouchSurfaceWindow>(Point)> windowsAt;
    // The element at the point, asking nothing at or after `deadline` (uptime seconds); `windows`:
    // the windows at the point the collection just read (empty: none read for this point).
    std::function<Accessibility::Hit(Point, double deadline, std::span<const TouchSurfaceWindow> windows)> hitAt;
    AXAccess access;
    std::string systemBuild;
    std::shared_ptr<MainQueue> mainQueue;
    // None: desktop surfaces are never monitored.
    std::shared_ptr<DesktopTouchSurfaceWatch> desktopWatch;

    // Trust, version, window list and hit test straight from the ports, and a desktop watch of
    // its own over the port's window list (make one standard environment per process).
    static Environment standard(std::shared_ptr<Accessibility> accessibility, std::shared_ptr<const Workspace> workspace,
                                std::shared_ptr<const Clock> clock, std::string systemBuild,
                                std::shared_ptr<MainQueue> mainQueue);
  };

  // Deadline of one collection after its start, seconds.
  static constexpr double kCollectionBudget = 0.075;

  // What lies under the contact of `seed`, collected through the accessibility tree and the
  // window list before `deadline` (uptime seconds; `started` is when the caller began). Always a
  // request with an observation: a usable surface, or a failure status with the evidence of how
  // far collection got and what it established before. `checkingSelection` also places a
  // text-selection menu anchor; `previousHit` is the first attempt's walk when the file browser's
  // list row is hit again. Blocking, reentrant; never on the main thread.
  static TouchInteractionRequest collectOnce(const TouchSurfaceProbeSeed& seed, bool checkingSelection,
                                             const Environment& environment, double started, double deadline,
                                             const HierarchySnapshot* previousHit = nullptr);

  // A 64-bit digest of a window's frame (minimum x and y, width, height; negative zero counts as
  // zero). Comparable only within one run of the process.
  static std::uint64_t windowRevision(const Rect& bounds);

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
  // when the system-wide element refused its timeout. With a deadline the port spends at most
  // the time left until it (cannotComplete when none is left), and with `windows` (those at the
  // point, front to back) a port that finds the application through the window list uses them
  // instead of reading the list again.
  static Accessibility::Hit hitAt(const AXAccess& access, Point point,
                                  double deadline = std::numeric_limits<double>::infinity(),
                                  std::span<const TouchSurfaceWindow> windows = {});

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

  // --- Surface profile (AXTouchSurfaceProfile.cpp) ---

  // The known application surface of a chain (leaf first) already classified as `region`: none
  // unless the chain ends at a window or the application and the region rules give the same
  // region again. Scrollable content is the document body or a generic scroll area; the file
  // browser's regions take the chain table's profile. Without `subroles`, the leaf's subrole
  // stands alone, followed by absent entries.
  static std::optional<TouchInteractionSurfaceProfile> profile(
      TouchInteractionRegion region, const TouchInteractionScope* scope, std::span<const std::string> roles,
      std::optional<std::string_view> leafSubrole, std::optional<std::span<const std::optional<std::string>>> subroles,
      bool inactiveListLabel);

  // --- Text interfaces and selection anchor (AXTouchSurfaceText.cpp) ---

  // A point on the current selection near the finger, and the selection it belongs to.
  struct SelectionAnchor {
    Point point;  // global display coordinates
    AccessibilityRange range;
    friend bool operator==(const SelectionAnchor&, const SelectionAnchor&) = default;
  };

  // Farthest a character's centre may lie from the finger to anchor the menu there, points.
  static constexpr double kAnchorReach = 48;

  // Whether the touched element's text interfaces are worth reading: text roles always, a group
  // only as complete scrollable content, never a complete file-browser object.
  static bool shouldReadTextInterfaces(std::optional<std::string_view> leafRole, TouchInteractionRegion region,
                                       bool complete);

  // The interfaces the element advertises, from its three name lists and whether "AXValue" is
  // settable, with a deadline check after each of the four calls. A list that cannot be read
  // counts as empty; a disabled accessibility service raises permissionDenied.
  static std::expected<TouchTextCapabilities, Failure> textInterfaces(const AXAccess& access,
                                                                     const AccessibilityElementRef& element,
                                                                     double deadline);

  // A range value as it came back; none for any other kind.
  static std::optional<AccessibilityRange> range(const AccessibilityValue& value);
  // The one usable range of a list value; none for anything else (two ranges included).
  static std::optional<AccessibilityRange> singleRangeFromList(const AccessibilityValue& value);

  // The element's selection as its capabilities say it can be read: the list attribute first (its
  // answer is final when it gives a value), else the single-range attribute.
  static std::expected<std::optional<AccessibilityRange>, Failure> selectedRange(
      const AXAccess& access, const AccessibilityElementRef& element, const TouchTextCapabilities& capabilities,
      double deadline);

  // One parameterized read. Unsupported or without value gives none (for "AXRangeForPosition",
  // which applications commonly answer with a plain failure off their text, that failure too);
  // every other error raises as `validate` maps it. No messaging timeout is set: the element
  // already carries the collector's.
  static std::expected<std::optional<AccessibilityValue>, Failure> parameterizedAttribute(
      const AXAccess& access, const AccessibilityElementRef& element, std::string_view name,
      const AccessibilityValue& parameter, double deadline);

  // Where a text-selection menu can be anchored near `point`: the centre of the character under
  // the finger or of the selection's first or last character, whichever lies nearest within
  // kAnchorReach and inside `bounds` (the surface); in the document viewer (`preview`) the
  // finger itself when the selection is one line whose bounds contain it. None when there is no
  // usable selection, no such point, or the selection changed while it was measured. At most
  // one position, two index, three bounds, two line and one whole-selection lookup, and two
  // selection reads.
  static std::expected<std::optional<SelectionAnchor>, Failure> selectionAnchor(
      const AXAccess& access, const AccessibilityElementRef& element, Point point, Rect bounds, bool preview,
      const TouchTextCapabilities& capabilities, double deadline);

  // Whether a menu opened at `anchor` still reaches the text element: the element must still be
  // what the finger hits, and (unless the anchor is the contact itself) what `hitAt` finds at the
  // anchor.
  static std::expected<bool, Failure> selectionAnchorStillTargetsText(
      const AXAccess& access, const AccessibilityElementRef& element, const AccessibilityElementRef& currentHit,
      Point contact, Point anchor, const std::function<Accessibility::Hit(Point)>& hitAt, double deadline);
};

}  // namespace orvelo
