#pragma once
// The per-attachment recovery flags of the device layer: the one-time return to passive
// listening after a capture ended without usable touch, whether the attachment was ever
// captured, whether a verified Device Mode recovery resumed it, whether a Device Mode write was
// attempted on it, and the last descriptor conflict that ended its descriptor input.
// A plain value in the attachment record; main thread only.

#include <cstdint>
#include <optional>

#include "decoding/DescriptorConflict.h"

namespace orvelo {

struct TouchAttachmentRecovery {
  using DescriptorConflict = orvelo::DescriptorConflict;

  // available -> observing: a capture expired and passive listening was started to recover it;
  // observing -> spent: the attachment was captured again. spent is final.
  enum class IdleRecovery {
    available,  // the one-time return to listening has not been used
    observing,  // listening again after an expiry; the next capture spends it
    spent,      // used up: only explicit paths listen to the attachment again
  };

  IdleRecovery idle = IdleRecovery::available;
  bool hasCaptured = false;  // a later capture then demands fresh input (and usually a lift)
  bool resumedAfterVerifiedModeRecovery = false;  // set once, never cleared
  bool modeWriteAttempted = false;  // no more profile or learned captures, deferrals or idle recovery
  std::optional<std::uint8_t> descriptorConflictReportID{};
  std::optional<DescriptorConflict> descriptorConflict{};

  friend bool operator==(const TouchAttachmentRecovery&, const TouchAttachmentRecovery&) = default;
};

}  // namespace orvelo
