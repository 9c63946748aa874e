// The setup check's display choice: which displays it offers and suggests, when it asks, and how
// the user's answer is committed or refused; over sim touchscreens and sim screens with a real
// routing coordinator.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "connection/DeviceSetupCheck.h"
#include "coordinator/RoutedCoordinator.h"
#include "coordinator/WizardCheckFixture.h"
#include "support/DisplayFixtures.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {
namespace {

using Access = HIDManagerTestAccess;
using testing::displayIdentity;
using testsupport::RoutedCoordinator;
using testsupport::modelScreen;
using testsupport::screen;
using testsupport::SimScreen;
using testsupport::WizardCheck;
using Kind = TouchSetupWizardStep::Kind;

// A screen whose EDID names a model of the display model fixture; `uuid` 0 gives none.
TEST(HIDManagerWizardDisplayChoice, ADisplayKnownOnlyForThisSessionIsOfferedAndSuggestedOnlyPerTouchscreen) {
  for (const bool perTouchscreen : {false, true}) {
    SCOPED_TRACE(perTouchscreen);
    // Display 2 has no UUID, and the catalog documents its model as a touchscreen.
    RoutedCoordinator r({screen(1, 0, 1), modelScreen(2, 1920, 0, "ZZZ0021")});
    EXPECT_EQ(r.manager->setupCheck().wizardDisplaySuggestion(DeviceConnectionToken{1}, r.topology(), 10), std::nullopt);
    EXPECT_FALSE(Access::hasRouting(*r.manager));

    // One shared output follows the user's choice of display 1.
    if (!perTouchscreen) r.storeSharedChoice({displayIdentity(1), 0}, SelectionProvenance::manual);
    const auto device = r.connect();
    if (perTouchscreen) r.disconnect(r.connect());  // two were connected together once
    r.giveFixtureCatalog(device);
    (void)r.manager->refreshPointerTarget(r.topology());
    ASSERT_EQ(r.manager->sourceRoutingEnabled(), perTouchscreen);

    const auto topology = r.topology();
    const auto options = r.manager->setupCheck().wizardDisplayOptions(topology);
    const auto suggestion = r.manager->setupCheck().wizardDisplaySuggestion(r.token(device), topology, 10);
    if (perTouchscreen) {
      ASSERT_EQ(options.size(), 2u);
      EXPECT_TRUE(options[1].id.isSessionOnly());
      ASSERT_TRUE(suggestion);
      EXPECT_EQ(suggestion->option.id, options[1].id);
      EXPECT_EQ(suggestion->basis, DisplaySuggestionBasis::documentedTouchscreen);
    } else {
      ASSERT_EQ(options.size(), 1u);
      EXPECT_EQ(options[0].id, TouchscreenDisplayTarget::stable(displayIdentity(1)));
      EXPECT_EQ(suggestion, std::nullopt);
    }

    // A first display with no usable frame offers nothing at all.
    const DisplayTopology unusable({testing::display(Rect{0, 0, 0, 0}, displayIdentity(1), 1),
                                    topology.displays()[1]});
    EXPECT_TRUE(r.manager->setupCheck().wizardDisplayOptions(unusable).empty());
  }
}

// An unbound touchscreen on a desk of a plain display and a documented touchscreen model, its
// single-finger check run through a swipe and the lift: the check now waits for its display.
// `perTouchscreen`: two touchscreens were connected together once, so each drives its own.
struct AwaitingDisplay {
  WizardCheck w{true, false, {screen(1, 0, 1), modelScreen(2, 1920, 2, "ZZZ0021")}};
  explicit AwaitingDisplay(bool perTouchscreen = false) {
    // Shared: the one output follows a display that is not connected.
    if (!perTouchscreen) w.r.storeSharedChoice({displayIdentity(3), 2}, SelectionProvenance::manual);
    if (perTouchscreen) w.r.disconnect(w.r.connect());
    w.r.giveFixtureCatalog(w.device);
    // The capture holds a live lease, as a capture the check can bind does.
    DeviceConnectionTestAccess::discovered(w.layer(), w.device->key())->captureLease =
        TouchCaptureLease::capturedAt(w.r.c.sim.clock->uptime());
    (void)w.manager().refreshPointerTarget(w.r.topology());
    EXPECT_EQ(w.manager().sourceRoutingEnabled(), perTouchscreen);
    EXPECT_TRUE(w.startAndBegin());
    w.swipe(1000, 2000, 3000, 5);
    w.lift();
  }
  HIDManager& manager() { return w.manager(); }
  TargetState committed() { return w.r.c.settings->committedTargetState(); }
};

TEST(HIDManagerWizardDisplayChoice, AnUnboundSingleFingerRunAsksForItsDisplayWithASuggestion) {
  AwaitingDisplay a;
  const auto topology = a.w.r.topology();
  ASSERT_EQ(a.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::confirmSingle());
  EXPECT_TRUE(a.manager().setupCheck().wizardNeedsDisplaySelection());
  EXPECT_EQ(a.manager().setupCheck().wizardBoundDisplayFrame(topology), std::nullopt);

  const auto options = a.manager().setupCheck().wizardDisplayOptions(topology);
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].id, TouchscreenDisplayTarget::stable(displayIdentity(1)));
  EXPECT_EQ(options[1].id, TouchscreenDisplayTarget::stable(displayIdentity(2)));

  const auto recommendation = a.manager().setupCheck().wizardDisplayRecommendation(topology);
  ASSERT_TRUE(recommendation);
  EXPECT_EQ(recommendation->target, TouchscreenDisplayTarget::stable(displayIdentity(2)));
  EXPECT_EQ(recommendation->label, "Suggested by display model");
  EXPECT_EQ(a.manager().setupCheck().suggestedWizardDisplay(topology), recommendation->target);
  EXPECT_EQ(a.manager().setupCheck().wizardDisplaySelectionEpoch(), a.w.layer().setupCheck().wizardInputEpoch());
  EXPECT_TRUE(a.w.layer().setupCheck().wizardHasLiveCapture());
}

TEST(HIDManagerWizardDisplayChoice, AChoiceForAnotherEpochTopologyTouchOrDisplayIsRefusedWithNothingChanged) {
  struct Case {
    const char* name;
    // Answers the target, topology and epoch the window sends back.
    std::function<std::tuple<TouchscreenDisplayTarget, DisplayTopology, Uuid>(AwaitingDisplay&)> choice;
  };
  const auto two = TouchscreenDisplayTarget::stable(displayIdentity(2));
  const Case cases[] = {
      {"an epoch of an earlier capture",
       [&](AwaitingDisplay& a) { return std::tuple(two, a.w.r.topology(), Uuid::random()); }},
      {"the displays as they were before a change",
       [&](AwaitingDisplay& a) {
         const auto before = a.w.r.topology();
         a.w.r.changeScreens({screen(1, 0, 1), modelScreen(2, 1920, 2, "ZZZ0021"), screen(4, 3840, 4)});
         return std::tuple(two, before, *a.manager().setupCheck().wizardDisplaySelectionEpoch());
       }},
      {"a finger down",
       [&](AwaitingDisplay& a) {
         a.w.frame(testsupport::touchAt(1000, 2000));
         return std::tuple(two, a.w.r.topology(), *a.manager().setupCheck().wizardDisplaySelectionEpoch());
       }},
      {"a capture whose lease lapsed",
       [&](AwaitingDisplay& a) {
         DeviceConnectionTestAccess::discovered(a.w.layer(), a.w.device->key())->captureLease.reset();
         return std::tuple(two, a.w.r.topology(), *a.manager().setupCheck().wizardDisplaySelectionEpoch());
       }},
      {"a display no longer offered",
       [&](AwaitingDisplay& a) {
         return std::tuple(TouchscreenDisplayTarget::stable(displayIdentity(9)), a.w.r.topology(),
                           *a.manager().setupCheck().wizardDisplaySelectionEpoch());
       }},
  };
  for (const bool perTouchscreen : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (perTouchscreen ? ", per touchscreen" : ", shared"));
      AwaitingDisplay a(perTouchscreen);
      const auto [target, topology, epoch] = c.choice(a);
      const auto before = a.committed();
      const auto bindings = a.manager().status().routing.bindings;

      EXPECT_FALSE(a.manager().setupCheck().selectWizardDisplay(target, topology, epoch));
      EXPECT_EQ(a.committed(), before);
      EXPECT_EQ(a.manager().status().routing.bindings, bindings);
      EXPECT_EQ(a.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::confirmSingle());
      EXPECT_EQ(a.manager().setupCheck().wizardBoundDisplayFrame(a.w.r.topology()), std::nullopt);
    }
  }
}

TEST(HIDManagerWizardDisplayChoice, TheCurrentChoiceBindsTheTouchscreenAndTheInputCheckCompletes) {
  for (const bool perTouchscreen : {false, true}) {
    SCOPED_TRACE(perTouchscreen);
    AwaitingDisplay a(perTouchscreen);
    const auto topology = a.w.r.topology();
    ASSERT_TRUE(a.manager().setupCheck().selectWizardDisplay(TouchscreenDisplayTarget::stable(displayIdentity(2)), topology));
    EXPECT_FALSE(a.manager().setupCheck().wizardNeedsDisplaySelection());
    EXPECT_EQ(a.manager().setupCheck().wizardBoundDisplayFrame(topology), topology.displays()[1].appKitFrame);
    if (!perTouchscreen) {
      EXPECT_EQ(a.committed().selection, (DisplayTargetSelection{displayIdentity(2), 1}));
      EXPECT_EQ(a.committed().provenance, SelectionProvenance::manual);
    }
    a.manager().setupCheck().finishWizardConfirm();
    EXPECT_EQ(a.manager().setupCheck().wizardStep().get(), TouchSetupWizardStep::checkingCurrentMultitouch());
  }
}

TEST(HIDManagerWizardDisplayChoice, NoSuggestionWithoutARoutingToken) {
  AwaitingDisplay a;
  const auto topology = a.w.r.topology();
  ASSERT_TRUE(a.manager().setupCheck().wizardDisplayRecommendation(topology));
  // The device layer forgets the touchscreen's routing identity while the check still waits.
  DeviceConnectionTestAccess::connection(a.w.layer(), a.w.device->key())->routingToken.reset();
  ASSERT_EQ(a.w.layer().setupCheck().wizardRoutingToken(), std::nullopt);
  EXPECT_TRUE(a.manager().setupCheck().wizardNeedsDisplaySelection(topology));
  EXPECT_EQ(a.manager().setupCheck().wizardDisplayRecommendation(topology), std::nullopt);
  EXPECT_EQ(a.manager().setupCheck().suggestedWizardDisplay(topology), std::nullopt);
}

}  // namespace
}  // namespace orvelo
