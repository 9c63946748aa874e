#pragma once
// The coordinator's record of the input permission (read access to input devices) and of the one
// reopening after a grant. A grant seen since launch makes a later denial block capture until the
// permission comes back; each grant reopens what the denial had refused at most once.
//
// States: unknown -> granted (observedGrant) -> denied after a grant (blocksCapture) -> granted
// again (blocksCapture cleared, one more reopening allowed). A denial without an earlier grant
// never blocks capture: the refused opens themselves show the permission as missing.
//
// A plain value, one per coordinator; main thread only.

#include "ports/HidSystem.h"

namespace orvelo {

struct InputPermissionRetry {
  // The answers of the system's input-access check.
  using Access = HidAccess;

  Access access = Access::unknown;
  bool observedGrant = false;  // a grant was seen since launch
  bool retried = false;        // the reopening for the current grant was done
  bool blocksCapture = false;  // the permission was revoked after it had been granted

  // Records the answer of one access check.
  void record(Access answer);
  // Whether the device layer should now reopen what the permission refused: the check was made,
  // the answer was a grant, this grant has not reopened yet, and something is still refused
  // (`refusalOutstanding`, the device layer's hasInputPermissionRefusalToRetry()). The caller then
  // sets `retried` and asks the device layer to retry.
  bool isRetryDue(bool accessChecked, bool refusalOutstanding) const;

  friend bool operator==(const InputPermissionRetry&, const InputPermissionRetry&) = default;
};

}  // namespace orvelo
