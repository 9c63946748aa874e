/*
 * Chooses the offer kind for one attachment from its mode history, testing the pending guided
 * decision before the deferred retry.
 */
#include "wizard/TouchSetupOfferPolicy.h"

namespace orvelo {

TouchSetupOfferPolicy::ModeOffer TouchSetupOfferPolicy::modeOffer(const Uuid& current,
                                                                  const std::optional<Uuid>& restoredDecision,
                                                                  const std::optional<Uuid>& priorFailure) {
  if (restoredDecision == current) return ModeOffer::guidedModeCheck;
  // An empty optional never equals current, so with no history the result is displayChoiceOnly.
  if (priorFailure == current) return ModeOffer::suppressed;
  return ModeOffer::displayChoiceOnly;
}

}  // namespace orvelo
