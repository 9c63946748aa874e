// The setup check's input check in the coordinator: what it does when no touch arrives, step by
// step up the recovery ladder, how hybrid-report touch carries the check, and that late work of
// an old run or input session is dropped. A real device layer and routing coordinator over a sim
// touchscreen and a sim screen; the tests play the device layer's input and its callbacks.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/DeviceSetupCheck.h"
#include "connection/GuidedFramingFixture.h"
#include "connection/HybridFeedFixture.h"
#include "coordinator/RoutedCoordinator.h"
#include "observation/ObservationFixtures.h"
#include "support/DisplayFixtures.h"

namespace orvelo {
namespace {

using testing::displayIdentity;
using testsupport::RoutedCoordinator;
using testsupport::screen;
using ConnectionAccess = DeviceConnectionTestAccess;
using Evidence = SupportDiagnosticPackage::MissingTouchEvidence;
using Kind = TouchSetupWizardStep::Kind;
using Outcome = SupportDiagnosticPackage::TouchCheckOutcome;
using testsupport::guidedFraming;

constexpr AxisRange kRange{0, 4095};

// A setup check of the one captured touchscreen, begun and waiting for a first touch.
struct InputCheck {
  RoutedCoordinator r{{screen(1, 0, 1)}};
  std::shared_ptr<SimHidDevice> device = r.connect("TS-1");
  static constexpr std::uint8_t kVendorReport = 9;

  // `bound`: the display chosen for touch output is connected; `modeCandidate`: the controller
  // has a Device Mode plan the check could try.
  explicit InputCheck(bool bound = true, bool modeCandidate = false) {
    r.storeSharedChoice({displayIdentity(1), 0}, SelectionProvenance::manual);
    // Unbound: the display went away.
    if (!bound) r.changeScreens({});
    // The attachment record the capture would have made, with its probation lease.
    auto attachment = std::make_shared<DiscoveredTouchscreen>(device, r.c.sim.clock->uptime());
    attachment->captureLease = TouchCaptureLease::capturedAt(r.c.sim.clock->uptime());
    ConnectionAccess::addAttachment(layer(), attachment);
    if (modeCandidate) {
      FeatureModePlan plan;
      plan.candidate = ActivationCandidate{3, {0x02, 0x00}, ActivationCandidate::Source::descriptorField};
      plan.originalWireReport = {3, 0x00, 0x00};
      plan.updatedWireReport = {3, 0x02, 0x00};
      record().modePlan = plan;
    }
  }

  HIDManager& manager() { return *r.manager; }
  DeviceConnection& layer() { return r.layer(); }
  HIDDeviceKey key() const { return device->key(); }
  std::shared_ptr<InputStreamObservation> input() { return ConnectionAccess::observation(r.layer(), key()); }
  DiscoveredTouchscreen& record() { return *ConnectionAccess::discovered(r.layer(), key()); }
  void settle() { r.c.sim.mainQueue->runUntilIdle(); }

  void begin() {
    manager().setupCheck().startTouchWizard();
    ASSERT_TRUE(manager().setupCheck().beginWizard());
    settle();
    ASSERT_EQ(kind(), Kind::confirmSingle);
    ASSERT_TRUE(manager().setupCheck().wizardCanRecoverMissingTouch());
  }
  std::optional<Kind> kind() const {
    const auto& step = r.manager->setupCheck().wizardStep().get();
    return step ? std::optional(step->kind()) : std::nullopt;
  }

  // The touchscreen sends a report that carries no contact: a vendor status report, which no
  // touch decoder reads.
  void reportWithoutContact() {
    r.c.sim.clock->advance(0.008);
    device->sendReport({kVendorReport, 0x00, 0x00, 0x00});
    settle();
  }
  // The input epoch moves past everything the touchscreen will still send, as a reset does, so
  // its next reports are stale. Before the check begins, so the check's baseline is taken in it.
  void makeLaterReportsStale() { input()->beginInputEpoch(~std::uint64_t{0} / 2, {}); }

  // The check's alternate inputs. An element framing the parser comparison singled out: two
  // fingers proved independent only with Contact Count framing.
  void offerElementFraming() {
    auto parser = HIDReportParser::create(kRange, kRange, guidedFraming(true, false));
    auto* connection = ConnectionAccess::connection(layer(), key());
    connection->parser = parser;
    connection->allowsGuidedElementFraming = true;
    auto comparison = ParserComparison::create(
        kRange, kRange, 2, guidedFraming(true, false), false, [clock = r.c.sim.clock] { return clock->uptime(); },
        r.c.sim.mainQueue);
    input()->setParserComparison(comparison);
    testsupport::proveContactCountFraming(*comparison, *r.c.sim.mainQueue);
  }
  // The connection's own descriptor route, which proved two independent contacts while the
  // element parser stayed silent.
  void offerDescriptorRoute() {
    auto route = std::make_shared<DescriptorInputRoute>(fixtures::twoFingerDecoder(1), true, false, false);
    fixtures::provePair(*route);
    input()->setDescriptorInputRoute(route);
  }
  // A descriptor comparison window is open on this input.
  void openDescriptorComparison() {
    input()->configureDescriptorComparisons({fixtures::twoFingerDecoder(1)}, true, std::nullopt);
    ASSERT_TRUE(input()->startDescriptorComparisonWindow(r.c.sim.clock->uptime(), true, false));
    ASSERT_TRUE(layer().setupCheck().wizardDescriptorComparisonInProgress());
  }

  // Ends the check as the support window does; the package holds the evidence of each stage.
  SupportDiagnosticPackage report() { return manager().setupCheck().finishTouchWizardWithSupportReport(Outcome::noApplicableMode); }
};

TEST(HIDManagerWizardRecovery, WhatArrivedSinceTheBaselineDecidesWhetherAModeChangeIsOffered) {
  struct Case {
    std::string name;
    bool bound;
    std::function<void(InputCheck&)> before;  // before the check begins
    std::function<void(InputCheck&)> after;   // after it began, before the recovery
    Evidence evidence;
    Kind step;
    bool modeCheckNeedsDisplay;
  };
  const auto nothing = [](InputCheck&) {};
  const std::vector<Case> cases{
      {"reports without a contact", true, nothing, [](InputCheck& c) { c.reportWithoutContact(); },
       Evidence::hidActivityWithoutContact, Kind::awaitingMultiTouch, false},
      // The touchscreen answers, only too late: another mode would not help.
      {"only stale reports", true, [](InputCheck& c) { c.makeLaterReportsStale(); },
       [](InputCheck& c) { c.reportWithoutContact(); }, Evidence::staleHIDActivityOnly, Kind::needsManualProfile,
       false},
      {"reports without a contact, no display bound", false, nothing, [](InputCheck& c) { c.reportWithoutContact(); },
       Evidence::hidActivityWithoutContact, Kind::needsManualProfile, true},
      {"only stale reports, no display bound", false, [](InputCheck& c) { c.makeLaterReportsStale(); },
       [](InputCheck& c) { c.reportWithoutContact(); }, Evidence::staleHIDActivityOnly, Kind::needsManualProfile,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputCheck check(c.bound, true);
    c.before(check);
    check.begin();
    c.after(check);
    const auto epoch = check.layer().setupCheck().wizardInputEpoch();

    check.manager().setupCheck().recoverWizardMissingTouch();

    EXPECT_EQ(check.kind(), c.step);
    EXPECT_EQ(check.manager().setupCheck().wizardMissingTouchEvidence(), c.evidence);
    EXPECT_EQ(check.manager().setupCheck().wizardModeCheckNeedsDisplay(), c.modeCheckNeedsDisplay);
    EXPECT_FALSE(check.manager().setupCheck().wizardRefreshedInputListener().get());
    if (c.step == Kind::needsManualProfile) {
      EXPECT_EQ(check.layer().setupCheck().wizardInputEpoch(), std::nullopt) << "a failed check restores the input";
    } else {
      EXPECT_EQ(check.layer().setupCheck().wizardInputEpoch(), epoch) << "no listener refresh, no alternate input";
    }
    EXPECT_EQ(check.report().missingTouchEvidence, c.evidence);
  }
}

TEST(HIDManagerWizardRecovery, SilenceRefreshesTheListenerOnceThenTheMachineRecovers) {
  InputCheck check(true, true);
  check.begin();
  const auto epoch = check.layer().setupCheck().wizardInputEpoch();

  check.manager().setupCheck().recoverWizardMissingTouch();
  EXPECT_EQ(check.kind(), Kind::confirmSingle);
  EXPECT_TRUE(check.manager().setupCheck().wizardRefreshedInputListener().get());
  EXPECT_NE(check.layer().setupCheck().wizardInputEpoch(), epoch) << "the listener starts a fresh input session";
  EXPECT_FALSE(check.manager().setupCheck().wizardInputConnectionChanged().get()) << "the check's own refresh is no new session";

  check.manager().setupCheck().recoverWizardMissingTouch();
  EXPECT_EQ(check.kind(), Kind::awaitingMultiTouch);

  const auto package = check.report();
  EXPECT_EQ(package.missingTouchEvidence, Evidence::noHIDActivity);
  EXPECT_EQ(package.touchListenerRefreshed, true);
  EXPECT_EQ(package.refreshedListenerMissingEvidence, Evidence::noHIDActivity);
  EXPECT_EQ(package.alternateTouchParserTried, std::nullopt);
}

TEST(HIDManagerWizardRecovery, ANewInputSessionOnlyRenewsTheBaseline) {
  InputCheck check;
  check.begin();
  check.reportWithoutContact();
  // The device layer reset the touchscreen's input meanwhile.
  check.input()->beginInputEpoch(0, {});

  check.manager().setupCheck().recoverWizardMissingTouch();
  EXPECT_EQ(check.kind(), Kind::confirmSingle);
  EXPECT_TRUE(check.manager().setupCheck().wizardInputConnectionChanged().get());
  EXPECT_EQ(check.manager().setupCheck().wizardMissingTouchEvidence(), Evidence::inputSessionChanged);

  // Measured from the new session, silence is silence again.
  check.manager().setupCheck().recoverWizardMissingTouch();
  EXPECT_TRUE(check.manager().setupCheck().wizardRefreshedInputListener().get());
}

TEST(HIDManagerWizardRecovery, ActivityWithoutContactClimbsToOneAlternateInputAndThenWaitsForTheComparison) {
  struct Case {
    std::string name;
    std::function<void(InputCheck&)> offer;
    bool switches;
  };
  const std::vector<Case> cases{
      {"element framing", [](InputCheck& c) { c.offerElementFraming(); }, true},
      {"descriptor candidate", [](InputCheck& c) { c.offerDescriptorRoute(); }, true},
      {"no alternate input", [](InputCheck&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputCheck check;
    check.begin();
    check.reportWithoutContact();
    c.offer(check);
    // An open comparison window competes with the element parser, so it opens only where no
    // alternate input is offered.
    if (!c.switches) check.openDescriptorComparison();
    const auto epoch = check.layer().setupCheck().wizardInputEpoch();

    check.manager().setupCheck().recoverWizardMissingTouch();
    EXPECT_EQ(check.manager().setupCheck().wizardRecheckingInputRoute().get(), c.switches);
    EXPECT_EQ(check.layer().setupCheck().wizardInputEpoch() != epoch, c.switches);
    EXPECT_EQ(check.manager().setupCheck().wizardWaitingForDescriptorComparison().get(), !c.switches);
    EXPECT_EQ(check.kind(), Kind::confirmSingle);
    if (c.switches) {
      // The alternate input stays silent too: no second switch, the comparison is waited for.
      check.reportWithoutContact();
      check.openDescriptorComparison();
      const auto switched = check.layer().setupCheck().wizardInputEpoch();
      check.manager().setupCheck().recoverWizardMissingTouch();
      EXPECT_EQ(check.layer().setupCheck().wizardInputEpoch(), switched);
      EXPECT_TRUE(check.manager().setupCheck().wizardWaitingForDescriptorComparison().get());
      EXPECT_EQ(check.kind(), Kind::confirmSingle);
    }

    const auto package = check.report();
    EXPECT_EQ(package.missingTouchEvidence, Evidence::hidActivityWithoutContact);
    EXPECT_EQ(package.alternateTouchParserTried, c.switches ? std::optional(true) : std::nullopt);
    EXPECT_EQ(package.alternateTouchParserMissingEvidence,
              c.switches ? std::optional(Evidence::hidActivityWithoutContact) : std::nullopt);
  }
}

TEST(HIDManagerWizardRecovery, TheEndOfTheGuidedComparisonDecidesTheNextStep) {
  struct Case {
    std::string name;
    bool allUp;
    bool unmatchedTouch;  // the comparison read touch that no input method matched
    Kind step;
  };
  const std::vector<Case> cases{
      // Contacts still down after the comparison: touch is read but no parser understands it.
      {"contacts down, touch read without a match", false, true, Kind::needsManualProfile},
      {"contacts down, nothing read", false, false, Kind::needsManualProfile},
      // All up: the recovery goes on, to the machine's mode change.
      {"all up", true, false, Kind::awaitingMultiTouch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputCheck check(true, true);
    check.begin();
    check.openDescriptorComparison();
    check.reportWithoutContact();
    check.manager().setupCheck().recoverWizardMissingTouch();
    ASSERT_TRUE(check.manager().setupCheck().wizardWaitingForDescriptorComparison().get());

    // Late news of another touchscreen's comparison changes nothing.
    check.manager().deviceConnectionDidEndGuidedDescriptorComparison(check.layer(), HIDDeviceKey::next(), c.allUp);
    ASSERT_TRUE(check.manager().setupCheck().wizardWaitingForDescriptorComparison().get());

    // The comparison closed with a verdict: a report that proved touch, or none.
    check.input()->finishDescriptorComparison(true, std::nullopt);
    std::optional<InputObservationSnapshot::DescriptorComparison> verdict;
    if (c.unmatchedTouch) {
      verdict.emplace();
      verdict->verifiedReportIDs = {1};
    }
    check.input()->setDescriptorComparisonResult(verdict);
    ASSERT_EQ(check.layer().setupCheck().wizardHasUnselectedTouchEvidence(), c.unmatchedTouch);
    check.manager().deviceConnectionDidEndGuidedDescriptorComparison(check.layer(), check.key(), c.allUp);

    EXPECT_FALSE(check.manager().setupCheck().wizardWaitingForDescriptorComparison().get());
    EXPECT_EQ(check.kind(), c.step);
    EXPECT_EQ(check.manager().setupCheck().wizardReadTouchWithoutMatching(), c.unmatchedTouch);
  }
}

TEST(HIDManagerWizardRecovery, NoStepRunsWithoutPermissionToListenOrWhileTheButtonIsHeld) {
  InputCheck check;
  check.begin();
  check.reportWithoutContact();

  check.r.c.sim.permissions->setInputMonitoringAccess(HidAccess::unknown);
  check.manager().setupCheck().recoverWizardMissingTouch();
  EXPECT_EQ(check.manager().setupCheck().wizardMissingTouchEvidence(), std::nullopt);
  check.r.c.sim.permissions->setInputMonitoringAccess(HidAccess::granted);

  // The companion mouse button is down: the user is still pressing, nothing is missing yet.
  check.manager().deviceConnectionDidObserveWizardMouseButton(check.layer(), true, check.key());
  EXPECT_EQ(check.manager().setupCheck().wizardTouchSignal().get(), SetupCheckSession::WizardTouchSignal::pressed);
  check.manager().setupCheck().recoverWizardMissingTouch();
  EXPECT_EQ(check.manager().setupCheck().wizardMissingTouchEvidence(), std::nullopt);

  // Its release takes the recovery step itself.
  check.manager().deviceConnectionDidObserveWizardMouseButton(check.layer(), false, check.key());
  check.manager().deviceConnectionDidObserveWizardMouseRelease(check.layer(), check.key());
  EXPECT_EQ(check.manager().setupCheck().wizardTouchSignal().get(), SetupCheckSession::WizardTouchSignal::released);
  EXPECT_EQ(check.manager().setupCheck().wizardMissingTouchEvidence(), Evidence::hidActivityWithoutContact);
}

// A touchscreen whose only touch report is a single-slot hybrid one, and the proof of one finger
// swept and lifted on it.
void proveHybridSwipe(InputCheck& check) {
  testsupport::HybridFeed feed;
  (void)feed.verifiedSingleRelease();
  check.input()->setSoleHybridTouchReportID(testsupport::kHybridReport);
  check.input()->hybridObservations().insert_or_assign(testsupport::kHybridReport, feed.observation);
  ASSERT_TRUE(DeviceConnectionTestAccess::verifiedHybridRelease(check.layer(), check.key()));
}

TEST(HIDManagerWizardHybridInput, OnlyThePreviewOfTheReleaseReviewsTheCheck) {
  InputCheck check;
  check.begin();
  proveHybridSwipe(check);
  const TouchFrame touching{TouchPoint(true, 1, 900, 100)};

  check.manager().deviceConnectionDidPreviewHybridTouch(check.layer(), touching, check.key());
  check.settle();
  const auto& preview = check.manager().setupCheck().wizardHybridPreview().get();
  ASSERT_TRUE(preview && preview->size() == 1);
  EXPECT_EQ(preview->front().x, 900);
  EXPECT_EQ(check.kind(), Kind::confirmSingle);

  check.manager().deviceConnectionDidPreviewHybridTouch(check.layer(), TouchFrame{}, check.key());
  check.settle();
  // The hybrid report became the input and the swipe on it passed the single-finger check.
  EXPECT_EQ(check.input()->activeHybridReportID(), testsupport::kHybridReport);
  EXPECT_EQ(check.kind(), Kind::checkingCurrentMultitouch);
}

TEST(HIDManagerWizardHybridInput, LateWorkOfAnEndedRunOrAnOldInputSessionIsDropped) {
  struct Case {
    std::string name;
    std::function<void(InputCheck&)> meanwhile;
    bool applied;
  };
  const std::vector<Case> cases{
      {"nothing changed", [](InputCheck&) {}, true},
      {"the run was replaced",
       [](InputCheck& c) {
         c.manager().setupCheck().stopTouchWizard();
         c.manager().setupCheck().startTouchWizard();
       },
       false},
      {"the input session changed", [](InputCheck& c) { c.input()->beginInputEpoch(0, {}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputCheck check;
    check.begin();
    // The switch to an alternate input clears the preview again, so the previews are counted.
    int previews = 0;
    const auto subscription = check.manager().setupCheck().wizardHybridPreview().subscribe([&](const auto& preview) {
      previews += preview && !preview->empty() ? 1 : 0;
    });
    const TouchFrame touching{TouchPoint(true, 1, 900, 100)};
    check.manager().deviceConnectionDidPreviewHybridTouch(check.layer(), touching, check.key());
    check.manager().deviceConnectionDidObserveAlternateTouch(check.layer(), check.key());
    c.meanwhile(check);
    // Offered only now, so that nothing but the hop's own checks can keep the switch from happening.
    check.offerDescriptorRoute();
    check.settle();

    EXPECT_EQ(previews, c.applied ? 1 : 0);
    EXPECT_EQ(check.manager().setupCheck().wizardRecheckingInputRoute().get(), c.applied);
  }
}

}  // namespace
}  // namespace orvelo
