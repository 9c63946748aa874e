#pragma once
// A coordinator with system input over the sim services whose contacts run through the device
// layer and the recognizer, with surface probes whose collections the test scripts.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "connection/DeviceConnectionHarness.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerHarness.h"
#include "interaction/TouchSurfaceProbe.h"
#include "support/HidFixtures.h"
#include "support/InteractionRequestFixtures.h"
#include "support/ManualFlushScheduler.h"

namespace orvelo::directfixture {

using testsupport::Coordinator;
using testing::ApprovedTouch;
using Access = HIDManagerTestAccess;
using Reason = TouchInteractionDecision::Reason;

inline const Rect kScreen{0, 0, 1920, 1080};
inline const TouchSurfaceApplication kPreview{"com.apple.Preview", 412, std::nullopt};
inline const TouchSurfaceApplication kFinder{"com.apple.finder", 300, std::nullopt};
inline const TouchSurfaceApplication kEditor{"com.example.Editor", 500, std::nullopt};

inline TouchFrame contact(std::uint16_t x, std::uint16_t y) { return {TouchPoint(true, 1, x, y)}; }
inline const TouchFrame kLifted{};

// A coordinator with system input over the sim services, one touchscreen connected, the shipped
// rules of build 26A428 and a probe whose collections run when the test runs `work`. A
// collection answers what `touch` describes, placed at the seed's contact (a 40-point square
// around it) in the seed's scope, unless `collectNothing` or `shape` says otherwise.
struct Direct {
  Coordinator c;
  std::shared_ptr<ManualSerialQueue> work = std::make_shared<ManualSerialQueue>("probe");
  std::shared_ptr<TouchSurfaceProbe> probe;
  ApprovedTouch touch;
  std::optional<TouchSurfaceApplication> foreground = kPreview;
  std::optional<TouchSurfaceApplication> target;  // none: the foreground application
  Uuid epoch = Uuid::random();
  bool collectNothing = false;
  std::function<void(TouchInteractionRequest&)> shape;
  int collections = 0;
  std::vector<TouchSurfaceProbeSeed> seeds;
  // The selection-menu probe: its collections run when the test runs `menuWork`; a collection
  // answers like the contact probe's, with a confirmed selection anchored at the contact, then
  // `menuShape` changes it.
  std::shared_ptr<ManualSerialQueue> menuWork = std::make_shared<ManualSerialQueue>("menu-probe");
  std::shared_ptr<TouchSurfaceProbe> menuProbe;
  std::shared_ptr<ManualFlushScheduler> menuScheduler = std::make_shared<ManualFlushScheduler>();
  std::function<void(TouchInteractionRequest&)> menuShape;
  int menuCollections = 0;
  // What the object-menu executor was handed, in order; the test completes them.
  struct ObjectMenuRun {
    TouchInteractionRequest request;
    std::shared_ptr<FileObjectMenuLease> lease;
    std::function<void(FileObjectMenuOutcome)> completion;
  };
  std::vector<ObjectMenuRun> objectMenuRuns;
  std::shared_ptr<HIDManager> manager;
  HIDDeviceKey key{};
  std::shared_ptr<SimHidDevice> device;
  std::shared_ptr<SimHidDevice> otherDevice;  // the second touchscreen of per-touchscreen routing

  explicit Direct(const std::function<void(HIDManager::Parameters&)>& adjust = {}, bool systemInput = true) {
    c.sim.permissions->setAccessibilityTrusted(true);
    auto clock = c.sim.clock;
    auto main = c.sim.mainQueue;
    probe = TouchSurfaceProbe::create(
        [this](const TouchSurfaceProbeSeed& seed) { return collected(seed); },
        [queue = work](TouchSurfaceProbe::Work item) { queue->async(std::move(item)); },
        [main](TouchSurfaceProbe::Work item) { main->post(std::move(item)); },
        [main](double delay, TouchSurfaceProbe::Work item) { main->postAfter(delay, std::move(item)); },
        [clock] { return clock->uptime(); }, false);
    menuProbe = TouchSurfaceProbe::create(
        [this](const TouchSurfaceProbeSeed& seed) { return selectionCollected(seed); },
        [queue = menuWork](TouchSurfaceProbe::Work item) { queue->async(std::move(item)); },
        [main](TouchSurfaceProbe::Work item) { main->post(std::move(item)); },
        [main](double delay, TouchSurfaceProbe::Work item) { main->postAfter(delay, std::move(item)); },
        [clock] { return clock->uptime(); }, false);
    auto parameters = c.parameters(systemInput);
    parameters.touchSurfaceProbe = probe;
    parameters.selectionMenuProbe = menuProbe;
    parameters.selectionMenuScheduler = menuScheduler;
    parameters.objectMenuContinuation = [this](const TouchInteractionRequest& request,
                                               std::shared_ptr<FileObjectMenuLease> lease,
                                               std::function<void(FileObjectMenuOutcome)> completion) {
      objectMenuRuns.push_back({request, std::move(lease), std::move(completion)});
    };
    parameters.interactionApplication = [this] { return foreground; };
    parameters.interactionTargetApplication = [this](Point, const TouchSurfaceApplication& front) {
      return target.value_or(front);
    };
    parameters.interactionEpoch = [this](HIDDeviceKey) { return std::optional(epoch); };
    parameters.interactionRules = TouchInteractionRules::shipped().scoped("26A428");
    if (adjust) adjust(parameters);
    manager = HIDManager::make(parameters, c.sim.services);
    c.sim.mainQueue->runUntilIdle();
    connect();
  }
  Direct(const Direct&) = delete;
  Direct& operator=(const Direct&) = delete;

  void connect() {
    device = plug();
    key = device->key();
  }
  // A touchscreen plugged in and captured.
  std::shared_ptr<SimHidDevice> plug() {
    SimHidDevice::Script script;
    script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
    script.properties = {{"VendorID", HidProperty{std::int64_t{0x1A2B}}},
                         {"ProductID", HidProperty{std::int64_t{0x00C4}}}};
    auto plugged = c.sim.hid->plug(std::move(script));
    c.sim.mainQueue->runUntilIdle();
    EXPECT_EQ(plugged->open(HidOpenMode::seize), HidStatus::success);
    DeviceConnectionTestAccess::connect(*manager->deviceConnection(), plugged);
    c.sim.mainQueue->runUntilIdle();
    return plugged;
  }
  // Per-touchscreen routing: a second touchscreen joins, and the first is bound to the display.
  // False when routing refused.
  bool routePerTouchscreen() {
    otherDevice = plug();
    const auto token = manager->deviceConnection()->routingToken(key);
    const auto identity = manager->currentTopology().displays().front().identity;
    return token && identity && manager->setScreenBinding(*token, *identity, 0) && manager->sourceRoutingEnabled();
  }

  TouchInteractionRequest collected(const TouchSurfaceProbeSeed& seed) {
    ++collections;
    seeds.push_back(seed);
    ApprovedTouch at = touch;
    at.applicationID = seed.application.id;
    at.display = seed.targetBounds;
    at.contact = seed.position;
    at.surface = Rect(seed.position.x - 20, seed.position.y - 20, 40, 40);
    at.observedAt = c.sim.clock->uptime();
    at.uptime = at.observedAt;
    auto request = at.request();
    request.approval.reset();
    if (collectNothing) {
      request.observation.reset();
      return request;
    }
    TouchInteractionScope scope = request.scope;
    scope.applicationPID = seed.application.pid;
    scope.displayTarget = seed.displayTarget;
    scope.inputEpoch = seed.inputEpoch;
    request.scope = scope;
    request.observation->scope = scope;
    request.observation->validity = std::make_shared<TouchSurfaceValidity>(scope, at.surface);
    request.observation->validity->completeMonitoring(nullptr);
    if (shape) shape(request);
    return request;
  }

  TouchInteractionRequest selectionCollected(const TouchSurfaceProbeSeed& seed) {
    ++menuCollections;
    TouchInteractionRequest request = collected(seed);
    if (request.observation) {
      TouchTextCapabilities text;
      text.selectedRange = true;
      text.rangeAtPosition = true;
      text.boundsForRange = true;
      request.observation->textCapabilities = text;
      request.observation->selectionMenuMonitored = true;
      request.observation->selectionMenuAnchor = seed.position;
    }
    if (menuShape) menuShape(request);
    return request;
  }

  // Where a raw touchscreen coordinate lands on the sim display.
  Point mapped(std::uint16_t x, std::uint16_t y) const {
    return manager->gestureRecognizer()->mappedPoint(TouchPoint(true, 1, x, y), kScreen);
  }
  void frame(const TouchFrame& points) { manager->deviceConnectionDidReceivePoints(*manager->deviceConnection(), points, key); }
  // A finger down in the middle of the display (the recognizer starts a sequence).
  void touchDown(std::uint16_t x = 16000, std::uint16_t y = 16000) { frame(contact(x, y)); }
  // The probe's collection and its delivery.
  void observe() {
    work->runAll();
    c.sim.mainQueue->runUntilIdle();
  }
  // The recognizer's deferral expiry (0.1 s after the contact).
  void expire() { c.sim.mainQueue->advance(0.11); }

  TouchInteractionRuntimeEvidence evidence() const { return manager->interactionRoutingEvidence(); }
  std::optional<TouchInteractionRuntimeEvidence::Entry> lastDecision() const {
    const auto recorded = evidence();
    if (recorded.recent.empty()) return std::nullopt;
    return recorded.recent.back();
  }
  Reason lastReason() const {
    const auto last = lastDecision();
    EXPECT_TRUE(last);
    return last ? last->decision.reason : Reason::outputUnavailable;
  }
  // A contact decided direct through the probe: down, observed, snapshot taken.
  void directContact() {
    touchDown();
    observe();
    ASSERT_TRUE(Access::hasSnapshot(*manager)) << toString(lastReason());
  }
};

}  // namespace orvelo::directfixture
