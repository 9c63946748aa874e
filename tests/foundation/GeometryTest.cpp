/*
 * Checks that Rect stores its values as given but answers edge, size and containment queries for
 * the standardised area. It also checks that a NaN size spreads to the far edges and that
 * containment is half-open.
 */
#include "foundation/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvelo {
namespace {

TEST(Geometry, NegativeSizesDescribeTheSameStandardisedArea) {
  // Origin 100 with width -40 spans 60 to 100, so minX is 60 and midX is 80.
  const Rect given(100, 50, -40, -20);
  EXPECT_EQ(given.width(), 40);
  EXPECT_EQ(given.height(), 20);
  EXPECT_EQ(given.minX(), 60);
  EXPECT_EQ(given.maxX(), 100);
  EXPECT_EQ(given.minY(), 30);
  EXPECT_EQ(given.maxY(), 50);
  EXPECT_EQ(given.midX(), 80);
  EXPECT_EQ(given.standardized(), Rect(60, 30, 40, 20));
  EXPECT_NE(given, given.standardized());  // equality is on stored values
}

TEST(Geometry, NaNSizeGivesNaNFarEdgesWhateverTheOrder) {
  const Rect r(10, 20, std::numeric_limits<double>::quiet_NaN(), 5);
  EXPECT_EQ(r.minX(), 10);
  EXPECT_TRUE(std::isnan(r.maxX()));
  EXPECT_TRUE(std::isnan(r.width()));
  // NaN never equals itself, so the rect is unequal to itself.
  EXPECT_NE(r, r);
}

TEST(Geometry, RectContainsItsMinimumEdgesButNotItsMaximumEdges) {
  const Rect rect(10, 20, 100, 50);
  EXPECT_TRUE(rect.contains({10, 20}));
  EXPECT_TRUE(rect.contains({109.999, 69.999}));
  EXPECT_FALSE(rect.contains({110, 30}));
  EXPECT_FALSE(rect.contains({50, 70}));
  EXPECT_FALSE(rect.contains({std::numeric_limits<double>::quiet_NaN(), 30}));
  EXPECT_TRUE(Rect(110, 70, -100, -50).contains({10, 20}));  // the standardised area
  EXPECT_EQ(distance({1, 1}, {4, 5}), 5);
}

}  // namespace
}  // namespace orvelo
