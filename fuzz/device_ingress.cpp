// A captured touchscreen's descriptor and every report it sends come from its firmware. A fuzzed
// descriptor is connected as a seized sim device, then a fuzzed stream of reports (delivered by
// the device, or handed to the report path directly with any status, length and timestamp),
// timer turns, input resets, wizard targeting and reconnections runs through the device layer,
// with a guided setup check in between: its members in any order, fuzzed mode writes and
// controller answers to feature reads, ending in a commit or a cancellation. Nothing may crash or
// read outside the report buffer; delivered frames belong to the device and stay on 0...32767;
// and no check outlives its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceSetupCheck.h"
#include "connection/DeviceConnectionHarness.h"
#include "platform/sim/SimHidSystem.h"
#include "support/FuzzInput.h"

namespace {

using namespace orvelo;
using Access = DeviceConnectionTestAccess;

class CheckingDelegate final : public DeviceConnectionDelegate {
 public:
  explicit CheckingDelegate(HIDDeviceKey key) : key_(key) {}
  void deviceConnectionDidConnect(DeviceConnection&, const DeviceInfo&, DeviceConnectionToken,
                                  const std::optional<TouchscreenFingerprint>&) override {}
  void deviceConnectionDidDisconnect(DeviceConnection&, const DeviceInfo&, HIDDeviceKey,
                                     std::optional<DeviceConnectionToken>) override {}
  void deviceConnectionDidExhaustTokens(DeviceConnection&) override {}
  void deviceConnectionDidReceivePoints(DeviceConnection&, const TouchFrame& points, HIDDeviceKey key) override {
    if (key != key_) std::abort();
    for (const auto& point : points) {
      if (point.x > TouchPoint::kMaxCoordinate || point.y > TouchPoint::kMaxCoordinate) std::abort();
    }
  }
  void deviceConnectionModeDidChange(DeviceConnection&, ConnectionMode) override {}

 private:
  HIDDeviceKey key_;
};

constexpr HidStatus kStatuses[] = {HidStatus::success, HidStatus::success, HidStatus::noDevice, HidStatus::error};

// One member of the setup check on the device side, chosen by `op`.
void runWizardMember(DeviceConnection& connection, std::uint8_t op, fuzzing::ByteReader& in) {
  DeviceSetupCheck& layer = connection.setupCheck();
  switch (op % 14) {
    case 0:
      layer.wizardCandidates();
      break;
    case 1:
      layer.beginWizardInputObservation();
      break;
    case 2:
      layer.refreshWizardInputListener();
      break;
    case 3:
      layer.selectVerifiedHybridInputForWizard(in.byte() & 1);
      break;
    case 4:
      layer.selectWizardElementFraming();
      break;
    case 5:
      layer.retryDefaultFramingAfterReportedNoResponse();
      break;
    case 6:
      layer.restoreWizardElementFraming();
      break;
    case 7: {
      const auto choice = in.byte();
      layer.selectWizardDescriptorCandidate(choice & 1, choice & 2);
      break;
    }
    case 8:
      layer.allowWizardDisplayConfirmation();
      break;
    case 9: {
      const auto bytes = in.bytes(in.byte() % 8);
      if (in.byte() & 1) {
        layer.applyWizardActivation(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      } else {
        layer.applyWizardActivationBeforeDisplaySelection(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      }
      break;
    }
    case 10:
      layer.recordWizardModeNoResponse();
      layer.prepareNextWizardModeAfterNoResponse();
      break;
    case 11:
      layer.requestWizardRestoredModeAlternative();
      break;
    case 12:
      layer.retainWizardCaptureAfterDisplayConfirmation();
      break;
    case 13:
      layer.endWizardGuidedSingleObservation();
      layer.wizardCatalogDisplayHints();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One store folder for the whole run; every input gets its own HID system and layer.
  static auto* harness = new testsupport::DeviceConnectionHarness();
  fuzzing::ByteReader in{{data, size}};

  SimHidDevice::Script script;
  const std::size_t descriptorLength = in.u16() % 1024;
  const auto descriptor = in.bytes(descriptorLength);
  script.descriptor.assign(descriptor.begin(), descriptor.end());
  const std::uint8_t flags = in.byte();
  if (flags & 1) {
    script.properties["VendorID"] = HidProperty{std::int64_t{in.u16()}};
    script.properties["ProductID"] = HidProperty{std::int64_t{in.u16()}};
  }
  if (flags & 2) script.properties["MaxInputReportSize"] = HidProperty{std::int64_t{in.u16()}};

  auto system = std::make_shared<SimHidSystem>(harness->mainQueue, harness->clock);
  harness->hidSystem = system;
  auto layer = harness->make();
  const auto device = system->plug(std::move(script));
  harness->mainQueue->runUntilIdle();
  const auto key = device->key();
  layer->setDelegate(std::make_shared<CheckingDelegate>(key));
  device->open(HidOpenMode::seize);
  Access::connect(*layer, device, flags & 4, flags & 8);

  while (!in.rest.empty()) {
    switch (in.byte() % 9) {
      case 0: {  // a report the device sends: report callback, then its element values
        const auto bytes = in.bytes(in.byte());
        const auto status = kStatuses[in.byte() % 4];
        harness->clock->advance(0.004);
        device->sendReport({bytes.begin(), bytes.end()}, status);
        harness->mainQueue->runUntilIdle();
        break;
      }
      case 1: {  // the report path directly: any status, a true length beyond what was copied, any timestamp
        const auto* connection = Access::connection(*layer, key);
        if (!connection) break;
        const auto copied = in.bytes(in.byte());
        const auto capacity = static_cast<std::size_t>(connection->capture->capacity());
        const auto held = copied.first(std::min(copied.size(), capacity));
        const std::int64_t length = static_cast<std::int64_t>(copied.size()) + static_cast<std::int16_t>(in.u16()) % 8;
        const std::uint64_t timestamp = harness->clock->hostTicks() - in.u16();
        Access::onInputReport(*layer, key, kStatuses[in.byte() % 4], in.byte(), held, length, timestamp);
        break;
      }
      case 2:
        harness->mainQueue->advance(in.byte() * 0.002);
        break;
      case 3:
        if (Access::connection(*layer, key)) Access::resetDeviceInput(*layer, key, in.byte() & 1);
        break;
      case 4:
        if (in.byte() & 1) {
          layer->runtime().setWizardTarget(key);
        } else {
          layer->runtime().clearWizardTarget();
        }
        break;
      case 5:
        layer->noteGestureOutput(in.byte() & 1 ? TouchGestureOutput::scroll : TouchGestureOutput::zoom, key);
        break;
      case 6: {
        Access::disconnect(*layer, device);
        device->open(HidOpenMode::seize);
        const auto flags2 = in.byte();
        Access::connect(*layer, device, flags2 & 1, flags2 & 2);
        break;
      }
      case 7:
        runWizardMember(*layer, in.byte(), in);
        harness->mainQueue->runUntilIdle();
        break;
      case 8: {  // what the controller answers to a feature read from now on
        const std::uint8_t reportID = in.byte();
        const auto bytes = in.bytes(in.byte() % 16);
        device->setFeatureAnswer(reportID, {.status = kStatuses[in.byte() % 4], .bytes = {bytes.begin(), bytes.end()}});
        break;
      }
    }
  }

  // The check ends as the coordinator would end it.
  switch ((flags >> 4) % 4) {
    case 0:
      layer->setupCheck().cancelWizardSession();
      break;
    case 1:
      layer->setupCheck().finishSingleTouchWizardResult(flags & 64);
      break;
    case 2:
      layer->setupCheck().finishMultitouchWizardResult(std::nullopt);
      break;
    case 3: {
      const auto& last = layer->runtime().lastWizardApplication();
      layer->setupCheck().finishMultitouchWizardResult(last ? std::optional(last->bytes) : std::nullopt);
      break;
    }
  }
  if (layer->runtime().wizardTargetKey()) std::abort();
  harness->mainQueue->runUntilIdle();
  layer.reset();
  // Timers the layer left behind hold only weak references to it: running them out frees them,
  // so one input's allocations balance and the leak check does not scan the heap after it.
  harness->mainQueue->advance(60.0);
  // The harness keeps every manager a layer made; dropping them keeps one input's allocations
  // balanced, so the leak check does not scan the heap after every input.
  harness->hid->managers.clear();
  return 0;
}
