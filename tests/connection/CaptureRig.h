#pragma once
// A device layer on a scripted HID system, for the tests of capture and shared listening: sim
// touchscreens are plugged through the real manager path, a delegate records what it is told and
// answers the display questions as the test sets them, and device profiles come from a test
// folder (never the user's).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/CapturedTouchscreen.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "decoding/HidUsages.h"
#include "platform/sim/SimHidSystem.h"
#include "support/DisplayFixtures.h"
#include "support/HidFixtures.h"

namespace orvelo::testsupport {

inline HidProperty number(std::int64_t value) { return HidProperty{value}; }

// A touchscreen with a USB identity and the given descriptor.
inline SimHidDevice::Script touchscreenScript(std::vector<std::uint8_t> descriptor, std::int64_t vendorID = 0x1234,
                                              std::int64_t productID = 0x5678) {
  SimHidDevice::Script script;
  script.descriptor = std::move(descriptor);
  script.properties = {{"VendorID", number(vendorID)}, {"ProductID", number(productID)}};
  return script;
}

// A two-finger touch screen, input report 1, no feature report.
inline fixtures::MultiFingerTouchScreen twoFingerScreen() {
  return fixtures::MultiFingerTouchScreen{.fingers = 2, .featureReportId = std::nullopt};
}

struct CaptureRig {
  DeviceConnectionHarness h;
  std::shared_ptr<SimHidSystem> sim = std::make_shared<SimHidSystem>(h.mainQueue, h.clock);
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<DeviceConnection> layer;

  // `profiles`: JSON documents of the device profiles the layer may find.
  explicit CaptureRig(bool captureAllowed = true, const std::vector<std::string>& profiles = {}) {
    const auto folder = h.folder.path() / "profiles";
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      std::ofstream(folder / ("profile-" + std::to_string(i) + ".json")) << profiles[i];
    }
    auto ports = h.ports();
    ports.hid = sim;
    ports.profiles = std::make_shared<DeviceProfileStore>(folder, std::nullopt);
    layer = DeviceConnection::create(h.store, true, captureAllowed, nullptr, ports);
    layer->setDelegate(delegate);
  }

  std::shared_ptr<SimHidDevice> plug(SimHidDevice::Script script) {
    auto device = sim->plug(std::move(script));
    h.mainQueue->runUntilIdle();
    return device;
  }
  std::shared_ptr<DiscoveredTouchscreen> record(const SimHidDevice& device) const {
    return DeviceConnectionTestAccess::discovered(*layer, device.key());
  }
  bool connected(const SimHidDevice& device) const { return DeviceConnectionTestAccess::isConnected(*layer, device.key()); }
  bool listening(const SimHidDevice& device) const {
    const auto r = record(device);
    return r && r->passiveSince.has_value() && device.isOpen() && !device.isSeized();
  }
  void send(SimHidDevice& device, std::vector<std::uint8_t> report) {
    device.sendReport(std::move(report));
    h.mainQueue->runUntilIdle();
  }
  // One finger pressed and lifted 10 ms later on a two-finger screen (report 1).
  void tap(SimHidDevice& device) {
    const auto screen = twoFingerScreen();
    send(device, screen.report({{.tip = true, .contactId = 1, .x = 100, .y = 100}}, 1));
    advance(0.01);
    send(device, screen.report({{.tip = false, .contactId = 1, .x = 100, .y = 100}}, 0));
  }
  void advance(double seconds) { h.mainQueue->advance(seconds); }
  double now() const { return h.clock->uptime(); }
};

// The cookies of the input elements with this usage, in descriptor order.
inline std::vector<std::uint32_t> cookiesOf(const HidDevice& device, std::uint32_t usagePage, std::uint32_t usage) {
  std::vector<std::uint32_t> cookies;
  for (const auto& element : device.elements()) {
    if (isInputElementType(element.type) && element.usagePage == usagePage && element.usage == usage) {
      cookies.push_back(element.cookie);
    }
  }
  return cookies;
}

inline const HIDElement* elementOf(const HidDevice& device, std::uint32_t cookie) {
  for (const auto& element : device.elements()) {
    if (element.cookie == cookie) return &element;
  }
  return nullptr;
}

}  // namespace orvelo::testsupport
