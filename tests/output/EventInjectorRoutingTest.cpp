#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output/InjectorFixture.h"

namespace orvelo {

// Reaches the one counter a test cannot drive to its cap in reasonable time.
struct EventInjectorTestAccess {
  static void setForegroundCancellations(EventInjector& injector, std::int64_t count) {
    injector.magnifyForegroundCancellations_ = count;
  }
};

namespace {

using testing::InjectorFixture;
using E = GestureEvent;
using Events = std::vector<std::string>;

constexpr const char* kPreview = "com.apple.Preview";
constexpr const char* kLightroom = "com.adobe.Lightroom";
constexpr const char* kSafari = "com.apple.Safari";
constexpr const char* kChrome = "com.google.Chrome";
constexpr Point kAt{300, 200};

// Brings an application to the front the way the desktop announces it.
void activate(InjectorFixture& f, std::optional<std::string> bundleID, std::optional<std::int32_t> pid) {
  f.workspace->activate({std::move(bundleID), pid, std::nullopt});
  f.queue->runUntilIdle();
}

bool hasEvent(const Events& events, const std::string& text) {
  return std::find(events.begin(), events.end(), text) != events.end();
}

TEST(EventInjectorRouting, FrontApplicationChoosesTheMagnifyBackend) {
  const struct {
    const char* bundleID;
    const char* stored;
    MagnifyRoutingEvidence evidence;
    // The key of a zoom-out step, when the backend uses keys (Command = 0x100000, Shift = 0x20000).
    std::optional<std::string> key;
  } cases[] = {
      {kPreview, "Auto", {"Photo", "Keyboard Shortcuts", true, true, 0, {}, {}}, "keydown 27 0x100000"},
      {kLightroom, "Auto", {"Photo", "Scroll Wheel (Universal)", false, true, 0, {}, {}}, std::nullopt},
      // Forced to keys, a photo application without its own shortcuts zooms with Shift.
      {kLightroom, "Keyboard Shortcuts", {"Photo", "Keyboard Shortcuts", false, true, 0, {}, {}},
       "keydown 27 0x120000"},
      {kSafari, "Keyboard Shortcuts", {"Browser", "Keyboard Shortcuts", false, true, 0, {}, {}},
       "keydown 27 0x100000"},
      {kSafari, "Auto", {"Browser", "Scroll Wheel (Universal)", false, true, 0, {}, {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    InjectorFixture f(true);
    f.settings.magnifyBackendMode.set(c.stored);
    activate(f, c.bundleID, 40);
    f.inject(E::magnifyBegan(kAt));
    EXPECT_EQ(f.injector->magnifyRoutingEvidence(), c.evidence) << c.bundleID << " / " << c.stored;
    const auto output = f.inject(E::magnifyChanged(kAt, -0.2));
    EXPECT_EQ(output, TouchGestureOutput::zoom) << c.bundleID << " / " << c.stored;
    const Events events = f.take();
    ASSERT_FALSE(events.empty()) << c.bundleID << " / " << c.stored;
    if (c.key) {
      EXPECT_EQ(events.front(), *c.key) << c.bundleID << " / " << c.stored;
    } else {
      EXPECT_EQ(events.front().rfind("wheel ", 0), 0u) << c.bundleID << " / " << c.stored << ": " << events.front();
    }
  }
}

TEST(EventInjectorRouting, ChangeOfApplicationCutsAPinchShortOnce) {
  InjectorFixture f(true);
  CaptureLogSink log(LogLevel::info);
  activate(f, kPreview, 10);
  f.inject(E::magnifyBegan(kAt));
  log.clear();

  // The same application announced again changes nothing.
  activate(f, kPreview, 10);
  EXPECT_TRUE(f.injector->magnifyRoutingEvidence().active);
  EXPECT_FALSE(log.contains("Switched to"));

  // The same identifier in a new process is another application: the backend is rebuilt.
  activate(f, kPreview, 11);
  auto evidence = f.injector->magnifyRoutingEvidence();
  EXPECT_FALSE(evidence.active);
  EXPECT_EQ(evidence.foregroundChangeCancellations, 1);
  EXPECT_EQ(evidence.lastCancelledCategory, "Photo");
  EXPECT_EQ(evidence.lastCancelledBackend, "Keyboard Shortcuts");
  EXPECT_TRUE(log.contains("Switched to Photo — magnify: Keyboard Shortcuts", "EventInjector"));

  // The cut pinch goes on in the recognizer; its later events post nothing.
  f.take();
  EXPECT_EQ(f.inject(E::magnifyChanged(kAt, 0.5)), std::nullopt);
  f.inject(E::magnifyEnded(kAt));
  EXPECT_TRUE(f.take().empty());

  // A switch without a pinch counts nothing; the last route stays.
  activate(f, kSafari, 12);
  evidence = f.injector->magnifyRoutingEvidence();
  EXPECT_EQ(evidence.foregroundChangeCancellations, 1);
  EXPECT_EQ(evidence.applicationCategory, "Browser");
  EXPECT_EQ(evidence.lastCancelledCategory, "Photo");
  const auto expected = nlohmann::json::parse(R"json({
      "applicationCategory": "Browser", "backend": "Scroll Wheel (Universal)", "previewShortcuts": false,
      "active": false, "foregroundChangeCancellations": 1, "lastCancelledCategory": "Photo",
      "lastCancelledBackend": "Keyboard Shortcuts"})json");
  EXPECT_EQ(nlohmann::json(evidence), expected);
}

TEST(EventInjectorRouting, EachPinchEventNoticesANewFrontApplication) {
  InjectorFixture f(true);
  activate(f, kSafari, 10);
  f.inject(E::magnifyBegan(kAt));
  // No announcement yet: the pinch's own change event reads the front application.
  f.workspace->setFrontmostApplication(Workspace::Application{kPreview, 20, std::nullopt});
  EXPECT_EQ(f.inject(E::magnifyChanged(kAt, 0.5)), std::nullopt);
  EXPECT_TRUE(f.take().empty());
  const auto evidence = f.injector->magnifyRoutingEvidence();
  EXPECT_EQ(evidence.lastCancelledCategory, "Browser");
  EXPECT_EQ(evidence.lastCancelledBackend, "Scroll Wheel (Universal)");
  EXPECT_EQ(evidence.applicationCategory, "Photo");
  EXPECT_TRUE(evidence.previewShortcuts);
}

TEST(EventInjectorRouting, CancellationCounterStopsAtOneMillion) {
  InjectorFixture f(true);
  activate(f, kPreview, 10);
  EventInjectorTestAccess::setForegroundCancellations(*f.injector, 999'999);
  for (std::int32_t pid = 11; pid <= 12; ++pid) {
    f.inject(E::magnifyBegan(kAt));
    activate(f, kPreview, pid);
  }
  EXPECT_EQ(f.injector->magnifyRoutingEvidence().foregroundChangeCancellations, 1'000'000);
}

// The browser with a scripted page: what the pinch is over comes from `target`.
struct BrowserFixture {
  explicit BrowserFixture(bool usesSystemInput = false, std::string stored = "Auto") {
    EventInjector::ApplicationHooks hooks;
    hooks.foregroundApplication = [this] { return front; };
    hooks.chromeZoomTarget = [this](Point at, std::int32_t pid, std::span<const Point> contacts) {
      calls.push_back({at, pid, std::vector<Point>(contacts.begin(), contacts.end())});
      return target;
    };
    fixture = std::make_unique<InjectorFixture>(usesSystemInput, std::move(hooks));
    fixture->settings.magnifyBackendMode.set(std::move(stored));
    fixture->workspace->setFrontmostApplication(Workspace::Application{kChrome, 77, std::nullopt});
    // A change of the magnify setting takes effect through a rebuilt backend.
    fixture->injector->updateMagnifyBackend();
  }

  struct Call {
    Point at;
    std::int32_t pid;
    std::vector<Point> contacts;
  };
  EventInjector::ForegroundApplication front{kChrome, 77};
  ChromePageZoomTarget target;
  std::vector<Call> calls;
  std::unique_ptr<InjectorFixture> fixture;
};

TEST(EventInjectorRouting, BrowserPinchGoesWhereThePageSays) {
  using Target = ChromePageZoomTarget;
  const auto current = [] { return Target::ReceiverStatus::current; };
  const Rect mapFrame(0, 0, 500, 500);
  const struct {
    const char* name;
    Target target;
    std::vector<Point> contacts;
    const char* backend;
    bool zooms;
  } cases[] = {
      {"document", {Target::Document{current}}, {}, "Keyboard Shortcuts", true},
      {"element", {Target::WheelOnElement{Target::WheelMode::ordinary, std::nullopt, current}}, {}, "Scroll Wheel (Universal)", true},
      {"wheel", {Target::Wheel{}}, {}, "Scroll Wheel (Universal)", true},
      {"suppressed", {Target::Suppressed{}}, {}, "Scroll Wheel (Universal)", false},
      {"map with every contact inside",
       {Target::WheelOnElement{Target::WheelMode::command, mapFrame, current}}, {{10, 10}, {400, 400}},
       "Scroll Wheel (Universal)", true},
      {"map with a contact outside",
       {Target::WheelOnElement{Target::WheelMode::command, mapFrame, current}}, {{10, 10}, {600, 400}},
       "Scroll Wheel (Universal)", false},
  };
  for (const auto& c : cases) {
    BrowserFixture b;
    b.target = c.target;
    InjectorFixture& f = *b.fixture;
    if (!c.contacts.empty()) f.injector->prepareTwoFingerContext(kAt, c.contacts);
    f.inject(E::magnifyBegan(kAt));
    ASSERT_EQ(b.calls.size(), 1u) << c.name;
    EXPECT_EQ(b.calls[0].pid, 77) << c.name;
    EXPECT_EQ(b.calls[0].contacts, c.contacts) << c.name;

    EXPECT_EQ(f.injector->magnifyRoutingEvidence().backend, c.backend) << c.name;
    EXPECT_EQ(f.injector->magnifyRoutingEvidence().active, c.zooms) << c.name;
    // The pinch stays anchored where it began.
    const auto output = f.inject(E::magnifyChanged({kAt.x + 50, kAt.y}, 0.3));
    EXPECT_EQ(output.has_value(), c.zooms) << c.name;
    const std::vector<SynthEvent> posted = f.output->posted();
    const Events events = f.take();
    EXPECT_EQ(!events.empty(), c.zooms) << c.name;
    for (const auto& e : posted) {
      if (e.type == SynthEvent::Type::scrollWheel) {
        EXPECT_EQ(e.location, kAt) << c.name;
      }
    }
  }
}

TEST(EventInjectorRouting, BrowserPageWorkOnlyInAutoMode) {
  {
    BrowserFixture b(true, "Keyboard Shortcuts");
    InjectorFixture& f = *b.fixture;
    f.injector->prepareTwoFingerContext(kAt, {{290, 200}, {310, 200}});
    f.inject(E::magnifyBegan(kAt));
    EXPECT_TRUE(b.calls.empty());
    EXPECT_EQ(f.pageProbeQueue->pendingCount(), 0u);
    EXPECT_EQ(f.inject(E::magnifyChanged(kAt, 0.3)), TouchGestureOutput::zoom);
    EXPECT_TRUE(hasEvent(f.take(), "keydown 24 0x100000"));
  }
  {
    // In "Auto" the browser coming to the front queues an early read, two fingers an early hit.
    BrowserFixture b(true, "Auto");
    InjectorFixture& f = *b.fixture;
    EXPECT_EQ(f.pageProbeQueue->pendingCount(), 1u);
    f.injector->prepareTwoFingerContext(kAt, {{290, 200}, {310, 200}});
    EXPECT_EQ(f.pageProbeQueue->pendingCount(), 2u);
    // Off with pinching switched off.
    f.settings.enablePinch.set(false);
    f.pageProbeQueue->runAll();
    f.injector->prepareTwoFingerContext(kAt, {{290, 200}, {310, 200}});
    EXPECT_EQ(f.pageProbeQueue->pendingCount(), 0u);
  }
  {
    // Without system input nothing is read early; the pinch is still routed by the page.
    BrowserFixture b(false, "Auto");
    InjectorFixture& f = *b.fixture;
    f.injector->prepareTwoFingerContext(kAt, {{290, 200}, {310, 200}});
    EXPECT_EQ(f.pageProbeQueue->pendingCount(), 0u);
    f.inject(E::magnifyBegan(kAt));
    EXPECT_EQ(b.calls.size(), 1u);
  }
}

TEST(EventInjectorRouting, ActivationObserverLeavesWithTheInjector) {
  InjectorFixture f(true);
  EXPECT_EQ(f.workspace->activationSubscriberCount(), 1u);
  f.injector.reset();
  EXPECT_EQ(f.workspace->activationSubscriberCount(), 0u);
  // An announcement already on its way finds no injector.
  f.workspace->activate({kPreview, 1, std::nullopt});
  EXPECT_NO_FATAL_FAILURE(f.queue->runUntilIdle());

  // Without system input nobody observes.
  InjectorFixture quiet(false);
  EXPECT_EQ(quiet.workspace->activationSubscriberCount(), 0u);
}

}  // namespace
}  // namespace orvelo
