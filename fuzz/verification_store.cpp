// The verification store reads its file from disk at every launch; whatever the bytes, decoding
// either rejects them or yields a file that keeps every acceptance rule and survives its own
// encoding unchanged.
#include <cstddef>
#include <cstdint>
#include <span>

#include "activation/ModeVerificationStore.h"

namespace {

using orvelo::ModeVerificationStore;

bool keepsTheRules(const ModeVerificationStore::File& file) {
  constexpr auto kMax = ModeVerificationStore::kMaxListEntries;
  if (file.version != ModeVerificationStore::kFileVersion || file.verified.size() > kMax) return false;
  for (const auto& digest : file.verified) {
    if (!ModeVerificationStore::isDigest(digest)) return false;
  }
  if (file.preferred) {
    if (file.preferred->size() > kMax) return false;
    for (const auto& digest : *file.preferred) {
      if (!ModeVerificationStore::isDigest(digest)) return false;
    }
  }
  if (file.failures) {
    if (file.failures->size() > kMax) return false;
    for (const auto& entry : *file.failures) {
      if (!ModeVerificationStore::isDigest(entry.digest)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto file = ModeVerificationStore::File::decode(bytes)) {
    if (!keepsTheRules(*file)) __builtin_trap();
    const auto encoded = file->encode();
    if (encoded.size() > ModeVerificationStore::kMaxFileBytes * 2) __builtin_trap();
    const auto again = ModeVerificationStore::File::decode(encoded);
    if (!again || !(*again == *file)) __builtin_trap();
  }
  return 0;
}
