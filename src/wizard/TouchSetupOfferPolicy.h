#pragma once
// What kind of automatic setup offer a connected touchscreen may get, from its attachment's mode
// history. The coordinator asks once per evaluation of its automatic setup offer, for the
// touchscreen of its single status row, and applies the conditions that belong to the answer.
// Pure.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/Result.h"
#include "foundation/Uuid.h"

namespace orvelo {

struct TouchSetupOfferPolicy {
  enum class ModeOffer {
    // The attachment holds a restored mode that awaits the user's guided decision: offer the
    // setup whenever setup can be offered at all.
    guidedModeCheck,
    // A mode retry of the attachment was deferred after a failure: no automatic offer.
    suppressed,
    // No mode question is pending: offer only when the touchscreen still needs a display choice,
    // the topology allows asking for it and there is a display to choose.
    displayChoiceOnly,
  };

  // `current`: the attachment considered; `restoredDecision`: the attachment whose restored mode
  // awaits a guided decision; `priorFailure`: the attachment whose mode retry was deferred. A
  // pending decision outranks a deferred retry of the same attachment.
  static ModeOffer modeOffer(const Uuid& current, const std::optional<Uuid>& restoredDecision,
                             const std::optional<Uuid>& priorFailure);
};

template <>
struct EnumText<TouchSetupOfferPolicy::ModeOffer> {
  using M = TouchSetupOfferPolicy::ModeOffer;
  static constexpr std::array<std::pair<M, std::string_view>, 3> entries{{
      {M::guidedModeCheck, "guidedModeCheck"},
      {M::suppressed, "suppressed"},
      {M::displayChoiceOnly, "displayChoiceOnly"},
  }};
};

}  // namespace orvelo
