/*
 * Tests SimAccessibility, a scripted tree of applications and child nodes keyed by process id.
 * Observers, created per process, register notifications on elements. notify() queues deliveries,
 * which only attached observers receive when the main queue runs, and invalidation cancels them.
 * Refusals of observers, registrations, reads, name lists and settability can be scripted. So can
 * actions with effects, answers per parameter, and a read cost that advances a fake clock.
 */
#include "platform/sim/SimAccessibility.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ManualMainQueue.h"

namespace orvelo {
namespace {

using Node = SimAccessibility::NodeID;

// One delivery, named by the node whose element matched. The defaulted == lets whole vectors of
// deliveries be compared.
struct Heard {
  Node node;
  std::string notification;
  friend bool operator==(const Heard&, const Heard&) = default;
};

// An application with a window and a text area, and an observer of it that records what it hears.
struct World {
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  SimAccessibility ax;
  // Members initialize in declaration order, so ax exists before the application, window and text
  // are added beneath one another for process 7.
  Node app = ax.addApplication(7);
  Node window = ax.add(7, app);
  Node text = ax.add(7, window);
  std::vector<Heard> heard;

  // The callback maps each delivered element back to a node through sameElement. If creating the
  // observer fails, observe() returns nullptr.
  std::shared_ptr<AccessibilityObserver> observe(std::int32_t pid = 7) {
    auto observer = ax.createObserver(pid, [this](const AccessibilityElementRef& element, const std::string& name) {
      for (Node node : {app, window, text}) {
        if (sameElement(element, ax.element(node))) heard.push_back({node, name});
      }
    });
    return observer ? *observer : nullptr;
  }
};

TEST(SimAccessibility, NotificationsReachAttachedObserversOnTheMainQueueUntilInvalidated) {
  World world;
  auto observer = world.observe();
  ASSERT_NE(observer, nullptr);
  EXPECT_EQ(observer->addNotification(world.ax.element(world.window), "AXMoved"), AXError::success);
  EXPECT_EQ(observer->addNotification(world.ax.element(world.window), "AXMoved"),
            AXError::notificationAlreadyRegistered);
  EXPECT_EQ(observer->addNotification(world.ax.element(world.text), "AXUIElementDestroyed"), AXError::success);
  EXPECT_EQ(world.ax.registeredNotifications(world.window), std::vector<std::string>{"AXMoved"});

  world.ax.notify(world.window, "AXMoved");  // not attached yet: lost
  observer->attach(world.queue);
  world.ax.notify(world.window, "AXMoved");
  world.ax.notify(world.window, "AXResized");  // not registered
  world.ax.notify(world.text, "AXUIElementDestroyed");
  EXPECT_TRUE(world.heard.empty()) << "delivery waits for the main queue";
  world.queue->runUntilIdle();
  // Deliveries keep notify() order. AXResized is missing because it was never registered.
  EXPECT_EQ(world.heard, (std::vector<Heard>{{world.window, "AXMoved"}, {world.text, "AXUIElementDestroyed"}}));

  // A notification already on its way is dropped by invalidation.
  world.ax.notify(world.window, "AXMoved");
  observer->invalidate();
  world.queue->runUntilIdle();
  EXPECT_EQ(world.heard.size(), 2u);
  // Invalidation also clears the observer's registrations on the element.
  EXPECT_TRUE(world.ax.registeredNotifications(world.window).empty());
}

TEST(SimAccessibility, ObserversAndRegistrationsCanBeRefused) {
  World world;
  // Observer creation for process 7 fails until the scripted error is cleared with nullopt.
  world.ax.setObserverError(7, AXError::cannotComplete);
  EXPECT_EQ(world.ax.createObserver(7, [](const AccessibilityElementRef&, const std::string&) {}).error(),
            AXError::cannotComplete);
  world.ax.setObserverError(7, std::nullopt);
  auto observer = world.observe();
  world.ax.setNotificationError(world.window, "AXMoved", AXError::notificationUnsupported);
  EXPECT_EQ(observer->addNotification(world.ax.element(world.window), "AXMoved"), AXError::notificationUnsupported);
  // The scripted error covers only AXMoved on this element, so AXResized still registers.
  EXPECT_EQ(observer->addNotification(world.ax.element(world.window), "AXResized"), AXError::success);

  // An observer of another process hears nothing of this one.
  auto other = world.observe(8);
  ASSERT_EQ(other->addNotification(world.ax.element(world.window), "AXResized"), AXError::success);
  other->attach(world.queue);
  world.ax.notify(world.window, "AXResized");
  world.queue->runUntilIdle();
  EXPECT_TRUE(world.heard.empty());
}

TEST(SimAccessibility, ActionsAreRecordedAndRunTheirEffects) {
  World world;
  world.ax.addAction(world.text, "AXCancel", [&] { world.ax.destroy(world.text); });
  world.ax.addAction(world.text, "AXShowMenu", {}, AXError::cannotComplete);
  EXPECT_EQ(world.ax.actionNames(world.ax.element(world.text)).names,
            (std::vector<std::string>{"AXCancel", "AXShowMenu"}));
  EXPECT_EQ(world.ax.performAction(world.ax.element(world.text), "AXShowMenu"), AXError::cannotComplete);
  EXPECT_EQ(world.ax.performAction(world.ax.element(world.text), "AXPress"), AXError::actionUnsupported);
  EXPECT_EQ(world.ax.performAction(world.ax.element(world.text), "AXCancel"), AXError::success);
  EXPECT_EQ(world.ax.attribute(world.ax.element(world.text), "AXRole").error, AXError::invalidUIElement);
  // Every attempt is recorded in order, including the failed and unsupported ones.
  EXPECT_EQ(world.ax.performedActions(),
            (std::vector<SimAccessibility::PerformedAction>{
                {world.text, "AXShowMenu"}, {world.text, "AXPress"}, {world.text, "AXCancel"}}));
}

TEST(SimAccessibility, ScriptedReadsAnswerAsTheApplicationWould) {
  World world;
  const auto text = world.ax.element(world.text);
  world.ax.setRole(world.text, "AXTextArea");
  world.ax.setError(world.text, "AXValue", AXError::noValue);
  world.ax.setParameterized(world.text, "AXBoundsForRange", AccessibilityRange{0, 4},
                            {AXError::success, Rect(1, 2, 30, 10)});

  // Parameterized answers are per parameter.
  EXPECT_EQ(world.ax.parameterizedAttribute(text, "AXBoundsForRange", AccessibilityRange{0, 4}).value,
            std::optional<AccessibilityValue>(Rect(1, 2, 30, 10)));
  // A parameter with no scripted answer gives noValue. An attribute with no scripted parameterized
  // answers is unsupported.
  EXPECT_EQ(world.ax.parameterizedAttribute(text, "AXBoundsForRange", AccessibilityRange{0, 5}).error,
            AXError::noValue);
  EXPECT_EQ(world.ax.parameterizedAttribute(text, "AXRangeForPosition", Point{1, 1}).error,
            AXError::parameterizedAttributeUnsupported);

  // Multiple reads stop at the first failure, or hold its placeholder.
  const std::string_view names[] = {"AXRole", "AXValue"};
  // With stopping on, the first failure, AXValue's noValue, becomes the call's error. With
  // stopping off, the call succeeds and the error stands in the array in place of the value.
  EXPECT_EQ(world.ax.multipleAttributes(text, names, true).error, AXError::noValue);
  const auto all = world.ax.multipleAttributes(text, names, false);
  EXPECT_EQ(all.error, AXError::success);
  EXPECT_EQ(all.values, (AccessibilityArray{"AXTextArea", AXError::noValue}));
  world.ax.setMultipleReadError(world.text, AXError::notImplemented);
  // A scripted multiple-read error fails the whole call even without stopping.
  EXPECT_EQ(world.ax.multipleAttributes(text, names, false).error, AXError::notImplemented);

  // Name lists and settability.
  EXPECT_EQ(world.ax.attributeNames(text).names, (std::vector<std::string>{"AXParent", "AXRole", "AXValue"}));
  EXPECT_EQ(world.ax.parameterizedAttributeNames(text).names, std::vector<std::string>{"AXBoundsForRange"});
  world.ax.setNamesError(world.text, SimAccessibility::NameList::attributes, AXError::cannotComplete);
  EXPECT_EQ(world.ax.attributeNames(text).error, AXError::cannotComplete);
  world.ax.setSettable(world.text, "AXValue", true);
  EXPECT_TRUE(world.ax.isAttributeSettable(text, "AXValue").settable);
  // Settability of an attribute with nothing scripted is unsupported.
  EXPECT_EQ(world.ax.isAttributeSettable(text, "AXSelectedTextRange").error, AXError::attributeUnsupported);
  world.ax.setSettableError(world.text, "AXValue", AXError::cannotComplete);
  EXPECT_EQ(world.ax.isAttributeSettable(text, "AXValue").error, AXError::cannotComplete);
}

TEST(SimAccessibility, EveryReadAdvancesTheFakeClock) {
  auto clock = std::make_shared<FakeClock>(5.0);
  SimAccessibility ax(clock);
  const auto node = ax.add(3);
  const auto element = ax.element(node);
  ax.setReadCost(0.01);
  const std::string_view names[] = {"AXRole"};
  (void)ax.attribute(element, "AXRole");
  (void)ax.multipleAttributes(element, names, true);
  (void)ax.parameterizedAttribute(element, "AXStringForRange", AccessibilityRange{});
  (void)ax.attributeNames(element);
  (void)ax.isAttributeSettable(element, "AXValue");
  // Five reads at 0.01 s each take the clock from 5.0 to 5.05. The multiple read counts once.
  EXPECT_DOUBLE_EQ(clock->uptime(), 5.05);
}

}  // namespace
}  // namespace orvelo
