// A touchscreen that is only listened to hands the device layer its report descriptor and then a
// stream of reports and element values, all from outside. Whatever they hold, listening must
// never read past a report, crash, or leave the attachment both listened to and captured; a
// captured attachment is always seized.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "connection/DeviceConnectionHarness.h"
#include "platform/sim/SimHidSystem.h"
#include "support/FuzzInput.h"

namespace {

using orvelo::DeviceConnectionTestAccess;

void checkInvariants(const orvelo::DeviceConnection& layer, const orvelo::SimHidDevice& device) {
  const auto record = DeviceConnectionTestAccess::discovered(layer, device.key());
  if (!record) return;
  const bool connected = DeviceConnectionTestAccess::isConnected(layer, device.key());
  if (connected && record->passiveSince) __builtin_trap();
  if (connected && !device.isSeized()) __builtin_trap();
  if (record->passiveSince && !device.isOpen()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvelo::fuzzing::ByteReader in{std::span<const std::uint8_t>(data, size)};
  // The folder, stores and profiles are made once: nothing here writes to them.
  static orvelo::testsupport::DeviceConnectionHarness h;
  static const auto profiles =
      std::make_shared<orvelo::DeviceProfileStore>(h.folder.path() / "profiles", std::nullopt);
  auto sim = std::make_shared<orvelo::SimHidSystem>(h.mainQueue, h.clock);
  auto ports = h.ports();
  ports.hid = sim;
  ports.profiles = profiles;
  auto layer = orvelo::DeviceConnection::create(h.store, true, true, nullptr, ports);

  orvelo::SimHidDevice::Script script;
  const auto descriptor = in.bytes(in.u16() % 1024);
  script.descriptor.assign(descriptor.begin(), descriptor.end());
  script.properties = {{"VendorID", orvelo::HidProperty{std::int64_t{in.u16()}}},
                       {"ProductID", orvelo::HidProperty{std::int64_t{in.u16()}}}};
  const auto device = sim->plug(std::move(script));
  h.mainQueue->runUntilIdle();

  for (int step = 0; step < 64 && !in.rest.empty(); ++step) {
    const auto record = DeviceConnectionTestAccess::discovered(*layer, device->key());
    switch (in.byte() % 6) {
      case 0: {  // a report through the device, as it would arrive
        const auto bytes = in.bytes(in.byte());
        device->sendReport(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        break;
      }
      case 1: {  // a report callback with any ID, claimed length and time
        const std::uint32_t reportID = in.byte();
        const auto bytes = in.bytes(in.byte());
        const std::size_t length = bytes.size() + in.byte() % 3;
        const std::uint64_t timestamp = h.clock->hostTicks() + in.u16() - 0x8000;
        DeviceConnectionTestAccess::passiveReport(
            *layer, device->key(),
            orvelo::HidInputReport{.result = in.byte() % 4 == 0 ? orvelo::HidStatus::error : orvelo::HidStatus::success,
                                   .type = orvelo::HidReportType::input,
                                   .reportID = reportID,
                                   .bytes = bytes,
                                   .length = length,
                                   .timestamp = timestamp});
        break;
      }
      case 2:  // listen again with the report path considered
        if (record) {
          DeviceConnectionTestAccess::stopListening(*layer, record);
          record->lastReleaseReason = orvelo::CaptureReleaseReason::targetUnavailable;
          DeviceConnectionTestAccess::startListening(*layer, record);
        }
        break;
      case 3:
        layer->setCaptureAllowed(!layer->captureAllowed());
        break;
      case 4:
        h.mainQueue->advance(in.byte() / 10.0);
        break;
      default:
        h.clock->advance(in.byte() / 1000.0);
        break;
    }
    h.mainQueue->runUntilIdle();
    checkInvariants(*layer, *device);
  }
  sim->unplug(device);
  h.mainQueue->runUntilIdle();
  layer.reset();
  // Timers the layer left behind hold only weak references to it: running them out frees them,
  // so one input's allocations balance and the leak check does not scan the heap after it.
  h.mainQueue->advance(60.0);
  return 0;
}
