#pragma once
// What the device layer decides about Device Mode while it connects a touchscreen: the plans the
// controller has, the one that would be tried first, what local history says about them, and
// the first lines of the connection's activation log. No Device Mode is written here.

#include <optional>
#include <string>
#include <vector>

#include "activation/FeatureModePlan.h"
#include "activation/ModePreferenceEvidence.h"

namespace orvelo {

struct DeviceModePlanning {
  std::vector<FeatureModePlan> plans;
  std::optional<FeatureModePlan> selectedPlan;  // also the attachment's modePlan
  ModePreferenceEvidence::Status historyStatus = ModePreferenceEvidence::Status::noEligibleCandidate;
  bool prioritized = false;         // local history named the selected plan
  bool previouslyVerified = false;  // the selected plan's verification digest is stored as verified
  std::vector<std::string> activationLog;
};

}  // namespace orvelo
