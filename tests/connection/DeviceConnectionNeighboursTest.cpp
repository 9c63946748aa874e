#include <gtest/gtest.h>

#include <memory>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"

namespace orvelo {
namespace {

using testsupport::DeviceConnectionHarness;
using Access = DeviceConnectionTestAccess;

struct OneConnection : DeviceConnectionHarness {
  std::shared_ptr<DeviceConnection> layer = make(false);
  std::shared_ptr<SimHidDevice> touchscreen = device({});

  OneConnection() {
    Access::addConnection(*layer, touchscreen->key(),
                          ConnectedDevice{.device = touchscreen, .name = "Panel"});
  }
};

TEST(DeviceConnectionNeighbours, TheWizardTargetIsTheSoleConnectionUntilTheSessionIsCancelled) {
  OneConnection h;
  const auto key = h.touchscreen->key();
  EXPECT_FALSE(h.layer->isWizardTarget(key));

  h.layer->runtime().setWizardTarget(key);
  EXPECT_TRUE(h.layer->isWizardTarget(key));
  EXPECT_FALSE(h.layer->canCheckModeWithoutDisplay(key, false));

  // A second connection: the target is no longer the only one.
  const auto other = h.device({});
  Access::addConnection(*h.layer, other->key(), ConnectedDevice{.device = other, .name = "Other"});
  EXPECT_FALSE(h.layer->isWizardTarget(key));

  h.layer->cancelWizardSession();
  EXPECT_EQ(h.layer->runtime().wizardTargetKey(), std::nullopt);
}

TEST(DeviceConnectionNeighbours, ALiveSnapshotNeedsAConnection) {
  OneConnection h;
  EXPECT_EQ(h.layer->liveDiagnosticSnapshot(h.touchscreen->key()), std::nullopt);
  DeviceConnection::Runtime::State state;
  state.diagnostic = DiagnosticSnapshot{.productName = "Panel"};
  h.layer->runtime().admit(h.touchscreen->key(), state);
  const auto live = h.layer->liveDiagnosticSnapshot(h.touchscreen->key());
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(live->productName, "Panel");
  EXPECT_EQ(h.layer->liveDiagnosticSnapshot(h.device({})->key()), std::nullopt);
}

}  // namespace
}  // namespace orvelo
