#pragma once
// A device layer with touchscreens captured by hand (attachment record, lease, connection record
// and input observation put straight into its tables) and the recording delegate,
// for the tests of a captured touchscreen's input sources.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connection/CapturedTouchscreen.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"

namespace orvelo::testsupport {

// One touchscreen as the tests capture it.
struct CapturedInput {
  std::shared_ptr<SimHidDevice> device;
  std::shared_ptr<DiscoveredTouchscreen> record;
  std::shared_ptr<InputStreamObservation> input;
  HIDDeviceKey key;
};

class CapturedInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    layer = harness.make();
    layer->setDelegate(delegate);
  }

  // Attaches and captures a touchscreen made from `script`, with a fresh probation lease.
  CapturedInput capture(SimHidDevice::Script script, bool usesWCHRawReports = false) {
    CapturedInput touchscreen;
    touchscreen.device = harness.device(std::move(script));
    touchscreen.key = touchscreen.device->key();
    touchscreen.record = std::make_shared<DiscoveredTouchscreen>(touchscreen.device, harness.clock->uptime());
    touchscreen.record->captureLease = TouchCaptureLease::capturedAt(harness.clock->uptime());
    touchscreen.input = InputStreamObservation::create(usesWCHRawReports, 0, false);
    ConnectedDevice connection;
    connection.device = touchscreen.device;
    connection.name = "Touchscreen";
    connection.inputObservation = touchscreen.input;
    DeviceConnectionTestAccess::addAttachment(*layer, touchscreen.record);
    DeviceConnectionTestAccess::addConnection(*layer, touchscreen.key, std::move(connection));
    layer->runtime().admit(touchscreen.key, {});
    return touchscreen;
  }

  const std::vector<std::string>& log(HIDDeviceKey key) { return layer->runtime().state(key)->activationLog; }
  bool logged(HIDDeviceKey key, const std::string& line) {
    const auto& lines = log(key);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  DeviceConnectionHarness harness;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<DeviceConnection> layer;
};

}  // namespace orvelo::testsupport
