#pragma once
// A device layer with touchscreens captured by hand (attachment record, lease, connection record
// and input observation put straight into its tables) and a delegate that records what it hears,
// for the tests of a captured touchscreen's input sources.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"

namespace orvelo::testsupport {

class RecordingDelegate final : public DeviceConnectionDelegate {
 public:
  void deviceConnectionDidConnect(DeviceConnection&, const DeviceInfo&, DeviceConnectionToken,
                                  const std::optional<TouchscreenFingerprint>&) override {}
  void deviceConnectionDidDisconnect(DeviceConnection&, const DeviceInfo&, HIDDeviceKey,
                                     std::optional<DeviceConnectionToken>) override {}
  void deviceConnectionDidExhaustTokens(DeviceConnection&) override {}
  void deviceConnectionDidReceivePoints(DeviceConnection&, const TouchFrame& points, HIDDeviceKey) override {
    frames.push_back(points);
    events.push_back(points.empty() ? "points(empty)" : "points(" + std::to_string(points.size()) + ")");
  }
  void deviceConnectionModeDidChange(DeviceConnection&, ConnectionMode) override {}
  void deviceConnectionDidSwitchInputSource(DeviceConnection&, HIDDeviceKey) override { events.push_back("switch"); }
  bool deviceConnectionCanSelectInputSource(DeviceConnection&) override {
    ++selectionQuestions;
    return allowsSelection;
  }
  void deviceConnectionDidObserveAlternateTouch(DeviceConnection&, HIDDeviceKey) override {
    events.push_back("alternateTouch");
  }
  void deviceConnectionDidCompleteDescriptorComparison(DeviceConnection&, HIDDeviceKey) override {
    events.push_back("completeComparison");
  }
  void deviceConnectionDidEndGuidedDescriptorComparison(DeviceConnection&, HIDDeviceKey, bool allUp) override {
    events.push_back(allUp ? "endGuidedComparison(allUp)" : "endGuidedComparison(down)");
  }

  bool saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }

  bool allowsSelection = true;
  int selectionQuestions = 0;
  std::vector<std::string> events;
  std::vector<TouchFrame> frames;
};

// One touchscreen as the tests capture it.
struct CapturedTouchscreen {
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
  CapturedTouchscreen capture(SimHidDevice::Script script, bool usesWCHRawReports = false) {
    CapturedTouchscreen touchscreen;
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
