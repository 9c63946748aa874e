#pragma once
// The accessibility port of a Linux desktop: other applications' trees over AT-SPI's D-Bus
// interfaces (through AtspiBus, not libatspi, whose one global timeout and object cache do not
// suit calls from several threads with a deadline each), and the window list from X11.
//
// What the port's names mean here:
//   - elements are AtspiElements; an application's element is its root object, found through the
//     registry's list of applications and the bus's process id of each;
//   - "AXRole": GetRoleName through the role table (AtspiRoles.h), with an application's
//     top-level objects as windows; "AXSubrole": never a value; "AXParent": the Parent property
//     (none above an application); "AXChildren"; "AXWindow": the nearest window above the element;
//     "AXPosition" and "AXSize": Component.GetExtents on the screen, less the primary output's
//     root origin, so they are in the pointer's coordinates; "AXFocused": the focused state;
//     "AXFocusedWindow" of an application: its active top-level;
//   - text: "AXSelectedTextRange(s)": the selections, else the caret with length 0; "AXValue":
//     the whole text (a value's current number for Value objects), settable where the object
//     offers EditableText; "AXRangeForPosition": the character at a point (length 1);
//     "AXRangeForIndex": the character at an index; "AXLineForIndex": the offset where the line
//     of an index starts (so two indexes on one line give equal answers, which is all callers
//     compare); "AXBoundsForRange": Text.GetRangeExtents. Offsets count AT-SPI's characters
//     (code points), not UTF-16 units; they only ever go back to the same port;
//   - actions: "AXPress", "AXShowMenu" and "AXCancel" stand for AT-SPI's names of those actions,
//     other actions keep their AT-SPI names;
//   - multiple-attribute reads answer notImplemented (callers read one by one);
//   - the system-wide hit test: the topmost window at the point in the X11 list (or in the list
//     the caller passes in its limits), its owner's application, that application's top-level
//     containing the point (the active one first), then GetAccessibleAtPoint downwards, at most
//     32 steps; nothing there is success with no element. Within limits, each call waits at most
//     what is left of the budget, and none starts once it is spent (cannotComplete);
//   - applicationVersion: the root's Version and ToolkitName ("6.4.2" and "Qt"), the only version
//     a Linux application states;
//   - observers: the AT-SPI events behind each notification, registered with the registry while
//     an observer wants them and read on one connection the main queue watches (AtspiObserver.h);
//   - trusted: the bus and its registry answer. The desktop's accessibility switch is never
//     flipped: a session that keeps it off stays classic.
//
// Errors: no answer within the element's messaging timeout is cannotComplete; an application
// that left the bus, or an object that is gone, invalidUIElement; an attribute of an interface
// the object lacks attributeUnsupported (parameterizedAttributeUnsupported for parameterized
// ones); no accessibility bus apiDisabled; anything else failure.
//
// Timeouts: a handle's own messaging timeout, else the one set on the system-wide element, else
// the platform default (6 s). Each D-Bus call is bounded by it; a read that needs several calls
// (AXWindow, the hit test) may take several.
//
// Thread-safe: every calling thread gets its own bus connection (AtspiBus); the caches below are
// guarded by one lock.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Geometry.h"
#include "foundation/Result.h"
#include "ports/Accessibility.h"

namespace orvelo {

class AtspiBus;
class AtspiElement;
class AtspiEventHub;
class X11WindowList;
struct AtspiObjectRef;
enum class AtspiFailure;

// How an AT-SPI failure reads as an accessibility error; `parameterized` for parameterized
// attribute reads, whose missing interface has a code of its own.
AXError axErrorForAtspiFailure(AtspiFailure failure, bool parameterized = false);

class AtspiAccessibility final : public Accessibility {
 public:
  // The platform's messaging timeout where nobody set one.
  static constexpr double kDefaultMessagingTimeout = 6.0;
  // Most GetAccessibleAtPoint steps of one hit test.
  static constexpr int kMaxHitSteps = 32;
  // Most ancestors an "AXWindow" read climbs.
  static constexpr int kMaxWindowSteps = 32;
  // The budget of a hit test without limits, seconds.
  static constexpr double kUnlimitedBudget = std::numeric_limits<double>::infinity();

  struct Options {
    std::shared_ptr<AtspiBus> bus;
    // The X11 window list; none without an X display (no window list, no system-wide hit test).
    std::shared_ptr<const X11WindowList> windows{};
    // The primary output's top-left corner in root pixels; called from any thread. None: (0, 0).
    std::function<Point()> primaryRootOrigin{};
    // Measures hit-test budgets (uptime seconds). None: the system clock.
    std::shared_ptr<const Clock> clock{};
  };

  explicit AtspiAccessibility(Options options);
  ~AtspiAccessibility() override;

  AccessibilityElementRef systemWideElement() override;
  AccessibilityElementRef applicationElement(std::int32_t pid) override;
  AXError setMessagingTimeout(const AccessibilityElementRef& element, double seconds) override;
  Read attribute(const AccessibilityElementRef& element, std::string_view name) override;
  std::optional<std::int64_t> valueCount(const AccessibilityElementRef& element, std::string_view name) override;
  std::optional<std::vector<AccessibilityValue>> values(const AccessibilityElementRef& element, std::string_view name,
                                                        std::int64_t index, std::int64_t count) override;
  Hit elementAtPosition(const AccessibilityElementRef& element, Point point) override;
  Hit elementAtPositionWithin(const AccessibilityElementRef& element, Point point, const HitLimits& limits) override;
  std::optional<std::int32_t> pid(const AccessibilityElementRef& element) override;
  std::optional<std::vector<Window>> onScreenWindows() override;
  std::int64_t popUpMenuWindowLevel() const override { return NullAccessibility::kPopUpMenuLevel; }

  bool isTrusted() const override;
  MultipleRead multipleAttributes(const AccessibilityElementRef& element, std::span<const std::string_view> names,
                                  bool stopOnError) override;
  Read parameterizedAttribute(const AccessibilityElementRef& element, std::string_view name,
                              const AccessibilityValue& parameter) override;
  Names attributeNames(const AccessibilityElementRef& element) override;
  Names parameterizedAttributeNames(const AccessibilityElementRef& element) override;
  Names actionNames(const AccessibilityElementRef& element) override;
  Settable isAttributeSettable(const AccessibilityElementRef& element, std::string_view name) override;
  AXError performAction(const AccessibilityElementRef& element, std::string_view action) override;
  std::expected<std::shared_ptr<AccessibilityObserver>, AXError> createObserver(
      std::int32_t pid, AccessibilityObserver::Callback callback) override;
  std::int64_t desktopIconWindowLevel() const override { return NullAccessibility::kDesktopIconLevel; }
  std::optional<ApplicationVersion> applicationVersion(std::int32_t pid) override;

  // The AT-SPI interfaces an object offers, as bits.
  enum Interface : std::uint32_t {
    kComponent = 1u << 0,
    kText = 1u << 1,
    kEditableText = 1u << 2,
    kAction = 1u << 3,
    kValue = 1u << 4,
    kApplication = 1u << 5,
  };

 private:
  template <class T>
  using Answer = Expected<T, AXError>;

  // Seconds one call on the element may wait.
  double timeoutFor(const AtspiElement& element) const;
  Point origin() const;

  // Reads shared by the members (AtspiAccessibility.cpp).
  Answer<std::uint32_t> interfaces(const AtspiElement& element, double timeout);
  Answer<std::string> roleName(const AtspiElement& element, double timeout);
  Answer<std::string> axRole(const AtspiElement& element, double timeout);
  // The parent; null above an application's root.
  Answer<std::shared_ptr<const AtspiElement>> parent(const AtspiElement& element, double timeout);
  Answer<std::uint32_t> stateBits(const AtspiElement& element, double timeout);
  // The element's screen extents, in the pointer's coordinates.
  Answer<Rect> bounds(const AtspiElement& element, double timeout);
  Answer<std::vector<std::shared_ptr<const AtspiElement>>> children(const AtspiElement& element, double timeout);
  Read windowOf(const AtspiElement& element, double timeout);
  Read focusedWindow(const AtspiElement& element, double timeout);
  // AT-SPI's action names of the element, in index order.
  Answer<std::vector<std::string>> atspiActions(const AtspiElement& element, double timeout);

  // Text (AtspiAccessibilityText.cpp).
  Read selectedRanges(const AtspiElement& element, double timeout, bool asList);
  Read textValue(const AtspiElement& element, double timeout);
  Read textParameterized(const AtspiElement& element, std::string_view name, const AccessibilityValue& parameter,
                         double timeout);

  // Hit tests (AtspiHitTest.cpp).
  //
  // The calls of one hit test: each waits at most the element's timeout and what is left of the
  // budget (uptime seconds on `clock`).
  class HitBudget {
   public:
    HitBudget(const Clock& clock, double budget, double timeout);
    // The timeout of the next call; none once the budget is spent.
    std::optional<double> next() const;

   private:
    const Clock& clock_;
    double endsAt_;
    double timeout_;
  };
  Hit hitTestDesktop(Point point, const HitBudget& budget, const std::optional<std::vector<Window>>& windows);
  Hit hitTestApplication(const AtspiElement& application, Point point, const HitBudget& budget);
  // GetAccessibleAtPoint from `start` downwards; `start` itself when nothing lies deeper.
  Hit descend(std::shared_ptr<const AtspiElement> start, Point screenPoint, const HitBudget& budget);
  Answer<std::shared_ptr<const AtspiElement>> applicationOf(std::int32_t pid, const HitBudget& budget);

  std::shared_ptr<AtspiBus> bus_;
  // Where every observer of this port receives its events (one connection, read on the main
  // queue).
  std::shared_ptr<AtspiEventHub> events_;
  std::shared_ptr<const X11WindowList> windows_;
  std::function<Point()> primaryRootOrigin_;
  std::shared_ptr<const Clock> clock_;
  // Interfaces per object (bus name, path): an object's interfaces are fixed for its life.
  std::mutex cacheMutex_;
  std::map<std::pair<std::string, std::string>, std::uint32_t> interfaceCache_;
};

}  // namespace orvelo
