#pragma once
// A device layer with touchscreens that have a Device Mode report (feature report 3, the mode in
// its first payload byte, reading 03 00 00 in mouse mode), each on a USB port of its own in the
// registry tree, for the mode history tests: plans, candidate keys, a claimed attempt, a
// connection with an input observation, and the activation runtime's record of it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "foundation/Crypto.h"
#include "platform/sim/SimHidSystem.h"
#include "support/HidFixtures.h"

namespace orvelo::testsupport {

// Where a touchscreen is plugged: a USB device, its interface and the HID entry below.
struct ModeTestPort {
  std::uint64_t usbDevice = 0;
  std::uint64_t usbInterface = 0;
  std::uint64_t hidEntry = 0;
};

// What one touchscreen says about itself.
struct ModeTestUnit {
  std::optional<std::string> serial = "TS-1";
  std::optional<HidProperty> version = HidProperty{std::int64_t{0x0102}};
  std::optional<std::int64_t> location{};  // with "USB" transport: a port identity
  bool descriptor = true;                  // false: "ReportDescriptor" is not data
};

struct ModeHistoryHarness : DeviceConnectionHarness {
  using Bytes = std::vector<std::uint8_t>;
  using Access = DeviceConnectionTestAccess;

  static constexpr std::int64_t kVendor = 0x1234;
  static constexpr std::int64_t kProduct = 0x5678;
  static constexpr std::uint8_t kModeReport = 3;
  inline static const Bytes kOriginal{0x03, 0x00, 0x00};
  inline static const Bytes kUpdated{0x03, 0x02, 0x00};

  using Port = ModeTestPort;
  using Unit = ModeTestUnit;

  std::vector<std::uint8_t> descriptor = fixtures::touchScreenWithDeviceConfiguration();
  std::string descriptorHash = sha256Hex(descriptor);
  std::shared_ptr<DeviceConnection> layerPtr;
  // Plugs devices only (nothing listens to it): the layer hears of them from the hand-driven
  // manager.
  SimHidSystem sim{mainQueue, clock};

  DeviceConnection& layer() {
    if (!layerPtr) layerPtr = make();
    return *layerPtr;
  }

  Port addPort(std::int64_t interface = 0) {
    Port port;
    port.usbDevice = registry->add(UsbRegistryKind::usbDevice, 0);
    port.usbInterface = registry->add(UsbRegistryKind::usbInterface, port.usbDevice,
                                      {{"bInterfaceNumber", HidProperty{interface}}});
    port.hidEntry = registry->add(UsbRegistryKind::hidDevice, port.usbInterface);
    return port;
  }

  // Makes the touchscreen and reports it matched, on a new port unless one is given.
  std::shared_ptr<SimHidDevice> plug(const Unit& unit = {}, std::optional<Port> port = std::nullopt) {
    const Port at = port ? *port : addPort();
    SimHidDevice::Script script{.descriptor = descriptor, .registryEntry = at.hidEntry};
    script.properties = {{"VendorID", HidProperty{kVendor}}, {"ProductID", HidProperty{kProduct}}};
    if (unit.serial) script.properties.emplace("SerialNumber", HidProperty{*unit.serial});
    if (unit.version) script.properties.emplace("VersionNumber", *unit.version);
    if (unit.location) {
      script.properties.emplace("LocationID", HidProperty{*unit.location});
      script.properties.emplace("Transport", HidProperty{std::string("USB")});
    }
    if (!unit.descriptor) script.properties.emplace("ReportDescriptor", HidProperty{std::int64_t{0}});
    layer();
    auto made = sim.plug(std::move(script));
    mainQueue->runUntilIdle();
    made->setFeatureAnswer(kModeReport, {.bytes = kOriginal});
    touchscreenManager().matched(made);
    return made;
  }

  // Unplugs the touchscreen and reports it removed.
  void unplug(const std::shared_ptr<SimHidDevice>& device) {
    sim.unplug(device);
    touchscreenManager().removed(device);
  }

  std::shared_ptr<DiscoveredTouchscreen> record(const std::shared_ptr<SimHidDevice>& device) {
    return Access::discovered(layer(), device->key());
  }

  std::optional<TouchscreenFingerprint> fingerprintOf(const HidDevice& device) const {
    const auto axes = DeviceConnection::readDeviceMetadata(device).axes;
    return DeviceConnection::fingerprint(device, axes.x, axes.y, 10, sha256Hex(descriptor));
  }

  // The plans of the attachment as connecting works them out, with local history keys.
  DeviceModePlanning plan(const std::shared_ptr<SimHidDevice>& device) {
    const auto layouts = HIDFeatureLayout::parse(descriptor, 11);
    const std::vector<FeatureReportProbe::ReportInfo> reports{{.reportID = kModeReport, .currentValue = kOriginal}};
    return Access::planDeviceModes(layer(), record(device), *device, descriptorHash,
                                   layouts ? std::optional(*layouts) : std::nullopt, reports, std::nullopt,
                                   std::nullopt, fingerprintOf(*device), std::nullopt);
  }

  // A connection for the device with a fresh input observation, admitted into the runtime with a
  // diagnostic record.
  std::shared_ptr<InputStreamObservation> connect(const std::shared_ptr<SimHidDevice>& device) {
    auto observation = InputStreamObservation::create(false, 0, false);
    ConnectedDevice connection;
    connection.device = device;
    connection.name = "Touchscreen";
    connection.inputObservation = observation;
    Access::addConnection(layer(), device->key(), std::move(connection));
    DeviceConnection::Runtime::State state;
    state.diagnostic = DiagnosticSnapshot{};
    layer().runtime().admit(device->key(), std::move(state));
    return observation;
  }

  // Claims the sequence's next attempt in the connection's current input epoch, as a write does,
  // and marks its plan written.
  ModeCandidateSequence::Attempt claimAndApply(const std::shared_ptr<SimHidDevice>& device,
                                               const std::shared_ptr<InputStreamObservation>& observation) {
    auto& r = *record(device);
    const auto scope = Access::modeSequenceScope(layer(), r);
    const Uuid epoch = observation->inputEpoch().generation();
    const auto attempt = r.modeSequence->claimNext(scope.value(), epoch, epoch, kOriginal).value();
    r.modeSequenceAttempt = attempt;
    r.appliedModePlan = attempt.plan;
    return attempt;
  }

  // The write went out: the connection's input starts a new epoch, and the sequence observes the
  // attempt in it with a trial token of that epoch.
  AdaptationTrial::Token submit(const std::shared_ptr<SimHidDevice>& device,
                                const std::shared_ptr<InputStreamObservation>& observation,
                                const ModeCandidateSequence::Attempt& attempt) {
    observation->beginInputEpoch(clock->hostTicks(), {});
    const AdaptationTrial::Token token{observation->inputEpoch().generation(), Uuid::random()};
    record(device)->modeSequence->recordSubmission(attempt, token);
    return token;
  }

  // A trial of the input session `session` that proved two independent contacts.
  static AdaptationTrial verifiedTrial(const Uuid& session) {
    AdaptationTrial trial;
    const auto token = trial.begin(session, 0).value();
    trial.startObserving(0, 0, false, true);
    double at = 0;
    for (const auto& frame : {TouchFrame{{true, 1, 1000, 1000}, {true, 2, 20000, 20000}},
                              TouchFrame{{true, 1, 2000, 1000}, {true, 2, 20000, 20000}},
                              TouchFrame{{true, 1, 2000, 1000}, {true, 2, 21000, 20000}},
                              TouchFrame{{true, 1, 2000, 1000}, {true, 2, 21000, 20000}}, TouchFrame{}}) {
      trial.observe(frame, token, at += 0.1);
    }
    return trial;
  }

  const DiagnosticSnapshot& diagnostic(const std::shared_ptr<SimHidDevice>& device) {
    return *layer().runtime().state(device->key())->diagnostic;
  }
  const std::vector<std::string>& activationLog(const std::shared_ptr<SimHidDevice>& device) {
    return layer().runtime().state(device->key())->activationLog;
  }
};

}  // namespace orvelo::testsupport
