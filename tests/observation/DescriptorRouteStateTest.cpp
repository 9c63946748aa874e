/*
 * Checks that DescriptorRouteState converts to text as its exact case name, in the order allCases
 * yields, through both toString and the JSON coder, and that decoding only accepts those exact
 * names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/JsonCoding.h"
#include "observation/InputObservationSnapshot.h"

namespace orvelo {
namespace {

using RouteState = InputObservationSnapshot::DescriptorRouteState;

TEST(DescriptorRouteState, EncodesAsItsCaseName) {
  std::vector<std::string> texts;
  for (const auto state : allCases<RouteState>()) texts.emplace_back(toString(state));
  EXPECT_EQ(texts, (std::vector<std::string>{"waitingForTouch", "observing", "elementsRetained", "descriptorActive",
                                             "recovering", "elementsRestored"}));
  EXPECT_EQ(json::Json(RouteState::recovering).dump(), R"("recovering")");
  EXPECT_EQ(json::decode<RouteState>(json::Json("elementsRestored")), RouteState::elementsRestored);
  // The name differs only in capitalisation, so decoding is expected to fail.
  EXPECT_FALSE(json::decode<RouteState>(json::Json("Recovering")));
}

}  // namespace
}  // namespace orvelo
