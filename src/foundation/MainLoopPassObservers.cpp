#include "foundation/MainLoopPassObservers.h"

#include <utility>

namespace orvelo {

Subscription MainLoopPassObservers::add(Task beforeSources, Task beforeWaiting) {
  auto observer = std::make_shared<Observer>(Observer{std::move(beforeSources), std::move(beforeWaiting)});
  observers_->push_back(observer);
  std::weak_ptr<std::vector<std::shared_ptr<Observer>>> weakList = observers_;
  std::weak_ptr<Observer> weakObserver = observer;
  return Subscription([weakList, weakObserver] {
    auto entry = weakObserver.lock();
    if (!entry) return;
    entry->active = false;
    if (auto list = weakList.lock()) std::erase(*list, entry);
  });
}

void MainLoopPassObservers::beforeSources() const {
  if (observers_->empty()) return;
  const auto snapshot = *observers_;
  for (const auto& observer : snapshot) {
    if (observer->active && observer->beforeSources) observer->beforeSources();
  }
}

void MainLoopPassObservers::beforeWaiting() const {
  if (observers_->empty()) return;
  const auto snapshot = *observers_;
  for (const auto& observer : snapshot) {
    if (observer->active && observer->beforeWaiting) observer->beforeWaiting();
  }
}

}  // namespace orvelo
