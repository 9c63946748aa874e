// Screen configurations as a sequence of fuzzed topologies over a small pool of display UUIDs,
// runtime IDs and models, with fuzzed stored confirmations and confirmations made along the way.
// Whatever the sequence, resolution must keep every display as reported except for withdrawing
// its identity: the reported identity never changes, and the trusted one is it or none. An
// unchanged topology resolves to the same answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "routing/DisplayIdentityContinuity.h"
#include "support/FuzzInput.h"

namespace {

using namespace orvelo;

constexpr const char* kPool[] = {
    "00000000-0000-4000-8000-000000000001",
    "00000000-0000-4000-8000-000000000002",
    "00000000-0000-4000-8000-000000000003",
};

// A valid maker ("ABC"), and one that is not an EDID maker.
constexpr std::uint16_t kMaker = (1 << 10) | (2 << 5) | 3;

std::optional<DisplayIdentity> pooled(std::uint8_t choice) {
  if (choice % 4 == 3) return std::nullopt;
  return DisplayIdentity::fromString(kPool[choice % 4]);
}

PlistValue storedValue(fuzzing::ByteReader& in) {
  const std::uint8_t shape = in.byte();
  switch (shape % 6) {
    case 0:
      return PlistArray{PlistValue(kMaker), PlistValue(in.byte() % 3)};
    case 1:
      return PlistArray{PlistValue(static_cast<std::int64_t>(in.u16())), PlistValue(in.byte() % 3)};
    case 2:
      return PlistArray{PlistValue(static_cast<double>(kMaker)), PlistValue(in.byte() / 2.0)};
    case 3:
      return PlistArray{PlistValue(kMaker), PlistValue(in.wide())};
    case 4:
      return PlistArray{PlistValue("ABC"), PlistValue(1), PlistValue(2)};
    default:
      return PlistValue(in.wide());
  }
}

bool sameExceptIdentity(const DisplayInfo& raw, const DisplayInfo& resolved) {
  DisplayInfo restored = resolved;
  restored.identity = raw.identity;
  return restored == raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::ByteReader in{std::span(data, size)};
  KeyValueStore defaults = KeyValueStore::inMemory();
  for (const char* uuid : kPool) {
    if (in.byte() % 2 == 0) continue;
    (void)defaults.set(DisplayIdentityContinuity::preferenceKey(*DisplayIdentity::fromString(uuid)), storedValue(in));
  }
  DisplayIdentityContinuity continuity;
  if (in.byte() % 4 != 0) continuity.defaults = defaults;

  for (int step = 0; step < 16 && !in.rest.empty(); ++step) {
    std::vector<DisplayInfo> displays;
    const std::size_t count = in.byte() % 5;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t identityChoice = in.byte();
      const std::uint8_t runtime = in.byte();
      const std::uint8_t product = in.byte();
      std::optional<DisplayModelKey> model;
      if (product % 4 != 3) model = DisplayModelKey{kMaker, static_cast<std::uint16_t>(product % 4)};
      displays.emplace_back(Rect(1920.0 * (runtime % 3), 0, 1920, 1080), pooled(identityChoice), "Display",
                            runtime & 0x80 ? std::nullopt : std::optional<std::uint32_t>(runtime % 4),
                            std::nullopt, std::nullopt, model);
    }
    const DisplayTopology raw(displays);
    const DisplayTopology resolved = continuity.resolve(raw);
    if (resolved.displays().size() != raw.displays().size()) __builtin_trap();
    for (std::size_t i = 0; i < raw.displays().size(); ++i) {
      const DisplayInfo& before = raw.displays()[i];
      const DisplayInfo& after = resolved.displays()[i];
      if (after.reportedIdentity != before.reportedIdentity) __builtin_trap();
      if (after.identity && after.identity != before.reportedIdentity) __builtin_trap();
      if (!sameExceptIdentity(before, after)) __builtin_trap();
    }
    if (!(continuity.resolve(raw) == resolved)) __builtin_trap();

    const std::uint8_t remember = in.byte();
    if (remember % 2 == 1 && !resolved.displays().empty()) {
      continuity.rememberConfirmedDisplay(resolved.displays()[(remember / 2) % resolved.displays().size()]);
    }
  }
  return 0;
}
