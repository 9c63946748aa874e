/*
 * Checks that RecognizedTouchActions encodes its five counters as JSON in declaration order and
 * decodes back to an equal value. Decoding must fail, naming the missing key when one is absent,
 * and must also fail on a negative count.
 */
#include "gestures/RecognizedTouchActions.h"

#include <gtest/gtest.h>

#include "foundation/JsonCoding.h"

namespace orvelo {
namespace {

TEST(RecognizedTouchActions, EncodesAllFiveKeysInOrderAndDecodesBack) {
  // UINT64_MAX checks that the largest count survives as its exact decimal.
  const RecognizedTouchActions actions{1, 2, 3, 4, UINT64_MAX};
  json::OrderedJson ordered = actions;
  EXPECT_EQ(json::dump(ordered),
            R"({"primaryTaps":1,"doubleTapCompletions":2,"contextMenus":3,"twoFingerSecondaryTaps":4,)"
            R"("dragStarts":18446744073709551615})");
  // Decoding from the second JSON type shows the round trip does not rely on the ordered encoding.
  json::Json sorted = actions;
  auto decoded = json::decode<RecognizedTouchActions>(sorted);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, actions);
}

TEST(RecognizedTouchActions, DecodingRequiresEveryCounter) {
  auto parsed = json::parse(R"({"primaryTaps":1,"doubleTapCompletions":0,"contextMenus":0,"twoFingerSecondaryTaps":0})");
  ASSERT_TRUE(parsed.has_value());
  auto decoded = json::decode<RecognizedTouchActions>(*parsed);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().path, "dragStarts");

  auto negative = json::parse(R"({"primaryTaps":-1,"doubleTapCompletions":0,"contextMenus":0,"twoFingerSecondaryTaps":0,"dragStarts":0})");
  // A negative value cannot be a counter, so decoding fails.
  EXPECT_FALSE(json::decode<RecognizedTouchActions>(*negative).has_value());
}

}  // namespace
}  // namespace orvelo
