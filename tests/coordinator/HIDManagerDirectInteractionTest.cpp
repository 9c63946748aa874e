// The direct interaction of new contacts: real frames through the coordinator's device layer,
// the recognizer and a surface probe whose collection the test scripts (and once the real
// collector over a sim document), on the manual main queue and the sim input monitors.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connection/DeviceConnectionHarness.h"
#include "coordinator/DirectInteractionFixture.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerHarness.h"
#include "foundation/Logger.h"
#include "interaction/TouchSurfaceProbe.h"
#include "output/InteractionEventIdentity.h"
#include "support/HidFixtures.h"
#include "support/InteractionRequestFixtures.h"
#include "support/SurfaceWorldFixtures.h"

namespace orvelo {
namespace {

using testsupport::Coordinator;
using testing::ApprovedTouch;
using Access = HIDManagerTestAccess;
using Behavior = TouchInteractionDecision::Behavior;
using DecisionReason = TouchInteractionDecision::Reason;
using Source = TouchInteractionRules::Source;
using EventType = InputMonitor::EventType;

using namespace directfixture;

// A touchscreen plugged in and captured by `manager`'s device layer.
std::shared_ptr<SimHidDevice> plugCapturedTouchscreen(const Coordinator& c, HIDManager& manager) {
  // Captured here means opened in seize mode (expected to succeed) and connected through test
  // access. Each step is followed by a drain so its queued callbacks run before the caller sends
  // frames.
  SimHidDevice::Script script;
  script.descriptor = fixtures::MultiFingerTouchScreen{}.descriptor();
  auto device = c.sim.hid->plug(std::move(script));
  c.sim.mainQueue->runUntilIdle();
  EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
  DeviceConnectionTestAccess::connect(*manager.deviceConnection(), device);
  c.sim.mainQueue->runUntilIdle();
  return device;
}

// ---- Decisions of new contacts ----

TEST(HIDManagerDirectInteraction, AContactOverAnApprovedDocumentIsHeldObservedAndDecidedDirect) {
  // The default fixture contact lies over an approved document in the front application, so the
  // expected outcome is a verified direct scroll.
  Direct d;
  // The touch-down starts the probe and holds the contact, and the recognizer waits for evidence
  // instead of deciding.
  d.touchDown();
  EXPECT_TRUE(Access::hasPendingInteraction(*d.manager));
  EXPECT_TRUE(d.manager->gestureRecognizer()->isAwaitingInteractionEvidence());
  EXPECT_EQ(d.evidence().contacts, 0);  // nothing decided while the probe runs
  ASSERT_EQ(d.seeds.size(), 0u);        // the collection waits for the probe's queue

  // observe() runs the probe's queue and then the main queue, which delivers the collection and
  // decides the held contact.
  d.observe();
  EXPECT_EQ(d.collections, 1);  // the warm-up found the preparation's observation in flight
  ASSERT_EQ(d.seeds.size(), 1u);
  EXPECT_EQ(d.seeds[0].application, kPreview);
  EXPECT_EQ(d.seeds[0].inputEpoch, d.epoch);
  EXPECT_EQ(d.seeds[0].targetBounds, kScreen);
  // The seed carries the contact mapped from its raw coordinates onto the sim screen, together
  // with the target bounds and the current input epoch.
  EXPECT_EQ(d.seeds[0].position, d.mapped(16000, 16000));
  // Empty because the target is the front application itself. When the target differs, as in the
  // file-manager row of the edge-zone test, the front application is recorded here.
  EXPECT_EQ(d.seeds[0].foregroundApplication, std::nullopt);

  EXPECT_FALSE(Access::hasPendingInteraction(*d.manager));
  EXPECT_FALSE(d.manager->gestureRecognizer()->isAwaitingInteractionEvidence());
  ASSERT_TRUE(d.lastDecision());
  EXPECT_EQ(d.lastDecision()->decision.effective, Behavior::directNavigation);
  EXPECT_EQ(d.lastDecision()->decision.reason, DecisionReason::verifiedScrollableContent);
  EXPECT_EQ(d.lastDecision()->ruleSource, Source::verified);
  EXPECT_TRUE(Access::hasSnapshot(*d.manager));
  // The snapshot is tagged with the route number of its decision, which for this first contact
  // equals the decided-contact count of 1.
  EXPECT_EQ(Access::snapshotRouteSequence(*d.manager), d.evidence().contacts);
  EXPECT_TRUE(Access::inputMonitorsInstalled(*d.manager));
}

// One row per way a contact is decided before or instead of an observation.
TEST(HIDManagerDirectInteraction, ContactsThatCannotBeDirectAreRecordedClassicWithTheirReason) {
  // `adjust` changes the manager's parameters before it is built; `arrange` changes the fixture
  // after. Each row is expected to decide classic without a snapshot.
  struct Case {
    const char* name;
    std::function<void(Direct&)> arrange;
    TouchInteractionDecision expected;
    std::function<void(HIDManager::Parameters&)> adjust = {};
    int warmUps = 0;  // observations started only to warm the probe's cache
  };
  // Builds a decision where both the requested and the effective behaviour are classic and the
  // region is unknown; only the reason differs between rows.
  const auto classic = [](DecisionReason reason) {
    return TouchInteractionDecision{Behavior::classic, Behavior::classic, TouchInteractionRegion::unknown, reason};
  };
  const std::vector<Case> cases = {
      {"classic preference", [](Direct& d) { ASSERT_TRUE(d.manager->useClassicTouchInteraction(true)); },
       classic(DecisionReason::classicRequested)},
      {"no foreground application", [](Direct& d) { d.foreground.reset(); }, classic(DecisionReason::invalidContext)},
      {"scrolling off outside the file manager", [](Direct& d) { d.c.settings->enableScroll.set(false); },
       classic(DecisionReason::noSurfaceEvidence), {}, 1},
      {"no rule for the application", [](Direct& d) { d.foreground = kEditor; }, classic(DecisionReason::noSurfaceEvidence)},
      {"no probe", [](Direct&) {}, classic(DecisionReason::noSurfaceEvidence),
       [](HIDManager::Parameters& parameters) {
         // Without system input and without a probe, no evidence can be gathered, so the contact
         // is decided at once.
         parameters.usesSystemInput = false;
         parameters.touchSurfaceProbe = nullptr;
       }},
      {"global monitor refused", [](Direct& d) { d.c.sim.inputMonitor->setRefusesGlobal(true); },
       TouchInteractionDecision{Behavior::directNavigation, Behavior::classic, TouchInteractionRegion::unknown,
                                DecisionReason::inputMonitoringUnavailable},
       {}, 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Direct d(test.adjust);
    test.arrange(d);
    d.touchDown();
    d.observe();
    ASSERT_TRUE(d.lastDecision());
    EXPECT_EQ(d.lastDecision()->decision, test.expected);
    EXPECT_EQ(d.lastDecision()->ruleSource, Source::none);
    EXPECT_EQ(d.evidence().contacts, 1);
    // Only the scrolling-off and refused-monitor rows start a collection, so collections matches
    // warmUps and stays zero for every other row.
    EXPECT_EQ(d.collections, test.warmUps);
    EXPECT_FALSE(Access::hasPendingInteraction(*d.manager));
    EXPECT_FALSE(Access::hasSnapshot(*d.manager));
    EXPECT_FALSE(d.manager->gestureRecognizer()->isAwaitingInteractionEvidence());
  }
}

// After a classic tap, the next contact continues that tap and stays classic, even where the probe
// would have verified direct navigation.
TEST(HIDManagerDirectInteraction, AContactRightAfterATapStaysClassicEvenOverADirectSurface) {
  Direct d;
  d.foreground.reset();  // the first tap is classic for want of an application
  d.touchDown();
  d.frame(kLifted);
  // The lift ends the first tap, and the recognizer now treats the next touch-down as a possible
  // continuation.
  ASSERT_TRUE(d.manager->gestureRecognizer()->isContinuingClassicTap());
  d.foreground = kPreview;
  // The application is back in front, but the decision is already fixed by the tap continuation
  // and is made before any observation.
  d.touchDown();
  d.observe();
  EXPECT_EQ(d.lastReason(), DecisionReason::continuingClassicTap);
  EXPECT_FALSE(Access::hasPendingInteraction(*d.manager));
  EXPECT_FALSE(Access::hasSnapshot(*d.manager));
}

// At x = minX + w·f − 1 the contact lies in the edge zone: outside the file manager nothing is
// observed; over the file manager's desktop (a file manager rule exists) it still is.
TEST(HIDManagerDirectInteraction, TheEdgeZoneKeepsContactsClassicExceptOverTheFileManager) {
  // Runs the same edge-zone contact once over a document and once over the file manager's desktop.
  for (const bool finder : {false, true}) {
    SCOPED_TRACE(finder ? "file manager desktop" : "document");
    Direct d;
    const std::uint16_t rawX = 1200;
    const Point at = d.mapped(rawX, 16000);
    d.c.settings->enableEdgeGestures.set(true);
    // The factor makes the zone end one point beyond the contact: minX + width × factor equals
    // at.x + 1, so the contact at at.x lies just inside the edge zone.
    d.c.settings->edgeZoneFactor.set((at.x + 1 - kScreen.minX()) / kScreen.width());
    if (finder) d.target = kFinder;
    d.touchDown(rawX, 16000);
    if (finder) {
      // Over the file manager, the edge zone does not prevent observation; the seed names the file
      // manager as target and the preview as the front application.
      EXPECT_TRUE(Access::hasPendingInteraction(*d.manager));
      d.observe();
      EXPECT_EQ(d.collections, 1);
      ASSERT_EQ(d.seeds.size(), 1u);
      EXPECT_EQ(d.seeds[0].application, kFinder);
      EXPECT_EQ(d.seeds[0].foregroundApplication, kPreview);
    } else {
      EXPECT_FALSE(Access::hasPendingInteraction(*d.manager));
      EXPECT_EQ(d.lastReason(), DecisionReason::noSurfaceEvidence);
      EXPECT_EQ(d.collections, 0);
    }
  }
}

// With rules scoped to a build that has no file-manager rule, the target lookup must never run,
// and the contact is decided without any probe.
TEST(HIDManagerDirectInteraction, WithoutAFileManagerRuleTheFileManagerIsNeverTheTarget) {
  bool asked = false;
  Direct e([&asked](HIDManager::Parameters& parameters) {
    // The rules are narrowed to the build string given, which leaves no file-manager rule here.
    parameters.interactionRules = TouchInteractionRules::shipped().scoped("25A1");
    parameters.interactionTargetApplication = [&asked](Point, const TouchSurfaceApplication& front) {
      asked = true;
      return front;
    };
  });
  e.touchDown();
  EXPECT_FALSE(asked);
  // Decided at touch-down, since no observe() call is made.
  EXPECT_EQ(e.lastReason(), DecisionReason::noSurfaceEvidence);
}

// Counts every call that starts a collection, a file-manager lookup or a change registration.
class CountingAccessibility final : public NullAccessibility {
 public:
  // Total of every counted call so far, read after the contacts to prove the port was never used.
  int calls() const { return calls_; }
  AccessibilityElementRef systemWideElement() override { return count(nullptr); }
  AccessibilityElementRef applicationElement(std::int32_t) override { return count(nullptr); }
  Read attribute(const AccessibilityElementRef&, std::string_view) override { return count(Read{}); }
  Hit elementAtPosition(const AccessibilityElementRef&, Point) override { return count(Hit{}); }
  std::optional<std::vector<Window>> onScreenWindows() override { return count(std::vector<Window>{}); }
  bool isTrusted() const override { return count(true); }
  std::expected<std::shared_ptr<AccessibilityObserver>, AXError> createObserver(
      std::int32_t, AccessibilityObserver::Callback) override {
    return count(std::unexpected(AXError::failure));
  }
  std::optional<ApplicationVersion> applicationVersion(std::int32_t) override { return count(std::nullopt); }

 private:
  // Counts the call and passes the given answer through, so each override stays a single
  // expression. The counter is a mutable atomic because `isTrusted` and `count` are const and
  // calls may come from any thread.
  template <class T>
  T count(T answer) const {
    ++calls_;
    return answer;
  }
  mutable std::atomic<int> calls_ = 0;
};

// On a system build no rule names, the standard probes are never built, and neither the warm-up
// nor the file-manager lookup asks the accessibility port anything: every contact is classic for
// want of surface evidence.
TEST(HIDManagerDirectInteraction, WithoutARuleForThisBuildNoContactAsksTheAccessibilityPortAnything) {
  // The counting port replaces the sim accessibility service before the manager is made, so calls
  // from the manager's construction are counted as well.
  const auto accessibility = std::make_shared<CountingAccessibility>();
  Coordinator c;
  c.sim.permissions->setAccessibilityTrusted(true);
  c.sim.services.accessibility = accessibility;
  auto parameters = c.parameters(true);
  parameters.interactionApplication = [] { return std::optional(kPreview); };
  const Uuid epoch = Uuid::random();
  // Every device gets the same fixed epoch, so the input context does not change between the two
  // taps.
  parameters.interactionEpoch = [epoch](HIDDeviceKey) { return std::optional(epoch); };
  // Rules scoped to a build string that names no rule, so no standard probe is built.
  parameters.interactionRules = TouchInteractionRules::shipped().scoped("25A1");
  const auto manager = HIDManager::make(parameters, c.sim.services);
  c.sim.mainQueue->runUntilIdle();
  EXPECT_FALSE(Access::hasTouchSurfaceProbes(*manager));

  const auto device = plugCapturedTouchscreen(c, *manager);
  // Two taps, each a down frame and a lift, with the clock advanced between them so the second one
  // is a separate contact.
  for (int touch = 0; touch < 2; ++touch) {
    manager->deviceConnectionDidReceivePoints(*manager->deviceConnection(), contact(16000, 16000), device->key());
    manager->deviceConnectionDidReceivePoints(*manager->deviceConnection(), kLifted, device->key());
    c.sim.mainQueue->advance(1);
  }
  EXPECT_EQ(accessibility->calls(), 0);
  const auto evidence = manager->interactionRoutingEvidence();
  ASSERT_FALSE(evidence.recent.empty());
  EXPECT_EQ(evidence.recent.back().decision.reason, DecisionReason::noSurfaceEvidence);
}

// collectNothing makes the probe's completion carry no observation. The contact stays held until
// the expiry, which decides it as timed out.
TEST(HIDManagerDirectInteraction, AnEmptyCompletionLeavesTheContactHeldUntilTheExpiry) {
  Direct d;
  d.collectNothing = true;
  d.touchDown();
  d.observe();
  EXPECT_TRUE(Access::hasPendingInteraction(*d.manager));
  EXPECT_EQ(d.evidence().contacts, 0);
  d.expire();
  EXPECT_FALSE(Access::hasPendingInteraction(*d.manager));
  EXPECT_EQ(d.lastReason(), DecisionReason::probeTimedOut);
  EXPECT_EQ(d.evidence().contacts, 1);
}

// The probe delivers its result late, for a contact that has already ended; the result must be
// matched to its own contact and discarded.
TEST(HIDManagerDirectInteraction, ACompletionForAnOlderContactChangesNothing) {
  Direct d;
  d.touchDown();
  const auto first = Access::pendingInteractionID(*d.manager);
  ASSERT_TRUE(first);
  // The first contact moves away and lifts before its collection runs (no tap, so the next
  // contact is not its double tap); a second contact starts at once.
  for (std::uint16_t x = 16500; x <= 22000; x += 500) d.frame(contact(x, 16000));
  d.frame(kLifted);
  d.touchDown(26000, 16000);
  // The count of decided contacts before the stale delivery; it must not grow.
  const auto decided = d.evidence().contacts;
  const auto second = Access::pendingInteractionID(*d.manager);
  ASSERT_TRUE(second);
  ASSERT_NE(first, second);
  // The probe is single-flight: the first collection is the one still queued. Its delivery
  // belongs to the first contact and must not settle the second.
  d.work->runAll();
  d.c.sim.mainQueue->runUntilIdle();
  EXPECT_EQ(Access::pendingInteractionID(*d.manager), second);
  EXPECT_EQ(d.evidence().contacts, decided);
}

// A replacement request provider answers at once; its answer must still describe this very
// contact, or the contact stays classic with `scopeChanged`. Each row changes one thing by the
// least amount.
TEST(HIDManagerDirectInteraction, AProvidedRequestIsAppliedAtOnceOnlyWhenItDescribesTheContact) {
  struct Case {
    const char* name;
    std::function<void(TouchInteractionRequest&)> spoil;
    DecisionReason expected;
  };
  // Moves the whole request (its scope, its observation's and a validity made for that) to another
  // scope, so that only the check against the contact can tell.
  const auto rescoped = [](std::function<void(TouchInteractionScope&)> change) {
    return [change](TouchInteractionRequest& r) {
      change(r.scope);
      r.observation->scope = r.scope;
      // A new validity for the changed scope and the unchanged bounds, so that the validity cannot
      // be the thing that rejects the request.
      r.observation->validity = std::make_shared<TouchSurfaceValidity>(r.scope, r.observation->bounds);
      r.observation->validity->completeMonitoring(nullptr);
    };
  };
  // Each spoiled row must end as scopeChanged. The position row moves x by the smallest
  // representable step, so the check cannot use a tolerance.
  const std::vector<Case> cases = {
      {"matching", [](auto&) {}, DecisionReason::verifiedScrollableContent},
      {"matching, rescoped to itself", rescoped([](TouchInteractionScope&) {}), DecisionReason::verifiedScrollableContent},
      {"position", [](auto& r) { r.contactPosition.x = std::nextafter(r.contactPosition.x, 1e9); },
       DecisionReason::scopeChanged},
      {"bounds", [](auto& r) { r.targetBounds.size.width += 1; }, DecisionReason::scopeChanged},
      {"display", [](auto& r) { r.scope.displayTarget = PointerTargetToken::empty(); }, DecisionReason::scopeChanged},
      {"epoch", rescoped([](TouchInteractionScope& scope) { scope.inputEpoch = Uuid::random(); }),
       DecisionReason::scopeChanged},
      {"process", rescoped([](TouchInteractionScope& scope) { scope.applicationPID += 1; }), DecisionReason::scopeChanged},
      {"application", [](auto& r) { r.scope.applicationID += "x"; }, DecisionReason::scopeChanged},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The provider needs the fixture, which does not exist yet while its parameters are built. The
    // pointer is set right after construction, before touchDown first calls the provider.
    Direct* self = nullptr;
    Direct d([&self, &test](HIDManager::Parameters& parameters) {
      parameters.interactionRequestProvider = [&self, &test](Point at) -> std::optional<TouchInteractionRequest> {
        TouchSurfaceProbeSeed seed;
        seed.application = kPreview;
        seed.displayTarget = self->manager->eventInjector()->interactionPointerTarget()->token;
        seed.targetBounds = kScreen;
        seed.inputEpoch = self->epoch;
        seed.position = at;
        auto request = self->collected(seed);
        // The approval comes from the shared approved fixture, so only the spoiled field decides
        // the row.
        request.approval = ApprovedTouch{}.request().approval;
        test.spoil(request);
        return request;
      };
    });
    self = &d;
    d.touchDown();
    // A provided request is applied inside touchDown: nothing is held, the rule source is the
    // evaluation, and a snapshot exists only when the request matched.
    EXPECT_FALSE(Access::hasPendingInteraction(*d.manager));
    EXPECT_EQ(d.lastDecision()->ruleSource, Source::evaluation);
    EXPECT_EQ(d.lastReason(), test.expected);
    EXPECT_EQ(Access::hasSnapshot(*d.manager), test.expected != DecisionReason::scopeChanged);
    EXPECT_FALSE(d.manager->gestureRecognizer()->isAwaitingInteractionEvidence());
  }
}

TEST(HIDManagerDirectInteraction, ADirectDecisionWithoutTheInputWatchIsAppliedClassic) {
  // The watch is in place when observing begins and cannot be had when the decision comes.
  Direct e([](HIDManager::Parameters& parameters) {
    // Returns true on the first call and false after that, so the watch is available when
    // observing begins and unavailable when the decision is applied.
    auto answers = std::make_shared<std::vector<bool>>(std::vector<bool>{true, false});
    parameters.interactionInputMonitoring = [answers] {
      const bool answer = answers->empty() ? false : answers->front();
      if (!answers->empty()) answers->erase(answers->begin());
      return answer;
    };
  });
  e.touch = ApprovedTouch::fileIcon();
  e.foreground = kFinder;
  e.touchDown();
  e.observe();
  ASSERT_TRUE(e.lastDecision());
  // Requested as a direct file-object interaction but applied classic, since the watch could not
  // be had.
  EXPECT_EQ(e.lastDecision()->decision,
            (TouchInteractionDecision{Behavior::directObject, Behavior::classic,
                                      TouchInteractionRegion::fileBrowserObject, DecisionReason::inputMonitoringUnavailable}));
  EXPECT_FALSE(Access::hasSnapshot(*e.manager));
}

// A surface change ends the interaction only before committed motion; a window change always ends
// it. The notice-level log line names the step whenever the interaction ends.
TEST(HIDManagerDirectInteraction, ASurfaceChangeEndsOnlyAnUncommittedInteractionAndAWindowChangeAlways) {
  struct Case {
    const char* name;
    TouchSurfaceValidity::Change change;
    bool committed;
    bool ends;
  };
  // Each row fixes one change kind and whether motion was committed first, with the expected end.
  const std::vector<Case> cases = {
      {"surface before motion", TouchSurfaceValidity::Change::surface, false, true},
      {"surface after committed motion", TouchSurfaceValidity::Change::surface, true, false},
      {"window before motion", TouchSurfaceValidity::Change::window, false, true},
      {"window after committed motion", TouchSurfaceValidity::Change::window, true, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Direct d;
    CaptureLogSink logs(LogLevel::notice);
    d.directContact();
    if (test.committed) {
      // Seven frames of vertical motion, 500 raw units apart, commit the motion before the change
      // is reported.
      for (std::uint16_t y = 16000; y <= 19000; y += 500) d.frame(contact(16000, y));
      ASSERT_TRUE(d.manager->gestureRecognizer()->hasCommittedMotion());
      ASSERT_TRUE(Access::hasSnapshot(*d.manager));
    }
    // The collected observation's validity reports the change (from this, the main thread).
    Access::snapshotValidity(*d.manager)->invalidate(test.change);
    EXPECT_EQ(!Access::hasSnapshot(*d.manager), test.ends);
    const char* step =
        test.change == TouchSurfaceValidity::Change::surface ? "step=surfaceInvalidated" : "step=windowInvalidated";
    EXPECT_EQ(logs.contains(std::string("Direct interaction lifecycle: ") + step, "HIDManager"), test.ends);
  }
}

// A change reported by the validity of an earlier contact's interaction leaves the current one
// alone.
TEST(HIDManagerDirectInteraction, AChangeOfAnEarlierInteractionsValidityIsIgnored) {
  // The validity of the first interaction is kept, then a new direct interaction is made
  // elsewhere; a late report from the old validity must not touch the new one.
  Direct d;
  d.directContact();
  const auto earlier = Access::snapshotValidity(*d.manager);
  ASSERT_NE(earlier, nullptr);
  d.frame(kLifted);
  // Advancing the clock after the lift keeps the next touch-down from continuing the first
  // contact.
  d.c.sim.mainQueue->advance(1);
  d.touchDown(24000, 24000);  // outside the first surface: observed anew
  d.observe();
  ASSERT_TRUE(Access::hasSnapshot(*d.manager)) << toString(d.lastReason());
  ASSERT_NE(Access::snapshotValidity(*d.manager), earlier);
  earlier->invalidate(TouchSurfaceValidity::Change::window);
  // Drains any handler work the old validity queued, so the check covers the whole reaction.
  d.c.sim.mainQueue->runUntilIdle();
  EXPECT_TRUE(Access::hasSnapshot(*d.manager));
}

// A report made on another thread is posted to the main queue: the snapshot survives until the
// queue runs, then the interaction ends.
TEST(HIDManagerDirectInteraction, AValidityChangeFromAnotherThreadIsHandledOnTheMainQueue) {
  Direct d;
  d.directContact();
  const auto validity = Access::snapshotValidity(*d.manager);
  std::thread other([validity] { validity->invalidate(TouchSurfaceValidity::Change::window); });
  other.join();
  EXPECT_TRUE(Access::hasSnapshot(*d.manager));
  d.c.sim.mainQueue->runUntilIdle();
  EXPECT_FALSE(Access::hasSnapshot(*d.manager));
}

// A file-manager contact whose finger lifts while the decision is pending keeps its gesture source
// until the decision comes, whether the probe or the expiry makes it; after that the source is
// cleared.
TEST(HIDManagerDirectInteraction, AFingerLiftedBeforeTheDecisionEndsTheSequenceWithIt) {
  for (const bool observed : {true, false}) {
    SCOPED_TRACE(observed ? "decided by the probe" : "decided by the expiry");
    // A file manager contact: its deferral keeps waiting when the finger lifts.
    Direct d;
    d.touch = ApprovedTouch::fileIcon();
    d.foreground = kFinder;
    // With no collection, only the expiry can decide the contact.
    d.collectNothing = !observed;
    d.touchDown();
    d.frame(kLifted);
    ASSERT_TRUE(d.manager->gestureRecognizer()->isAwaitingReleasedInteractionEvidence());
    ASSERT_EQ(Access::activeGestureSource(*d.manager), d.key);
    d.observe();
    if (!observed) d.expire();
    EXPECT_EQ(d.lastReason(), observed ? DecisionReason::verifiedFileBrowser : DecisionReason::probeTimedOut);
    EXPECT_EQ(Access::activeGestureSource(*d.manager), std::nullopt);
    // Whether a snapshot remains depends on whether the recognizer still has a scheduled action
    // after the decision.
    EXPECT_EQ(Access::hasSnapshot(*d.manager), d.manager->gestureRecognizer()->hasScheduledAction());
  }
}

// A file manager tap lifted while its decision is pending keeps the sequence, so the next contact
// settles the decision, but only on the display it was held for. The display turns before its
// change notice runs (the window system is read at once, the notice is queued): nothing resets
// the held contact but the frame itself, and a decision settled there would be taken for a
// display the touch no longer maps to.
TEST(HIDManagerDirectInteraction, APendingDecisionIsSettledByTheNextContactOnlyOnTheSameDisplay) {
  // Rotating the first sim screen changes how touch maps to the display before any screen-change
  // notice is delivered. The held decision must then be dropped instead of being settled by the
  // next contact.
  for (const bool turned : {false, true}) {
    SCOPED_TRACE(turned ? "the display turned" : "the same display");
    Direct d;
    // The display check only applies when routing is per touchscreen, so the test requires it.
    ASSERT_TRUE(d.routePerTouchscreen());
    d.touch = ApprovedTouch::fileIcon();
    d.foreground = kFinder;
    d.touchDown();
    d.frame(kLifted);
    ASSERT_TRUE(d.manager->gestureRecognizer()->isAwaitingReleasedInteractionEvidence());
    ASSERT_TRUE(Access::hasPendingInteraction(*d.manager));
    const auto decided = d.evidence().contacts;

    if (turned) d.c.sim.displays->scriptedScreens().front().rotation = 90;
    d.touchDown();
    // The evidence entry the next contact would add by settling the held decision.
    const auto settled = Access::evidenceEntry(*d.manager, decided + 1);
    if (turned) {
      EXPECT_EQ(settled, std::nullopt);
      EXPECT_EQ(d.evidence().contacts, decided);
      EXPECT_FALSE(Access::hasPendingInteraction(*d.manager));
      EXPECT_EQ(Access::activeGestureSource(*d.manager), std::nullopt);
    } else {
      ASSERT_TRUE(settled.has_value());
      // Settled by the new touch-down with the decision made so far, since observe() was never
      // called.
      EXPECT_EQ(settled->decision.reason, DecisionReason::noSurfaceEvidence);  // the probe had not answered yet
      EXPECT_EQ(Access::activeGestureSource(*d.manager), d.key);
    }
  }
}

// A repeated screen announcement drops only the probe's cached observations; the current direct
// interaction and its snapshot survive.
TEST(HIDManagerDirectInteraction, AScreenChangeForgetsTheProbesCachedObservations) {
  Direct d;
  d.directContact();
  const auto rules = TouchInteractionRules::shipped().scoped("26A428");
  // After the direct contact, the probe can answer a request for the same seed from its cache.
  ASSERT_TRUE(d.probe->requestForInteraction(d.seeds.back(), rules));
  // The same screens announced again: nothing else resets, only the cache goes.
  d.c.sim.displays->notifyScreensChanged();
  d.c.sim.mainQueue->runUntilIdle();
  ASSERT_TRUE(Access::hasSnapshot(*d.manager));
  EXPECT_FALSE(d.probe->requestForInteraction(d.seeds.back(), rules));
}

// The finger touched again before the decision: the sequence goes on, with its source.
TEST(HIDManagerDirectInteraction, AFingerThatTouchedAgainBeforeTheDecisionKeepsItsSource) {
  // A second touch-down before the decision continues the sequence, so the gesture source is still
  // the touchscreen after the observation decides.
  Direct d;
  d.touch = ApprovedTouch::fileIcon();
  d.foreground = kFinder;
  d.touchDown();
  d.frame(kLifted);
  ASSERT_TRUE(d.manager->gestureRecognizer()->isAwaitingReleasedInteractionEvidence());
  d.touchDown();
  d.observe();
  EXPECT_EQ(Access::activeGestureSource(*d.manager), d.key);
}

// A new epoch while the probe runs makes its result stale. The contact stays held, and the expiry
// resets it without recording a decision; only the lifecycle log shows the invalidated context.
TEST(HIDManagerDirectInteraction, AContextChangeWhileTheProbeRunsResetsWithoutADecision) {
  Direct d;
  CaptureLogSink logs(LogLevel::notice);
  d.touchDown();
  d.epoch = Uuid::random();  // the touchscreen was captured anew
  d.observe();               // the probe drops the stale result
  EXPECT_TRUE(Access::hasPendingInteraction(*d.manager));
  d.expire();
  EXPECT_EQ(d.evidence().contacts, 0);
  EXPECT_FALSE(Access::hasPendingInteraction(*d.manager));
  EXPECT_EQ(Access::activeGestureSource(*d.manager), std::nullopt);
  EXPECT_TRUE(logs.contains("Direct interaction lifecycle: step=contextInvalidated", "HIDManager"));
}

// The real collector over a sim document its rules and build approve: the finger then scrolls
// the document directly.
TEST(HIDManagerDirectInteraction, TheStandardCollectorTurnsADocumentTouchIntoADirectScroll) {
  // Uses the standard probe hooks over the sim accessibility world instead of a scripted
  // collection.
  testing::SurfaceWorld world;
  const auto document = world.document();
  // Collections go to this manual queue, so the test decides when the probe's work runs.
  auto work = std::make_shared<ManualSerialQueue>("probe");
  Coordinator c;
  c.sim.permissions->setAccessibilityTrusted(true);
  c.sim.services.accessibility = world.ax;
  c.sim.services.workspace = world.workspace;
  // A copy of the world's environment whose main queue is the coordinator's sim queue, so the
  // collector's main-thread steps run when that queue is drained.
  auto environment = std::make_shared<AXTouchSurfaceCollector::Environment>(world.environment());
  environment->mainQueue = c.sim.mainQueue;
  auto parameters = c.parameters(true);
  parameters.touchSurfaceProbe = TouchSurfaceProbe::create(
      TouchSurfaceProbe::standardHooks(environment, false, world.clock, c.sim.mainQueue),
      [work](TouchSurfaceProbe::Work item) { work->async(std::move(item)); }, false);
  // The application identity must match the sim world's preview process, so the collector reads
  // that process's elements.
  const TouchSurfaceApplication preview{"com.apple.Preview", testing::SurfaceWorld::kPreviewPID, std::nullopt};
  parameters.interactionApplication = [preview] { return std::optional(preview); };
  const Uuid epoch = Uuid::random();
  parameters.interactionEpoch = [epoch](HIDDeviceKey) { return std::optional(epoch); };
  parameters.interactionRules = TouchInteractionRules::shipped().scoped(testing::SurfaceWorld::kSystemBuild);
  const auto manager = HIDManager::make(parameters, c.sim.services);
  c.sim.mainQueue->runUntilIdle();

  const auto device = plugCapturedTouchscreen(c, *manager);
  const auto frame = [&](const TouchFrame& points) {
    manager->deviceConnectionDidReceivePoints(*manager->deviceConnection(), points, device->key());
  };

  // The document's text at (350, 310) on the 1920 x 1080 sim display.
  const auto raw = [](double points, double extent) { return static_cast<std::uint16_t>(points / extent * 32767); };
  const std::uint16_t x = raw(document.seed.position.x, 1920);
  frame(contact(x, raw(document.seed.position.y, 1080)));
  // Runs the collection, then its delivery and the decision on the main queue.
  work->runAll();
  c.sim.mainQueue->runUntilIdle();
  const auto evidence = manager->interactionRoutingEvidence();
  ASSERT_FALSE(evidence.recent.empty());
  EXPECT_EQ(evidence.recent.back().decision.effective, Behavior::directNavigation)
      << toString(evidence.recent.back().decision.reason);
  EXPECT_EQ(evidence.recent.back().surfaceProfile, TouchInteractionSurfaceProfile::previewPDFBody);

  c.sim.eventOutput->clearRecords();
  // Twelve frames moving down 10 points each; a direct navigation turns this into scroll-wheel
  // events and no drag.
  for (double y = 310; y <= 420; y += 10) frame(contact(x, raw(y, 1080)));
  const auto& posted = c.sim.eventOutput->posted();
  EXPECT_TRUE(std::any_of(posted.begin(), posted.end(),
                          [](const SynthEvent& event) { return event.type == SynthEvent::Type::scrollWheel; }));
  EXPECT_FALSE(std::any_of(posted.begin(), posted.end(),
                           [](const SynthEvent& event) { return event.type == SynthEvent::Type::leftMouseDragged; }));
}

// ---- Currency tests ----

TEST(HIDManagerInteractionCurrency, TheCursorMayMoveOnlyInsideTheWholePointBoxOfTheOwnPosition) {
  // Whether the cursor still counts as unmoved since the interaction took its position. Without an
  // own event position, only an exact match counts. With one, the cursor may lie anywhere in the
  // box between the floor and ceiling of each coordinate.
  Direct d;
  const Point taken{100, 100};
  struct Case {
    const char* name;
    std::optional<Point> own;
    Point cursor;
    bool matches;
  };
  // With an own position of (200.4, 300.6), the box spans 200…201 by 300…301, so (201, 300) is
  // inside and (202, 300.5) is not. A whole (200, 300) gives a box of just that point.
  const std::vector<Case> cases = {
      {"unmoved", std::nullopt, taken, true},
      {"moved without an own position", std::nullopt, {100.25, 100}, false},
      {"fraction inside the box", Point{200.4, 300.6}, {200.9, 300.1}, true},
      {"box corner", Point{200.4, 300.6}, {201, 300}, true},
      {"one point beyond", Point{200.4, 300.6}, {202, 300.5}, false},
      {"below the box", Point{200.4, 300.6}, {200.5, 299.5}, false},
      {"whole own position", Point{200, 300}, {200, 300}, true},
      {"next to a whole own position", Point{200, 300}, {200.5, 300}, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Access::setOwnPointerEventPosition(*d.manager, test.own);
    d.c.sim.eventOutput->setCursorPosition(test.cursor);
    EXPECT_EQ(Access::interactionCursorMatches(*d.manager, taken), test.matches);
  }
}

// A file-manager target behind the front editor stays current only while that editor stays in
// front. Bringing the file manager itself forward makes the pending contact stale.
TEST(HIDManagerInteractionCurrency, AFileManagerSeedIsCurrentWhileItsForegroundApplicationStaysInFront) {
  Direct d;
  d.touch = ApprovedTouch::fileIcon();
  d.target = kFinder;  // the desktop under the finger while the editor is in front
  d.foreground = kEditor;
  d.touchDown();
  ASSERT_TRUE(Access::hasPendingInteraction(*d.manager));
  EXPECT_TRUE(Access::pendingInteractionIsCurrent(*d.manager));
  d.foreground = kFinder;
  EXPECT_FALSE(Access::pendingInteractionIsCurrent(*d.manager));
  d.foreground = kEditor;
  d.observe();
  ASSERT_TRUE(Access::hasSnapshot(*d.manager)) << toString(d.lastReason());
  // The argument false selects the check that ignores the cursor; the last test of this section
  // shows the difference.
  EXPECT_TRUE(Access::validateDirectInteraction(*d.manager, false));
}

// Every test for the old contact answers false once anything it was decided for changes.
TEST(HIDManagerInteractionCurrency, ADirectInteractionIsCurrentOnlyInTheWorldItWasDecidedFor) {
  // Each row changes one input the decision rested on, and the non-stationary check must then
  // fail.
  struct Case {
    const char* name;
    std::function<void(Direct&)> change;
  };
  const std::vector<Case> cases = {
      {"renewed input epoch", [](Direct& d) { d.epoch = Uuid::random(); }},
      {"scrolling switched off", [](Direct& d) { d.c.settings->enableScroll.set(false); }},
      {"gestures off", [](Direct& d) { d.manager->setGesturesEnabled(false); }},
      {"another application in front", [](Direct& d) { d.foreground = kEditor; }},
      {"display frame changed", [](Direct& d) {
         // Changes only the frame of the pointer target while keeping its token, so the frame
         // alone makes the difference.
         d.manager->eventInjector()->updatePointerTarget(Rect{0, 0, 1280, 720},
                                                         d.manager->eventInjector()->interactionPointerTarget()->token);
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Direct d;
    d.directContact();
    // The stationary check passes before the change, so any later failure is caused by the change.
    ASSERT_TRUE(Access::validateDirectInteraction(*d.manager, true));
    test.change(d);
    EXPECT_FALSE(Access::validateDirectInteraction(*d.manager, false));
  }
}

TEST(HIDManagerInteractionCurrency, ScrollingSwitchedOffEndsADirectScrollAtTheNextFrame) {
  Direct d;
  d.directContact();
  d.c.settings->enableScroll.set(false);
  d.frame(contact(16000, 16100));
  EXPECT_FALSE(Access::hasSnapshot(*d.manager));
}

// A file interaction survives the file manager coming to the front only if the touch's own
// activation was accepted; any other front application ends it.
TEST(HIDManagerInteractionCurrency, OnlyTheAcceptedActivationOfTheFileManagerKeepsAFileInteraction) {
  struct Case {
    const char* name;
    bool accepts;
    TouchSurfaceApplication front;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"file manager activated by the touch", true, kFinder, true},
      {"file manager without acceptance", false, kFinder, false},
      {"another application", true, kPreview, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Direct d;
    d.touch = ApprovedTouch::fileIcon();
    d.target = kFinder;
    d.foreground = kEditor;
    d.directContact();
    Access::setAcceptsTargetActivation(*d.manager, test.accepts);
    d.foreground = test.front;
    EXPECT_EQ(Access::validateDirectInteraction(*d.manager, false), test.valid);
    // The activation announcement itself agrees, and always drops the probe's cache.
    d.c.sim.workspace->activate(Workspace::Application{.bundleIdentifier = test.front.id,
                                                       .processIdentifier = test.front.pid, .localizedName = std::nullopt});
    d.c.sim.mainQueue->runUntilIdle();
    EXPECT_EQ(Access::hasSnapshot(*d.manager), test.valid);
    EXPECT_FALSE(d.probe->requestForInteraction(d.seeds.back(), TouchInteractionRules{}).has_value());
  }
}

// With the handler removed, the validity only records the change. The currency check then accepts
// a changed surface after committed motion but rejects a changed window.
TEST(HIDManagerInteractionCurrency, ACommittedMotionToleratesAChangedSurfaceButNeverAChangedWindow) {
  for (const auto change : {TouchSurfaceValidity::Change::surface, TouchSurfaceValidity::Change::window}) {
    Direct d;
    d.directContact();
    for (std::uint16_t y = 16000; y <= 19000; y += 500) d.frame(contact(16000, y));
    ASSERT_TRUE(d.manager->gestureRecognizer()->hasCommittedMotion());
    // Without the coordinator's own handler, which would end the interaction at once.
    const auto validity = Access::snapshotValidity(*d.manager);
    // Replaces the interaction's handler with an empty one, so the report does not end the
    // interaction before the check runs.
    validity->setChangeHandler({}, TouchSurfaceValidity::Consumer::interaction);
    validity->invalidate(change);
    EXPECT_EQ(Access::validateDirectInteraction(*d.manager, false), change == TouchSurfaceValidity::Change::surface);
  }
}

// A pointer moved 30 points by something else is ignored by the regular check and caught only by
// the stationary one.
TEST(HIDManagerInteractionCurrency, OnlyAStationaryCheckNoticesAnExternalPointerMove) {
  Direct d;
  d.directContact();
  const auto cursor = Access::snapshotCursor(*d.manager);
  ASSERT_TRUE(cursor);
  Access::setOwnPointerEventPosition(*d.manager, std::nullopt);
  d.c.sim.eventOutput->setCursorPosition(Point{cursor->x + 30, cursor->y});
  EXPECT_TRUE(Access::validateDirectInteraction(*d.manager, false));
  EXPECT_FALSE(Access::validateDirectInteraction(*d.manager, true));
}

// ---- Input monitoring and activation ----

InputMonitor::Event realEvent(EventType type, std::optional<double> timestamp = std::nullopt) {
  return InputMonitor::Event{.type = type, .location = {10, 10}, .timestamp = timestamp, .userData = 0};
}

// Events marked with the interaction identity marker are the manager's own and are ignored; an
// unmarked event from the local monitor ends the interaction and is counted as an external
// cancellation.
TEST(HIDManagerInteractionMonitoring, RealInputEndsADirectInteractionAndOwnEventsDoNot) {
  Direct d;
  CaptureLogSink logs(LogLevel::notice);
  d.directContact();
  auto own = realEvent(EventType::mouseMoved);
  own.userData = InteractionEventIdentity::marker();
  d.c.sim.inputMonitor->sendGlobal(own);
  d.c.sim.mainQueue->runUntilIdle();
  EXPECT_TRUE(Access::hasSnapshot(*d.manager));
  EXPECT_EQ(d.evidence().externalInputCancellations, 0);

  d.c.sim.inputMonitor->sendLocal(realEvent(EventType::mouseMoved));
  d.c.sim.mainQueue->runUntilIdle();
  EXPECT_FALSE(Access::hasSnapshot(*d.manager));
  EXPECT_EQ(d.evidence().externalInputCancellations, 1);
  EXPECT_TRUE(logs.contains("Direct interaction lifecycle: step=externalInput", "HIDManager"));
}

// Only an event whose timestamp is finite, positive and earlier than the contact's start is
// dismissed as older input; any other event ends the interaction.
TEST(HIDManagerInteractionMonitoring, OnlyAUsableTimestampBeforeTheContactScreensAnEventOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::optional<double> offset;  // from the contact's start; none: no timestamp
    std::optional<double> absolute;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"earlier", -0.5, std::nullopt, false},
      {"at the start", 0, std::nullopt, true},
      {"later", 0.5, std::nullopt, true},
      {"zero", std::nullopt, 0.0, true},
      {"negative", std::nullopt, -3.0, true},
      {"NaN", std::nullopt, nan, true},
      {"infinite", std::nullopt, -std::numeric_limits<double>::infinity(), true},
      {"none", std::nullopt, std::nullopt, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Direct d;
    // Moving the clock to 100 puts the contact's start well above zero. The rows with absolute 0
    // and −3 are earlier than the start, yet they still end the interaction, so those values are
    // treated as unusable rather than as earlier input.
    d.c.sim.clock->advance(100);
    d.directContact();
    const auto began = Access::interactionInputBeganAt(*d.manager);
    ASSERT_TRUE(began);
    std::optional<double> timestamp = test.absolute;
    if (test.offset) timestamp = *began + *test.offset;
    d.c.sim.inputMonitor->sendGlobal(realEvent(EventType::keyDown, timestamp));
    d.c.sim.mainQueue->runUntilIdle();
    EXPECT_EQ(!Access::hasSnapshot(*d.manager), test.ends);
  }
}

// The real primary button takes over a touch drag: no release is posted for it. Other input ends
// the interaction with the usual cancellation, which releases the drag.
TEST(HIDManagerInteractionMonitoring, ARealLeftPressDuringATouchDragDropsTheDragWithoutARelease) {
  // A real left press ends the interaction and drops the drag without posting a release. A key
  // press ends it through the normal cancellation, which posts the left-button release.
  for (const auto type : {EventType::leftMouseDown, EventType::keyDown}) {
    SCOPED_TRACE(type == EventType::leftMouseDown ? "left press" : "key");
    Direct d;
    d.directContact();
    // Starts a drag directly through the manager's gesture handler, so the injector is dragging
    // before the real input arrives.
    Access::handleGesture(*d.manager, GestureEvent::dragBegan(Point{400, 400}));
    ASSERT_TRUE(d.manager->eventInjector()->isDragging());
    d.c.sim.eventOutput->clearRecords();
    d.c.sim.inputMonitor->sendGlobal(realEvent(type));
    d.c.sim.mainQueue->runUntilIdle();
    EXPECT_FALSE(d.manager->eventInjector()->isDragging());
    EXPECT_FALSE(Access::hasSnapshot(*d.manager));
    const auto& posted = d.c.sim.eventOutput->posted();
    const bool released = std::any_of(posted.begin(), posted.end(), [](const SynthEvent& event) {
      return event.type == SynthEvent::Type::leftMouseUp;
    });
    EXPECT_EQ(released, type != EventType::leftMouseDown);
  }
}

// A workspace activation ends a pending observation, but it is not counted as external input.
TEST(HIDManagerInteractionMonitoring, AnActivationEndsAPendingObservation) {
  Direct d;
  d.touchDown();
  ASSERT_TRUE(Access::hasPendingInteraction(*d.manager));
  d.c.sim.workspace->activate(Workspace::Application{.bundleIdentifier = kEditor.id, .processIdentifier = kEditor.pid, .localizedName = std::nullopt});
  d.c.sim.mainQueue->runUntilIdle();
  EXPECT_FALSE(Access::hasPendingInteraction(*d.manager));
  EXPECT_EQ(d.evidence().externalInputCancellations, 0);
}

// Refusing the local monitor makes the whole watch fail, and the global monitor that was installed
// first is removed too.
TEST(HIDManagerInteractionMonitoring, AWatchThatCannotBeCompletedLeavesNothingInstalled) {
  Direct d;
  d.c.sim.inputMonitor->setRefusesLocal(true);
  EXPECT_FALSE(Access::ensureInteractionInputMonitoring(*d.manager));
  EXPECT_FALSE(Access::inputMonitorsInstalled(*d.manager));
  EXPECT_EQ(d.c.sim.inputMonitor->installedGlobalCount(), 0u);
  EXPECT_EQ(d.c.sim.inputMonitor->installedLocalCount(), 0u);

  // The next attempt tries again, installs both and keeps them across contacts.
  d.c.sim.inputMonitor->setRefusesLocal(false);
  EXPECT_TRUE(Access::ensureInteractionInputMonitoring(*d.manager));
  // A second call with the watch in place installs nothing more: each count stays at one.
  EXPECT_TRUE(Access::ensureInteractionInputMonitoring(*d.manager));
  EXPECT_EQ(d.c.sim.inputMonitor->installedGlobalCount(), 1u);
  EXPECT_EQ(d.c.sim.inputMonitor->installedLocalCount(), 1u);

  // Switching to classic removes them; so does the coordinator's end.
  ASSERT_TRUE(d.manager->useClassicTouchInteraction(true));
  EXPECT_EQ(d.c.sim.inputMonitor->installedGlobalCount(), 0u);
  ASSERT_TRUE(d.manager->useClassicTouchInteraction(false));
  EXPECT_TRUE(Access::ensureInteractionInputMonitoring(*d.manager));
  // Destroying the manager removes every monitor it had installed.
  d.manager.reset();
  EXPECT_EQ(d.c.sim.inputMonitor->installedGlobalCount() + d.c.sim.inputMonitor->installedLocalCount(), 0u);
}

// Without a monitor port, the watch can never be had, so every direct request would be applied
// classic.
TEST(HIDManagerInteractionMonitoring, WithoutAMonitorPortNoContactIsDirect) {
  Coordinator c;
  c.sim.services.inputMonitor = nullptr;
  const auto manager = c.make(true);
  EXPECT_FALSE(Access::ensureInteractionInputMonitoring(*manager));
}

// ---- Evidence and log lines ----

TEST(HIDManagerInteractionEvidence, WithoutSystemInputDecisionsAreCountedButNothingIsLogged) {
  // Captures at debug level, so even the most detailed lines would be caught if they were written.
  CaptureLogSink logs(LogLevel::debug);
  // The second argument turns system input off, so decisions go into the evidence but no log line
  // is written.
  Direct d({}, false);
  d.directContact();
  d.frame(kLifted);
  d.touchDown(20000, 16000);
  Access::traceContextInvalidated(*d.manager);
  EXPECT_GE(d.evidence().contacts, 1);
  EXPECT_FALSE(logs.contains("Touch interaction selected:"));
  EXPECT_FALSE(logs.contains("Direct interaction lifecycle:"));
}

// The decision line lists the scene, region, behaviour, rule, reason, collection state and route
// number. Lifecycle lines stop after 24, no matter how many steps follow.
TEST(HIDManagerInteractionEvidence, TheDecisionLineNamesTheSceneAndRouteAndTheLifecycleStopsAt24Lines) {
  Direct d;
  CaptureLogSink logs(LogLevel::notice);
  d.directContact();
  EXPECT_TRUE(logs.contains(
      "Touch interaction selected: scene=previewPDFBody, region=scrollableContent, effective=directNavigation, "
      "rule=verified, reason=verifiedScrollableContent, collection=unavailable, route=1",
      "HIDManager"));
  // Thirty traces, but only the first 24 reach the log.
  for (int i = 0; i < 30; ++i) Access::traceContextInvalidated(*d.manager);
  EXPECT_EQ(testsupport::countLogLines(logs, "Direct interaction lifecycle:"), 24u);
  EXPECT_TRUE(logs.contains("Direct interaction lifecycle: step=contextInvalidated, committed=false, awaiting=false, "
                            "contacts=1",
                            "HIDManager"));
}

// A direct decision on a file-browser region opens the 10 s timing window: a slow main-loop pass
// inside it is logged and reported in the routing evidence; a document decision opens none.
TEST(HIDManagerInteractionEvidence, FileInteractionIsTimedOnlyAfterADirectFileBrowserDecision) {
  // Only a direct decision on a file-browser region opens the timing window; a document decision
  // reports zero slow operations.
  for (const bool fileBrowser : {true, false}) {
    SCOPED_TRACE(fileBrowser ? "file browser" : "document");
    Direct d;
    CaptureLogSink logs(LogLevel::notice);
    if (fileBrowser) {
      d.touch = ApprovedTouch::fileIcon();
      d.foreground = kFinder;
    }
    d.directContact();
    const auto clock = d.c.sim.clock;
    // A queued task advances the sim clock by 0.06 s while it runs, so this main-loop pass takes
    // 60 ms.
    d.c.sim.mainQueue->post([clock] { clock->advance(0.06); });
    d.c.sim.mainQueue->runUntilIdle();
    EXPECT_EQ(logs.contains("File interaction timing: stage=mainRunLoop, milliseconds=60", "HIDManager"), fileBrowser);
    const auto evidence = d.evidence();
    ASSERT_TRUE(evidence.fileTiming);
    EXPECT_EQ(evidence.fileTiming->slowOperations, fileBrowser ? 1 : 0);
    EXPECT_TRUE(evidence.fileClickDecisions);
  }
  // Without system input, no timing evidence is reported at all.
  Direct quiet({}, false);
  EXPECT_FALSE(quiet.evidence().fileTiming);
}

}  // namespace
}  // namespace orvelo
