/*
 * Turns AT-SPI events from a shared event hub into notifications for one process's elements.
 * makeAtspiObserver connects the hub for a generation, builds the observer and adds it as a hub
 * listener. addNotification checks the element's owner through the bus, asks the hub for each
 * event kind behind the notification, and has it watch the element's application. receive picks
 * matching deliveries under the mutex and calls the callback outside it, and only after attach.
 * invalidate runs at most once and gives back every want and watch taken under this generation.
 */
#include "platform/linux/AtspiObserver.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiElement.h"

namespace orvelo {

namespace {

constexpr std::string_view kDestroyed = "AXUIElementDestroyed";

class AtspiObserver final : public AccessibilityObserver,
                            public AtspiEventListener,
                            public std::enable_shared_from_this<AtspiObserver> {
 public:
  AtspiObserver(std::shared_ptr<AtspiEventHub> hub, std::int32_t pid, std::uint64_t generation, Callback callback)
      : hub_(std::move(hub)), pid_(pid), generation_(generation), callback_(std::move(callback)) {}
  // Returns the hub's wants and watches even when the owner never calls invalidate; after a first
  // invalidate this does nothing.
  ~AtspiObserver() override { invalidate(); }

  AXError addNotification(const AccessibilityElementRef& element, std::string_view notification) override {
    const AtspiElement* atspi = AtspiElement::from(element);
    if (!atspi || atspi->isSystemWide()) return AXError::illegalArgument;
    const auto kinds = atspiEventsFor(notification);
    // A notification with no AT-SPI event behind it is refused before any lock or bus call.
    if (kinds.empty()) return AXError::notificationUnsupported;
    {
      std::lock_guard lock(mutex_);
      if (!valid_) return AXError::failure;
      if (isRegisteredLocked(*atspi, notification)) return AXError::notificationAlreadyRegistered;
    }
    // Runs without the mutex because it may wait on the bus for up to the messaging timeout; the
    // state can change meanwhile, so both checks are repeated below.
    if (const auto owner = ownerCheck(*atspi); owner != AXError::success) return owner;

    std::lock_guard lock(mutex_);
    if (!valid_) return AXError::failure;
    if (isRegisteredLocked(*atspi, notification)) return AXError::notificationAlreadyRegistered;
    std::size_t wanted = 0;
    AXError error = AXError::success;
    // `wanted` counts the kinds the hub accepted, so a failure gives back only those. For example,
    // if the second of AXUIElementDestroyed's three kinds fails, wanted is 1 and only defunct is
    // unwanted.
    for (; wanted < kinds.size(); ++wanted) {
      if (auto want = hub_->want(kinds[wanted], generation_); !want) {
        error = axErrorForAtspiFailure(want.error());
        break;
      }
    }
    // Counts registrations per bus name; the hub is asked to watch the application only when the
    // count goes from 0 to 1, and that fresh entry is dropped if the watch fails.
    if (error == AXError::success && applications_[atspi->busName()]++ == 0) {
      if (auto watch = hub_->watchApplication(atspi->busName(), generation_); !watch) {
        applications_.erase(atspi->busName());
        error = axErrorForAtspiFailure(watch.error());
      }
    }
    if (error != AXError::success) {
      for (std::size_t i = 0; i < wanted; ++i) hub_->unwant(kinds[i], generation_);
      return error;
    }
    registrations_.push_back({std::static_pointer_cast<const AtspiElement>(element), std::string(notification)});
    return AXError::success;
  }

  // No event is delivered before this sets attached_; the hub receives the queue outside the lock.
  void attach(std::shared_ptr<MainQueue> mainQueue) override {
    {
      std::lock_guard lock(mutex_);
      if (!valid_ || !mainQueue) return;
      attached_ = true;
    }
    hub_->attach(std::move(mainQueue));
  }

  // State is moved out under the lock, and the hub is called afterwards without it. With the
  // callback swapped out, a concurrent receive finds valid_ false and calls nothing.
  void invalidate() override {
    std::vector<Registration> registrations;
    std::map<std::string, int> applications;
    Callback callback;
    {
      std::lock_guard lock(mutex_);
      if (!valid_) return;
      valid_ = false;
      registrations.swap(registrations_);
      applications.swap(applications_);
      callback.swap(callback_);
    }
    for (const auto& registration : registrations) {
      for (const auto kind : atspiEventsFor(registration.notification)) hub_->unwant(kind, generation_);
    }
    for (const auto& [busName, count] : applications) hub_->unwatchApplication(busName, generation_);
  }

  // Deliveries are gathered under the lock and invoked without it, so a callback can call
  // addNotification or invalidate without deadlocking on the non-recursive mutex.
  void receive(const AtspiEvent& event) override {
    std::vector<std::pair<AccessibilityElementRef, std::string>> deliveries;
    {
      std::lock_guard lock(mutex_);
      if (!valid_ || !attached_) return;
      collectLocked(event, deliveries);
    }
    for (const auto& [element, notification] : deliveries) {
      Callback callback;
      {
        // The callback may end this registration (or another thread may): ask again each time.
        std::lock_guard lock(mutex_);
        if (!valid_) return;
        callback = callback_;
      }
      if (callback) callback(element, notification);
    }
  }

 private:
  struct Registration {
    std::shared_ptr<const AtspiElement> element;
    std::string notification;
  };

  // Matches by notification name and by isSameElement, so two handles to one object count as one
  // registration.
  bool isRegisteredLocked(const AtspiElement& element, std::string_view notification) const {
    return std::any_of(registrations_.begin(), registrations_.end(), [&](const Registration& registration) {
      return registration.notification == notification && registration.element->isSameElement(element);
    });
  }

  // Whether the element's application is the observed process. The bus answers this (once per
  // bus name), never the application, so a frozen application does not hold the caller.
  AXError ownerCheck(const AtspiElement& element) {
    // Fallback order: the element's timeout, then the system-wide element's, then the port
    // default. The !(t > 0) test also skips a NaN.
    double timeout = element.messagingTimeout();
    if (!(timeout > 0)) timeout = AtspiElement::systemWide()->messagingTimeout();
    if (!(timeout > 0)) timeout = AtspiAccessibility::kDefaultMessagingTimeout;
    auto pid = hub_->bus()->processId(element.busName(), timeout);
    if (!pid) return axErrorForAtspiFailure(pid.error());
    return *pid == pid_ ? AXError::success : AXError::illegalArgument;
  }

  void collectLocked(const AtspiEvent& event, std::vector<std::pair<AccessibilityElementRef, std::string>>& out) const {
    // Removes duplicate deliveries. For example, a registration on an object and one on its
    // application root both match an event on that object, and the callback gets it once.
    const auto add = [&out](AccessibilityElementRef element, const std::string& notification) {
      const bool seen = std::any_of(out.begin(), out.end(), [&](const auto& delivery) {
        return delivery.second == notification && sameElement(delivery.first, element);
      });
      if (!seen) out.emplace_back(std::move(element), notification);
    };
    switch (event.type) {
      case AtspiEvent::Type::object: {
        // Events from an application with no registration are dropped before the scan.
        if (!applications_.contains(event.busName)) return;
        AccessibilityElementRef concerned;
        for (const auto& registration : registrations_) {
          if (registration.element->busName() != event.busName) continue;
          if (!atspiEventMeans(event.kind, registration.notification)) continue;
          // A matching path delivers the registered element itself. A registration on the
          // application root stands for any of its objects, and the object the event concerns is
          // made once per event.
          if (registration.element->path() == event.path) {
            add(registration.element, registration.notification);
          } else if (registration.element->isApplicationRoot()) {
            if (!concerned) concerned = AtspiElement::make(event.busName, event.path);
            if (concerned) add(concerned, registration.notification);
          }
        }
        return;
      }
      // applicationLeft delivers AXUIElementDestroyed only for registrations on that bus name;
      // busLost delivers it for all of them.
      case AtspiEvent::Type::applicationLeft:
      case AtspiEvent::Type::busLost:
        for (const auto& registration : registrations_) {
          if (registration.notification != kDestroyed) continue;
          if (event.type == AtspiEvent::Type::applicationLeft && registration.element->busName() != event.busName) {
            continue;
          }
          add(registration.element, registration.notification);
        }
        return;
    }
  }

  const std::shared_ptr<AtspiEventHub> hub_;
  const std::int32_t pid_;
  // Passed with every want and watch, so the hub can tell this observer's requests from others'.
  const std::uint64_t generation_;
  mutable std::mutex mutex_;
  bool valid_ = true;
  bool attached_ = false;
  Callback callback_;
  std::vector<Registration> registrations_;
  // Registrations per application bus name, whose departure the hub watches.
  std::map<std::string, int> applications_;
};

}  // namespace

// A null hub gives failure, and a failed connect gives its mapped AtspiFailure. The observer
// becomes a hub listener right away but delivers nothing until attach.
std::expected<std::shared_ptr<AccessibilityObserver>, AXError> makeAtspiObserver(
    const std::shared_ptr<AtspiEventHub>& hub, std::int32_t pid, AccessibilityObserver::Callback callback) {
  if (!hub) return std::unexpected(AXError::failure);
  auto generation = hub->connect();
  if (!generation) return std::unexpected(axErrorForAtspiFailure(generation.error()));
  auto observer = std::make_shared<AtspiObserver>(hub, pid, *generation, std::move(callback));
  hub->addListener(observer);
  return observer;
}

}  // namespace orvelo
