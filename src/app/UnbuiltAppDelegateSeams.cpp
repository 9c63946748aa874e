/*
 * Answers no attachment for any manager, ignoring its state entirely.
 */
#include "app/UnbuiltAppDelegateSeams.h"

namespace orvelo {

std::optional<Uuid> automaticDisplaySetupAttachment(const HIDManager&) { return std::nullopt; }

}  // namespace orvelo
