#pragma once
// The setup wizard's proof that it may commit: which connection the proof belongs to, the
// activation runtime's wizard generation when the proof was made (any later change of target or
// application voids the receipt), and whether the proved multi-touch is attributed to the
// written activation. A plain value.

#include "foundation/Uuid.h"

namespace orvelo {

template <class Key>
struct WizardVerificationReceipt {
  Key target{};
  Uuid generation;
  bool activationAttributionVerified = false;

  friend bool operator==(const WizardVerificationReceipt&, const WizardVerificationReceipt&) = default;
};

}  // namespace orvelo
