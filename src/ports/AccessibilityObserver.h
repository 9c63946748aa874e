#pragma once
// A registration for change notifications of one application's accessibility tree (windows
// moved, elements destroyed, selection changed). Made by Accessibility::createObserver for a
// process; notifications are named per element with addNotification and reach the callback only
// once the observer is attached to the main queue: each arrives there as (element, notification
// name), one after another, in the order the application sent them.
//
// invalidate() ends the registration: no callback runs after it returns, not even for a
// notification already on its way to the main queue. Destroying the last reference invalidates
// too. addNotification and invalidate are safe on any thread; the callback runs on the main
// thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/MainQueue.h"
#include "ports/AXError.h"
#include "ports/AccessibilityElement.h"

namespace orvelo {

class AccessibilityObserver {
 public:
  using Callback = std::function<void(const AccessibilityElementRef& element, const std::string& notification)>;

  virtual ~AccessibilityObserver() = default;

  // Asks for `notification` on `element`. notificationAlreadyRegistered when this observer has it
  // already (the registration stays); notificationUnsupported or notImplemented when the
  // application does not send it; any other code when the application could not be asked.
  virtual AXError addNotification(const AccessibilityElementRef& element, std::string_view notification) = 0;
  // Starts delivery on `mainQueue`. Notifications sent before are not delivered.
  virtual void attach(std::shared_ptr<MainQueue> mainQueue) = 0;
  virtual void invalidate() = 0;
};

}  // namespace orvelo
