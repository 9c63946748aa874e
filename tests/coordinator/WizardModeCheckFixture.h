#pragma once
// A setup check over the coordinator's own device layer: one sim screen chosen as the shared
// output, and a captured touchscreen whose firmware answers Device Mode writes (feature report 3,
// reading 03 00 00 in mouse mode; a write takes effect), attached and captured as the device layer
// would have found it: on a USB port of its own (the mode-write journal keys its record by the
// port), holding a capture lease an earlier touch verified.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/RoutedCoordinator.h"
#include "observation/ObservedFrameOrigins.h"
#include "platform/sim/SimUsbRegistryTree.h"
#include "support/DisplayFixtures.h"
#include "support/HidFixtures.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo::testsupport {

using Kind = TouchSetupWizardStep::Kind;

// How many times the coordinator logged exactly `message` at info level.
inline std::size_t coordinatorInfoLines(const CaptureLogSink& logs, const std::string& message) {
  const auto records = logs.records();
  return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const LogRecord& record) {
    return record.category == "HIDManager" && record.level == LogLevel::info && record.message == message;
  }));
}

struct WizardModeCheck {
  static constexpr std::uint8_t kModeReport = 3;
  inline static const std::vector<std::uint8_t> kMouseMode{0x03, 0x00, 0x00};

  std::shared_ptr<SimUsbRegistryTree> usb = std::make_shared<SimUsbRegistryTree>();
  RoutedCoordinator r{{screen(1, 0, 1)}, nullptr, usb};
  std::shared_ptr<SimHidDevice> device;

  WizardModeCheck() {
    r.storeSharedChoice(DisplayTargetSelection{testing::displayIdentity(1), 0}, SelectionProvenance::manual);
    device = plug();
  }

  HIDManager& manager() { return *r.manager; }
  DeviceConnection& layer() { return r.layer(); }
  void settle() { r.c.sim.mainQueue->runUntilIdle(); }

  std::shared_ptr<SimHidDevice> plug(const std::string& serial = "TS-1") {
    const auto usbDevice = usb->add(UsbRegistryKind::usbDevice, 0);
    const auto usbInterface =
        usb->add(UsbRegistryKind::usbInterface, usbDevice, {{"bInterfaceNumber", HidProperty{std::int64_t{0}}}});
    SimHidDevice::Script script;
    script.descriptor = fixtures::touchScreenWithDeviceConfiguration();
    script.registryEntry = usb->add(UsbRegistryKind::hidDevice, usbInterface);
    script.properties = {{"VendorID", HidProperty{std::int64_t{0x1A2B}}},
                         {"ProductID", HidProperty{std::int64_t{0x00C4}}},
                         {"SerialNumber", HidProperty{serial}},
                         {"VersionNumber", HidProperty{std::int64_t{0x0102}}}};
    script.featureAnswers[kModeReport] = {.bytes = kMouseMode};
    auto plugged = r.c.sim.hid->plug(std::move(script));
    settle();
    EXPECT_EQ(plugged->open(HidOpenMode::seize), HidStatus::success);
    // Without the hardware started the layer matches nothing itself: the attachment is added.
    auto attachment = std::make_shared<DiscoveredTouchscreen>(plugged, 0.0);
    attachment->captureLease = TouchCaptureLease::capturedAt(r.c.sim.clock->uptime());
    attachment->captureLease->verified = true;
    DeviceConnectionTestAccess::addAttachment(layer(), attachment);
    DeviceConnectionTestAccess::connect(layer(), plugged);
    settle();
    return plugged;
  }

  // One frame of the touchscreen's element parser through the device layer, and its main-queue turn.
  void frame(const TouchFrame& points) {
    DeviceConnectionTestAccess::onTouchFrame(layer(), points, device->key(),
                                             ObservedFrameOrigins::Origin::elementInterpreter);
    settle();
  }
  void lift() { frame({}); }
  // Time passes (a written mode settles for 0.1 s before its frames count).
  void wait(double seconds) { r.c.sim.mainQueue->advance(seconds); }
  // One finger swept 3000 raw units over five frames, then lifted: the input check's proof.
  void swipe() {
    for (std::uint16_t i = 0; i < 5; ++i) frame({TouchPoint(true, 1, static_cast<std::uint16_t>(1000 + 750 * i), 2000)});
    lift();
  }
  // Two fingers that move one at a time, then lift one after the other: proven multi-touch.
  void independentPair() {
    const auto pair = [](std::uint16_t x1, std::uint16_t x2) {
      return TouchFrame{TouchPoint(true, 1, x1, 1000), TouchPoint(true, 2, x2, 1000)};
    };
    lift();
    frame(pair(1000, 6000));
    frame(pair(1500, 6000));
    frame(pair(1500, 6500));
    frame(pair(1500, 6500));
    frame({TouchPoint(true, 2, 6500, 1000)});
    lift();
  }
  // A run begun and past its input check: the mode in force is being checked for two fingers.
  void runToCurrentModeCheck() {
    manager().setupCheck().startTouchWizard();
    ASSERT_TRUE(manager().setupCheck().beginWizard());
    settle();
    swipe();
    ASSERT_EQ(step(), Kind::checkingCurrentMultitouch);
  }

  std::optional<Kind> step() {
    const auto& published = manager().setupCheck().wizardStep().get();
    return published ? std::optional(published->kind()) : std::nullopt;
  }
  const std::vector<SimHidDevice::FeatureWrite>& writes() { return device->featureWrites(); }
  const std::vector<std::string>& activationLog() {
    return layer().runtime().state(device->key())->activationLog;
  }
  bool logged(const std::string& line) {
    const auto& lines = activationLog();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::shared_ptr<DiscoveredTouchscreen> record() { return DeviceConnectionTestAccess::discovered(layer(), device->key()); }

  // ---- Losing the touchscreen ----
  // The device layer ends the capture on its own (another touch report became active), putting
  // back a mode it wrote first; the touchscreen stays attached and can be captured again.
  void endCapture() {
    DeviceConnectionTestAccess::expireCapture(layer(), device->key(),
                                              CaptureReleaseReason::descriptorAlternativeBecameActive);
    settle();
  }
  // The touchscreen is unplugged: its attachment goes with the capture.
  void unplug() {
    DeviceConnectionTestAccess::removeAttachment(layer(), device->key());
    DeviceConnectionTestAccess::disconnect(layer(), device);
    settle();
  }

  // ---- Input as the wire delivers it, a second mode, a reconnection ----
  // One input report of the touchscreen through the sim device: the raw report and its element
  // values, so the device layer sees every tip press and release itself (frame() skips them).
  // x and y in the descriptor's 0...4095. Each report comes one 10 ms scan after the previous one:
  // the raw path drops a report no newer than the last.
  void report(std::initializer_list<fixtures::Slot> slots) {
    wait(0.01);
    const auto down = std::count_if(slots.begin(), slots.end(), [](const fixtures::Slot& s) { return s.tip; });
    scanTime += 100;  // in the Scan Time unit of 100 us
    device->sendReport(fixtures::MultiFingerTouchScreen{}.report(slots, static_cast<std::uint32_t>(down), scanTime));
    settle();
  }
  std::uint32_t scanTime = 0;
  // A reviewed profile's plan ahead of the descriptor's, as the device layer orders them: the same
  // report with Device Mode 3 (the layer plans 2 or 3), tried first.
  void offerProfileMode() {
    const auto descriptorPlan = record()->modePlan;
    ASSERT_TRUE(descriptorPlan && record()->modeSequence);
    FeatureModePlan profilePlan = *descriptorPlan;
    profilePlan.candidate = ActivationCandidate{kModeReport, {0x03, 0x00}, ActivationCandidate::Source::knownProfile};
    profilePlan.updatedWireReport = {kModeReport, 0x03, 0x00};
    record()->modePlan = profilePlan;
    record()->modeSequence = ModeCandidateSequence(record()->modeSequence->scope(), {profilePlan, *descriptorPlan});
  }
  // The touchscreen's connection closed and opened again (its attachment and lease stay): the
  // device layer plans its modes and restores a remembered element framing anew.
  void reconnect() {
    DeviceConnectionTestAccess::disconnect(layer(), device);
    ASSERT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
    DeviceConnectionTestAccess::connect(layer(), device);
    settle();
  }
};

}  // namespace orvelo::testsupport
