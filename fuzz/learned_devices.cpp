// "known_devices.json" is read at every start and may have been edited or damaged; every entry
// is also exportable as a profile. Decoding, re-encoding and export must survive arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "foundation/Json.h"
#include "knowledge/LearnedDevice.h"
#include "knowledge/ProfileExporter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelo;
  const auto document = json::parse(std::span<const std::uint8_t>(data, size));
  if (!document || !document->is_array()) return 0;
  for (const auto& element : *document) {
    const auto device = LearnedDevice::fromJSON(element);
    if (!device) continue;
    (void)device->id();

    // What is written must read back as the same entry.
    const nlohmann::json encoded = *device;
    const auto again = LearnedDevice::fromJSON(encoded);
    if (!again || !(*again == *device)) __builtin_trap();

    const auto profile = ProfileExporter::buildProfile(*device, device->activationBytes, std::nullopt, device->notes);
    if (const auto text = ProfileExporter::exportJSON(profile)) {
      const auto decoded = DeviceProfileV2::decode(*text);
      if (!decoded || !(*decoded == profile)) __builtin_trap();
    }
  }
  return 0;
}
