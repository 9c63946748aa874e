/*
 * Writes and reads one fixed date-time form. formatIso8601 floors a time point to whole seconds,
 * splits it into a calendar date and a time of day, and appends each part as zero-padded digits.
 * parseIso8601 runs in four steps: it checks the text's shape character by character, reads the
 * zone suffix, checks each field's range, and then turns the fields into a second count, which
 * must fit the clock. Any failure gives back the problem and the index where it starts.
 */
#include "foundation/Iso8601.h"

#include <cstdint>
#include <type_traits>

#include "foundation/AsciiText.h"

namespace orvelo {
namespace {

using std::chrono::system_clock;

// A nanosecond count in 64 bits spans 1677-2262, so every time point formats with a four-digit
// year. A coarser clock would reach years this form cannot write.
static_assert(std::is_same_v<system_clock::duration, std::chrono::nanoseconds>,
              "formatIso8601 relies on a nanosecond system clock for four-digit years");

Unexpected<Iso8601Error> fail(Iso8601Problem problem, std::size_t offset) {
  return Unexpected<Iso8601Error>(Iso8601Error{problem, offset});
}

// Writes the lowest `width` decimal digits of `value`, padding on the left with zeros; 7 at width
// 2 gives "07". The buffer is filled from the right, and the number of digits taken is fixed by
// `width`.
void appendDigits(std::string& out, long value, int width) {
  char buffer[8];
  for (int i = width - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buffer, static_cast<std::size_t>(width));
}

using ascii::isDigit;

}  // namespace

std::string formatIso8601(system_clock::time_point time) {
  // Flooring at seconds, then again at days, keeps times before the epoch on the right calendar
  // day. An instant 1.5 s before 1970 falls to 1969-12-31T23:59:58.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{seconds - day};
  std::string text;
  text.reserve(20);
  appendDigits(text, static_cast<int>(date.year()), 4);
  text.push_back('-');
  appendDigits(text, static_cast<unsigned>(date.month()), 2);
  text.push_back('-');
  appendDigits(text, static_cast<unsigned>(date.day()), 2);
  text.push_back('T');
  appendDigits(text, clock.hours().count(), 2);
  text.push_back(':');
  appendDigits(text, clock.minutes().count(), 2);
  text.push_back(':');
  appendDigits(text, clock.seconds().count(), 2);
  text.push_back('Z');
  return text;
}

Expected<system_clock::time_point, Iso8601Error> parseIso8601(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS": 'd' marks a digit, anything else a literal.
  static constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:dd";
  // Running out of text partway through the pattern is reported at the text's length. "2024-02"
  // fails as malformed at 7.
  for (std::size_t i = 0; i < kPattern.size(); ++i) {
    if (i >= text.size()) return fail(Iso8601Problem::malformed, text.size());
    const bool ok = kPattern[i] == 'd' ? isDigit(text[i]) : text[i] == kPattern[i];
    if (!ok) return fail(Iso8601Problem::malformed, i);
  }
  // The loop above has checked that every position it reads here is a digit, so the arithmetic is
  // plain decimal.
  auto field = [&](std::size_t at, std::size_t width) {
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };

  const std::size_t zone = kPattern.size();
  // Shape errors come before zone errors, and zone errors come before range errors.
  // "2024-13-01T00:00:00" with no suffix reports missingTimeZone, not month 13.
  if (text.size() == zone) return fail(Iso8601Problem::missingTimeZone, zone);
  std::size_t zoneEnd = zone + 1;
  std::int64_t offsetSeconds = 0;  // local time minus UTC
  switch (text[zone]) {
    case 'Z':
      break;
    case '.':
    case ',':
      return fail(Iso8601Problem::fractionalSeconds, zone);
    case '+':
    case '-': {
      // "+hh:mm" / "-hh:mm", the extended form that goes with the rest of the text.
      static constexpr std::string_view kOffset = "dd:dd";
      for (std::size_t i = 0; i < kOffset.size(); ++i) {
        const std::size_t at = zone + 1 + i;
        if (at >= text.size()) return fail(Iso8601Problem::malformed, text.size());
        const bool ok = kOffset[i] == 'd' ? isDigit(text[at]) : text[at] == kOffset[i];
        if (!ok) return fail(Iso8601Problem::malformed, at);
      }
      const int hours = field(zone + 1, 2);
      const int minutes = field(zone + 4, 2);
      if (hours > 23) return fail(Iso8601Problem::fieldOutOfRange, zone + 1);
      if (minutes > 59) return fail(Iso8601Problem::fieldOutOfRange, zone + 4);
      // The offset is local time minus UTC, so it is subtracted below. For "+01:30" it is 5400,
      // and 13:05:09+01:30 becomes 11:35:09 UTC.
      offsetSeconds = (hours * 3600 + minutes * 60) * (text[zone] == '-' ? -1 : 1);
      zoneEnd = zone + 1 + kOffset.size();
      break;
    }
    case 'z':
      return fail(Iso8601Problem::unsupportedTimeZone, zone);
    default:
      return fail(Iso8601Problem::malformed, zone);
  }
  // Checked before the date fields, so "…Zx" reports trailingText even if the month is 13.
  if (text.size() > zoneEnd) return fail(Iso8601Problem::trailingText, zoneEnd);
  const int year = field(0, 4);
  const int month = field(5, 2);
  const int day = field(8, 2);
  const int hour = field(11, 2);
  const int minute = field(14, 2);
  const int second = field(17, 2);

  if (month < 1 || month > 12) return fail(Iso8601Problem::fieldOutOfRange, 5);
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // Here day 0, day 31 of a 30-day month, and 29 February in a non-leap year are all caught,
  // reported at the day field.
  if (!date.ok()) return fail(Iso8601Problem::fieldOutOfRange, 8);
  if (hour > 23) return fail(Iso8601Problem::fieldOutOfRange, 11);
  if (minute > 59) return fail(Iso8601Problem::fieldOutOfRange, 14);
  // A leap second (60) has no time point of its own on this clock.
  if (second > 59) return fail(Iso8601Problem::fieldOutOfRange, 17);

  // Day count times 86400 stays far inside 64 bits for four-digit years. The overflow that matters
  // is the nanosecond conversion, which is checked next.
  const std::int64_t total = static_cast<std::int64_t>(std::chrono::sys_days{date}.time_since_epoch().count()) * 86400 +
                             hour * 3600 + minute * 60 + second - offsetSeconds;
  // The clock counts in units finer than a second over a 64-bit range; outside it (roughly
  // before 1678 or after 2261 with nanoseconds) there is no time point to return.
  const auto earliest = std::chrono::ceil<std::chrono::seconds>(system_clock::time_point::min().time_since_epoch());
  // The bounds are rounded inward to whole seconds, so `total` seconds always converts to a time
  // point without overflow.
  const auto latest = std::chrono::floor<std::chrono::seconds>(system_clock::time_point::max().time_since_epoch());
  if (total < earliest.count() || total > latest.count()) return fail(Iso8601Problem::unrepresentable, 0);
  return system_clock::time_point{std::chrono::seconds{total}};
}

}  // namespace orvelo
