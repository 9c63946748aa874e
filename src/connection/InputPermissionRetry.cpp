#include "connection/InputPermissionRetry.h"

namespace orvelo {

void InputPermissionRetry::record(Access answer) {
  access = answer;
  switch (answer) {
    case Access::granted:
      observedGrant = true;
      blocksCapture = false;
      break;
    case Access::denied:
      // Only a revocation blocks: a permission never granted leaves the refused opens to speak.
      blocksCapture = observedGrant;
      retried = false;
      break;
    case Access::unknown:
      break;
  }
}

bool InputPermissionRetry::isRetryDue(bool accessChecked, bool refusalOutstanding) const {
  return accessChecked && access == Access::granted && !retried && refusalOutstanding;
}

}  // namespace orvelo
