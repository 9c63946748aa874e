#pragma once
// One built-in permission for direct touch: this application at this exact version, on this
// exact system build, in this region, under this policy revision and (usually) on this
// recognised surface. Texts compare exactly. A plain value.

#include <cstdint>
#include <optional>
#include <string>

#include "interaction/TouchInteractionRegion.h"
#include "interaction/TouchInteractionSurfaceProfile.h"

namespace orvelo {

struct TouchInteractionApproval {
  // The only revision the policy accepts.
  static constexpr std::int64_t kPolicyRevision = 1;

  std::string applicationID;
  std::string applicationVersion;  // short version "+" build, as "11.0+1147"
  std::string systemBuild;
  TouchInteractionRegion region = TouchInteractionRegion::unknown;
  std::int64_t policyRevision = kPolicyRevision;
  // Absent: any observed surface of the region, or none.
  std::optional<TouchInteractionSurfaceProfile> surfaceProfile;

  friend bool operator==(const TouchInteractionApproval&, const TouchInteractionApproval&) = default;
};

}  // namespace orvelo
