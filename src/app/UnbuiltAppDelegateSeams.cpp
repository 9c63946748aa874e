#include "app/UnbuiltAppDelegateSeams.h"

namespace orvelo {

void useConfirmedTouchDisplayModels(const KeyValueStore&) {}

std::optional<Uuid> automaticDisplaySetupAttachment(const HIDManager&) { return std::nullopt; }

}  // namespace orvelo
