#pragma once
// What the application delegate needs of work that has not landed yet, each answering as if
// nothing were there. The work that builds them replaces these and removes this file.

#include <optional>

#include "foundation/Uuid.h"

namespace orvelo {

class HIDManager;

// The setup wizard's choice of a newly attached touchscreen to set up on its own initiative:
// none until the wizard's attachment policy is wired into the coordinator.
std::optional<Uuid> automaticDisplaySetupAttachment(const HIDManager& manager);

}  // namespace orvelo
