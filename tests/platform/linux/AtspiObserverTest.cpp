// Accessibility observers and the touch-surface collector on a real AT-SPI desktop: the fixture
// application's selection changes and window closing reach the observer's callback on the main
// queue, filtered by element and process; an application that leaves takes its elements with
// it; registrations last exactly as long as an observer wants them.
//
// AT-SPI applications learn of a registration from the registry's announcement, on their own
// time; a change made before the application has taken it in is never sent. So the first
// notification of a test is asked for again (a new selection each time, bounded) until one
// arrives; every later step relies on the application being up to date.

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Clock.h"
#include "interaction/AXTouchSurfaceCollector.h"
#include "interaction/AXTouchSurfaceMonitor.h"
#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/AtspiBus.h"
#include "platform/linux/AtspiElement.h"
#include "platform/linux/AtspiEventHub.h"
#include "platform/linux/AtspiObserver.h"
#include "platform/linux/X11WindowList.h"
#include "platform/sim/SimWorkspace.h"
#include "support/AtspiTestDesktop.h"
#include "support/PollingMainQueue.h"

namespace orvelo {
namespace {

using testing::AtspiFixtureApp;
using testing::AtspiTestDesktop;
using testing::PollingMainQueue;

// One notification as the callback received it.
struct Received {
  AccessibilityElementRef element;
  std::string notification;
};

class Recorder {
 public:
  AccessibilityObserver::Callback callback() {
    return [this](const AccessibilityElementRef& element, const std::string& notification) {
      received.push_back({element, notification});
    };
  }
  bool has(const std::string& notification, const AccessibilityElementRef& element) const {
    for (const auto& entry : received) {
      if (entry.notification == notification && sameElement(entry.element, element)) return true;
    }
    return false;
  }
  // What arrived, for a failure message.
  std::string describe() const {
    std::string text;
    for (const auto& entry : received) {
      const auto* element = AtspiElement::from(entry.element);
      text += " " + entry.notification + "@" + (element ? element->path() : std::string("?"));
    }
    return text.empty() ? " nothing" : text;
  }
  std::vector<Received> received;
};

Point middleOf(const Rect& rect) { return {rect.minX() + rect.width() / 2, rect.minY() + rect.height() / 2}; }

// The port as it is, except that it keeps every call's messaging timeout at the platform default:
// the collector's per-element timeouts are made for a desktop that answers at once, and an
// application slowed by a loaded machine running a sanitized suite would miss them now and then.
// What the collector reads stays the same; only how long a reply may take changes.
class PatientAccessibility final : public Accessibility {
 public:
  explicit PatientAccessibility(std::shared_ptr<Accessibility> port) : port_(std::move(port)) {}

  AXError setMessagingTimeout(const AccessibilityElementRef&, double) override { return AXError::success; }

  AccessibilityElementRef systemWideElement() override { return port_->systemWideElement(); }
  AccessibilityElementRef applicationElement(std::int32_t pid) override { return port_->applicationElement(pid); }
  Read attribute(const AccessibilityElementRef& element, std::string_view name) override {
    return port_->attribute(element, name);
  }
  std::optional<std::int64_t> valueCount(const AccessibilityElementRef& element, std::string_view name) override {
    return port_->valueCount(element, name);
  }
  std::optional<std::vector<AccessibilityValue>> values(const AccessibilityElementRef& element, std::string_view name,
                                                        std::int64_t index, std::int64_t count) override {
    return port_->values(element, name, index, count);
  }
  Hit elementAtPosition(const AccessibilityElementRef& element, Point point) override {
    return port_->elementAtPosition(element, point);
  }
  Hit elementAtPositionWithin(const AccessibilityElementRef& element, Point point, const HitLimits& limits) override {
    return port_->elementAtPositionWithin(element, point, limits);
  }
  std::optional<std::int32_t> pid(const AccessibilityElementRef& element) override { return port_->pid(element); }
  std::optional<std::vector<Window>> onScreenWindows() override { return port_->onScreenWindows(); }
  std::int64_t popUpMenuWindowLevel() const override { return port_->popUpMenuWindowLevel(); }
  bool isTrusted() const override { return port_->isTrusted(); }
  MultipleRead multipleAttributes(const AccessibilityElementRef& element, std::span<const std::string_view> names,
                                  bool stopOnError) override {
    return port_->multipleAttributes(element, names, stopOnError);
  }
  Read parameterizedAttribute(const AccessibilityElementRef& element, std::string_view name,
                              const AccessibilityValue& parameter) override {
    return port_->parameterizedAttribute(element, name, parameter);
  }
  Names attributeNames(const AccessibilityElementRef& element) override { return port_->attributeNames(element); }
  Names parameterizedAttributeNames(const AccessibilityElementRef& element) override {
    return port_->parameterizedAttributeNames(element);
  }
  Names actionNames(const AccessibilityElementRef& element) override { return port_->actionNames(element); }
  Settable isAttributeSettable(const AccessibilityElementRef& element, std::string_view name) override {
    return port_->isAttributeSettable(element, name);
  }
  AXError performAction(const AccessibilityElementRef& element, std::string_view action) override {
    return port_->performAction(element, action);
  }
  std::expected<std::shared_ptr<AccessibilityObserver>, AXError> createObserver(
      std::int32_t pid, AccessibilityObserver::Callback callback) override {
    return port_->createObserver(pid, std::move(callback));
  }
  std::int64_t desktopIconWindowLevel() const override { return port_->desktopIconWindowLevel(); }
  std::optional<ApplicationVersion> applicationVersion(std::int32_t pid) override {
    return port_->applicationVersion(pid);
  }

 private:
  std::shared_ptr<Accessibility> port_;
};

class AtspiObserverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = AtspiTestDesktop::start();
    if (started) {
      desktop_ = std::move(*started).release();
    } else {
      unavailable_ = new testing::DesktopUnavailable(started.error());
    }
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
    delete unavailable_;
    unavailable_ = nullptr;
  }

  void SetUp() override {
    if (!desktop_) {
      if (unavailable_->missingProgram) GTEST_SKIP() << unavailable_->message;
      FAIL() << unavailable_->message;
    }
    useDesktop(*desktop_);
  }

  // Starts the fixture on `desktop` and the clients of the test on its buses.
  void useDesktop(AtspiTestDesktop& desktop) {
    auto launched = desktop.launchFixture();
    ASSERT_TRUE(launched) << launched.error();
    app_ = std::move(*launched);
    bus_ = std::make_shared<AtspiBus>(AtspiBus::Options{.address = desktop.accessibilityBusAddress()});
    auto windows = X11WindowList::connect(desktop.displayName(), [] { return Point{}; });
    ASSERT_TRUE(windows) << windows.error();
    accessibility_ = std::make_shared<AtspiAccessibility>(AtspiAccessibility::Options{.bus = bus_, .windows = *windows});
    hub_ = AtspiEventHub::create(bus_);
  }

  // The element under the middle of one of the fixture's widgets.
  AccessibilityElementRef elementAt(const std::string& widget) {
    const auto application = accessibility_->applicationElement(app_->pid());
    if (!application) return nullptr;
    const auto hit = accessibility_->elementAtPosition(application, middleOf(app_->geometry(widget)));
    return hit.error == AXError::success ? hit.element : nullptr;
  }

  // The text edit itself: a hit in its middle lands on the viewport Qt lists as its child.
  AccessibilityElementRef textEdit() {
    auto element = elementAt("textedit");
    for (int step = 0; element && step < 4; ++step) {
      const auto role = accessibility_->attribute(element, "AXRole");
      if (role.text() && *role.text() == "AXTextArea") return element;
      element = accessibility_->attribute(element, "AXParent").element();
    }
    return nullptr;
  }

  std::shared_ptr<AccessibilityObserver> observe(Recorder& recorder, std::int32_t pid) {
    auto observer = makeAtspiObserver(hub_, pid, recorder.callback());
    EXPECT_TRUE(observer.has_value());
    return observer ? *observer : nullptr;
  }

  // Changes the selection until `arrived` holds (each change a new range), within a bound.
  ::testing::AssertionResult selectUntil(const std::function<bool()>& arrived) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      auto selected = app_->command("select " + std::to_string(attempt % 10) + " 3", "selected");
      if (!selected) return ::testing::AssertionFailure() << selected.error();
      if (queue_->pumpUntil(arrived, std::chrono::milliseconds(500))) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no selection change was notified";
  }

  static AtspiTestDesktop* desktop_;
  static testing::DesktopUnavailable* unavailable_;
  std::unique_ptr<AtspiFixtureApp> app_;
  std::shared_ptr<AtspiBus> bus_;
  std::shared_ptr<AtspiAccessibility> accessibility_;
  std::shared_ptr<AtspiEventHub> hub_;
  std::shared_ptr<PollingMainQueue> queue_ = std::make_shared<PollingMainQueue>();
};

AtspiTestDesktop* AtspiObserverTest::desktop_ = nullptr;
testing::DesktopUnavailable* AtspiObserverTest::unavailable_ = nullptr;

TEST_F(AtspiObserverTest, SelectionChangeAndClosedWindowAreNotified) {
  const auto text = textEdit();
  ASSERT_TRUE(text);
  const auto window = accessibility_->attribute(text, "AXWindow").element();
  ASSERT_TRUE(window);
  const auto application = accessibility_->applicationElement(app_->pid());

  Recorder recorder;
  const auto observer = observe(recorder, app_->pid());
  ASSERT_TRUE(observer);
  EXPECT_EQ(observer->addNotification(application, "AXApplicationDeactivated"), AXError::success);
  EXPECT_EQ(observer->addNotification(window, "AXUIElementDestroyed"), AXError::success);
  EXPECT_EQ(observer->addNotification(text, "AXSelectedTextChanged"), AXError::success);
  EXPECT_EQ(observer->addNotification(text, "AXSelectedTextChanged"), AXError::notificationAlreadyRegistered);
  observer->attach(queue_);

  ASSERT_TRUE(selectUntil([&] { return recorder.has("AXSelectedTextChanged", text); }));

  ASSERT_TRUE(app_->command("close", "closed"));
  EXPECT_TRUE(queue_->pumpUntil([&] {
    return recorder.has("AXUIElementDestroyed", window) && recorder.has("AXApplicationDeactivated", window);
  })) << "closing the window was not notified; received:" << recorder.describe() << "; window "
         << AtspiElement::from(window)->path();
}

TEST_F(AtspiObserverTest, NotificationsReachOnlyTheElementsTheyWereAskedFor) {
  const auto text = textEdit();
  const auto button = elementAt("button");
  ASSERT_TRUE(text && button);
  const auto application = accessibility_->applicationElement(app_->pid());

  Recorder onText, onButton, onApplication;
  const auto textObserver = observe(onText, app_->pid());
  const auto buttonObserver = observe(onButton, app_->pid());
  const auto applicationObserver = observe(onApplication, app_->pid());
  ASSERT_TRUE(textObserver && buttonObserver && applicationObserver);
  ASSERT_EQ(textObserver->addNotification(text, "AXSelectedTextChanged"), AXError::success);
  ASSERT_EQ(buttonObserver->addNotification(button, "AXSelectedTextChanged"), AXError::success);
  ASSERT_EQ(applicationObserver->addNotification(application, "AXSelectedTextChanged"), AXError::success);
  for (const auto& observer : {textObserver, buttonObserver, applicationObserver}) observer->attach(queue_);

  // All three hear each event in the same turn of the queue, so once the text's observer has it
  // the others have had their chance.
  ASSERT_TRUE(selectUntil([&] { return onText.has("AXSelectedTextChanged", text); }));
  EXPECT_TRUE(onButton.received.empty());
  // Asked for on the application, the notification names the object it concerns.
  EXPECT_TRUE(onApplication.has("AXSelectedTextChanged", text));
}

TEST_F(AtspiObserverTest, RefusesWhatItCannotWatch) {
  const auto text = textEdit();
  ASSERT_TRUE(text);
  Recorder recorder;
  const auto observer = observe(recorder, app_->pid());
  const auto stranger = observe(recorder, app_->pid() + 1);
  ASSERT_TRUE(observer && stranger);

  EXPECT_EQ(observer->addNotification(text, "AXValueChanged"), AXError::notificationUnsupported);
  EXPECT_EQ(observer->addNotification(nullptr, "AXMoved"), AXError::illegalArgument);
  EXPECT_EQ(observer->addNotification(AtspiElement::systemWide(), "AXMoved"), AXError::illegalArgument);
  // An element of another process.
  EXPECT_EQ(stranger->addNotification(text, "AXMoved"), AXError::illegalArgument);
  // A connection that is not (or no longer) on the bus.
  EXPECT_EQ(observer->addNotification(AtspiElement::make(":1.99999", "/org/a11y/atspi/accessible/1"), "AXMoved"),
            AXError::invalidUIElement);
  observer->invalidate();
  EXPECT_NE(observer->addNotification(text, "AXMoved"), AXError::success);
}

TEST_F(AtspiObserverTest, VanishedApplicationDestroysItsElements) {
  const auto text = textEdit();
  ASSERT_TRUE(text);
  Recorder recorder;
  const auto observer = observe(recorder, app_->pid());
  ASSERT_TRUE(observer);
  ASSERT_EQ(observer->addNotification(text, "AXUIElementDestroyed"), AXError::success);
  observer->attach(queue_);
  queue_->runUntilIdle();

  app_->kill();
  EXPECT_TRUE(queue_->pumpUntil([&] { return recorder.has("AXUIElementDestroyed", text); }));
}

// A desktop of its own, whose accessibility bus the test ends: every watched element is gone
// with it, and no observer can be made until the bus is back.
TEST_F(AtspiObserverTest, LosingTheBusDestroysEveryWatchedElement) {
  auto own = AtspiTestDesktop::start();
  ASSERT_TRUE(own) << own.error().message;
  useDesktop(**own);
  const auto text = textEdit();
  ASSERT_TRUE(text);
  Recorder recorder;
  const auto observer = observe(recorder, app_->pid());
  ASSERT_TRUE(observer);
  ASSERT_EQ(observer->addNotification(text, "AXUIElementDestroyed"), AXError::success);
  ASSERT_EQ(observer->addNotification(text, "AXSelectedTextChanged"), AXError::success);
  observer->attach(queue_);
  queue_->runUntilIdle();

  ASSERT_TRUE((*own)->killAccessibilityBus());
  EXPECT_TRUE(queue_->pumpUntil([&] { return recorder.has("AXUIElementDestroyed", text); }))
      << "received:" << recorder.describe();
  EXPECT_FALSE(recorder.has("AXSelectedTextChanged", text));
  const auto another = makeAtspiObserver(hub_, app_->pid(), recorder.callback());
  ASSERT_FALSE(another.has_value());
  EXPECT_EQ(another.error(), AXError::apiDisabled);
  app_.reset();
}

// The registry's listeners: none of ours before, some while an observer wants events, none
// once it has ended (the registry announces each withdrawal, which the test waits for).
TEST_F(AtspiObserverTest, RegistrationsLastWhileAnObserverWantsThem) {
  const auto text = textEdit();
  ASSERT_TRUE(text);
  auto watcher = bus_->openConnection();
  ASSERT_TRUE(watcher);
  int withdrawn = 0;
  ASSERT_GE(sd_bus_match_signal(
                watcher->get(), nullptr, atspi::kRegistryService, atspi::kRegistryPath, atspi::kRegistryInterface,
                "EventListenerDeregistered",
                [](sd_bus_message*, void* count, sd_bus_error*) {
                  ++*static_cast<int*>(count);
                  return 0;
                },
                &withdrawn),
            0);
  const auto listeners = [&]() -> std::size_t {
    auto reply = bus_->call(atspi::kRegistryService, atspi::kRegistryPath, atspi::kRegistryInterface,
                            "GetRegisteredEvents", 5.0, "a(ss)", "");
    if (!reply) return 0;
    std::size_t count = 0;
    if (sd_bus_message_enter_container(reply->get(), 'a', "(ss)") > 0) {
      const char* name = nullptr;
      const char* event = nullptr;
      while (sd_bus_message_read(reply->get(), "(ss)", &name, &event) > 0) ++count;
    }
    return count;
  };
  const std::size_t before = listeners();

  Recorder recorder;
  auto observer = observe(recorder, app_->pid());
  ASSERT_TRUE(observer);
  ASSERT_EQ(observer->addNotification(text, "AXSelectedTextChanged"), AXError::success);
  observer->attach(queue_);
  ASSERT_TRUE(selectUntil([&] { return recorder.has("AXSelectedTextChanged", text); }));
  EXPECT_GT(listeners(), before);

  observer.reset();
  const bool announced = queue_->pumpUntil([&] { return withdrawn > 0; }, std::chrono::seconds(20),
                                           {{sd_bus_get_fd(watcher->get()), [&] {
                                               while (sd_bus_process(watcher->get(), nullptr) > 0) {
                                               }
                                             }}});
  EXPECT_TRUE(announced) << "the registry never announced the registration withdrawn";
  EXPECT_EQ(listeners(), before);
}

// Deterministic under any load: time stands still for the collection (its deadline and the hit
// test's budget never run out), and replies may take as long as the platform allows.
TEST_F(AtspiObserverTest, CollectorReadsTheTextEditAsEditableText) {
  auto clock = std::make_shared<FakeClock>();
  auto windows = X11WindowList::connect(desktop_->displayName(), [] { return Point{}; });
  ASSERT_TRUE(windows) << windows.error();
  const auto port = std::make_shared<PatientAccessibility>(
      std::make_shared<AtspiAccessibility>(AtspiAccessibility::Options{.bus = bus_, .windows = *windows, .clock = clock}));
  const auto environment = AXTouchSurfaceCollector::Environment::standard(
      port, std::make_shared<SimWorkspace>(queue_), clock, "test", queue_);
  TouchSurfaceProbeSeed seed;
  seed.application = TouchSurfaceApplication{"orvelo-atspi-fixture", app_->pid(), std::nullopt};
  seed.targetBounds = Rect(0, 0, 1024, 768);
  seed.position = middleOf(app_->geometry("textedit"));
  const double started = clock->uptime();
  // With time standing still the deadline is never reached; what is left of it only caps each
  // reply of the hit test, so it is far beyond the platform's own timeout.
  const auto request = AXTouchSurfaceCollector::collectOnce(seed, false, environment, started, started + 600);

  ASSERT_TRUE(request.observation);
  const auto& observation = *request.observation;
  ASSERT_TRUE(observation.collection);
  EXPECT_EQ(observation.collection->outcome, TouchSurfaceCollectionEvidence::Outcome::collected);
  EXPECT_EQ(observation.status, TouchSurfaceObservation::Status::ready);
  EXPECT_EQ(observation.region, TouchInteractionRegion::editableText);
}

// The monitor the collector installs, through the port's own observers: a selection change of
// the watched text clears the surface's validity on the main queue.
TEST_F(AtspiObserverTest, MonitorInstalledThroughThePortSeesTheSelectionChange) {
  const auto text = textEdit();
  ASSERT_TRUE(text);
  const auto window = accessibility_->attribute(text, "AXWindow").element();
  ASSERT_TRUE(window);
  auto clock = std::make_shared<SystemClock>();
  auto validity = std::make_shared<TouchSurfaceValidity>(TouchInteractionScope{}, app_->geometry("textedit"));
  const double deadline = clock->uptime() + 10;
  const auto evidence = AXTouchSurfaceMonitor::install({AXAccess(accessibility_, clock), queue_, nullptr}, validity,
                                                       accessibility_->applicationElement(app_->pid()), window, text,
                                                       app_->pid(), deadline, text, false, false, std::nullopt);
  ASSERT_EQ(evidence.state, TouchSurfaceMonitoringEvidence::State::monitoring);
  ASSERT_TRUE(validity->monitoringReady());

  EXPECT_TRUE(selectUntil([&] { return !validity->state().surfaceValid; }));
  EXPECT_TRUE(validity->state().windowValid);
}

}  // namespace
}  // namespace orvelo
