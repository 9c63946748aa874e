#pragma once
// The one date-time text form written to stored files: "YYYY-MM-DDTHH:MM:SSZ", UTC, whole
// seconds. Parsing also accepts a numeric offset ("+01:00", "-05:30") in place of the "Z", as
// other writers of internet date-times produce it, and nothing looser (upper-case "T" and "Z",
// no fraction), so that a stored date reads back to the instant that was written.

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class Iso8601Problem {
  // A digit, "-", "T" or ":" is missing where the form needs it, or the text is cut short.
  malformed,
  // Seconds carry a fraction.
  fractionalSeconds,
  // No "Z" or offset after the seconds.
  missingTimeZone,
  // A lower-case "z".
  unsupportedTimeZone,
  // Characters after the "Z" or the offset.
  trailingText,
  // Month, day, hour, minute, second or offset outside its range (month 13, 30 February,
  // second 60, offset "+24:00").
  fieldOutOfRange,
  // A valid date that the time-point type cannot hold (it spans about 1677-2262).
  unrepresentable,
};

template <>
struct EnumText<Iso8601Problem> {
  static constexpr std::array<std::pair<Iso8601Problem, std::string_view>, 7> entries{{
      {Iso8601Problem::malformed, "malformed"},
      {Iso8601Problem::fractionalSeconds, "fractionalSeconds"},
      {Iso8601Problem::missingTimeZone, "missingTimeZone"},
      {Iso8601Problem::unsupportedTimeZone, "unsupportedTimeZone"},
      {Iso8601Problem::trailingText, "trailingText"},
      {Iso8601Problem::fieldOutOfRange, "fieldOutOfRange"},
      {Iso8601Problem::unrepresentable, "unrepresentable"},
  }};
};

struct Iso8601Error {
  Iso8601Problem problem;
  // Index in the text where the problem starts (the first character of a bad field).
  std::size_t offset;

  friend bool operator==(const Iso8601Error&, const Iso8601Error&) = default;
};

// "2024-02-29T13:05:09Z". Sub-seconds are dropped (rounded toward the past). Every time point
// the clock type can hold has a four-digit year.
std::string formatIso8601(std::chrono::system_clock::time_point time);

Expected<std::chrono::system_clock::time_point, Iso8601Error> parseIso8601(std::string_view text);

}  // namespace orvelo
