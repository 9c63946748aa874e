// A fuzzed report descriptor becomes a scripted device; its contact slots and comparison fields
// are worked out as the device layer does, and when a comparison can run, the rest of the input
// is played into it as element values (cookie index and value pairs), with time moving on.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "connection/DeviceConnection.h"
#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimHidDevice.h"

using namespace orvelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First two bytes: descriptor length (big-endian); then the descriptor, then the value stream.
  const std::size_t descriptorLength = std::min<std::size_t>((std::size_t{data[0]} << 8) | data[1], size - 2);
  const std::span<const std::uint8_t> descriptor(data + 2, descriptorLength);
  std::span<const std::uint8_t> stream(data + 2 + descriptorLength, size - 2 - descriptorLength);

  auto clock = std::make_shared<FakeClock>();
  auto queue = std::make_shared<ManualMainQueue>(clock);
  SimHidDevice::Script script;
  script.descriptor.assign(descriptor.begin(), descriptor.end());
  const auto device = std::make_shared<SimHidDevice>(std::move(script), queue, clock);

  const auto metadata = DeviceConnection::readDeviceMetadata(*device);
  const auto slots = DeviceConnection::buildContactSlotMap(*device);
  (void)DeviceConnection::descriptorFacts(*device, metadata.hasContactCount);
  const auto rangeX = metadata.axes.x.value_or(AxisRange(0, 32767));
  const auto rangeY = metadata.axes.y.value_or(AxisRange(0, 32767));
  const auto fields = DeviceConnection::parserComparisonFields(*device, slots, rangeX, rangeY);
  if (fields.empty()) return 0;

  std::int64_t slotCount = 0;
  for (const auto& [cookie, slot] : slots) slotCount = std::max<std::int64_t>(slotCount, slot + 1);
  HIDReportParser::FlushConfig current;
  current.flushOnTipRelease = stream.empty() ? false : (stream[0] & 1) != 0;
  current.flushOnContactCount = stream.empty() ? false : (stream[0] & 2) != 0;
  auto comparison = ParserComparison::create(rangeX, rangeY, slotCount, current, true,
                                             [clock] { return clock->uptime(); }, queue);
  if (!comparison) return 0;

  std::vector<ParserComparison::Field> byIndex;
  for (const auto& [cookie, field] : fields) byIndex.push_back(field);
  // Three bytes per value: field index, then a 16-bit value biased so small negatives occur.
  while (stream.size() >= 3) {
    const auto& field = byIndex[stream[0] % byIndex.size()];
    const std::int64_t value = static_cast<std::int64_t>((stream[1] << 8) | stream[2]) - 16;
    comparison->observe(field, value);
    if (stream[0] == 0xFF) queue->advance(1.0);
    stream = stream.subspan(3);
  }
  (void)comparison->idleAlternative();
  (void)comparison->hasConfirmedIdle();
  return 0;
}
