// The display pairings file as it lies on disk, byte for byte. Loading must never crash: it
// either gives a healthy set of entries or a reason to fail closed. A healthy load saved again
// must load back to the same entries and save to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "routing/MonitorMappingStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orvelo::MonitorMappingStore;
  const auto loaded = MonitorMappingStore::decodeFile(std::span(data, size));
  if (!loaded) {
    (void)MonitorMappingStore::describe(loaded.error());
    return 0;
  }
  const auto saved = MonitorMappingStore::encodeFile(*loaded);
  const auto reloaded = MonitorMappingStore::decodeFile(saved);
  if (!reloaded || *reloaded != *loaded) __builtin_trap();
  if (MonitorMappingStore::encodeFile(*reloaded) != saved) __builtin_trap();
  return 0;
}
