#pragma once
// What an event output that can be down for a while (its device failed and is being recreated,
// nothing could be opened) says about it: why it cannot post now. Outputs that are never down
// do not implement it. Main thread only, like the output.

#include <optional>
#include <string>

#include "ports/EventOutput.h"

namespace orvelo {

class EventOutputAvailability {
 public:
  virtual ~EventOutputAvailability() = default;
  // Why the output cannot carry events now; none while it can.
  virtual std::optional<std::string> unavailableReason() const = 0;
};

// The reason of an output that tells it; none for an output that is up or cannot be down.
inline std::optional<std::string> eventOutputUnavailableReason(const EventOutput* output) {
  const auto* availability = dynamic_cast<const EventOutputAvailability*>(output);
  if (availability == nullptr) return std::nullopt;
  return availability->unavailableReason();
}

}  // namespace orvelo
