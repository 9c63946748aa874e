#pragma once
// A step the device layer arms for a later main-queue turn. Between arming and running, the
// attachment, its input session or the route it concerned may be replaced or gone, so the step
// holds the layer and each object it concerns weakly, and runs only while all of them still live.
// What else must still stand (the same table entry, epoch, session, token…) differs per step: the
// step re-checks that itself, with the objects handed to it locked.

#include <memory>
#include <tuple>
#include <utility>

#include "foundation/MainQueue.h"

namespace orvelo {

// `step(owner, held...)` as a main-queue task, each argument a locked std::shared_ptr; nothing runs
// once the owner or any held object is gone. Each `held` is a std::shared_ptr or std::weak_ptr.
template <class Owner, class Step, class... Held>
MainQueue::Task stepIfStillHeld(std::weak_ptr<Owner> owner, Step step, const Held&... held) {
  return [owner = std::move(owner), step = std::move(step),
          weak = std::tuple<std::weak_ptr<typename Held::element_type>...>(held...)]() mutable {
    const auto layer = owner.lock();
    auto locked = std::apply([](const auto&... each) { return std::make_tuple(each.lock()...); }, weak);
    if (!layer || !std::apply([](const auto&... each) { return (static_cast<bool>(each) && ...); }, locked)) return;
    std::apply([&](auto&... each) { step(layer, each...); }, locked);
  };
}

}  // namespace orvelo
