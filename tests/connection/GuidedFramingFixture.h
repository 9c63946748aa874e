#pragma once
// Element framings for the tests of the setup check's guided framing trials, and a shadow
// comparison that singles out Contact Count framing for a controller without a usable Scan Time.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "decoding/HIDReportParser.h"
#include "foundation/ManualMainQueue.h"
#include "observation/ParserComparison.h"

namespace orvelo::testsupport {

// Flushes on tip release and as the arguments say.
inline HIDReportParser::FlushConfig guidedFraming(bool scanTime, bool contactCount,
                                                  std::optional<std::int64_t> watchdogMs = std::nullopt) {
  return {.flushOnTipPress = false,
          .flushOnTipRelease = true,
          .flushOnScanTime = scanTime,
          .flushOnContactCount = contactCount,
          .watchdogMs = watchdogMs,
          .usesAutomaticBoundarylessAssembly = false};
}

inline void observeFields(ParserComparison& comparison,
                          std::initializer_list<std::pair<ParserComparison::Field, std::int64_t>> list) {
  for (const auto& [field, value] : list) comparison.observe(field, value);
}

// Both contacts of a two-slot comparison lift.
inline void liftBothContacts(ParserComparison& comparison) {
  using Field = ParserComparison::Field;
  observeFields(comparison, {{Field::tip(0), 0}, {Field::tip(1), 0}, {Field::contactCount(), 0}});
}

// Two fingers move in turn and lift, framed only by Contact Count; the window then closes (on
// `queue`) with Contact Count framing as the one alternative that proved them.
inline void proveContactCountFraming(ParserComparison& comparison, ManualMainQueue& queue) {
  using Field = ParserComparison::Field;
  liftBothContacts(comparison);
  for (const auto& [x0, x1] : std::vector<std::pair<int, int>>{{500, 3000}, {700, 3000}, {700, 3200}, {900, 3200}}) {
    observeFields(comparison, {{Field::tip(0), 1}, {Field::x(0), x0}, {Field::y(0), 500}, {Field::tip(1), 1},
                               {Field::x(1), x1}, {Field::y(1), 3000}, {Field::contactCount(), 2}});
  }
  observeFields(comparison, {{Field::tip(0), 0}, {Field::tip(1), 1}, {Field::x(1), 3200}, {Field::y(1), 3000},
                             {Field::contactCount(), 1}});
  liftBothContacts(comparison);
  queue.advance(ParserComparison::kWindowSeconds);
  ASSERT_EQ(comparison.idleAlternative(), guidedFraming(false, true));
}

}  // namespace orvelo::testsupport
