#pragma once
// The accessibility observer over AT-SPI: notifications of one application's elements, as the
// AT-SPI events behind each notification name (see AtspiEvents.h), received on the process's
// event hub and filtered by application and element.
//
// A notification asked for on the application's root element stands for every object of that
// application (the element handed to the callback is the object the event concerns); one asked
// for on any other element stands for that element alone. "AXUIElementDestroyed" also arrives
// for each element so registered when its application leaves the bus, and when the bus
// connection breaks.
//
// An element must belong to the observed process: its bus name's process is asked of the bus
// (once per name) within the element's messaging timeout; an element of another process is
// refused with illegalArgument, a bus name no longer on the bus with invalidUIElement.
//
// Threads: as the port says (addNotification, attach and invalidate on any thread; callbacks on
// the main thread, where the hub reads).

#include <cstdint>
#include <expected>
#include <memory>

#include "platform/linux/AtspiEventHub.h"
#include "ports/AXError.h"
#include "ports/AccessibilityObserver.h"

namespace orvelo {

// An observer of process `pid` on `hub`, which it connects if needed; apiDisabled when the
// accessibility bus cannot be reached.
std::expected<std::shared_ptr<AccessibilityObserver>, AXError> makeAtspiObserver(
    const std::shared_ptr<AtspiEventHub>& hub, std::int32_t pid, AccessibilityObserver::Callback callback);

}  // namespace orvelo
