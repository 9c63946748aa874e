#pragma once
// For a capture released because its display route stayed unavailable: the display it belonged
// to, so that the attachment is listened to again when that display returns, and whether the one
// return attempt was made. Kept in the attachment record; main thread only.

#include "routing/DisplayIdentity.h"

namespace orvelo {

struct DisplayReturnRecovery {
  DisplayIdentity target;
  bool attempted = false;
  friend bool operator==(const DisplayReturnRecovery&, const DisplayReturnRecovery&) = default;
};

}  // namespace orvelo
