#pragma once
// The budget of open retries of one HID object: delays of 1, 2 and 4 s for the first three
// retries of a 60 s window, none after that until the window has passed. The device layer keeps
// one for its touchscreen manager, one shared by all device opens and one per attachment.
// Times are seconds of system uptime. A plain value; main thread only.

#include <cstdint>
#include <optional>

namespace orvelo {

struct CaptureRetryBudget {
  std::optional<double> windowStart;  // when the current window's first retry was granted
  double lastTime = 0;                // time of the last request
  std::int64_t attempts = 0;          // retries granted in the current window

  static constexpr double kWindow = 60.0;  // seconds from a window's first retry

  // The delay in seconds before the next retry asked for at `now`, or none when no retry may be
  // made. A time that is not finite, negative or earlier than the last request is refused and
  // changes nothing; a request refused for a spent window still counts as the last request.
  std::optional<double> nextDelay(double now);

  friend bool operator==(const CaptureRetryBudget&, const CaptureRetryBudget&) = default;
};

}  // namespace orvelo
