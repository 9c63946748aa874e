#pragma once
// A scripted accessibility world for tests and the demonstration run: a tree of elements with
// their attributes (roles, subroles, DOM classes, frames, windows), applications by process id,
// the on-screen window list, and refusals of timeouts or reads. A hit test finds the most
// recently added element whose frame contains the point (children are added after their
// parents, so the deepest one wins). Reads can advance a fake clock, so time budgets run out
// exactly where a test wants them to.
//
// Thread-safe (the early probes read from a serial queue).

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "ports/Accessibility.h"

namespace orvelo {

class SimAccessibility final : public Accessibility {
 public:
  using NodeID = std::size_t;

  explicit SimAccessibility(std::shared_ptr<FakeClock> clock = nullptr) : clock_(std::move(clock)) {}

  // Building the tree. An element with a parent gets "AXParent" and joins the parent's
  // "AXChildren" at the end.
  NodeID add(std::int32_t pid, std::optional<NodeID> parent = std::nullopt);
  // The element of an application: role "AXApplication", answered by applicationElement(pid).
  NodeID addApplication(std::int32_t pid);
  void set(NodeID node, const std::string& attribute, AccessibilityValue value);
  // Scripts an answer other than a value (no value, unsupported, error).
  void setOutcome(NodeID node, const std::string& attribute, Read::Outcome outcome);
  void setRole(NodeID node, const std::string& role, std::optional<std::string> subrole = std::nullopt);
  void setClasses(NodeID node, std::vector<std::string> classes);
  // "AXPosition" and "AXSize", and where hit tests find the element; none removes all three.
  void setFrame(NodeID node, std::optional<Rect> frame);
  void setWindow(NodeID node, NodeID window);
  void setRefusesTimeout(NodeID node, bool refuses = true);
  void setSystemWideRefusesTimeout(bool refuses = true) { systemWideRefuses_ = refuses; }
  void setWindows(std::optional<std::vector<Window>> windows) { windows_ = std::move(windows); }
  // Seconds every attribute read advances the fake clock by.
  void setReadCost(double seconds) { readCost_ = seconds; }

  AccessibilityElementRef element(NodeID node) const;
  std::size_t hitTests() const;

  AccessibilityElementRef systemWideElement() override;
  AccessibilityElementRef applicationElement(std::int32_t pid) override;
  bool setMessagingTimeout(const AccessibilityElementRef& element, double seconds) override;
  Read attribute(const AccessibilityElementRef& element, std::string_view name) override;
  std::optional<std::int64_t> valueCount(const AccessibilityElementRef& element, std::string_view name) override;
  std::optional<std::vector<AccessibilityValue>> values(const AccessibilityElementRef& element, std::string_view name,
                                                        std::int64_t index, std::int64_t count) override;
  AccessibilityElementRef elementAtPosition(const AccessibilityElementRef& element, Point point) override;
  std::optional<std::int32_t> pid(const AccessibilityElementRef& element) override;
  std::optional<std::vector<Window>> onScreenWindows() override;
  std::int64_t popUpMenuWindowLevel() const override { return kPopUpMenuLevel; }

  static constexpr std::int64_t kPopUpMenuLevel = 101;

 private:
  struct Node {
    std::int32_t pid = 0;
    std::map<std::string, Read, std::less<>> attributes;
    std::vector<NodeID> children;
    std::optional<Rect> frame;
    bool refusesTimeout = false;
  };

  // The node a handle stands for; none for the system-wide element and foreign handles.
  std::optional<NodeID> nodeOf(const AccessibilityElementRef& element) const;
  bool isSystemWide(const AccessibilityElementRef& element) const;

  std::shared_ptr<FakeClock> clock_;
  mutable std::recursive_mutex mutex_;
  std::vector<Node> nodes_;
  std::map<std::int32_t, NodeID> applications_;
  std::optional<std::vector<Window>> windows_ = std::vector<Window>{};
  bool systemWideRefuses_ = false;
  double readCost_ = 0;
  std::size_t hitTests_ = 0;
};

}  // namespace orvelo
