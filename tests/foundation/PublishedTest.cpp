/*
 * Tests Published<T> and Signal<T> delivery. A write first calls the will-change subscribers while
 * the old value is still stored, then stores the value, then calls subscribers in subscription
 * order. A Subscription stops delivery when it is destroyed or reset, even from inside a callback
 * and even after its source is gone. A nested write made during delivery is delivered in full
 * before the outer delivery resumes.
 */
#include "foundation/Published.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvelo {
namespace {

TEST(Published, AnnouncesThenStoresThenDeliversInSubscriptionOrder) {
  Published<int> value(1);
  std::vector<std::string> log;
  auto will = value.subscribeWillChange([&] { log.push_back("will:" + std::to_string(value.get())); });
  auto a = value.subscribe([&](const int& v) { log.push_back("a:" + std::to_string(v) + "/" + std::to_string(value.get())); });
  auto b = value.subscribe([&](const int& v) { log.push_back("b:" + std::to_string(v)); });
  value.set(2);
  // will sees the stored 1, while a sees both the argument and get() already at 2.
  EXPECT_EQ(log, (std::vector<std::string>{"will:1", "a:2/2", "b:2"}));
}

// assign() copies into the stored value instead of replacing it; what subscribers see is set()'s.
TEST(Published, AssignAnnouncesStoresAndDeliversLikeSet) {
  Published<std::vector<int>> value(std::vector<int>{1, 2, 3});
  std::vector<std::string> log;
  const auto text = [](const std::vector<int>& v) {
    std::string joined;
    for (const int n : v) joined += std::to_string(n);
    return joined;
  };
  auto will = value.subscribeWillChange([&] { log.push_back("will:" + text(value.get())); });
  auto first = value.subscribe([&](const std::vector<int>& v) {
    log.push_back("first:" + text(v));
    if (v.size() == 1) value.assign({7, 7});  // a later subscriber still hears the write it is in
  });
  auto second = value.subscribe([&](const std::vector<int>& v) { log.push_back("second:" + text(v)); });
  value.assign({4});
  value.assign({7, 7});  // an equal value is delivered too
  // The outer assign({4}) logs will:123 and first:4. first then assigns {7,7}, which is delivered
  // completely (will:4, first:77, second:77). The outer delivery then resumes with second:4, and
  // the final assign logs all three entries again.
  EXPECT_EQ(log, (std::vector<std::string>{"will:123", "first:4", "will:4", "first:77", "second:77", "second:4",
                                           "will:77", "first:77", "second:77"}));
  EXPECT_EQ(value.get(), (std::vector<int>{7, 7}));
}

TEST(Published, SubscriptionEndsWhenDestroyedOrReset) {
  Published<int> value;
  int calls = 0;
  {
    auto sub = value.subscribe([&](const int&) { ++calls; });
    value.set(1);
  }
  value.set(2);
  auto sub = value.subscribe([&](const int&) { ++calls; });
  sub.reset();
  value.set(3);
  // The first subscription ends with its scope before set(2), and the second is reset before
  // set(3), so only set(1) counts.
  EXPECT_EQ(calls, 1);
}

TEST(Published, SubscriberMayUnsubscribeOthersOrWriteDuringDelivery) {
  Published<int> value(0);
  std::vector<std::string> log;
  std::optional<Subscription> second;
  auto first = value.subscribe([&](const int& v) {
    log.push_back("first:" + std::to_string(v));
    second.reset();             // unsubscribes the next one mid-delivery: it must not be called
    if (v == 1) value.set(10);  // nested write is delivered fully before the outer one ends
  });
  second.emplace(value.subscribe([&](const int& v) { log.push_back("second:" + std::to_string(v)); }));
  auto third = value.subscribe([&](const int& v) { log.push_back("third:" + std::to_string(v)); });
  value.set(1);
  // set(1) reaches first, which drops second and writes 10. The nested delivery goes to first and
  // third, and third then gets the outer 1. The stored value stays 10.
  EXPECT_EQ(log, (std::vector<std::string>{"first:1", "first:10", "third:10", "third:1"}));
  EXPECT_EQ(value.get(), 10);
}

TEST(Published, SubscribersJoiningDuringDeliveryHearTheNextOneAndLeaversAreGone) {
  Signal<int> signal;
  std::vector<std::string> log;
  std::optional<Subscription> late;
  std::optional<Subscription> leaving;
  auto first = signal.subscribe([&](const int& v) {
    log.push_back("first:" + std::to_string(v));
    if (!late) late.emplace(signal.subscribe([&](const int& w) { log.push_back("late:" + std::to_string(w)); }));
    leaving.reset();
    if (v == 1) signal.emit(2);  // a nested delivery reaches the same subscribers of its moment
  });
  leaving.emplace(signal.subscribe([&](const int& v) { log.push_back("leaving:" + std::to_string(v)); }));
  signal.emit(1);
  // After emit(1), first and late remain: leaving was reset before any delivery reached it.
  EXPECT_EQ(signal.subscriberCount(), 2u);
  signal.emit(3);
  // late, added during emit(1), misses that emission but hears the nested emit(2) and then
  // emit(3).
  EXPECT_EQ(log, (std::vector<std::string>{"first:1", "first:2", "late:2", "first:3", "late:3"}));
}

TEST(Published, SubscriberMayUnsubscribeItself) {
  Published<int> value;
  Subscription self;
  int calls = 0;
  self = value.subscribe([&](const int&) {
    ++calls;
    self.reset();
  });
  value.set(1);
  value.set(2);
  // Resetting its own subscription inside the callback stops set(2) from reaching it.
  EXPECT_EQ(calls, 1);
}

TEST(Published, SubscriptionOutlivingThePropertyIsHarmless) {
  Subscription sub;
  {
    Published<int> value;
    sub = value.subscribe([](const int&) {});
  }
  // Resetting after the Published is destroyed must not touch the freed property.
  sub.reset();
  SUCCEED();
}

}  // namespace
}  // namespace orvelo
