/*
 * Checks that GestureEvent values built by its static factories compare by case and by every
 * payload value, expose their case as an ordinal Kind and render a readable description, and that
 * GestureBus delivers each published event synchronously to its subscribers. A subscription lasts
 * as long as the Token that subscribe returns: destroying the token or calling unsubscribe ends
 * delivery, and the token may outlive the bus. Handlers run in subscription order. A handler may
 * unsubscribe, subscribe or publish again during delivery, and the expected logs fix which
 * handlers then see which event.
 */
#include "gestures/GestureBus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvelo {
namespace {

TEST(GestureEvent, EqualityComparesCaseAndEveryPayloadValue) {
  EXPECT_EQ(GestureEvent::tap({1, 2}), GestureEvent::tap({1, 2}));
  // The payloads differ only by 2 against 2.5, so coordinates compare as fractional values rather
  // than being rounded to whole numbers.
  EXPECT_NE(GestureEvent::tap({1, 2}), GestureEvent::tap({1, 2.5}));
  EXPECT_NE(GestureEvent::tap({1, 2}), GestureEvent::doubleTap({1, 2}));  // same payload, other case
  EXPECT_NE(GestureEvent::objectClick({1, 2}, 1), GestureEvent::objectClick({1, 2}, 2));
  // Swapping dx and dy must give a different event, so the two deltas compare position by
  // position.
  EXPECT_NE(GestureEvent::scrollChanged({0, 0}, 1, 2), GestureEvent::scrollChanged({0, 0}, 2, 1));
  EXPECT_NE(GestureEvent::dragChanged({5, 5}, {1, 0}), GestureEvent::dragChanged({5, 5}, {0, 1}));
  EXPECT_EQ(GestureEvent::strokeRecognized("L"), GestureEvent::strokeRecognized("L"));
  EXPECT_NE(GestureEvent::strokeRecognized("L"), GestureEvent::strokeRecognized("O"));
  EXPECT_EQ(GestureEvent::fourFingerSwipeUp(), GestureEvent::fourFingerSwipeUp());
  EXPECT_NE(GestureEvent::fourFingerSwipeUp(), GestureEvent::fourFingerSwipeDown());
}

TEST(GestureEvent, KindFollowsDeclarationOrderAndNamesTheCase) {
  EXPECT_EQ(GestureEvent::mouseMove({}).kind(), GestureEvent::Kind::mouseMove);
  // The ordinals 23 and 35 fix each case's position in the Kind enumeration, so inserting or
  // reordering cases makes this test fail.
  EXPECT_EQ(static_cast<int>(GestureEvent::strokeRecognized("V").kind()), 23);
  EXPECT_EQ(static_cast<int>(GestureEvent::edgeSwipeFromRight().kind()), 35);
  EXPECT_EQ(toString(GestureEvent::twoFingerTap({}).kind()), "twoFingerTap");
  EXPECT_EQ(GestureEvent::scrollChanged({1, 2}, 3, -4).description(), "scrollChanged(at: (1, 2), dx: 3, dy: -4)");
}

TEST(GestureBus, PublishingWithoutSubscribersDoesNothing) {
  auto bus = GestureBus::create();
  // Passes when publish neither crashes nor throws with no subscribers.
  bus->publish(GestureEvent::tap({1, 1}));
}

TEST(GestureBus, DeliversToEverySubscriberInSubscriptionOrderBeforeReturning) {
  auto bus = GestureBus::create();
  std::vector<std::string> log;
  auto first = bus->subscribe([&](const GestureEvent& e) { log.push_back("first " + e.description()); });
  auto second = bus->subscribe([&](const GestureEvent& e) { log.push_back("second " + e.description()); });
  bus->publish(GestureEvent::tap({1, 2}));
  bus->publish(GestureEvent::twoFingerSwipeLeft());
  // Each event reaches both subscribers before the next publish starts, so the entries pair up per
  // event rather than per subscriber.
  EXPECT_EQ(log, (std::vector<std::string>{"first tap(at: (1, 2))", "second tap(at: (1, 2))",
                                           "first twoFingerSwipeLeft", "second twoFingerSwipeLeft"}));
}

TEST(GestureBus, SubscriptionIdsCountUpAndAreNeverReused) {
  auto bus = GestureBus::create();
  std::vector<std::uint64_t> ids;
  {
    auto a = bus->subscribe([](const GestureEvent&) {});
    auto b = bus->subscribe([](const GestureEvent&) {});
    // Both tokens leave scope at the closing brace, which removes ids 1 and 2 before c subscribes.
    ids = {a.id(), b.id()};
  }
  auto c = bus->subscribe([](const GestureEvent&) {});
  ids.push_back(c.id());
  // c gets 3 rather than a freed 1 or 2, so an id seen earlier never names a later subscription.
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(GestureBus, DroppingTheTokenEndsDeliveryAndOutlivingTheBusIsHarmless) {
  auto bus = GestureBus::create();
  int kept = 0, dropped = 0;
  auto keep = bus->subscribe([&](const GestureEvent&) { ++kept; });
  std::optional<GestureBus::Token> drop(bus->subscribe([&](const GestureEvent&) { ++dropped; }));
  bus->publish(GestureEvent::tap({}));
  // Resetting the optional destroys the token, which removes its handler: the second tap raises
  // kept to 2 and leaves dropped at 1.
  drop.reset();
  bus->publish(GestureEvent::tap({}));
  EXPECT_EQ(kept, 2);
  EXPECT_EQ(dropped, 1);

  std::optional<GestureBus::Token> orphan(bus->subscribe([](const GestureEvent&) {}));
  bus.reset();
  orphan.reset();  // the bus is gone: nothing to unsubscribe from
}

TEST(GestureBus, UnsubscribingTwiceLeavesTheOthersInPlace) {
  auto bus = GestureBus::create();
  std::vector<int> log;
  auto a = bus->subscribe([&](const GestureEvent&) { log.push_back(1); });
  auto b = bus->subscribe([&](const GestureEvent&) { log.push_back(2); });
  auto c = bus->subscribe([&](const GestureEvent&) { log.push_back(3); });
  // The second call for the same token finds nothing to remove and leaves a and c registered,
  // still in their order.
  bus->unsubscribe(b);
  bus->unsubscribe(b);
  bus->publish(GestureEvent::tap({}));
  EXPECT_EQ(log, (std::vector<int>{1, 3}));
}

TEST(GestureBus, HandlersMayChangeSubscriptionsAndPublishWhileAnEventIsDelivered) {
  auto bus = GestureBus::create();
  std::vector<std::string> log;
  std::optional<GestureBus::Token> second;
  std::optional<GestureBus::Token> late;
  auto first = bus->subscribe([&](const GestureEvent& e) {
    log.push_back("first " + e.description());
    if (e.kind() != GestureEvent::Kind::tap) return;
    second.reset();  // removed during this publication: still receives this event
    late.emplace(bus->subscribe([&](const GestureEvent& n) { log.push_back("late " + n.description()); }));
    bus->publish(GestureEvent::doubleTap({}));  // nested publish, no deadlock
  });
  second.emplace(bus->subscribe([&](const GestureEvent& e) { log.push_back("second " + e.description()); }));
  bus->publish(GestureEvent::tap({}));
  // Trace: the tap reaches first, which drops second, adds late and publishes doubleTap. That
  // nested event goes to first, which returns because it is not a tap, and to late, but not to
  // second, which is already removed. Back in the outer delivery, second still gets the tap it was
  // listed for, while late, added during that delivery, does not.
  EXPECT_EQ(log, (std::vector<std::string>{"first tap(at: (0, 0))", "first doubleTap(at: (0, 0))",
                                           "late doubleTap(at: (0, 0))", "second tap(at: (0, 0))"}));
}

}  // namespace
}  // namespace orvelo
