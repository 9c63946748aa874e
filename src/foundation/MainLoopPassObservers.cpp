#include "foundation/MainLoopPassObservers.h"

#include <utility>

namespace orvelo {

Subscription MainLoopPassObservers::add(Task beforeSources, Task beforeWaiting) {
  auto observer = std::make_shared<Observer>(Observer{std::move(beforeSources), std::move(beforeWaiting)});
  observers_->list.push_back(observer);
  std::weak_ptr<Observers> weakList = observers_;
  std::weak_ptr<Observer> weakObserver = observer;
  return Subscription([weakList, weakObserver] {
    auto entry = weakObserver.lock();
    if (!entry) return;
    entry->active = false;
    auto list = weakList.lock();
    if (!list) return;
    // A delivery in progress relies on positions: it drops the removed observer when it ends.
    if (list->delivering > 0) {
      list->removedDuringDelivery = true;
    } else {
      std::erase(list->list, entry);
    }
  });
}

void MainLoopPassObservers::deliver(Task Observer::*callback) const {
  if (observers_->list.empty()) return;
  const auto list = observers_;
  // The observers of the moment, by position; no copy of the list, so a pass allocates nothing.
  const std::size_t count = list->list.size();
  ++list->delivering;
  for (std::size_t i = 0; i < count; ++i) {
    // Borrowed: an observer removed meanwhile stays in the list until the delivery ends, and one
    // added may move the list's pointers but not the observers.
    Observer& observer = *list->list[i];
    if (observer.active && observer.*callback) (observer.*callback)();
  }
  if (--list->delivering == 0 && list->removedDuringDelivery) {
    list->removedDuringDelivery = false;
    std::erase_if(list->list, [](const std::shared_ptr<Observer>& observer) { return !observer->active; });
  }
}

void MainLoopPassObservers::beforeSources() const { deliver(&Observer::beforeSources); }

void MainLoopPassObservers::beforeWaiting() const { deliver(&Observer::beforeWaiting); }

}  // namespace orvelo
