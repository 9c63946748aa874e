/*
 * Checks stepIfStillHeld, which takes a weak owner, a callable and held objects given as shared or
 * weak pointers, and returns a task. The task calls the callable with the owner and the objects
 * locked, in order, only when all of them still live.
 */
#include "connection/DeferredStep.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvelo {
namespace {

struct StepOwner {
  int runs = 0;
};

struct StepSubject {
  int value = 0;
};

TEST(DeferredStepTest, RunsWithEveryHeldObjectLockedWhileAllLive) {
  auto owner = std::make_shared<StepOwner>();
  auto first = std::make_shared<StepSubject>(StepSubject{1});
  auto second = std::make_shared<StepSubject>(StepSubject{2});
  const std::weak_ptr<StepSubject> secondWeakly = second;
  // The second object is given through a weak_ptr and the first through a shared_ptr; both reach
  // the callable locked.
  auto task = stepIfStillHeld(
      std::weak_ptr<StepOwner>(owner),
      [](const auto& layer, const auto& a, const auto& b) { layer->runs += a->value * 10 + b->value; }, first,
      secondWeakly);
  task();
  // 12 is 1 * 10 + 2, which shows the objects arrive in the order they were given.
  EXPECT_EQ(owner->runs, 12);
}

// The step holds nothing strongly, and does nothing once any of its objects is gone.
TEST(DeferredStepTest, DoesNothingOnceTheOwnerOrAnyHeldObjectIsGone) {
  enum class Gone { owner, first, second };
  for (const auto gone : {Gone::owner, Gone::first, Gone::second}) {
    SCOPED_TRACE(static_cast<int>(gone));
    auto owner = std::make_shared<StepOwner>();
    auto first = std::make_shared<StepSubject>();
    auto second = std::make_shared<StepSubject>();
    bool ran = false;
    auto task = stepIfStillHeld(
        std::weak_ptr<StepOwner>(owner), [&ran](const auto&, const auto&, const auto&) { ran = true; }, first, second);
    const std::weak_ptr<StepOwner> ownerWeakly = owner;
    switch (gone) {
      case Gone::owner:
        owner.reset();
        // The owner expires while the task still exists, so the task keeps no strong reference to
        // it.
        EXPECT_TRUE(ownerWeakly.expired());
        break;
      case Gone::first:
        first.reset();
        break;
      case Gone::second:
        second.reset();
        break;
    }
    task();
    EXPECT_FALSE(ran);
  }
}

}  // namespace
}  // namespace orvelo
