#pragma once
// What the logind adapters read from logind's messages, apart from the bus: the argument of
// PrepareForSleep, the descriptor Inhibit answers with and the session path GetSessionByPID
// answers with. A message of another shape (an argument missing or of another type) reads as
// nothing; it never reads as an answer. Any thread; the message is read from its current place.

#include <systemd/sd-bus.h>

#include <optional>
#include <string>

#include "foundation/Result.h"

namespace orvelo::logindread {

// Whether the system is going to sleep (true) or woke up (false).
std::optional<bool> sleeping(sd_bus_message* message);

// The sleep-delay descriptor (owned by the message: dup it to keep it); the negative errno of the
// read when the answer carries none.
Expected<int, int> inhibitorDescriptor(sd_bus_message* message);

// The object path of the caller's session.
std::optional<std::string> sessionPath(sd_bus_message* message);

}  // namespace orvelo::logindread
