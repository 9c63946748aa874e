// The routing members the user interface, the setup check and the device layer call: when they
// refuse, what they publish, which catalog names the displays, and which of them may bring the
// routing coordinator into being; and a touchscreen's way from its connection to its display.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "coordinator/RoutedCoordinator.h"
#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "monitorrouting/RoutingTestDoubles.h"
#include "platform/linux/EdidFixtures.h"
#include "platform/linux/RandrLayout.h"
#include "support/DisplayFixtures.h"
#include "support/TemporaryFolder.h"

namespace orvelo {
namespace {

using Access = HIDManagerTestAccess;
using testing::displayIdentity;
using testsupport::RoutedCoordinator;
using testsupport::screen;
using testsupport::touchAt;

// Each hold gets a fresh RoutedCoordinator with two screens at x 0 and 1920 and two touchscreens.
// At most one hold is applied before the first touchscreen is bound to display 2 at 90 degrees.
// Only Hold::nothing may bind. Every other hold must leave the published bindings and the identify
// revision exactly as they were.
TEST(HIDManagerRoutingFacade, ABindingIsRefusedWhileSomethingDependsOnTheCurrentOne) {
  enum class Hold { nothing, fingerDown, calibrating, setupCheck, staleList };
  for (const auto hold : {Hold::nothing, Hold::fingerDown, Hold::calibrating, Hold::setupCheck, Hold::staleList}) {
    // The trace shows the enum's ordinal: 0 nothing, 1 fingerDown, 2 calibrating, 3 setupCheck, 4
    // staleList.
    SCOPED_TRACE(static_cast<int>(hold));
    RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)});
    const auto a = r.connect();
    const auto b = r.connect();
    // The user's list was built before the second display came.
    DisplayTopology observed = r.topology();
    // Cutting the caller's topology down to its first display makes it disagree with the current
    // one, and that mismatch alone must refuse the binding.
    if (hold == Hold::staleList) observed = DisplayTopology({observed.displays()[0]});
    // The finger goes down on b, not on the touchscreen being bound, and is never lifted, so a
    // contact on any touchscreen blocks the binding.
    if (hold == Hold::fingerDown) r.frame(b, touchAt(1000, 1000));
    if (hold == Hold::calibrating) r.manager->setCalibrating(true);
    if (hold == Hold::setupCheck) r.manager->setupCheck().wizardActive().set(true);
    // Both values are taken before the call so the refused branch can compare them with plain
    // equality.
    const auto bindingsBefore = r.manager->status().routing.bindings;
    const Uuid revisionBefore = r.manager->status().routing.identify.revision;

    // This is the only call here that passes the caller's observed topology as a fourth argument;
    // the others use the three-argument form.
    const bool bound =
        r.manager->setScreenBinding(r.token(a), TouchscreenDisplayTarget::stable(displayIdentity(2)), 90, observed);

    EXPECT_EQ(bound, hold == Hold::nothing);
    if (bound) {
      const auto& bindings = r.manager->status().routing.bindings;
      // One entry per connected touchscreen, and a's entry is expected first, since index 0
      // carries the new target and rotation.
      ASSERT_EQ(bindings.size(), 2u);
      EXPECT_EQ(bindings[0].target, TouchscreenDisplayTarget::stable(displayIdentity(2)));
      EXPECT_EQ(bindings[0].rotation, 90);
      // A successful binding publishes a new identify revision.
      EXPECT_NE(r.manager->status().routing.identify.revision, revisionBefore);
      // Only a's token is routed, because b is still unbound.
      EXPECT_EQ(r.outputRoutes(), std::optional(std::set{r.token(a)}));
    } else {
      EXPECT_EQ(r.manager->status().routing.bindings, bindingsBefore);
      EXPECT_EQ(r.manager->status().routing.identify.revision, revisionBefore);
    }
  }
}

// Binding both touchscreens switches the published routing to per-device bindings. a is then
// touched and lifted, so it is the last-touched controller without a contact left down.
TEST(HIDManagerRoutingFacade, PublishingTheBindingsForgetsALastTouchedControllerThatWentAway) {
  RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)});
  const auto a = r.connect();
  const auto b = r.connect();
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(a), displayIdentity(1), 0));
  ASSERT_TRUE(r.manager->setScreenBinding(r.token(b), displayIdentity(2), 0));
  ASSERT_TRUE(r.manager->status().routing.usesDeviceScreenBindings);
  r.frame(a, touchAt(1000, 1000));
  ASSERT_EQ(r.manager->status().connection.lastTouchedController, r.token(a));
  // The empty frame lifts the finger.
  r.frame(a, {});

  // Losing b, which was never touched, keeps a as last touched. Losing a then clears it, and with
  // no touchscreen left no binding is published.
  r.disconnect(b);
  EXPECT_EQ(r.manager->status().connection.lastTouchedController, r.token(a));
  r.disconnect(a);
  EXPECT_EQ(r.manager->status().connection.lastTouchedController, std::nullopt);
  EXPECT_TRUE(r.manager->status().routing.bindings.empty());
}

TEST(HIDManagerRoutingFacade, ReadersNeverBringTheRoutingCoordinatorIntoBeing) {
  RoutedCoordinator r({screen(1, 0, 1)});
  // A stored manual choice gives effectiveTargetSelection an answer that needs no routing
  // coordinator.
  r.storeSharedChoice({displayIdentity(1), 0}, SelectionProvenance::manual);

  EXPECT_EQ(r.manager->effectiveTargetSelection(), (DisplayTargetSelection{displayIdentity(1), 0}));
  // The topology holds one display, yet the options are empty while no routing coordinator exists;
  // compare the same call after it exists.
  EXPECT_TRUE(r.manager->screenBindingDisplayOptions(r.topology()).empty());
  EXPECT_EQ(r.manager->deviceConnectionConfirmedDisplay(r.layer(), DeviceConnectionToken{1}), std::nullopt);
  (void)r.manager->refreshPointerTarget(r.topology());
  EXPECT_FALSE(Access::hasRouting(*r.manager));

  // The device layer's question about a touchscreen it has not captured does.
  EXPECT_EQ(r.manager->deviceConnectionDeferredCaptureDisplay(
                r.layer(), InstanceKey{InstanceKeyTier::serialNumber, 0x1A2B, 0x00C4, "TS-1"}, std::nullopt),
            std::nullopt);
  // The deferred-capture question creates routing even though its answer is nullopt.
  EXPECT_TRUE(Access::hasRouting(*r.manager));
  // Once routing exists, the options follow the topology passed in: one display gives one option,
  // an empty DisplayTopology gives none.
  EXPECT_EQ(r.manager->screenBindingDisplayOptions(r.topology()).size(), 1u);
  EXPECT_TRUE(r.manager->screenBindingDisplayOptions(DisplayTopology()).empty());
}

TEST(HIDManagerRoutingFacade, OnlyTheSoleTouchscreensOwnCatalogNamesDisplays) {
  RoutedCoordinator r({screen(1, 0, 1)});
  // Gives the touchscreen's connection an empty catalog built from no entries and returns its
  // address, so the checks compare identity, not contents.
  const auto ownCatalog = [&](const std::shared_ptr<SimHidDevice>& device) {
    auto* connection = DeviceConnectionTestAccess::connection(r.layer(), device->key());
    connection->displayModelCatalog = DisplayModelCatalog::fromEntries({}, false).value();
    return &*connection->displayModelCatalog;
  };
  // The bundled catalog may be absent, in which case routing without an own catalog is expected to
  // report nullptr.
  const auto* bundled = DisplayModelCatalog::bundled() ? &*DisplayModelCatalog::bundled() : nullptr;

  EXPECT_EQ(Access::catalogForRouting(*r.manager), bundled);
  const auto a = r.connect();
  const auto* own = ownCatalog(a);
  EXPECT_EQ(Access::catalogForRouting(*r.manager), own);
  // A second touchscreen, even one with its own catalog, sends routing back to the bundled
  // catalog.
  ownCatalog(r.connect());
  EXPECT_EQ(Access::catalogForRouting(*r.manager), bundled);
}

TEST(HIDManagerRoutingFacade, AnUnreadableMappingFileIsReportedUntilSetAside) {
  testsupport::Coordinator c;
  const auto folder = c.folder.path() / "refused";
  std::filesystem::create_directories(folder);
  // Writes text the store cannot read as a mapping file into the file the store will load.
  std::ofstream(folder / MonitorMappingStore::kFileName) << "{ not the pairings";
  auto parameters = c.parameters(false);
  parameters.routingStore = MonitorMappingStore::create(folder);
  // The problem is already known right after make, before any routing call.
  const auto manager = HIDManager::make(parameters, c.sim.services);

  const auto problem = manager->mappingStoreProblem();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->path, folder / MonitorMappingStore::kFileName);
  // Setting the file aside moves it to a path that still exists, and clears the problem.
  const auto asidePath = manager->setAsideUnreadableMappingFile();
  ASSERT_TRUE(asidePath.has_value());
  EXPECT_TRUE(std::filesystem::exists(*asidePath));
  EXPECT_FALSE(manager->mappingStoreProblem().has_value());
  EXPECT_FALSE(manager->setAsideUnreadableMappingFile().has_value());  // nothing left to set aside

  // Pairings kept elsewhere than in a file have no file to report.
  parameters.routingStore = std::make_shared<testing::FakeStore>();
  const auto elsewhere = HIDManager::make(parameters, c.sim.services);
  EXPECT_FALSE(elsewhere->mappingStoreProblem().has_value());
  EXPECT_FALSE(elsewhere->setAsideUnreadableMappingFile().has_value());
}

// ---- The Identify question ----

// One touchscreen with a serial number before two displays: routing asks the user.
struct IdentifyWorld {
  // Two displays and one touchscreen carrying serial "TS-1".
  RoutedCoordinator r{{screen(1, 0, 1), screen(2, 1920, 2)}};
  std::shared_ptr<SimHidDevice> device = r.connect("TS-1");

  // A failed start is recorded but returns a default prompt, so the test fails on its expectations
  // instead of dereferencing null.
  IdentifyPrompt open() {
    const IdentifyAttempt attempt = r.manager->startIdentifyDisplay();
    EXPECT_NE(attempt.prompt(), nullptr);
    return attempt.prompt() ? *attempt.prompt() : IdentifyPrompt{};
  }
};

TEST(HIDManagerRoutingFacade, AConfirmationAfterTheDisplaysChangedIsStaleAndChangesNoTarget) {
  IdentifyWorld w;
  const IdentifyPrompt prompt = w.open();
  // A third display at x 3840 arrives after the prompt was opened, which makes the prompt stale.
  w.r.changeScreens({screen(1, 0, 1), screen(2, 1920, 2), screen(3, 3840, 3)});
  // Whatever the device layer holds now would be replaced by a refresh of the pointer target.
  const std::set<DeviceConnectionToken> sentinel{DeviceConnectionToken{999}};
  // The routes are planted directly in the device layer. They survive only if the rejected
  // confirmation does not refresh the pointer target.
  DeviceConnectionTestAccess::setOutputRoutes(w.r.layer(), sentinel);
  const Uuid revisionBefore = w.r.manager->status().routing.identify.revision;

  const auto outcome = w.r.manager->confirmIdentifyDisplay(prompt, {displayIdentity(2), 1});

  EXPECT_EQ(outcome,
            IdentifyConfirmOutcome::selection(SelectionOutcome::rejectedInvalid(RejectionReason::staleIdentifySession)));
  EXPECT_EQ(w.r.outputRoutes(), std::optional(sentinel));
  // The revision still moves although nothing was stored and no route changed.
  EXPECT_NE(w.r.manager->status().routing.identify.revision, revisionBefore);
  EXPECT_EQ(w.r.c.settings->targetSelection().identity, std::nullopt);
}

TEST(HIDManagerRoutingFacade, AConfirmedDisplayBecomesTheSharedTarget) {
  IdentifyWorld w;
  const IdentifyPrompt prompt = w.open();
  EXPECT_EQ(w.r.manager->identifyPromptState(prompt), IdentifyPromptState::valid);
  const auto model = w.r.manager->identifyCandidateModel(prompt);
  ASSERT_EQ(model.rows.size(), 2u);

  // rows[1] is the second candidate. Its selection moves the pointer target to display 2's
  // rectangle at x 1920 and closes the prompt.
  const auto outcome = w.r.manager->confirmIdentifyDisplay(prompt, model.rows[1].selection);
  EXPECT_TRUE(outcome.requiresPointerRefresh()) << outcome.description();
  EXPECT_EQ(w.r.manager->eventInjector()->interactionPointerTarget()->bounds, (Rect{1920, 0, 1920, 1080}));
  EXPECT_EQ(w.r.manager->identifyPromptState(prompt), IdentifyPromptState::inactive);
}

TEST(HIDManagerRoutingFacade, CancellingAPromptThatIsNoLongerOpenLeavesTheOpenOne) {
  IdentifyWorld w;
  const IdentifyPrompt first = w.open();
  // Opening a second prompt replaces the first, so cancelling the first returns false and leaves
  // the second valid.
  const IdentifyPrompt second = w.open();
  EXPECT_FALSE(w.r.manager->cancelIdentifyDisplay(first));
  EXPECT_EQ(w.r.manager->identifyPromptState(second), IdentifyPromptState::valid);
  EXPECT_TRUE(w.r.manager->cancelIdentifyDisplay(second));
  EXPECT_EQ(w.r.manager->identifyPromptState(second), IdentifyPromptState::inactive);
  const IdentifyPrompt third = w.open();
  // Without an argument, cancel closes whatever prompt is open.
  w.r.manager->cancelIdentifyDisplay();
  EXPECT_EQ(w.r.manager->identifyPromptState(third), IdentifyPromptState::inactive);
}

TEST(HIDManagerRoutingFacade, ADecisionLeftForTheUserIsPublished) {
  RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)});
  r.connect("TS-1");
  r.connect("TS-2");  // two touchscreens: detection cannot tell them apart
  EXPECT_TRUE(r.manager->status().routing.identify.pendingAvailable);
  r.manager->cancelIdentifyDisplay();
  EXPECT_FALSE(r.manager->status().routing.identify.pendingAvailable);
}

TEST(HIDManagerRoutingFacade, TheManualChoiceMovesTheSharedTarget) {
  RoutedCoordinator r({screen(1, 0, 1), screen(2, 1920, 2)});
  // Rotation 1 goes with display 2. The pair with no identity and rotation -1 is refused.
  const auto outcome = r.manager->applyManualDisplaySelection({displayIdentity(2), 1});
  EXPECT_EQ(outcome.kind(), ManualSelectionOutcome::Kind::accepted);
  EXPECT_EQ(r.manager->eventInjector()->interactionPointerTarget()->bounds, (Rect{1920, 0, 1920, 1080}));
  EXPECT_EQ(r.manager->applyManualDisplaySelection({std::nullopt, -1}).kind(), ManualSelectionOutcome::Kind::rejected);
}

// ---- End to end ----

// Taps the middle of the touchscreen; where the first left press was posted, if one was.
std::optional<Point> tapMiddle(RoutedCoordinator& r, const std::shared_ptr<SimHidDevice>& device) {
  // The finger goes down and the next empty frame lifts it. The sim main queue then advances by
  // 1.0 so work scheduled after the lift runs before the posted events are read.
  r.frame(device, touchAt(16384, 16384));
  r.frame(device, {});
  r.c.sim.mainQueue->advance(1.0);
  const auto& posted = r.c.sim.eventOutput->posted();
  const auto down = std::ranges::find_if(
      posted, [](const SynthEvent& event) { return event.type == SynthEvent::Type::leftMouseDown; });
  return down == posted.end() ? std::nullopt : std::optional(down->location);
}

TEST(HIDManagerRoutingEndToEnd, ASoleIdentifiedDisplayHoldsTheTouchscreenForTheSessionAndGetsItsTouches) {
  RoutedCoordinator r({screen(1, 0, 1)});
  const auto device = r.connect("TS-1");

  // Nothing was stored: the display holds for this session only, and pointer output follows it.
  EXPECT_EQ(r.c.settings->committedTargetState().provenance, SelectionProvenance::none);
  // The output selection is asked of routing directly, with nullptr as its second argument.
  const auto output = Access::routing(*r.manager).touchOutputSelection(r.topology(), nullptr);
  ASSERT_TRUE(output.has_value());
  EXPECT_EQ(output->identity, displayIdentity(1));
  EXPECT_FALSE(r.manager->status().routing.targetDisplayUnavailable);
  // What the user interface shows as the shared display is the one output follows, not the
  // empty stored choice.
  EXPECT_EQ(r.manager->effectiveTargetSelection(), (DisplayTargetSelection{displayIdentity(1), 0}));

  const auto press = tapMiddle(r, device);
  ASSERT_TRUE(press.has_value());
  // 960 by 540 is the centre of the 1920 by 1080 display at the origin, allowed to be off by one.
  EXPECT_NEAR(press->x, 960, 1);
  EXPECT_NEAR(press->y, 540, 1);
}

// Two monitors of one model without serial numbers on the ports HDMI-1 and HDMI-2, as the X
// server's outputs reach the display services; `hdmi2Left` puts HDMI-2's monitor on the left.
std::vector<testsupport::SimScreen> twinMonitors(bool hdmi2Left) {
  // Serial 0 gives both monitors one parsed EDID, so nothing in the EDID tells them apart.
  const auto edid = EdidInfo::parse(testing::makeEdid({.serial = 0}));
  EXPECT_TRUE(edid.has_value());
  std::vector<RandrOutput> outputs(2);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    // For i 1 (HDMI-2) left equals hdmi2Left, and for i 0 it is the opposite. With hdmi2Left true,
    // HDMI-2 sits at x 0 as primary and HDMI-1 sits at x 1920.
    const bool left = (i == 1) == hdmi2Left;
    outputs[i] = RandrOutput{.name = "HDMI-" + std::to_string(i + 1), .id = static_cast<std::uint32_t>(0x41 + i),
                             .x = left ? 0 : 1920, .width = 1920, .height = 1080, .primary = left, .edid = *edid};
  }
  std::vector<testsupport::SimScreen> screens;
  // layoutDisplays turns the outputs into display records, and each record's frame, name, ids and
  // uuid are copied into a SimScreen.
  for (const RandrDisplay& display : layoutDisplays(outputs)) {
    screens.push_back({.frame = display.screen.frame, .name = display.screen.localizedName,
                       .displayID = display.screen.displayID, .vendorNumber = display.vendorNumber,
                       .modelNumber = display.modelNumber, .uuid = display.uuid});
  }
  return screens;
}

TEST(HIDManagerRoutingEndToEnd, ASavedPairingFindsItsOneOfTwoIdenticalMonitorsAfterARestart) {
  testing::TemporaryFolder folder;
  const auto hdmi2 = [](const DisplayTopology& topology) {
    const auto& displays = topology.displays();
    // Searches by the systemName projection, which is the port name.
    const auto found = std::ranges::find(displays, std::string("HDMI-2"), &DisplayInfo::systemName);
    return found == displays.end() ? std::nullopt : found->identity;
  };
  {
    // The first coordinator stores the pairing in the folder's mapping file and is destroyed at
    // the end of this block. The second coordinator reads the same folder.
    RoutedCoordinator r(twinMonitors(false), MonitorMappingStore::create(folder.path()));
    const auto device = r.connect("TS-1");
    const auto identity = hdmi2(r.topology());
    ASSERT_TRUE(identity.has_value());
    ASSERT_TRUE(r.manager->setScreenBinding(r.token(device), *identity, 0));
    const auto& bindings = r.manager->status().routing.bindings;
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_FALSE(bindings.front().isSessionOnly) << "the twins must not be offered as temporary targets only";
  }

  // Restarted, with the monitors placed the other way round: the pairing follows the port.
  RoutedCoordinator r(twinMonitors(true), MonitorMappingStore::create(folder.path()));
  const auto device = r.connect("TS-1");
  const auto press = tapMiddle(r, device);
  ASSERT_TRUE(press.has_value());
  // The tap lands at x 960, on the left display, only if the pairing was resolved to HDMI-2 rather
  // than to the old position.
  EXPECT_NEAR(press->x, 960, 1) << "HDMI-2 is on the left now";
}

}  // namespace
}  // namespace orvelo
