#pragma once
// A scripted accessibility world for tests and the demonstration run: a tree of elements with
// their attributes (roles, subroles, DOM classes, frames, windows), parameterized answers per
// parameter, actions with scripted effects, applications by process id, the on-screen window
// list, trust, stated application versions, change notifications that tests fire, and refusals
// of timeouts, reads, multiple reads, name lists, observers and registrations. A hit test finds
// the most recently added element whose frame contains the point (children are added after their
// parents, so the deepest one wins). Every read can advance a fake clock, so time budgets run
// out exactly where a test wants them to.
//
// Thread-safe (the probes read from serial queues). Observers may outlive the world; they then
// accept registrations but never hear anything.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Clock.h"
#include "ports/Accessibility.h"

namespace orvelo {

class SimAccessibility final : public Accessibility {
 public:
  using NodeID = std::size_t;
  using Effect = std::function<void()>;

  // An action performed, oldest first.
  struct PerformedAction {
    NodeID node = 0;
    std::string action;
    friend bool operator==(const PerformedAction&, const PerformedAction&) = default;
  };

  // A parameterized read asked of the world, oldest first.
  struct ParameterizedRead {
    NodeID node = 0;
    std::string name;
    AccessibilityValue parameter;
    friend bool operator==(const ParameterizedRead&, const ParameterizedRead&) = default;
  };

  // Which name list a scripted refusal applies to.
  enum class NameList { attributes, parameterizedAttributes, actions };

  static constexpr std::int64_t kPopUpMenuLevel = NullAccessibility::kPopUpMenuLevel;
  static constexpr std::int64_t kDesktopIconLevel = NullAccessibility::kDesktopIconLevel;

  explicit SimAccessibility(std::shared_ptr<FakeClock> clock = nullptr);
  ~SimAccessibility() override;

  // Building the tree. An element with a parent gets "AXParent" and joins the parent's
  // "AXChildren" at the end.
  NodeID add(std::int32_t pid, std::optional<NodeID> parent = std::nullopt);
  // The element of an application: role "AXApplication", answered by applicationElement(pid).
  NodeID addApplication(std::int32_t pid);
  void set(NodeID node, const std::string& attribute, AccessibilityValue value);
  // Scripts an answer other than a value (noValue, attributeUnsupported, a failure).
  void setError(NodeID node, const std::string& attribute, AXError error);
  // Successive single reads of the attribute answer these values in turn; the last one keeps
  // answering (an application whose state changes between two reads).
  void setSequence(NodeID node, const std::string& attribute, std::vector<AccessibilityValue> values);
  void setRole(NodeID node, const std::string& role, std::optional<std::string> subrole = std::nullopt);
  void setClasses(NodeID node, const std::vector<std::string>& classes);
  // "AXPosition" and "AXSize", and where hit tests find the element; none removes all three.
  void setFrame(NodeID node, std::optional<Rect> frame);
  void setWindow(NodeID node, NodeID window);
  // The element is gone: every call on it answers invalidUIElement and hit tests pass it by.
  void destroy(NodeID node);
  void setRefusesTimeout(NodeID node, bool refuses = true);
  void setSystemWideRefusesTimeout(bool refuses = true);
  // The error every hit test answers; none restores hit testing.
  void setHitError(std::optional<AXError> error);
  // What multiple-attribute reads of the element answer instead of reading (notImplemented for an
  // application without them); none restores them.
  void setMultipleReadError(NodeID node, std::optional<AXError> error);
  // The answer of parameterized attribute `name` for exactly `parameter`. Another parameter of a
  // scripted name answers noValue; an unscripted name parameterizedAttributeUnsupported.
  void setParameterized(NodeID node, const std::string& name, AccessibilityValue parameter, Read answer);
  void setNamesError(NodeID node, NameList list, std::optional<AXError> error);
  // Whether the attribute is settable; an error makes the query fail with it.
  void setSettable(NodeID node, const std::string& attribute, bool settable);
  void setSettableError(NodeID node, const std::string& attribute, AXError error);
  // An action the element offers: performing it answers `result` and then runs `effect` (which
  // may change the world and fire notifications).
  void addAction(NodeID node, const std::string& action, Effect effect = {}, AXError result = AXError::success);
  void setTrusted(bool trusted);
  void setApplicationVersion(std::int32_t pid, std::optional<ApplicationVersion> version);
  // Observers of the process cannot be made; none allows them again.
  void setObserverError(std::int32_t pid, std::optional<AXError> error);
  // Registrations of `notification` on the element answer `error` (none allows them again).
  void setNotificationError(NodeID node, const std::string& notification, std::optional<AXError> error);
  // Sends `notification` from the element: every live, attached observer of its process that
  // registered it hears it through its main queue.
  void notify(NodeID node, const std::string& notification);
  void setWindows(std::optional<std::vector<Window>> windows);
  // Seconds every read (attribute, multiple, parameterized, names, settable) advances the fake
  // clock by.
  void setReadCost(double seconds);

  AccessibilityElementRef element(NodeID node) const;
  std::size_t hitTests() const;
  std::vector<PerformedAction> performedActions() const;
  std::vector<ParameterizedRead> parameterizedReads() const;
  // The notifications live observers registered on the element, in registration order.
  std::vector<std::string> registeredNotifications(NodeID node) const;

  AccessibilityElementRef systemWideElement() override;
  AccessibilityElementRef applicationElement(std::int32_t pid) override;
  AXError setMessagingTimeout(const AccessibilityElementRef& element, double seconds) override;
  Read attribute(const AccessibilityElementRef& element, std::string_view name) override;
  std::optional<std::int64_t> valueCount(const AccessibilityElementRef& element, std::string_view name) override;
  std::optional<std::vector<AccessibilityValue>> values(const AccessibilityElementRef& element, std::string_view name,
                                                        std::int64_t index, std::int64_t count) override;
  Hit elementAtPosition(const AccessibilityElementRef& element, Point point) override;
  std::optional<std::int32_t> pid(const AccessibilityElementRef& element) override;
  std::optional<std::vector<Window>> onScreenWindows() override;
  std::int64_t popUpMenuWindowLevel() const override { return kPopUpMenuLevel; }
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
  std::int64_t desktopIconWindowLevel() const override { return kDesktopIconLevel; }
  std::optional<ApplicationVersion> applicationVersion(std::int32_t pid) override;

  // Registrations and refusals shared with the observers (which may outlive the world).
  struct ObserverHub;

 private:
  struct Parameterized {
    std::string name;
    AccessibilityValue parameter;
    Read answer;
  };
  struct Action {
    std::string name;
    Effect effect;
    AXError result = AXError::success;
  };
  struct Node {
    std::int32_t pid = 0;
    std::map<std::string, Read, std::less<>> attributes;
    std::vector<NodeID> children;
    std::optional<Rect> frame;
    bool destroyed = false;
    bool refusesTimeout = false;
    std::optional<AXError> multipleReadError;
    std::vector<Parameterized> parameterized;
    // Values still to come for attributes scripted with setSequence, next first.
    std::map<std::string, std::vector<AccessibilityValue>, std::less<>> sequences;
    std::map<NameList, AXError> namesErrors;
    std::map<std::string, Settable, std::less<>> settable;
    std::vector<Action> actions;
  };

  // The node a handle stands for; none for the system-wide element and foreign handles.
  std::optional<NodeID> nodeOf(const AccessibilityElementRef& element) const;
  bool isSystemWide(const AccessibilityElementRef& element) const;
  // The live node of a handle, or the error a call on it answers.
  std::expected<NodeID, AXError> liveNode(const AccessibilityElementRef& element) const;
  // Advances the fake clock by one read. Called with the lock held.
  void chargeRead();
  Read readLocked(NodeID node, std::string_view name) const;
  Names namesLocked(const AccessibilityElementRef& element, NameList list);

  std::shared_ptr<FakeClock> clock_;
  mutable std::recursive_mutex mutex_;
  std::vector<Node> nodes_;
  std::map<std::int32_t, NodeID> applications_;
  std::map<std::int32_t, ApplicationVersion> versions_;
  std::optional<std::vector<Window>> windows_ = std::vector<Window>{};
  bool systemWideRefuses_ = false;
  bool trusted_ = true;
  std::optional<AXError> hitError_;
  double readCost_ = 0;
  std::size_t hitTests_ = 0;
  std::vector<PerformedAction> performed_;
  std::vector<ParameterizedRead> parameterizedReads_;
  std::shared_ptr<ObserverHub> hub_;
};

}  // namespace orvelo
