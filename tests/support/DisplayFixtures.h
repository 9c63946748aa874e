#pragma once
// Builders for display identities and topologies in tests.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "routing/DisplayIdentity.h"
#include "routing/DisplayInfo.h"
#include "routing/DisplayTopology.h"

namespace orvelo::testing {

// A distinct, readable identity per number: "00000000-0000-4000-8000-0000000000NN".
inline DisplayIdentity displayIdentity(unsigned number) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012X", number);
  return *DisplayIdentity::fromString(text);
}

// An external display. As the topology provider reports it, a display with a runtime ID is asked
// for its built-in flag (false here) and rotation (0 here); one without has neither.
inline DisplayInfo display(Rect frame, std::optional<DisplayIdentity> identity,
                           std::optional<std::uint32_t> runtimeID = std::nullopt, std::string name = "Display") {
  const bool asked = runtimeID.has_value();
  return DisplayInfo(frame, std::move(identity), std::move(name), runtimeID,
                     asked ? std::optional<bool>(false) : std::nullopt,
                     asked ? std::optional<std::int64_t>(0) : std::nullopt);
}

inline DisplayTopology topology(std::vector<DisplayInfo> displays) { return DisplayTopology(std::move(displays)); }

}  // namespace orvelo::testing
