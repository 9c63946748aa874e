#pragma once
// The pass observers of one main loop, for the MainQueue implementations that can report passes.
// Delivery reaches the observers of the moment it began, so an observer may unsubscribe itself or
// another (or destroy its owner) from inside a callback; one removed meanwhile is skipped. Main
// thread only.

#include <functional>
#include <memory>
#include <vector>

#include "foundation/Published.h"

namespace orvelo {

class MainLoopPassObservers {
 public:
  using Task = std::function<void()>;

  Subscription add(Task beforeSources, Task beforeWaiting);

  void beforeSources() const;
  void beforeWaiting() const;

 private:
  struct Observer {
    Task beforeSources;
    Task beforeWaiting;
    bool active = true;
  };
  struct Observers {
    std::vector<std::shared_ptr<Observer>> list;
    int delivering = 0;  // deliveries in progress (a callback may run a pass of its own)
    bool removedDuringDelivery = false;
  };
  void deliver(Task Observer::*callback) const;

  std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
};

}  // namespace orvelo
