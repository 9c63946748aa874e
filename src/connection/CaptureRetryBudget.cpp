#include "connection/CaptureRetryBudget.h"

#include <array>
#include <cmath>

namespace orvelo {

namespace {

// Seconds before the first, second and third retry of a window.
constexpr std::array<double, 3> kDelays{1.0, 2.0, 4.0};

}  // namespace

std::optional<double> CaptureRetryBudget::nextDelay(double now) {
  // A clock that jumped back or a broken time must neither open a window nor move one.
  if (!std::isfinite(now) || now < 0 || now < lastTime) return std::nullopt;
  lastTime = now;
  std::int64_t index = attempts;
  if (!windowStart || now - *windowStart >= kWindow) {
    windowStart = now;
    index = 0;
  }
  if (index >= static_cast<std::int64_t>(kDelays.size())) return std::nullopt;
  attempts = index + 1;
  return kDelays[static_cast<std::size_t>(index)];
}

}  // namespace orvelo
