/*
 * Tests DeclaredTouchAxes, which holds an optional declared range and a conflict flag for each
 * axis. description prints an absent axis as unavailable and adds the conflict note only beside a
 * range. matchingX and matchingY withhold a conflicting range, and JSON encoding leaves absent
 * axes out.
 */
#include "decoding/DeclaredTouchAxes.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace orvelo {
namespace {

TEST(DeclaredTouchAxes, DescribesEachAxis) {
  EXPECT_EQ(DeclaredTouchAxes{}.description(), "Declared touch ranges: X unavailable, Y unavailable");
  const DeclaredTouchAxes conflictingY{AxisRange(0, 4095), AxisRange(-10, 2303), false, true};
  EXPECT_EQ(conflictingY.description(), "Declared touch ranges: X 0...4095, Y -10...2303 (conflicting declarations)");
  const DeclaredTouchAxes absentButFlagged{std::nullopt, AxisRange(0, 1), true, false};
  EXPECT_EQ(absentButFlagged.description(), "Declared touch ranges: X unavailable, Y 0...1");
}

TEST(DeclaredTouchAxes, MatchingRangesDropConflicts) {
  const DeclaredTouchAxes axes{AxisRange(0, 4095), AxisRange(0, 2303), true, false};
  // X has a declared range, but its conflict flag withholds it. Y is unflagged and comes back
  // unchanged.
  EXPECT_EQ(axes.matchingX(), std::nullopt);
  EXPECT_EQ(axes.matchingY(), AxisRange(0, 2303));
}

TEST(DeclaredTouchAxes, EncodesAbsentAxesByLeavingThemOut) {
  const DeclaredTouchAxes axes{AxisRange(0, 4095), std::nullopt, false, true};
  EXPECT_EQ(nlohmann::json(axes).dump(),
            R"({"x":{"logicalMax":4095,"logicalMin":0},"xConflict":false,"yConflict":true})");
}

}  // namespace
}  // namespace orvelo
