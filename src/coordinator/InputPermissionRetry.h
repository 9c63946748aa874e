#pragma once
// The coordinator's Input Monitoring bookkeeping: the last answer, whether a grant was ever seen,
// whether the device layer was already asked to retry what the missing permission blocked, and
// whether the permission was withdrawn after a grant, which makes the capture policy refuse
// capture. The permission poll moves it; this record only holds it. A plain value; main thread
// only.

#include "ports/Permissions.h"

namespace orvelo {

struct InputPermissionRetry {
  using Access = Permissions::InputAccess;

  Access access = Access::unknown;  // the answer of the last check
  bool observedGrant = false;       // some check in this process answered granted
  bool retried = false;             // the device layer was asked to retry since the last denial
  bool blocksCapture = false;       // withdrawn after a grant: capture is refused

  friend bool operator==(const InputPermissionRetry&, const InputPermissionRetry&) = default;
};

}  // namespace orvelo
