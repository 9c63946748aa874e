/*
 * Tests the UTC timestamp formatter and parser as a pair. Formatting writes whole seconds with a
 * trailing Z, and parsing reads that text back. Each rejected text reports a problem kind and the
 * byte offset where the problem lies. The cases cover round trips, both ends of system_clock,
 * malformed and out-of-range fields, and numeric offsets that name the same instant.
 */
#include "foundation/Iso8601.h"

#include <gtest/gtest.h>

namespace orvelo {
namespace {

using namespace std::chrono;

// Each time is formatted, the text is parsed, and the result is compared with the time floored to
// whole seconds, since the text carries no fraction; 13:05:09.999 writes as 13:05:09 and reads
// back as exactly that second.
TEST(Iso8601, FormatsUtcWholeSecondsAndParsesBack) {
  const std::pair<system_clock::time_point, const char*> cases[] = {
      {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
      {sys_days{2024y / February / 29} + 13h + 5min + 9s + 999ms, "2024-02-29T13:05:09Z"},
      {sys_days{1999y / December / 31} + 23h + 59min + 59s, "1999-12-31T23:59:59Z"},
      // Before the epoch a fraction still drops toward the past, not toward zero.
      {system_clock::time_point{} - 500ms, "1969-12-31T23:59:59Z"},
      {sys_days{2000y / March / 1}, "2000-03-01T00:00:00Z"},
  };
  for (const auto& [time, text] : cases) {
    EXPECT_EQ(formatIso8601(time), text);
    const auto parsed = parseIso8601(text);
    ASSERT_TRUE(parsed) << text;
    // floor, not a cast: for the time 500ms before the epoch, floor gives -1s, which is the
    // 23:59:59 on the last day of 1969 that the formatter wrote.
    EXPECT_EQ(*parsed, floor<seconds>(time)) << text;
  }
}

TEST(Iso8601, EdgesOfTheClockRangeFormatAndOnlyHoldableOnesParse) {
  // Both extremes must still produce text; only the parse of that text differs between them.
  for (const auto time : {system_clock::time_point::min(), system_clock::time_point::max()}) {
    const std::string text = formatIso8601(time);
    const auto parsed = parseIso8601(text);
    // The earliest whole second lies before the earliest time point, so only max reads back.
    if (time == system_clock::time_point::max()) {
      ASSERT_TRUE(parsed) << text;
      EXPECT_EQ(*parsed, floor<seconds>(time));
    } else {
      ASSERT_FALSE(parsed) << text;
      EXPECT_EQ(parsed.error().problem, Iso8601Problem::unrepresentable);
    }
  }
}

// Each offset points at the first byte that breaks the expected form or holds the bad field.
// "2024-02-29" is complete up to byte 10, where the T belongs. "24-02-29..." fails at byte 2,
// where a third year digit belongs. A bad day such as February 30 points at byte 8, the start of
// the day. An offset of +24:00 points at its hours (20), and -05:60 at its minutes (23). Years the
// clock cannot hold report offset 0.
TEST(Iso8601, RejectsAnythingButTheExactFormNamingTheProblem) {
  struct Case {
    const char* text;
    Iso8601Problem problem;
    std::size_t offset;
  };
  const Case cases[] = {
      {"", Iso8601Problem::malformed, 0},
      {"2024-02-29", Iso8601Problem::malformed, 10},
      {"2024-02-29 13:05:09Z", Iso8601Problem::malformed, 10},
      {"2024-02-29t13:05:09Z", Iso8601Problem::malformed, 10},
      {"24-02-29T13:05:09Z", Iso8601Problem::malformed, 2},
      {"2024-2-29T13:05:09Z", Iso8601Problem::malformed, 6},
      {"+2024-02-29T13:05:09Z", Iso8601Problem::malformed, 0},
      {"2024-02-29T13:05:0xZ", Iso8601Problem::malformed, 18},
      {"2024-02-29T13:05:09", Iso8601Problem::missingTimeZone, 19},
      {"2024-02-29T13:05:09.5Z", Iso8601Problem::fractionalSeconds, 19},
      {"2024-02-29T13:05:09,5Z", Iso8601Problem::fractionalSeconds, 19},
      {"2024-02-29T13:05:09+0100", Iso8601Problem::malformed, 22},
      {"2024-02-29T13:05:09+01", Iso8601Problem::malformed, 22},
      {"2024-02-29T13:05:09+24:00", Iso8601Problem::fieldOutOfRange, 20},
      {"2024-02-29T13:05:09-05:60", Iso8601Problem::fieldOutOfRange, 23},
      {"2024-02-29T13:05:09+01:00Z", Iso8601Problem::trailingText, 25},
      {"2024-02-29T13:05:09.5+01:00", Iso8601Problem::fractionalSeconds, 19},
      {"2024-02-29T13:05:09z", Iso8601Problem::unsupportedTimeZone, 19},
      {"2024-02-29T13:05:09ZZ", Iso8601Problem::trailingText, 20},
      {"2024-02-29T13:05:09Z ", Iso8601Problem::trailingText, 20},
      {"2024-13-01T00:00:00Z", Iso8601Problem::fieldOutOfRange, 5},
      {"2024-00-01T00:00:00Z", Iso8601Problem::fieldOutOfRange, 5},
      {"2024-02-30T00:00:00Z", Iso8601Problem::fieldOutOfRange, 8},
      {"2023-02-29T00:00:00Z", Iso8601Problem::fieldOutOfRange, 8},  // not a leap year
      {"2100-02-29T00:00:00Z", Iso8601Problem::fieldOutOfRange, 8},  // century, not a leap year
      {"2024-04-31T00:00:00Z", Iso8601Problem::fieldOutOfRange, 8},
      {"2024-01-00T00:00:00Z", Iso8601Problem::fieldOutOfRange, 8},
      {"2024-01-01T24:00:00Z", Iso8601Problem::fieldOutOfRange, 11},
      {"2024-01-01T00:60:00Z", Iso8601Problem::fieldOutOfRange, 14},
      {"2016-12-31T23:59:60Z", Iso8601Problem::fieldOutOfRange, 17},  // leap second
      {"0000-01-01T00:00:00Z", Iso8601Problem::unrepresentable, 0},
      {"9999-12-31T23:59:59Z", Iso8601Problem::unrepresentable, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = parseIso8601(c.text);
    ASSERT_FALSE(parsed) << c.text;
    // The problems are compared by name, so a mismatch prints readable text rather than enum
    // values.
    EXPECT_EQ(toString(parsed.error().problem), toString(c.problem)) << c.text;
    EXPECT_EQ(parsed.error().offset, c.offset) << c.text;
  }
  EXPECT_TRUE(parseIso8601("2000-02-29T00:00:00Z"));  // divisible by 400: a leap year
}

// Each numeric offset is taken away to reach UTC. 13:05:09+01:00 becomes 12:05:09, 06:35:09-05:30
// gains 5h30 to reach the same time, and 00:05:09+12:00 on March 1 crosses back into February 29.
// Both +00:00 and -00:00 are accepted as UTC.
TEST(Iso8601, NumericOffsetsReadAsTheSameInstant) {
  const auto utc = parseIso8601("2024-02-29T12:05:09Z");
  ASSERT_TRUE(utc);
  for (const char* text : {"2024-02-29T13:05:09+01:00", "2024-02-29T06:35:09-05:30", "2024-02-29T12:05:09+00:00",
                           "2024-02-29T12:05:09-00:00", "2024-03-01T00:05:09+12:00"}) {
    const auto parsed = parseIso8601(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, *utc) << text;
    EXPECT_EQ(formatIso8601(*parsed), "2024-02-29T12:05:09Z") << text;  // written back in UTC
  }
}

}  // namespace
}  // namespace orvelo
