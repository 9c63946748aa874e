// The outputs XRandR reports (names, CRTC rectangles, rotation bits, the primary mark and each
// monitor's EDID) come from the server and the monitors plugged in. Laid out as the display
// services' screens, any of them must give one display per output, the primary first at the
// desktop's origin, a rotation of a quarter turn, and an identity per monitor that two outputs
// share only when they are the same connector.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/EdidInfo.h"
#include "platform/linux/RandrLayout.h"
#include "support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelo;
  fuzzing::ByteReader in{{data, size}};
  std::vector<RandrOutput> outputs;
  std::vector<std::uint8_t> lastEdid;
  const std::size_t count = in.byte() % 9;
  for (std::size_t i = 0; i < count; ++i) {
    RandrOutput output;
    const auto name = in.bytes(in.byte() % 16);
    output.name.assign(name.begin(), name.end());
    output.id = static_cast<std::uint32_t>(in.u16()) << 16 | in.u16();
    output.x = static_cast<std::int16_t>(in.u16());
    output.y = static_cast<std::int16_t>(in.u16());
    output.width = in.u16();
    output.height = in.u16();
    output.rotation = in.u16();
    const std::uint8_t flags = in.byte();
    output.primary = flags & 1;
    // Twins (the previous output's EDID again) are what the identities must tell apart.
    if (flags & 2) {
      const auto edid = in.bytes(in.byte() & 1 ? EdidInfo::kBlockSize : in.u16() % 512);
      lastEdid.assign(edid.begin(), edid.end());
    }
    if (flags & 6) {
      if (auto edid = EdidInfo::parse(lastEdid)) output.edid = std::move(*edid);
    }
    outputs.push_back(std::move(output));
  }

  const auto displays = layoutDisplays(outputs);
  if (displays.size() != outputs.size()) __builtin_trap();
  if (outputs.empty()) return 0;
  std::size_t primary = 0;
  while (primary < outputs.size() && !outputs[primary].primary) ++primary;
  if (primary == outputs.size()) primary = 0;
  if (displays.front().screen.localizedName != outputs[primary].name) __builtin_trap();
  if (displays.front().screen.frame.origin.x != 0 || displays.front().screen.frame.origin.y != 0) __builtin_trap();
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const auto& display = displays[i];
    const double turn = display.rotation;
    if (turn != 0 && turn != 90 && turn != 180 && turn != 270) __builtin_trap();
    if (!std::isfinite(display.screen.frame.origin.x) || !std::isfinite(display.screen.frame.origin.y)) __builtin_trap();
    for (std::size_t j = i + 1; j < displays.size(); ++j) {
      if (display.uuid && display.uuid == displays[j].uuid &&
          display.screen.localizedName != displays[j].screen.localizedName) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
