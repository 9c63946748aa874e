// The touch-experience record is stored as binary property-list bytes inside the settings file,
// which may have been edited or damaged. Decoding must refuse anything malformed without crashing,
// and a record it accepts must store and read back to the same bytes (compared as bytes, so that
// a NaN read from the file does not count as a change).
#include <cstddef>
#include <cstdint>
#include <span>

#include "settings/TouchExperienceCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelo;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)decodeVersionHeader(bytes);
  const auto record = decodeExperienceRecordData(bytes);
  if (!record) return 0;
  const auto stored = encodeExperienceRecordData(*record);
  if (!stored) __builtin_trap();
  const auto again = decodeExperienceRecordData(*stored);
  if (!again) __builtin_trap();
  const auto storedAgain = encodeExperienceRecordData(*again);
  if (!storedAgain || *storedAgain != *stored) __builtin_trap();
  return 0;
}
