#pragma once
// Another application's accessibility tree and the window list, as the page-zoom probe reads
// them. Every call may fail: the target application may be busy (each element carries its own
// messaging timeout), may refuse, or the service may be missing altogether. Where the desktop has
// no such tree (Linux) the port is the null one and every call fails.
//
// Thread-safe: the early probes call it from a serial queue while the main thread may read too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/Geometry.h"
#include "ports/AccessibilityElement.h"

namespace orvelo {

// An attribute value of the kinds the probe reads: text (roles, subroles), an element (parent,
// window), a position or size (event coordinates, points), a list of texts (DOM class lists), a
// number.
using AccessibilityValue =
    std::variant<std::string, AccessibilityElementRef, Point, Size, std::vector<std::string>, double>;

class Accessibility {
 public:
  // The answer of an attribute read.
  struct Read {
    enum class Outcome {
      value,        // the attribute has this value
      noValue,      // the attribute exists and has no value now
      unsupported,  // the element has no such attribute
      error,        // the call failed (timeout, the element is gone, refused)
    };
    Outcome outcome = Outcome::error;
    std::optional<AccessibilityValue> value;

    const std::string* text() const {
      return outcome == Outcome::value && value ? std::get_if<std::string>(&*value) : nullptr;
    }
    AccessibilityElementRef element() const {
      if (outcome != Outcome::value || !value) return nullptr;
      const auto* element = std::get_if<AccessibilityElementRef>(&*value);
      return element ? *element : nullptr;
    }
  };

  // One on-screen window of the window list.
  struct Window {
    std::int64_t number = 0;
    std::int32_t ownerPid = 0;
    Rect bounds{};  // event coordinates
    std::int64_t layer = 0;
    double alpha = 1;
    friend bool operator==(const Window&, const Window&) = default;
  };

  virtual ~Accessibility() = default;

  // The system-wide element (hit tests over every application) and an application's element;
  // null when the service is unavailable.
  virtual AccessibilityElementRef systemWideElement() = 0;
  virtual AccessibilityElementRef applicationElement(std::int32_t pid) = 0;
  // How long calls on `element` wait for its application; false when refused.
  virtual bool setMessagingTimeout(const AccessibilityElementRef& element, double seconds) = 0;
  virtual Read attribute(const AccessibilityElementRef& element, std::string_view name) = 0;
  // The number of values of a list attribute, and `count` of them from `index` on.
  virtual std::optional<std::int64_t> valueCount(const AccessibilityElementRef& element, std::string_view name) = 0;
  virtual std::optional<std::vector<AccessibilityValue>> values(const AccessibilityElementRef& element,
                                                                std::string_view name, std::int64_t index,
                                                                std::int64_t count) = 0;
  // The element at `point` (event coordinates) below `element`; null when none or on failure.
  virtual AccessibilityElementRef elementAtPosition(const AccessibilityElementRef& element, Point point) = 0;
  virtual std::optional<std::int32_t> pid(const AccessibilityElementRef& element) = 0;
  // The on-screen windows, front to back; none when the window list is unavailable.
  virtual std::optional<std::vector<Window>> onScreenWindows() = 0;
  // The window level of pop-up menus.
  virtual std::int64_t popUpMenuWindowLevel() const = 0;
};

// The port where the desktop offers no accessibility tree: every call fails.
class NullAccessibility final : public Accessibility {
 public:
  AccessibilityElementRef systemWideElement() override { return nullptr; }
  AccessibilityElementRef applicationElement(std::int32_t) override { return nullptr; }
  bool setMessagingTimeout(const AccessibilityElementRef&, double) override { return false; }
  Read attribute(const AccessibilityElementRef&, std::string_view) override { return {}; }
  std::optional<std::int64_t> valueCount(const AccessibilityElementRef&, std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::vector<AccessibilityValue>> values(const AccessibilityElementRef&, std::string_view,
                                                        std::int64_t, std::int64_t) override {
    return std::nullopt;
  }
  AccessibilityElementRef elementAtPosition(const AccessibilityElementRef&, Point) override { return nullptr; }
  std::optional<std::int32_t> pid(const AccessibilityElementRef&) override { return std::nullopt; }
  std::optional<std::vector<Window>> onScreenWindows() override { return std::nullopt; }
  std::int64_t popUpMenuWindowLevel() const override { return 101; }
};

}  // namespace orvelo
