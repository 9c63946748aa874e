#include "platform/sim/SimAccessibility.h"

namespace orvelo {

namespace {

constexpr std::size_t kSystemWide = static_cast<std::size_t>(-1);

class SimElement final : public AccessibilityElement {
 public:
  SimElement(const SimAccessibility* owner, std::size_t node) : owner_(owner), node_(node) {}
  bool isSameElement(const AccessibilityElement& other) const override {
    const auto* sim = dynamic_cast<const SimElement*>(&other);
    return sim && sim->owner_ == owner_ && sim->node_ == node_;
  }
  const SimAccessibility* owner() const { return owner_; }
  std::size_t node() const { return node_; }

 private:
  const SimAccessibility* owner_;
  std::size_t node_;
};

Accessibility::Read valueRead(AccessibilityValue value) { return {Accessibility::Read::Outcome::value, std::move(value)}; }

}  // namespace

SimAccessibility::NodeID SimAccessibility::add(std::int32_t pid, std::optional<NodeID> parent) {
  std::lock_guard lock(mutex_);
  const NodeID id = nodes_.size();
  nodes_.emplace_back();
  nodes_.back().pid = pid;
  if (parent) {
    nodes_[id].attributes["AXParent"] = valueRead(element(*parent));
    nodes_[*parent].children.push_back(id);
  }
  return id;
}

SimAccessibility::NodeID SimAccessibility::addApplication(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  const NodeID id = add(pid);
  setRole(id, "AXApplication");
  applications_[pid] = id;
  return id;
}

void SimAccessibility::set(NodeID node, const std::string& attribute, AccessibilityValue value) {
  std::lock_guard lock(mutex_);
  nodes_.at(node).attributes[attribute] = valueRead(std::move(value));
}

void SimAccessibility::setOutcome(NodeID node, const std::string& attribute, Read::Outcome outcome) {
  std::lock_guard lock(mutex_);
  nodes_.at(node).attributes[attribute] = Read{outcome, std::nullopt};
}

void SimAccessibility::setRole(NodeID node, const std::string& role, std::optional<std::string> subrole) {
  set(node, "AXRole", role);
  if (subrole) set(node, "AXSubrole", *subrole);
}

void SimAccessibility::setClasses(NodeID node, std::vector<std::string> classes) {
  set(node, "AXDOMClassList", std::move(classes));
}

void SimAccessibility::setFrame(NodeID node, std::optional<Rect> frame) {
  std::lock_guard lock(mutex_);
  auto& n = nodes_.at(node);
  n.frame = frame;
  if (frame) {
    n.attributes["AXPosition"] = valueRead(frame->origin);
    n.attributes["AXSize"] = valueRead(frame->size);
  } else {
    n.attributes.erase("AXPosition");
    n.attributes.erase("AXSize");
  }
}

void SimAccessibility::setWindow(NodeID node, NodeID window) { set(node, "AXWindow", element(window)); }

void SimAccessibility::setRefusesTimeout(NodeID node, bool refuses) {
  std::lock_guard lock(mutex_);
  nodes_.at(node).refusesTimeout = refuses;
}

AccessibilityElementRef SimAccessibility::element(NodeID node) const {
  return std::make_shared<SimElement>(this, node);
}

std::size_t SimAccessibility::hitTests() const {
  std::lock_guard lock(mutex_);
  return hitTests_;
}

std::optional<SimAccessibility::NodeID> SimAccessibility::nodeOf(const AccessibilityElementRef& element) const {
  const auto* sim = dynamic_cast<const SimElement*>(element.get());
  if (!sim || sim->owner() != this || sim->node() >= nodes_.size()) return std::nullopt;
  return sim->node();
}

bool SimAccessibility::isSystemWide(const AccessibilityElementRef& element) const {
  const auto* sim = dynamic_cast<const SimElement*>(element.get());
  return sim && sim->owner() == this && sim->node() == kSystemWide;
}

AccessibilityElementRef SimAccessibility::systemWideElement() { return element(kSystemWide); }

AccessibilityElementRef SimAccessibility::applicationElement(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  const auto found = applications_.find(pid);
  return found == applications_.end() ? nullptr : element(found->second);
}

bool SimAccessibility::setMessagingTimeout(const AccessibilityElementRef& element, double) {
  std::lock_guard lock(mutex_);
  if (isSystemWide(element)) return !systemWideRefuses_;
  const auto node = nodeOf(element);
  return node && !nodes_[*node].refusesTimeout;
}

Accessibility::Read SimAccessibility::attribute(const AccessibilityElementRef& element, std::string_view name) {
  std::lock_guard lock(mutex_);
  if (clock_ && readCost_ > 0) clock_->advance(readCost_);
  const auto node = nodeOf(element);
  if (!node) return {};
  const auto& attributes = nodes_[*node].attributes;
  const auto found = attributes.find(name);
  if (found == attributes.end()) return {Read::Outcome::unsupported, std::nullopt};
  return found->second;
}

std::optional<std::int64_t> SimAccessibility::valueCount(const AccessibilityElementRef& element,
                                                         std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto node = nodeOf(element);
  if (!node || name != "AXChildren") return std::nullopt;
  return static_cast<std::int64_t>(nodes_[*node].children.size());
}

std::optional<std::vector<AccessibilityValue>> SimAccessibility::values(const AccessibilityElementRef& element,
                                                                        std::string_view name, std::int64_t index,
                                                                        std::int64_t count) {
  std::lock_guard lock(mutex_);
  const auto node = nodeOf(element);
  if (!node || name != "AXChildren" || index < 0 || count < 0) return std::nullopt;
  const auto& children = nodes_[*node].children;
  std::vector<AccessibilityValue> result;
  for (auto i = static_cast<std::size_t>(index); i < children.size() && result.size() < std::size_t(count); ++i) {
    result.emplace_back(this->element(children[i]));
  }
  return result;
}

AccessibilityElementRef SimAccessibility::elementAtPosition(const AccessibilityElementRef& root, Point point) {
  std::lock_guard lock(mutex_);
  ++hitTests_;
  std::optional<std::int32_t> onlyPid;
  if (!isSystemWide(root)) {
    const auto node = nodeOf(root);
    if (!node) return nullptr;
    onlyPid = nodes_[*node].pid;
  }
  for (std::size_t i = nodes_.size(); i-- > 0;) {
    const auto& n = nodes_[i];
    if (onlyPid && n.pid != *onlyPid) continue;
    if (n.frame && n.frame->contains(point)) return element(i);
  }
  return nullptr;
}

std::optional<std::int32_t> SimAccessibility::pid(const AccessibilityElementRef& element) {
  std::lock_guard lock(mutex_);
  const auto node = nodeOf(element);
  if (!node) return std::nullopt;
  return nodes_[*node].pid;
}

std::optional<std::vector<Accessibility::Window>> SimAccessibility::onScreenWindows() {
  std::lock_guard lock(mutex_);
  return windows_;
}

}  // namespace orvelo
