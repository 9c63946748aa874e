// Journal records are read back from disk after a crash, and the boot identifier comes from the
// kernel; neither parser may misbehave on any bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "activation/ModeWriteJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto record = orvelo::ModeWriteJournal::Record::decode(bytes)) {
    // What decodes must survive its own encoding unchanged.
    const auto again = orvelo::ModeWriteJournal::Record::decode(record->encode());
    if (!again || !(*again == *record)) __builtin_trap();
  }
  if (auto session = orvelo::parseBootSession(bytes)) {
    if (session->toString().size() != 36) __builtin_trap();
  }
  return 0;
}
