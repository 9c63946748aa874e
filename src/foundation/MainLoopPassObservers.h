#pragma once
// The pass observers of one main loop, for the MainQueue implementations that can report passes.
// Delivery works on a snapshot of the list, so an observer may unsubscribe itself or another (or
// destroy its owner) from inside a callback; one removed meanwhile is skipped. Main thread only.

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
  std::shared_ptr<std::vector<std::shared_ptr<Observer>>> observers_ =
      std::make_shared<std::vector<std::shared_ptr<Observer>>>();
};

}  // namespace orvelo
