#include "foundation/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvelo {
namespace {

TEST(Geometry, NegativeSizesDescribeTheSameStandardisedArea) {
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
  EXPECT_NE(r, r);
}

}  // namespace
}  // namespace orvelo
