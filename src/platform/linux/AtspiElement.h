#pragma once
// An element of another application's AT-SPI tree: the application's connection on the
// accessibility bus (its unique name, ":1.42") and the object's path there. Two handles are the
// same element when both halves are equal. The path "/org/a11y/atspi/null", which AT-SPI answers
// for "no such object" (a parent of the root, nothing at a point), is no element at all.
//
// Besides the tree's elements there is one system-wide element: hit tests on it search every
// application, and its messaging timeout is the default of every element that has none of its
// own.
//
// Each handle carries its messaging timeout: the longest one call on the element waits for its
// application. Setting it is the one change a handle allows; it is atomic, so a handle shared
// between a probe queue and the main thread stays safe.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "ports/AccessibilityElement.h"

namespace orvelo {

namespace atspi {
// The path AT-SPI answers where there is no object.
inline constexpr std::string_view kNullPath = "/org/a11y/atspi/null";
// Every application's root object, and the registry's desktop object.
inline constexpr std::string_view kRootPath = "/org/a11y/atspi/accessible/root";
}  // namespace atspi

class AtspiElement final : public AccessibilityElement {
 public:
  // The element (busName, path); null when the path is the null path or either half is empty.
  static std::shared_ptr<const AtspiElement> make(std::string busName, std::string path);
  // The one system-wide element of the process.
  static std::shared_ptr<const AtspiElement> systemWide();
  // The AT-SPI element behind a port handle; null for a null handle or another port's element.
  static const AtspiElement* from(const AccessibilityElementRef& element);

  const std::string& busName() const { return busName_; }
  const std::string& path() const { return path_; }
  bool isSystemWide() const { return systemWide_; }
  // The application's root object (an application element).
  bool isApplicationRoot() const { return !systemWide_ && path_ == atspi::kRootPath; }

  bool isSameElement(const AccessibilityElement& other) const override;

  // Seconds; 0 when the element has no timeout of its own.
  double messagingTimeout() const { return timeout_.load(std::memory_order_relaxed); }
  void setMessagingTimeout(double seconds) const { timeout_.store(seconds, std::memory_order_relaxed); }

 private:
  struct Private {};

 public:
  AtspiElement(Private, std::string busName, std::string path, bool systemWide)
      : busName_(std::move(busName)), path_(std::move(path)), systemWide_(systemWide) {}

 private:
  std::string busName_;
  std::string path_;
  bool systemWide_ = false;
  mutable std::atomic<double> timeout_{0};
};

}  // namespace orvelo
