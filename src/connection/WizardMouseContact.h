#pragma once
// The setup wizard's watch on a controller's mouse-mode button while it checks whether a mode
// change took: the button element, the input epoch the watch belongs to, and its press and
// release history. Values of another epoch never count. Kept by the device layer; main thread.

#include <cstdint>
#include <optional>

#include "foundation/Uuid.h"

namespace orvelo {

struct WizardMouseContact {
  std::uint32_t cookie = 0;  // the button element
  Uuid epoch;                // input epoch the watch belongs to
  bool isDown = false;
  std::uint64_t lastTimestamp = 0;                      // host ticks of the last accepted value
  std::optional<std::uint64_t> latestMatchedRelease{};  // last release that followed a valid press
  bool sawValidPress = false;

  friend bool operator==(const WizardMouseContact&, const WizardMouseContact&) = default;
};

}  // namespace orvelo
