#pragma once
// Another application's accessibility tree and the window list, as the touch-surface probes and
// the page-zoom probe read them. Every call may fail: the target application may be busy (each
// element carries its own messaging timeout, and a call returns within it), may refuse, or the
// service may be missing altogether. Where the desktop has no such tree (Linux) the port is the
// null one and every call fails.
//
// Thread-safe: the probes call it from serial queues while the main thread may read too.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Geometry.h"
#include "ports/AXError.h"
#include "ports/AccessibilityElement.h"
#include "ports/AccessibilityObserver.h"
#include "ports/AccessibilityValue.h"

namespace orvelo {

class Accessibility {
 public:
  // The answer of an attribute read: success with the value (which an attribute may lack), or the
  // error code. noValue and attributeUnsupported say the element has nothing to give, not that
  // the call failed.
  struct Read {
    AXError error = AXError::failure;
    std::optional<AccessibilityValue> value;

    bool hasValue() const { return error == AXError::success && value.has_value(); }
    bool isAbsent() const { return error == AXError::noValue || error == AXError::attributeUnsupported; }
    const std::string* text() const { return hasValue() ? value->text() : nullptr; }
    AccessibilityElementRef element() const { return hasValue() ? value->element() : nullptr; }
  };

  // The answer of a multiple-attribute read: on success one value per name asked, in order (an
  // attribute that could not be read holds its error code as a placeholder).
  struct MultipleRead {
    AXError error = AXError::failure;
    AccessibilityArray values;
  };

  // Attribute, parameterized-attribute or action names of an element.
  struct Names {
    AXError error = AXError::failure;
    std::vector<std::string> names;
  };

  struct Settable {
    AXError error = AXError::failure;
    bool settable = false;
  };

  // The answer of a hit test: the element at the point, when the call succeeded.
  struct Hit {
    AXError error = AXError::failure;
    AccessibilityElementRef element;
  };

  // One on-screen window of the window list. The port leaves out entries the window server
  // describes incompletely.
  struct Window {
    std::int64_t number = 0;
    std::int32_t ownerPid = 0;
    Rect bounds{};  // event coordinates
    std::int64_t layer = 0;
    double alpha = 1;
    friend bool operator==(const Window&, const Window&) = default;
  };

  // The version an application states for itself (either may be empty).
  struct ApplicationVersion {
    std::string shortVersion;
    std::string build;
    friend bool operator==(const ApplicationVersion&, const ApplicationVersion&) = default;
  };

  virtual ~Accessibility() = default;

  // The system-wide element (hit tests over every application) and an application's element;
  // null when the service is unavailable.
  virtual AccessibilityElementRef systemWideElement() = 0;
  virtual AccessibilityElementRef applicationElement(std::int32_t pid) = 0;
  // How long calls on `element` wait for its application.
  virtual AXError setMessagingTimeout(const AccessibilityElementRef& element, double seconds) = 0;
  virtual Read attribute(const AccessibilityElementRef& element, std::string_view name) = 0;
  // The number of values of a list attribute, and `count` of them from `index` on.
  virtual std::optional<std::int64_t> valueCount(const AccessibilityElementRef& element, std::string_view name) = 0;
  virtual std::optional<std::vector<AccessibilityValue>> values(const AccessibilityElementRef& element,
                                                                std::string_view name, std::int64_t index,
                                                                std::int64_t count) = 0;
  // The element at `point` (event coordinates) below `element`.
  virtual Hit elementAtPosition(const AccessibilityElementRef& element, Point point) = 0;
  // What one hit test may spend. A port whose hit test takes several calls (one per level of the
  // tree, and the window list to find the application) keeps to these; one that takes a single
  // call ignores them.
  struct HitLimits {
    // Longest the whole hit test may take, seconds: no call is started once it is spent.
    double budget = 0;
    // The on-screen windows at the point, front to back, as the caller just read them; a port
    // that finds the application through the window list uses them instead of reading it again.
    // None: the port reads it itself.
    std::optional<std::vector<Window>> windows{};
  };
  // elementAtPosition within `limits`; cannotComplete when the budget ran out first. By default
  // the plain hit test.
  virtual Hit elementAtPositionWithin(const AccessibilityElementRef& element, Point point, const HitLimits& limits) {
    (void)limits;
    return elementAtPosition(element, point);
  }
  virtual std::optional<std::int32_t> pid(const AccessibilityElementRef& element) = 0;
  // The on-screen windows, front to back; none when the window list is unavailable.
  virtual std::optional<std::vector<Window>> onScreenWindows() = 0;
  // The window level of pop-up menus.
  virtual std::int64_t popUpMenuWindowLevel() const = 0;

  // Members of the touch-surface collector, its change monitoring and the file-object menu.
  //
  // Whether this process may read and drive other applications' trees.
  virtual bool isTrusted() const = 0;
  // Several attributes in one request. With `stopOnError` the first attribute that cannot be
  // read ends the request with its error; without, its slot holds the error placeholder.
  // notImplemented when the application answers no such requests.
  virtual MultipleRead multipleAttributes(const AccessibilityElementRef& element,
                                          std::span<const std::string_view> names, bool stopOnError) = 0;
  virtual Read parameterizedAttribute(const AccessibilityElementRef& element, std::string_view name,
                                      const AccessibilityValue& parameter) = 0;
  virtual Names attributeNames(const AccessibilityElementRef& element) = 0;
  virtual Names parameterizedAttributeNames(const AccessibilityElementRef& element) = 0;
  virtual Names actionNames(const AccessibilityElementRef& element) = 0;
  virtual Settable isAttributeSettable(const AccessibilityElementRef& element, std::string_view name) = 0;
  virtual AXError performAction(const AccessibilityElementRef& element, std::string_view action) = 0;
  // An observer of process `pid`'s notifications (see AccessibilityObserver); the error when
  // none can be made.
  virtual std::expected<std::shared_ptr<AccessibilityObserver>, AXError> createObserver(
      std::int32_t pid, AccessibilityObserver::Callback callback) = 0;
  // The window level of the desktop's icon windows.
  virtual std::int64_t desktopIconWindowLevel() const = 0;
  // The short version and build process `pid` states itself; none when it states nothing.
  virtual std::optional<ApplicationVersion> applicationVersion(std::int32_t pid) = 0;
};

// The port where the desktop offers no accessibility tree: every call fails. A desktop that
// offers a window list but no tree overrides the window list alone.
class NullAccessibility : public Accessibility {
 public:
  // The desktop's window levels, as the platform numbers them.
  static constexpr std::int64_t kPopUpMenuLevel = 101;
  static constexpr std::int64_t kDesktopIconLevel = -2147483603;

  AccessibilityElementRef systemWideElement() override { return nullptr; }
  AccessibilityElementRef applicationElement(std::int32_t) override { return nullptr; }
  AXError setMessagingTimeout(const AccessibilityElementRef&, double) override { return AXError::failure; }
  Read attribute(const AccessibilityElementRef&, std::string_view) override { return {}; }
  std::optional<std::int64_t> valueCount(const AccessibilityElementRef&, std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::vector<AccessibilityValue>> values(const AccessibilityElementRef&, std::string_view,
                                                        std::int64_t, std::int64_t) override {
    return std::nullopt;
  }
  Hit elementAtPosition(const AccessibilityElementRef&, Point) override { return {}; }
  std::optional<std::int32_t> pid(const AccessibilityElementRef&) override { return std::nullopt; }
  std::optional<std::vector<Window>> onScreenWindows() override { return std::nullopt; }
  std::int64_t popUpMenuWindowLevel() const override { return kPopUpMenuLevel; }

  bool isTrusted() const override { return false; }
  MultipleRead multipleAttributes(const AccessibilityElementRef&, std::span<const std::string_view>, bool) override {
    return {};
  }
  Read parameterizedAttribute(const AccessibilityElementRef&, std::string_view, const AccessibilityValue&) override {
    return {};
  }
  Names attributeNames(const AccessibilityElementRef&) override { return {}; }
  Names parameterizedAttributeNames(const AccessibilityElementRef&) override { return {}; }
  Names actionNames(const AccessibilityElementRef&) override { return {}; }
  Settable isAttributeSettable(const AccessibilityElementRef&, std::string_view) override { return {}; }
  AXError performAction(const AccessibilityElementRef&, std::string_view) override { return AXError::failure; }
  std::expected<std::shared_ptr<AccessibilityObserver>, AXError> createObserver(
      std::int32_t, AccessibilityObserver::Callback) override {
    return std::unexpected(AXError::failure);
  }
  std::int64_t desktopIconWindowLevel() const override { return kDesktopIconLevel; }
  std::optional<ApplicationVersion> applicationVersion(std::int32_t) override { return std::nullopt; }
};

}  // namespace orvelo
