#include "platform/sim/SimAccessibility.h"

#include <algorithm>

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

Accessibility::Read valueRead(AccessibilityValue value) { return {AXError::success, std::move(value)}; }

class SimObserver;

}  // namespace

struct SimAccessibility::ObserverHub {
  struct Refusal {
    AccessibilityElementRef element;
    std::string notification;
    AXError error = AXError::failure;
  };
  std::mutex mutex;
  std::map<std::int32_t, AXError> creationErrors;
  std::vector<Refusal> refusals;
  std::vector<std::weak_ptr<SimObserver>> observers;
};

namespace {

class SimObserver final : public AccessibilityObserver, public std::enable_shared_from_this<SimObserver> {
 public:
  SimObserver(std::weak_ptr<SimAccessibility::ObserverHub> hub, std::int32_t pid, Callback callback)
      : hub_(std::move(hub)), pid_(pid), callback_(std::move(callback)) {}

  AXError addNotification(const AccessibilityElementRef& element, std::string_view notification) override {
    if (!element) return AXError::illegalArgument;
    if (const auto hub = hub_.lock()) {
      std::lock_guard lock(hub->mutex);
      for (const auto& refusal : hub->refusals) {
        if (refusal.notification == notification && sameElement(refusal.element, element)) return refusal.error;
      }
    }
    std::lock_guard lock(mutex_);
    if (!valid_) return AXError::failure;
    for (const auto& [registered, name] : registrations_) {
      if (name == notification && sameElement(registered, element)) return AXError::notificationAlreadyRegistered;
    }
    registrations_.emplace_back(element, std::string(notification));
    return AXError::success;
  }

  void attach(std::shared_ptr<MainQueue> mainQueue) override {
    std::lock_guard lock(mutex_);
    if (valid_) queue_ = std::move(mainQueue);
  }

  void invalidate() override {
    std::lock_guard lock(mutex_);
    valid_ = false;
    registrations_.clear();
    queue_.reset();
  }

  std::int32_t pid() const { return pid_; }

  // Posts the notification to the main queue when this observer is attached and registered it.
  void deliver(const AccessibilityElementRef& element, const std::string& notification) {
    std::shared_ptr<MainQueue> queue;
    {
      std::lock_guard lock(mutex_);
      if (!valid_ || !queue_ || !registered(element, notification)) return;
      queue = queue_;
    }
    queue->post([weak = weak_from_this(), element, notification] {
      const auto self = weak.lock();
      if (!self) return;
      Callback callback;
      {
        std::lock_guard lock(self->mutex_);
        if (!self->valid_) return;
        callback = self->callback_;
      }
      if (callback) callback(element, notification);
    });
  }

  std::vector<std::string> notificationsOn(const AccessibilityElementRef& element) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [registered, name] : registrations_) {
      if (sameElement(registered, element)) names.push_back(name);
    }
    return names;
  }

 private:
  bool registered(const AccessibilityElementRef& element, const std::string& notification) const {
    return std::any_of(registrations_.begin(), registrations_.end(), [&](const auto& registration) {
      return registration.second == notification && sameElement(registration.first, element);
    });
  }

  std::weak_ptr<SimAccessibility::ObserverHub> hub_;
  const std::int32_t pid_;
  const Callback callback_;
  mutable std::mutex mutex_;
  bool valid_ = true;
  std::shared_ptr<MainQueue> queue_;
  std::vector<std::pair<AccessibilityElementRef, std::string>> registrations_;
};

// The live observers of the hub, pruning the dead ones.
std::vector<std::shared_ptr<SimObserver>> liveObservers(SimAccessibility::ObserverHub& hub) {
  std::lock_guard lock(hub.mutex);
  std::vector<std::shared_ptr<SimObserver>> live;
  std::erase_if(hub.observers, [&](const std::weak_ptr<SimObserver>& weak) {
    auto observer = weak.lock();
    if (!observer) return true;
    live.push_back(std::move(observer));
    return false;
  });
  return live;
}

}  // namespace

SimAccessibility::SimAccessibility(std::shared_ptr<FakeClock> clock)
    : clock_(std::move(clock)), hub_(std::make_shared<ObserverHub>()) {}

SimAccessibility::~SimAccessibility() = default;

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

void SimAccessibility::setError(NodeID node, const std::string& attribute, AXError error) {
  std::lock_guard lock(mutex_);
  nodes_.at(node).attributes[attribute] = Read{error, std::nullopt};
}

void SimAccessibility::setSequence(NodeID node, const std::string& attribute, std::vector<AccessibilityValue> values) {
  std::lock_guard lock(mutex_);
  auto& n = nodes_.at(node);
  if (values.empty()) {
    n.sequences.erase(attribute);
    return;
  }
  n.attributes[attribute] = valueRead(values.front());
  values.erase(values.begin());
  n.sequences[attribute] = std::move(values);
}

void SimAccessibility::setRole(NodeID node, const std::string& role, std::optional<std::string> subrole) {
  set(node, "AXRole", role);
  if (subrole) set(node, "AXSubrole", *subrole);
}

void SimAccessibility::setClasses(NodeID node, const std::vector<std::string>& classes) {
  AccessibilityArray values(classes.begin(), classes.end());
  set(node, "AXDOMClassList", std::move(values));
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

void SimAccessibility::destroy(NodeID node) {
  std::lock_guard lock(mutex_);
  nodes_.at(node).destroyed = true;
}

void SimAccessibility::setRefusesTimeout(NodeID node, bool refuses) {
  std::lock_guard lock(mutex_);
  nodes_.at(node).refusesTimeout = refuses;
}

void SimAccessibility::setSystemWideRefusesTimeout(bool refuses) {
  std::lock_guard lock(mutex_);
  systemWideRefuses_ = refuses;
}

void SimAccessibility::setHitError(std::optional<AXError> error) {
  std::lock_guard lock(mutex_);
  hitError_ = error;
}

void SimAccessibility::setMultipleReadError(NodeID node, std::optional<AXError> error) {
  std::lock_guard lock(mutex_);
  nodes_.at(node).multipleReadError = error;
}

void SimAccessibility::setParameterized(NodeID node, const std::string& name, AccessibilityValue parameter,
                                        Read answer) {
  std::lock_guard lock(mutex_);
  auto& entries = nodes_.at(node).parameterized;
  for (auto& entry : entries) {
    if (entry.name == name && entry.parameter == parameter) {
      entry.answer = std::move(answer);
      return;
    }
  }
  entries.push_back({name, std::move(parameter), std::move(answer)});
}

void SimAccessibility::setNamesError(NodeID node, NameList list, std::optional<AXError> error) {
  std::lock_guard lock(mutex_);
  auto& errors = nodes_.at(node).namesErrors;
  if (error) {
    errors[list] = *error;
  } else {
    errors.erase(list);
  }
}

void SimAccessibility::setSettable(NodeID node, const std::string& attribute, bool settable) {
  std::lock_guard lock(mutex_);
  nodes_.at(node).settable[attribute] = Settable{AXError::success, settable};
}

void SimAccessibility::setSettableError(NodeID node, const std::string& attribute, AXError error) {
  std::lock_guard lock(mutex_);
  nodes_.at(node).settable[attribute] = Settable{error, false};
}

void SimAccessibility::addAction(NodeID node, const std::string& action, Effect effect, AXError result) {
  std::lock_guard lock(mutex_);
  nodes_.at(node).actions.push_back({action, std::move(effect), result});
}

void SimAccessibility::setTrusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}

void SimAccessibility::setApplicationVersion(std::int32_t pid, std::optional<ApplicationVersion> version) {
  std::lock_guard lock(mutex_);
  if (version) {
    versions_[pid] = std::move(*version);
  } else {
    versions_.erase(pid);
  }
}

void SimAccessibility::setObserverError(std::int32_t pid, std::optional<AXError> error) {
  std::lock_guard lock(hub_->mutex);
  if (error) {
    hub_->creationErrors[pid] = *error;
  } else {
    hub_->creationErrors.erase(pid);
  }
}

void SimAccessibility::setNotificationError(NodeID node, const std::string& notification,
                                            std::optional<AXError> error) {
  const auto handle = element(node);
  std::lock_guard lock(hub_->mutex);
  std::erase_if(hub_->refusals, [&](const ObserverHub::Refusal& refusal) {
    return refusal.notification == notification && sameElement(refusal.element, handle);
  });
  if (error) hub_->refusals.push_back({handle, notification, *error});
}

void SimAccessibility::notify(NodeID node, const std::string& notification) {
  std::int32_t pid = 0;
  {
    std::lock_guard lock(mutex_);
    pid = nodes_.at(node).pid;
  }
  const auto handle = element(node);
  for (const auto& observer : liveObservers(*hub_)) {
    if (observer->pid() == pid) observer->deliver(handle, notification);
  }
}

void SimAccessibility::setWindows(std::optional<std::vector<Window>> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}

void SimAccessibility::setReadCost(double seconds) {
  std::lock_guard lock(mutex_);
  readCost_ = seconds;
}

AccessibilityElementRef SimAccessibility::element(NodeID node) const {
  return std::make_shared<SimElement>(this, node);
}

std::size_t SimAccessibility::hitTests() const {
  std::lock_guard lock(mutex_);
  return hitTests_;
}

std::vector<SimAccessibility::PerformedAction> SimAccessibility::performedActions() const {
  std::lock_guard lock(mutex_);
  return performed_;
}

std::vector<SimAccessibility::ParameterizedRead> SimAccessibility::parameterizedReads() const {
  std::lock_guard lock(mutex_);
  return parameterizedReads_;
}

std::vector<std::string> SimAccessibility::registeredNotifications(NodeID node) const {
  const auto handle = element(node);
  std::vector<std::string> names;
  for (const auto& observer : liveObservers(*hub_)) {
    auto more = observer->notificationsOn(handle);
    names.insert(names.end(), more.begin(), more.end());
  }
  return names;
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

std::expected<SimAccessibility::NodeID, AXError> SimAccessibility::liveNode(
    const AccessibilityElementRef& element) const {
  if (!element) return std::unexpected(AXError::illegalArgument);
  const auto node = nodeOf(element);
  if (!node || nodes_[*node].destroyed) return std::unexpected(AXError::invalidUIElement);
  return *node;
}

void SimAccessibility::chargeRead() {
  if (clock_ && readCost_ > 0) clock_->advance(readCost_);
}

Accessibility::Read SimAccessibility::readLocked(NodeID node, std::string_view name) const {
  const auto& n = nodes_[node];
  const auto found = n.attributes.find(name);
  if (found != n.attributes.end()) return found->second;
  if (name == "AXChildren" && !n.children.empty()) {
    AccessibilityArray children;
    children.reserve(n.children.size());
    for (const NodeID child : n.children) children.emplace_back(element(child));
    return valueRead(std::move(children));
  }
  return {AXError::attributeUnsupported, std::nullopt};
}

AccessibilityElementRef SimAccessibility::systemWideElement() { return element(kSystemWide); }

AccessibilityElementRef SimAccessibility::applicationElement(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  const auto found = applications_.find(pid);
  return found == applications_.end() ? nullptr : element(found->second);
}

AXError SimAccessibility::setMessagingTimeout(const AccessibilityElementRef& element, double) {
  std::lock_guard lock(mutex_);
  if (isSystemWide(element)) return systemWideRefuses_ ? AXError::failure : AXError::success;
  const auto node = liveNode(element);
  if (!node) return node.error();
  return nodes_[*node].refusesTimeout ? AXError::failure : AXError::success;
}

Accessibility::Read SimAccessibility::attribute(const AccessibilityElementRef& element, std::string_view name) {
  std::lock_guard lock(mutex_);
  chargeRead();
  const auto node = liveNode(element);
  if (!node) return {node.error(), std::nullopt};
  auto read = readLocked(*node, name);
  auto& n = nodes_[*node];
  if (const auto next = n.sequences.find(name); next != n.sequences.end() && !next->second.empty()) {
    n.attributes.insert_or_assign(std::string(name), valueRead(next->second.front()));
    next->second.erase(next->second.begin());
  }
  return read;
}

std::optional<std::int64_t> SimAccessibility::valueCount(const AccessibilityElementRef& element,
                                                         std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto node = liveNode(element);
  if (!node || name != "AXChildren") return std::nullopt;
  return static_cast<std::int64_t>(nodes_[*node].children.size());
}

std::optional<std::vector<AccessibilityValue>> SimAccessibility::values(const AccessibilityElementRef& element,
                                                                        std::string_view name, std::int64_t index,
                                                                        std::int64_t count) {
  std::lock_guard lock(mutex_);
  const auto node = liveNode(element);
  if (!node || name != "AXChildren" || index < 0 || count < 0) return std::nullopt;
  const auto& children = nodes_[*node].children;
  std::vector<AccessibilityValue> result;
  for (auto i = static_cast<std::size_t>(index); i < children.size() && result.size() < std::size_t(count); ++i) {
    result.emplace_back(this->element(children[i]));
  }
  return result;
}

Accessibility::Hit SimAccessibility::elementAtPosition(const AccessibilityElementRef& root, Point point) {
  std::lock_guard lock(mutex_);
  ++hitTests_;
  if (hitError_) return {*hitError_, nullptr};
  std::optional<std::int32_t> onlyPid;
  if (!isSystemWide(root)) {
    const auto node = liveNode(root);
    if (!node) return {node.error(), nullptr};
    onlyPid = nodes_[*node].pid;
  }
  for (std::size_t i = nodes_.size(); i-- > 0;) {
    const auto& n = nodes_[i];
    if (n.destroyed || (onlyPid && n.pid != *onlyPid)) continue;
    if (n.frame && n.frame->contains(point)) return {AXError::success, element(i)};
  }
  return {AXError::noValue, nullptr};
}

std::optional<std::int32_t> SimAccessibility::pid(const AccessibilityElementRef& element) {
  std::lock_guard lock(mutex_);
  const auto node = liveNode(element);
  if (!node) return std::nullopt;
  return nodes_[*node].pid;
}

std::optional<std::vector<Accessibility::Window>> SimAccessibility::onScreenWindows() {
  std::lock_guard lock(mutex_);
  return windows_;
}

bool SimAccessibility::isTrusted() const {
  std::lock_guard lock(mutex_);
  return trusted_;
}

Accessibility::MultipleRead SimAccessibility::multipleAttributes(const AccessibilityElementRef& element,
                                                                 std::span<const std::string_view> names,
                                                                 bool stopOnError) {
  std::lock_guard lock(mutex_);
  chargeRead();
  const auto node = liveNode(element);
  if (!node) return {node.error(), {}};
  if (const auto error = nodes_[*node].multipleReadError) return {*error, {}};
  MultipleRead answer{AXError::success, {}};
  answer.values.reserve(names.size());
  for (const auto name : names) {
    auto read = readLocked(*node, name);
    if (read.hasValue()) {
      answer.values.push_back(std::move(*read.value));
      continue;
    }
    const AXError error = read.error == AXError::success ? AXError::noValue : read.error;
    if (stopOnError) return {error, {}};
    answer.values.emplace_back(error);
  }
  return answer;
}

Accessibility::Read SimAccessibility::parameterizedAttribute(const AccessibilityElementRef& element,
                                                             std::string_view name,
                                                             const AccessibilityValue& parameter) {
  std::lock_guard lock(mutex_);
  chargeRead();
  const auto node = liveNode(element);
  if (!node) return {node.error(), std::nullopt};
  parameterizedReads_.push_back({*node, std::string(name), parameter});
  bool named = false;
  for (const auto& entry : nodes_[*node].parameterized) {
    if (entry.name != name) continue;
    named = true;
    if (entry.parameter == parameter) return entry.answer;
  }
  return {named ? AXError::noValue : AXError::parameterizedAttributeUnsupported, std::nullopt};
}

Accessibility::Names SimAccessibility::namesLocked(const AccessibilityElementRef& element, NameList list) {
  chargeRead();
  const auto node = liveNode(element);
  if (!node) return {node.error(), {}};
  const auto& n = nodes_[*node];
  if (const auto error = n.namesErrors.find(list); error != n.namesErrors.end()) return {error->second, {}};
  Names answer{AXError::success, {}};
  auto add = [&](const std::string& name) {
    if (std::find(answer.names.begin(), answer.names.end(), name) == answer.names.end()) answer.names.push_back(name);
  };
  switch (list) {
    case NameList::attributes:
      for (const auto& [name, read] : n.attributes) {
        if (read.error != AXError::attributeUnsupported) add(name);
      }
      if (!n.children.empty()) add("AXChildren");
      break;
    case NameList::parameterizedAttributes:
      for (const auto& entry : n.parameterized) add(entry.name);
      break;
    case NameList::actions:
      for (const auto& action : n.actions) add(action.name);
      break;
  }
  return answer;
}

Accessibility::Names SimAccessibility::attributeNames(const AccessibilityElementRef& element) {
  std::lock_guard lock(mutex_);
  return namesLocked(element, NameList::attributes);
}

Accessibility::Names SimAccessibility::parameterizedAttributeNames(const AccessibilityElementRef& element) {
  std::lock_guard lock(mutex_);
  return namesLocked(element, NameList::parameterizedAttributes);
}

Accessibility::Names SimAccessibility::actionNames(const AccessibilityElementRef& element) {
  std::lock_guard lock(mutex_);
  return namesLocked(element, NameList::actions);
}

Accessibility::Settable SimAccessibility::isAttributeSettable(const AccessibilityElementRef& element,
                                                              std::string_view name) {
  std::lock_guard lock(mutex_);
  chargeRead();
  const auto node = liveNode(element);
  if (!node) return {node.error(), false};
  const auto& n = nodes_[*node];
  if (const auto found = n.settable.find(name); found != n.settable.end()) return found->second;
  if (readLocked(*node, name).error == AXError::attributeUnsupported) return {AXError::attributeUnsupported, false};
  return {AXError::success, false};
}

AXError SimAccessibility::performAction(const AccessibilityElementRef& element, std::string_view action) {
  Effect effect;
  AXError result = AXError::actionUnsupported;
  {
    std::lock_guard lock(mutex_);
    const auto node = liveNode(element);
    if (!node) return node.error();
    performed_.push_back({*node, std::string(action)});
    for (const auto& offered : nodes_[*node].actions) {
      if (offered.name != action) continue;
      effect = offered.effect;
      result = offered.result;
      break;
    }
  }
  // The effect runs outside the lock: it may change the world and fire notifications.
  if (effect) effect();
  return result;
}

std::expected<std::shared_ptr<AccessibilityObserver>, AXError> SimAccessibility::createObserver(
    std::int32_t pid, AccessibilityObserver::Callback callback) {
  if (!callback) return std::unexpected(AXError::illegalArgument);
  std::lock_guard lock(hub_->mutex);
  if (const auto error = hub_->creationErrors.find(pid); error != hub_->creationErrors.end()) {
    return std::unexpected(error->second);
  }
  auto observer = std::make_shared<SimObserver>(hub_, pid, std::move(callback));
  hub_->observers.push_back(observer);
  return observer;
}

std::optional<Accessibility::ApplicationVersion> SimAccessibility::applicationVersion(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  const auto found = versions_.find(pid);
  if (found == versions_.end()) return std::nullopt;
  return found->second;
}

}  // namespace orvelo
