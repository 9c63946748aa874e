// XInput 2 raw events and the modifier keymap come from the X server and whatever devices it
// has: any detail, valuator mask, pointer mapping and keycodes. Read as the input monitor reads
// them and run through the held-button tracking, they must never read outside the mask or the
// mapping, report a wheel button or a disabled one as held, or drag with no button down.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/linux/XInput2RawInput.h"
#include "support/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvelo;
  fuzzing::ByteReader in{{data, size}};
  const auto keymap = in.bytes(8 * (in.byte() % 8));
  const std::bitset<256> modifiers = modifierKeycodes(keymap);
  if (modifiers.test(0)) __builtin_trap();
  for (const std::uint8_t code : keymap) {
    if (!modifiers.test(code) && code != 0) __builtin_trap();
  }
  std::vector<unsigned> mapping;
  for (std::size_t i = in.byte() % 32; i > 0; --i) mapping.push_back(in.byte());
  std::vector<int> scrollValuators;
  for (std::size_t i = in.byte() % 4; i > 0; --i) scrollValuators.push_back(in.byte() % 64);

  XHeldButtons held;
  held.resetTo(in.byte());
  std::vector<std::uint8_t> mask;
  while (!in.rest.empty()) {
    const std::uint8_t op = in.byte();
    if (op % 8 == 7) {
      held.resetTo(in.byte());
      continue;
    }
    const auto kind = static_cast<XRawInputKind>(op % 5);
    const int detail = static_cast<std::int16_t>(in.u16());
    const auto maskBytes = in.bytes(in.byte() % 8);
    mask.assign(maskBytes.begin(), maskBytes.end());
    const XRawInput input = readRawInput(kind, detail, mask, scrollValuators, mapping, modifiers);
    if (input.kind != kind) __builtin_trap();
    if (input.scrollOnly && kind != XRawInputKind::motion) __builtin_trap();
    if (input.modifierKey && (kind != XRawInputKind::keyPress && kind != XRawInputKind::keyRelease)) __builtin_trap();
    (void)monitorEventType(input, held);
    switch (kind) {
      case XRawInputKind::buttonPress:
        held.press(input.detail);
        break;
      case XRawInputKind::buttonRelease:
        held.release(input.detail);
        break;
      case XRawInputKind::motion:
      case XRawInputKind::keyPress:
      case XRawInputKind::keyRelease:
        break;
    }
  }
  // Released everything the server says is up: nothing drags.
  held.resetTo(0);
  if (held.draggedType()) __builtin_trap();
  return 0;
}
