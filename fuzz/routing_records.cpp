// The mapping file, the stored display choice and device property texts reach the routing
// records from outside: stored JSON byte for byte, and identifier strings as a controller
// reports them. Decoding must never crash; whatever decodes must encode and decode back to the
// same record; calibration checks and mapping must stay defined on any decoded corners; and
// property normalisation must be idempotent on any bytes, valid UTF-8 or not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/CalibrationQuality.h"
#include "calibration/DeviceTouchCalibration.h"
#include "foundation/JsonCoding.h"
#include "routing/DisplayIdentity.h"
#include "routing/HIDInstanceNormalization.h"
#include "routing/StoredMonitorMapping.h"
#include "routing/TargetState.h"
#include "routing/TouchscreenFingerprint.h"

namespace {

using namespace orvelo;

template <class T>
void roundTrips(const json::Json& document) {
  const auto decoded = json::decode<T>(document);
  if (!decoded) return;
  const json::Json encoded = *decoded;
  const auto again = json::decode<T>(encoded);
  if (!again || !(*again == *decoded)) __builtin_trap();
}

void exerciseCalibration(const DeviceTouchCalibration& calibration) {
  (void)calibration.isValid();
  (void)calibration.map(TouchPoint(true, 0, 16000, 100), Rect(0, 0, 1920, 1080));
  CalibrationCorners captured;
  for (const auto& corner : calibration.rawCorners) {
    std::vector<double> extended = corner;
    extended.resize(4, 0);
    captured.push_back(std::move(extended));
  }
  (void)CalibrationQuality::check(captured, 32767, 32767, true);
  (void)CalibrationQuality::hasInvertibleCorners(calibration.rawCorners);
  (void)CalibrationMath::verifiesCenter(16384, 16384, captured, Rect(0, 0, 1920, 1080));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto document = json::parse(std::span(data, size))) {
    roundTrips<StoredMonitorMapping>(*document);
    roundTrips<TargetState>(*document);
    roundTrips<TouchscreenFingerprint>(*document);
    roundTrips<DeviceTouchCalibration>(*document);
    if (const auto mapping = json::decode<StoredMonitorMapping>(*document)) {
      (void)mapping->isStructurallyValid();
      (void)mapping->conflictsWithFingerprint({mapping->instanceKey, TouchscreenModel(1, 1, 4095, 4095, 10)});
      if (mapping->touchCalibration) exerciseCalibration(*mapping->touchCalibration);
    }
    if (const auto calibration = json::decode<DeviceTouchCalibration>(*document)) exerciseCalibration(*calibration);
  }

  if (const auto identity = DisplayIdentity::fromString(text)) {
    if (DisplayIdentity::fromString(identity->uuidString()) != identity) __builtin_trap();
  }

  if (const auto normalized = HIDInstanceNormalization::normalizedString(text)) {
    if (normalized->empty() || HIDInstanceNormalization::normalizedString(*normalized) != normalized) __builtin_trap();
  }
  (void)HIDInstanceNormalization::normalized(std::vector<std::uint8_t>(data, data + size));
  std::uint64_t number = 0;
  std::memcpy(&number, data, size < sizeof number ? size : sizeof number);
  (void)HIDInstanceNormalization::normalized(number);
  return 0;
}
