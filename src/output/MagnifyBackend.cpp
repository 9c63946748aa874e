/*
 * Maps backend modes to and from their stored texts, and turns continuous magnification into whole
 * zoom steps, or into map zoom levels with their wheel pixel sizes.
 */
#include "output/MagnifyBackend.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvelo {

std::string_view toString(MagnifyBackendMode mode) {
  switch (mode) {
    case MagnifyBackendMode::automatic:
      return "Auto";
    case MagnifyBackendMode::keyboard:
      return "Keyboard Shortcuts";
    case MagnifyBackendMode::native:
      return "Scroll Wheel (Universal)";
  }
  // Reached only for a value outside the enumeration.
  return "Auto";
}

std::optional<MagnifyBackendMode> magnifyBackendModeFromString(std::string_view text) {
  for (auto mode : {MagnifyBackendMode::automatic, MagnifyBackendMode::keyboard, MagnifyBackendMode::native}) {
    if (toString(mode) == text) return mode;
  }
  return std::nullopt;
}

std::optional<std::int64_t> MagnifyAccumulator::consume(double delta, double step, bool canSubmit,
                                                        const std::function<bool()>& receiverReady) {
  const double sum = remaining + delta;
  if (!std::isfinite(sum) || !std::isfinite(step) || step <= 0) {
    remaining = 0;
    return std::nullopt;
  }
  // Clamped before the conversion: a tiny step can make the quotient far larger than any integer.
  const double whole = std::trunc(sum / step);
  // Example with step 0.1: remaining 0 and delta 0.25 give sum 0.25, two steps, and 0.05 left
  // over.
  const auto steps = static_cast<std::int64_t>(std::clamp(whole, -double(kMaxSteps), double(kMaxSteps)));
  if (!canSubmit) {
    remaining = std::fmod(sum, step);
    return 0;
  }
  const bool sameDirection = delta != 0 && (delta > 0) == (steps > 0);
  // Steps against delta are held back: remaining 0.35 and delta -0.1 give two upward steps, which
  // are not emitted, and the whole sum 0.25 is kept.
  if (steps == 0 || (sameDirection && (!receiverReady || receiverReady()))) {
    remaining = std::fmod(sum, step);
    return steps;
  }
  remaining = sum;
  return 0;
}

std::int64_t LeafletMagnification::consume(double magnification, const std::function<bool()>& receiverReady) {
  // Values at or below -1 have no logarithm; 0 adds nothing.
  if (!std::isfinite(magnification) || magnification <= -1 || magnification == 0) return 0;
  pendingLevels += std::log2(1 + magnification);
  const double nearest = std::round(pendingLevels);
  // Example: 0.5 adds log2 1.5 ≈ 0.585, which rounds to one level and leaves about -0.415 pending.
  if (nearest == 0 || (nearest > 0) != (magnification > 0)) return 0;
  if (receiverReady && !receiverReady()) return 0;
  const double levels = std::clamp(nearest, -double(kMaxLevels), double(kMaxLevels));
  pendingLevels -= levels;
  return static_cast<std::int64_t>(levels);
}

std::optional<std::int32_t> LeafletMagnification::wheelPixels(std::int64_t levels, double scale) {
  if (levels == 0 || levels > kMaxLevels || levels < -kMaxLevels) return std::nullopt;
  if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
  const double magnitude = static_cast<double>(levels < 0 ? -levels : levels);
  // Three levels at most keep 2b - 1 above zero. Example: one level at scale 2 gives b ≈ 0.841 and
  // about 551 pixels.
  const double b = std::exp2(-magnitude / 4);
  const double pixels = scale * 3 * (-240 * std::log(2 * b - 1));
  if (!(pixels >= 1 && pixels <= double(std::numeric_limits<std::int32_t>::max()))) return std::nullopt;
  const auto truncated = static_cast<std::int32_t>(pixels);
  return levels < 0 ? -truncated : truncated;
}

}  // namespace orvelo
