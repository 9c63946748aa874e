/*
 * Checks how connections are torn down: releasing a captured touchscreen, disconnecting a key that
 * has only activation state, and destroying the layer. The tests reach private operations through
 * DeviceConnectionTestAccess. They inspect the simulated devices' open and scheduled flags, the
 * layer's connection and runtime tables, and what the recording delegate was told.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "connection/CapturedTouchscreen.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using Access = DeviceConnectionTestAccess;
using testsupport::CapturedTouchscreen;
using testsupport::touchScreenScript;

// The two-finger screen scripts every device in these tests.
const fixtures::MultiFingerTouchScreen kScreen{.fingers = 2};

TEST(DeviceConnectionTeardown, ReleasingAConnectionDiscardsItsSampleClosesTheDeviceAndTellsTheDelegate) {
  CapturedTouchscreen t;
  const auto device = t.capture(touchScreenScript(kScreen));
  const auto key = device->key();
  // Recorded inside the callback, so the test can check that the sample is discarded while the
  // device is still open.
  bool deviceOpenWhenDiscarded = false;
  std::vector<RawTouchSampleStatus> heard;
  auto sample = std::make_unique<ActiveRawSample>();
  sample->id = Uuid::random();
  sample->key = key;
  sample->onChange = [&](const RawTouchSampleStatus& status) {
    heard.push_back(status);
    deviceOpenWhenDiscarded = device->isOpen();
  };
  Access::setRawSample(*t.layer, std::move(sample));

  // A single disconnect must discard the sample, close and unschedule the device, drop the
  // connection and runtime state, and report the disconnect once.
  Access::disconnect(*t.layer, device);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<RawTouchSampleStatus::Discarded>(heard[0].value));
  EXPECT_TRUE(deviceOpenWhenDiscarded);
  EXPECT_FALSE(device->isOpen());
  EXPECT_FALSE(device->isScheduled());
  EXPECT_EQ(Access::connection(*t.layer, key), nullptr);
  EXPECT_EQ(t.layer->runtime().state(key), nullptr);
  ASSERT_EQ(t.delegate->disconnected.size(), 1u);
  EXPECT_EQ(t.delegate->disconnected[0].info, (DeviceInfo{"USB Touchscreen", 0, 0, 0}));
  EXPECT_EQ(t.delegate->disconnected[0].key, key);
  EXPECT_EQ(t.delegate->disconnected[0].token, DeviceConnectionToken{0});

  // Reports sent after the release reach nothing.
  const auto frames = t.delegate->frames.size();
  // The device is reopened by hand, so any missing frame is the layer's doing, not a closed
  // device.
  device->open(HidOpenMode::shared);
  device->schedule();
  t.send(device, kScreen.report({{.tip = true, .contactId = 1, .x = 10, .y = 10}}, 1));
  EXPECT_EQ(t.delegate->frames.size(), frames);
}

TEST(DeviceConnectionTeardown, DisconnectingAKeyWithoutAConnectionOnlyForgetsItsActivationState) {
  CapturedTouchscreen t;
  const auto device = t.capture(touchScreenScript(kScreen));
  const auto other = t.plug(touchScreenScript(kScreen));
  // Activation state left behind for a key that has no connection.
  t.layer->runtime().admit(other->key(), {});
  Access::disconnect(*t.layer, other);
  // Without a connection, nothing is reported to the delegate; only the activation state is
  // dropped, and the captured device is untouched.
  EXPECT_TRUE(t.delegate->disconnected.empty());
  EXPECT_EQ(t.layer->runtime().state(other->key()), nullptr);
  EXPECT_NE(t.layer->runtime().state(device->key()), nullptr);
}

TEST(DeviceConnectionTeardown, TheLayerClosesEveryDeviceAndManagerWithoutADelegateCall) {
  std::shared_ptr<SimHidDevice> first;
  std::shared_ptr<SimHidDevice> second;
  std::shared_ptr<SimHidDevice> listening;
  // The delegate lives outside the scope so its call count can still be read after the layer is
  // gone.
  auto delegate = std::make_shared<testsupport::RecordingDelegate>();
  {
    CapturedTouchscreen t;
    first = t.capture(touchScreenScript(kScreen));
    second = t.capture(touchScreenScript(kScreen));
    listening = t.plug(touchScreenScript(kScreen));
    // The third one listens beside the system instead of being captured.
    listening->close(HidOpenMode::seize);
    ASSERT_EQ(listening->open(HidOpenMode::shared), HidStatus::success);
    listening->schedule();
    t.record(listening)->passiveSince = t.harness.clock->hostTicks();
    // The delegate is attached just before the layer is destroyed, so any call made during
    // destruction would be counted.
    t.layer->setDelegate(delegate);
    t.layer.reset();
  }
  EXPECT_EQ(delegate->calls(), 0u);
  for (const auto& device : {first, second, listening}) {
    EXPECT_FALSE(device->isOpen());
    EXPECT_FALSE(device->isScheduled());
  }
}

TEST(DeviceConnectionTeardown, TheManagersAreClosedWhenTheLayerGoes) {
  testsupport::DeviceConnectionHarness h;
  {
    const auto layer = h.make();
    // A manager still open while the layer lives has not been closed.
    ASSERT_EQ(h.touchscreenManager().closes, 0);
  }
  // Destroying the layer closes the touchscreen manager once and clears its matching.
  EXPECT_EQ(h.touchscreenManager().closes, 1);
  EXPECT_FALSE(h.touchscreenManager().matched);
}

}  // namespace
}  // namespace orvelo
