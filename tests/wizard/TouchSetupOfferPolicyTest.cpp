/*
 * Checks TouchSetupOfferPolicy::modeOffer with a table of rows. Each row sets the restored
 * decision and the prior failure, in relation to the current attachment, and names the offer
 * expected.
 */
#include "wizard/TouchSetupOfferPolicy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvelo {
namespace {

using ModeOffer = TouchSetupOfferPolicy::ModeOffer;

TEST(TouchSetupOfferPolicy, APendingGuidedDecisionOutranksADeferredRetryOfTheSameAttachment) {
  const Uuid current = Uuid::random();
  const Uuid other = Uuid::random();
  struct Row {
    std::optional<Uuid> restoredDecision;
    std::optional<Uuid> priorFailure;
    ModeOffer expected;
  };
  // A decision and a failure that both belong to the current attachment give the guided check. A
  // decision for another attachment with the current one's failure suppresses the offer. No
  // decision, with another attachment's failure, leaves only the display choice.
  const std::vector<Row> rows{
      {current, current, ModeOffer::guidedModeCheck},
      {other, current, ModeOffer::suppressed},
      {std::nullopt, other, ModeOffer::displayChoiceOnly},
  };
  for (const auto& row : rows) {
    const auto offer = TouchSetupOfferPolicy::modeOffer(current, row.restoredDecision, row.priorFailure);
    // Both sides are compared as toString output, so a mismatch prints readable offer names.
    EXPECT_EQ(toString(offer), toString(row.expected));
  }
}

}  // namespace
}  // namespace orvelo
