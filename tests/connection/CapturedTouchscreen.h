#pragma once
// A touchscreen captured by the device layer as the capture code leaves it: a sim device plugged
// into a SimHidSystem, matched by the layer, opened exclusively and connected. The recording
// delegate keeps every callback the tests look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "platform/sim/SimHidSystem.h"
#include "support/HidFixtures.h"

namespace orvelo::testsupport {

class RecordingDelegate final : public DeviceConnectionDelegate {
 public:
  struct Connected {
    DeviceInfo info;
    DeviceConnectionToken token;
    std::optional<TouchscreenFingerprint> fingerprint;
  };
  struct Disconnected {
    DeviceInfo info;
    HIDDeviceKey key;
    std::optional<DeviceConnectionToken> token;
  };
  struct Frame {
    TouchFrame points;
    HIDDeviceKey key;
  };

  void deviceConnectionDidConnect(DeviceConnection&, const DeviceInfo& info, DeviceConnectionToken token,
                                  const std::optional<TouchscreenFingerprint>& fingerprint) override {
    connected.push_back({info, token, fingerprint});
  }
  void deviceConnectionDidDisconnect(DeviceConnection&, const DeviceInfo& info, HIDDeviceKey key,
                                     std::optional<DeviceConnectionToken> token) override {
    disconnected.push_back({info, key, token});
  }
  void deviceConnectionDidExhaustTokens(DeviceConnection&) override { ++exhausted; }
  void deviceConnectionDidReceivePoints(DeviceConnection&, const TouchFrame& points, HIDDeviceKey key) override {
    frames.push_back({points, key});
    events.push_back(points.empty() ? "points(empty)" : "points(" + std::to_string(points.size()) + ")");
  }
  void deviceConnectionModeDidChange(DeviceConnection&, ConnectionMode) override {}
  void deviceConnectionDidSwitchInputSource(DeviceConnection&, HIDDeviceKey) override {
    ++sourceSwitches;
    events.emplace_back("switch");
  }
  bool deviceConnectionCanSelectInputSource(DeviceConnection&) override {
    ++selectionQuestions;
    return allowsSelection;
  }
  void deviceConnectionDidObserveAlternateTouch(DeviceConnection&, HIDDeviceKey) override {
    events.emplace_back("alternateTouch");
  }
  void deviceConnectionDidCompleteDescriptorComparison(DeviceConnection&, HIDDeviceKey) override {
    events.emplace_back("completeComparison");
  }
  void deviceConnectionDidEndGuidedDescriptorComparison(DeviceConnection&, HIDDeviceKey, bool allUp) override {
    events.emplace_back(allUp ? "endGuidedComparison(allUp)" : "endGuidedComparison(down)");
  }
  void deviceConnectionDidPreviewHybridTouch(DeviceConnection&, const TouchFrame& points, HIDDeviceKey) override {
    previews.push_back(points);
  }
  void deviceConnectionCaptureStateDidChange(DeviceConnection&) override { ++captureStateChanges; }
  void deviceConnectionDidObserveWizardMouseButton(DeviceConnection&, bool isDown, HIDDeviceKey) override {
    mouseButtons.push_back(isDown);
  }
  void deviceConnectionDidObserveWizardMouseRelease(DeviceConnection&, HIDDeviceKey) override { ++mouseReleases; }
  std::optional<DisplayIdentity> deviceConnectionConfirmedDisplay(DeviceConnection&, DeviceConnectionToken) override {
    return confirmedDisplay;
  }
  std::optional<DisplayIdentity> deviceConnectionDeferredCaptureDisplay(DeviceConnection&, const InstanceKey&,
                                                                        const std::optional<std::string>&) override {
    return deferredDisplay;
  }

  // Every delegate call, for checks that none was made.
  std::size_t calls() const {
    return connected.size() + disconnected.size() + static_cast<std::size_t>(exhausted) + frames.size() +
           static_cast<std::size_t>(sourceSwitches) + previews.size() + static_cast<std::size_t>(captureStateChanges) +
           mouseButtons.size() + static_cast<std::size_t>(mouseReleases);
  }

  std::vector<Connected> connected;
  std::vector<Disconnected> disconnected;
  int exhausted = 0;
  std::vector<Frame> frames;
  int sourceSwitches = 0;
  std::vector<TouchFrame> previews;
  int captureStateChanges = 0;
  std::vector<bool> mouseButtons;
  int mouseReleases = 0;  // confirmed releases of the wizard's mouse-mode button
  // Frames ("points(N)", "points(empty)"), source switches and comparison calls, as they came.
  std::vector<std::string> events;
  bool saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
  // What the question whether an input source may be selected answers, and how often it was asked.
  bool allowsSelection = true;
  int selectionQuestions = 0;
  // What the display questions answer; the tests set them.
  std::optional<DisplayIdentity> confirmedDisplay;
  std::optional<DisplayIdentity> deferredDisplay;
};

// Active contacts of a frame.
inline std::size_t activeContacts(const TouchFrame& points) {
  std::size_t count = 0;
  for (const auto& point : points) count += point.tipSwitch ? 1 : 0;
  return count;
}

struct CapturedTouchscreen {
  DeviceConnectionHarness harness;
  std::shared_ptr<SimHidSystem> system;
  std::shared_ptr<DeviceConnection> layer;
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();

  explicit CapturedTouchscreen(std::map<std::string, std::string, std::less<>> environment = {}) {
    harness.environment = std::move(environment);
    system = std::make_shared<SimHidSystem>(harness.mainQueue, harness.clock);
    harness.hidSystem = system;
    layer = harness.make();
    layer->setDelegate(delegate);
  }

  // Plugs a device, lets the layer match it and opens it exclusively (the capture's open).
  std::shared_ptr<SimHidDevice> plug(SimHidDevice::Script script) {
    auto device = system->plug(std::move(script));
    harness.mainQueue->runUntilIdle();
    // A matched touchscreen is first listened to beside the system; capturing ends that.
    if (const auto matched = record(device); matched && matched->passiveSince) {
      DeviceConnectionTestAccess::stopListening(*layer, matched);
    }
    EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
    return device;
  }

  // Plugs and connects a device in one step.
  std::shared_ptr<SimHidDevice> capture(SimHidDevice::Script script) {
    auto device = plug(std::move(script));
    DeviceConnectionTestAccess::connect(*layer, device);
    return device;
  }

  // Sends a report and lets the queue deliver it.
  void send(const std::shared_ptr<SimHidDevice>& device, std::vector<std::uint8_t> bytes,
            HidStatus result = HidStatus::success) {
    harness.clock->advance(0.008);
    device->sendReport(std::move(bytes), result);
    harness.mainQueue->runUntilIdle();
  }

  std::shared_ptr<InputStreamObservation> observation(const std::shared_ptr<SimHidDevice>& device) const {
    return DeviceConnectionTestAccess::observation(*layer, device->key());
  }
  std::shared_ptr<DiscoveredTouchscreen> record(const std::shared_ptr<SimHidDevice>& device) const {
    return DeviceConnectionTestAccess::discovered(*layer, device->key());
  }
};

inline SimHidDevice::Script touchScreenScript(const fixtures::MultiFingerTouchScreen& screen,
                                              std::map<std::string, HidProperty, std::less<>> properties = {
                                                  {"VendorID", HidProperty{std::int64_t{0x1A2B}}},
                                                  {"ProductID", HidProperty{std::int64_t{0x00C4}}}}) {
  SimHidDevice::Script script;
  script.descriptor = screen.descriptor();
  script.properties = std::move(properties);
  return script;
}

// Ten contacts spread over the panel, all touching.
inline std::vector<fixtures::Slot> tenContacts(std::int64_t shift = 0) {
  std::vector<fixtures::Slot> slots;
  for (std::uint32_t i = 0; i < 10; ++i) {
    slots.push_back({.tip = true, .contactId = i, .x = 300 + 350 * i + shift, .y = 500 + 200 * i + shift});
  }
  return slots;
}

}  // namespace orvelo::testsupport
