/*
 * Checks how DeviceConnection decides things from its set of connections as a whole: the wizard
 * target, and the single-touch fallback to a companion mouse. The OneConnection fixture builds a
 * connection without starting hardware and registers exactly one touchscreen with a known
 * observation. Tests change that observation or add more connections and then query the setup
 * check or the layer.
 */
#include <gtest/gtest.h>

#include <memory>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "connection/DeviceSetupCheck.h"

namespace orvelo {
namespace {

using testsupport::DeviceConnectionHarness;
using Access = DeviceConnectionTestAccess;

// Fixture holding one registered touchscreen; `make(false)` leaves the HID managers unstarted, so
// connections exist only through addConnection.
struct OneConnection : DeviceConnectionHarness {
  std::shared_ptr<DeviceConnection> layer = make(false);
  std::shared_ptr<SimHidDevice> touchscreen = device({});
  std::shared_ptr<InputStreamObservation> observation = InputStreamObservation::create(false, 0, false);

  OneConnection() {
    Access::addConnection(*layer, touchscreen->key(),
                          ConnectedDevice{.device = touchscreen, .name = "Panel", .inputObservation = observation});
  }
};

TEST(DeviceConnectionNeighbours, TheWizardTargetIsTheSoleConnectionUntilTheSessionIsCancelled) {
  OneConnection h;
  const auto key = h.touchscreen->key();
  // Before a wizard target is set, even the only connection is not a ready target and there is no
  // wizard epoch.
  EXPECT_FALSE(h.layer->setupCheck().isReadyTarget(key));
  EXPECT_EQ(h.layer->setupCheck().wizardInputEpoch(), std::nullopt);

  h.layer->runtime().setWizardTarget(key);
  EXPECT_TRUE(h.layer->setupCheck().isReadyTarget(key));
  // Once targeted, the wizard epoch is the target observation's current generation.
  EXPECT_EQ(h.layer->setupCheck().wizardInputEpoch(), h.observation->inputEpoch().generation());
  EXPECT_FALSE(h.layer->setupCheck().canCheckModeWithoutDisplay(key, false));

  // A second connection: the target is no longer the only one.
  const auto other = h.device({});
  Access::addConnection(*h.layer, other->key(), ConnectedDevice{.device = other, .name = "Other"});
  // Adding any second connection withdraws readiness and the epoch, although the target key itself
  // is still set.
  EXPECT_FALSE(h.layer->setupCheck().isReadyTarget(key));
  EXPECT_EQ(h.layer->setupCheck().wizardInputEpoch(), std::nullopt);

  // Cancelling the session is what clears the stored target key.
  h.layer->setupCheck().cancelWizardSession();
  EXPECT_EQ(h.layer->runtime().wizardTargetKey(), std::nullopt);
}

TEST(DeviceConnectionNeighbours, TheSoleConnectionFallsBackToItsCompanionMouseOnlyWhenThatOpened) {
  struct Case {
    const char* name;
    bool paired;
    std::optional<std::int32_t> mouseOpenStatus;
    bool fallback;
  };
  // Only a paired mouse whose open returned 0 gives the fallback; a refused open and a missing
  // status both count as not opened.
  const std::vector<Case> cases{
      {"paired and open", true, 0, true},
      {"paired, open refused", true, statusCode(HidStatus::notPermitted), false},
      {"paired, never opened", true, std::nullopt, false},
      {"not paired", false, 0, false},
  };
  for (const auto& c : cases) {
    OneConnection h;
    h.observation->setMousePaired(c.paired);
    h.observation->setMouseOpenStatus(c.mouseOpenStatus);
    EXPECT_EQ(h.layer->primaryDeviceIsSingleTouchFallback(), c.fallback) << c.name;
  }
  OneConnection h;
  // The fixture's default observation does not make the primary device multi-touch.
  EXPECT_FALSE(Access::primaryDeviceIsMultiTouch(*h.layer));
}

}  // namespace
}  // namespace orvelo
