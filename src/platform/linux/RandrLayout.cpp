/*
 * Converts the outputs read from XRandR into the display list. Rotation bits become clockwise
 * degrees, and connector names tell built-in panels apart. layoutDisplays moves each CRTC
 * rectangle from root-window pixels to desktop coordinates relative to the primary output.
 */
#include "platform/linux/RandrLayout.h"

#include <algorithm>
#include <array>

#include "foundation/AsciiText.h"

namespace orvelo {

namespace {

// The RandR rotation bits; the reflection bits above them are masked off in clockwiseDegrees.
constexpr std::uint16_t kRotate0 = 1;
constexpr std::uint16_t kRotate90 = 2;
constexpr std::uint16_t kRotate180 = 4;
constexpr std::uint16_t kRotate270 = 8;

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii::toLower(text[i]) != ascii::toLower(prefix[i])) return false;
  }
  return true;
}

}  // namespace

double clockwiseDegrees(std::uint16_t rotation) {
  // After masking, exactly one rotation bit must be set. X counts counter-clockwise, so its 90 is
  // 270 clockwise; a mix of bits, or none, yields 0.
  switch (rotation & (kRotate0 | kRotate90 | kRotate180 | kRotate270)) {
    case kRotate90:
      return 270;
    case kRotate180:
      return 180;
    case kRotate270:
      return 90;
    default:
      return 0;
  }
}

bool isBuiltinOutputName(std::string_view name) {
  // Compared without regard to case, so "edp-1" counts as built-in just as "eDP-1" does.
  constexpr std::array<std::string_view, 3> kPrefixes{"eDP", "LVDS", "DSI"};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view prefix) { return startsWithIgnoringCase(name, prefix); });
}

std::vector<RandrDisplay> layoutDisplays(const std::vector<RandrOutput>& outputs) {
  std::vector<RandrDisplay> displays;
  if (outputs.empty()) return displays;
  // If several outputs are marked primary, the first one wins.
  const auto marked = std::find_if(outputs.begin(), outputs.end(), [](const RandrOutput& o) { return o.primary; });
  const RandrOutput& primary = marked != outputs.end() ? *marked : outputs.front();
  // The primary's bottom edge in root pixels is the desktop's y = 0.
  const double baseline = static_cast<double>(primary.y) + primary.height;

  std::vector<const RandrOutput*> ordered{&primary};
  for (const auto& output : outputs) {
    if (&output != &primary) ordered.push_back(&output);
  }
  // Monitors of one model without serial numbers announce one identity; only such twins are told
  // apart by their connector, so a monitor without a twin keeps the identity its pairings use.
  std::vector<std::optional<Uuid>> identities;
  identities.reserve(ordered.size());
  for (const RandrOutput* output : ordered) {
    identities.push_back(output->edid ? std::optional(output->edid->displayUuid()) : std::nullopt);
  }
  const auto shared = [&identities](const std::optional<Uuid>& identity) {
    return identity && std::ranges::count(identities, identity) > 1;
  };
  displays.reserve(ordered.size());
  for (std::size_t index = 0; index < ordered.size(); ++index) {
    const RandrOutput* output = ordered[index];
    RandrDisplay display;
    // Example: a primary at (1920, 0) sized 1920×1080 gives a baseline of 1080. An output at (0,
    // 0) sized 1920×1200 then lands at x = −1920, y = 1080 − 1200 = −120, and the primary itself
    // at (0, 0).
    const double x = static_cast<double>(output->x) - primary.x;
    const double y = baseline - (static_cast<double>(output->y) + output->height);
    display.screen = {Rect(x, y, output->width, output->height), output->name, output->id};
    if (output->edid) {
      display.vendorNumber = output->edid->manufacturerID;
      display.modelNumber = output->edid->productCode;
      const auto& identity = identities[index];
      // identity is always set here because the output has an EDID; the connector name joins in
      // only when another output announces the same UUID.
      display.uuid = (shared(identity) ? output->edid->displayUuid(output->name) : *identity).toString();
    }
    display.builtin = isBuiltinOutputName(output->name);
    display.rotation = clockwiseDegrees(output->rotation);
    displays.push_back(std::move(display));
  }
  return displays;
}

}  // namespace orvelo
