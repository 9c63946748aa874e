// Whether a setup check can be offered, for which touchscreen, and whether the application should
// open the setup window by itself for a freshly attached one. Read-only answers over the published
// state, the device layer and the current displays; the application shell opens the window at most
// once per attachment that automaticDisplaySetupAttachment names.
//
// Main thread only.

#include "coordinator/SetupCheckSession.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "routing/DisplayModelCatalog.h"
#include "wizard/TouchSetupOfferPolicy.h"

namespace orvelo {

std::optional<RawDeviceIdentity> SetupCheckSession::primaryDeviceID() const { return devices().primaryDeviceID(); }

bool SetupCheckSession::canSetUpTouchscreen() const { return devices().connectedDeviceCount() == 1; }

bool SetupCheckSession::canOfferTouchSetup() const {
  return canSetUpTouchscreen() || releasedTouchCheckAttachment().has_value();
}

bool SetupCheckSession::onlyDisplayIsDocumentedNonTouch(const DisplayTopology& topology) const {
  if (topology.displays().size() != 1) return false;
  const auto* catalog = host_.displayModelCatalog();
  if (!catalog) return false;
  const DisplayInfo& display = topology.displays().front();
  // The catalog knows displays by the window system's own name, as routing asks it everywhere.
  return catalog->nonTouchEvidence(display.modelKey, display.systemName).has_value();
}

std::optional<Uuid> SetupCheckSession::automaticDisplaySetupAttachment() {
  if (host_.connectionMode() == ConnectionMode::diagnostics) return std::nullopt;
  if (!canStartWizardInputCheck() || wizardActive_.get()) return std::nullopt;
  if (host_.touchSetupPermission()) return std::nullopt;
  const auto& statuses = host_.touchConnectionStatuses();
  if (statuses.size() != 1) return std::nullopt;
  const TouchConnectionStatus& status = statuses.front();

  switch (TouchSetupOfferPolicy::modeOffer(status.id, host_.pendingGuidedModeAttachment(),
                                           host_.deferredModeRetryAttachment())) {
    case TouchSetupOfferPolicy::ModeOffer::guidedModeCheck:
      if (!canOfferTouchSetup()) return std::nullopt;
      return status.id;
    case TouchSetupOfferPolicy::ModeOffer::suppressed:
      return std::nullopt;
    case TouchSetupOfferPolicy::ModeOffer::displayChoiceOnly:
      break;
  }

  // Only the display choice is left to ask about.
  const auto& bindings = host_.screenBindings();
  if (bindings.size() != 1) return std::nullopt;
  const bool readyWithVerifiedInput =
      status.readyForDisplaySelection && devices().soleConnectionHasVerifiedInput();
  if (!readyWithVerifiedInput && !devices().soleNeedsGuidedFirstMapping()) return std::nullopt;
  const DisplayTopology topology = host_.currentTopology();
  if (!needsDisplayChoice(topology, bindings.front()) || !topology.canPromptForUnboundTouchDisplay()) {
    return std::nullopt;
  }
  if (wizardDisplayOptions(topology).empty()) return std::nullopt;
  return status.id;
}

}  // namespace orvelo
