#pragma once
// Placeholders for the two decisions the routing coordinator holds for the user: an automatic
// decision waiting for a confirmation, and the Identify question on screen. The coordinator
// already clears both where connections, topology changes and failing closed require it; the
// automatic detection runs and the Identify flow define them fully, replace this file and remove it.

#include <cstdint>

namespace orvelo {

struct PendingRoutingDecision {};

struct IdentifyPrompt {
  std::uint64_t id = 0;
};

}  // namespace orvelo
