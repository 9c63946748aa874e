// The setup check's display choice: when the single-finger input check has verified input but the
// touchscreen drives no display yet, the setup window asks which display it belongs to. These
// members decide when that question stands, which displays it offers, which one it suggests and
// why, and commit the answer through the routing facade.
//
// The answer is taken only for the input epoch and the displays the window showed: a reconnection
// renews the epoch and a screen change renews the topology, and either makes the window ask again.
// Every refusal answers false with nothing changed.
//
// Main thread only.

#include <algorithm>
#include <span>
#include <string_view>

#include "coordinator/SetupCheckSession.h"

namespace orvelo {
namespace {

// The setup window's line under a suggested display, by the catalog evidence behind it.
std::string_view displayChoiceSuggestionLabel(DisplaySuggestionBasis basis) {
  switch (basis) {
    case DisplaySuggestionBasis::documentedControllerAssociation:
      return "Suggested by controller match";
    case DisplaySuggestionBasis::documentedTouchscreen:
      return "Suggested by display model";
    case DisplaySuggestionBasis::documentedDisplayName:
      return "Suggested by display name";
    case DisplaySuggestionBasis::documentedManufacturerNumber:
      return "Suggested by model number";
  }
  return {};
}

}  // namespace

bool SetupCheckSession::wizardNeedsDisplaySelection(const DisplayTopology& topology) {
  const auto& step = wizardStep_.get();
  if (!step || step->kind() != TouchSetupWizardStep::Kind::confirmSingle) return false;
  return wizardCanContinueInputCheck() && !wizardBoundDisplayFrame(topology);
}

bool SetupCheckSession::wizardNeedsDisplaySelection() { return wizardNeedsDisplaySelection(host_.currentTopology()); }

std::vector<TouchscreenDisplayOption> SetupCheckSession::wizardDisplayOptions(const DisplayTopology& topology) {
  // The facade offers nothing without a usable first display.
  auto options = host_.screenBindingDisplayOptions(topology);
  // One shared output is stored by identity: a display known only for this display session
  // cannot be its target.
  if (!host_.sourceRoutingEnabled()) std::erase_if(options, [](const auto& option) { return option.id.isSessionOnly(); });
  return options;
}

std::optional<WizardDisplaySuggestion> SetupCheckSession::wizardDisplaySuggestion(DeviceConnectionToken token,
                                                                           const DisplayTopology& topology,
                                                                           std::optional<std::int64_t> contacts) const {
  const auto hints = devices().wizardCatalogDisplayHints();
  MonitorAutoDetector::DocumentedDisplays documented;
  if (hints) documented = std::span<const CompatibilityHint::Display>(*hints);
  auto suggestion =
      host_.routingDisplaySuggestion(token, topology, contacts, documented);
  if (suggestion && suggestion->option.id.isSessionOnly() && !host_.sourceRoutingEnabled()) return std::nullopt;
  return suggestion;
}

std::optional<SetupCheckSession::WizardDisplayRecommendation> SetupCheckSession::wizardDisplayRecommendation(
    const DisplayTopology& topology) {
  if (!wizardNeedsDisplaySelection(topology)) return std::nullopt;
  const auto token = devices().wizardRoutingToken();
  if (!token) return std::nullopt;
  const auto suggestion =
      wizardDisplaySuggestion(*token, topology, devices().wizardObservedMaximumContacts());
  if (!suggestion) return std::nullopt;
  return WizardDisplayRecommendation{suggestion->option.id, std::string(displayChoiceSuggestionLabel(suggestion->basis))};
}

std::optional<TouchscreenDisplayTarget> SetupCheckSession::suggestedWizardDisplay(const DisplayTopology& topology) {
  auto recommendation = wizardDisplayRecommendation(topology);
  if (!recommendation) return std::nullopt;
  return std::move(recommendation->target);
}

std::optional<Uuid> SetupCheckSession::wizardDisplaySelectionEpoch() const { return devices().wizardInputEpoch(); }

bool SetupCheckSession::selectWizardDisplay(const TouchscreenDisplayTarget& target, const DisplayTopology& observedTopology) {
  const auto epoch = devices().wizardInputEpoch();
  if (!epoch) return false;
  return selectWizardDisplay(target, observedTopology, *epoch);
}

bool SetupCheckSession::selectWizardDisplay(const TouchscreenDisplayTarget& target, const DisplayTopology& observedTopology,
                                     const Uuid& observedInputEpoch) {
  // The window showed another capture of the touchscreen (it reconnected since).
  if (devices().wizardInputEpoch() != observedInputEpoch) return false;

  const DisplayTopology topology = host_.currentTopology();
  if (!wizardActive_.get() || !devices().wizardHasLiveCapture() || host_.hasActiveTouchSequence()) return false;
  if (!(topology == observedTopology) || !wizardNeedsDisplaySelection(topology)) return false;

  const auto options = wizardDisplayOptions(topology);
  if (std::ranges::none_of(options, [&](const TouchscreenDisplayOption& option) { return option.id == target; })) {
    return false;
  }

  if (host_.sourceRoutingEnabled()) {
    const auto& bindings = host_.screenBindings();
    if (bindings.size() != 1 || bindings.front().id != devices().wizardRoutingToken()) return false;
    // The facade's wizard form refuses while calibrating or touching, binds, refreshes the
    // pointer target and republishes the bindings.
    return host_.bindCheckedTouchscreen(bindings.front().id, target, topology);
  }

  // One shared output: the user's manual choice of the display with that identity.
  const auto* stable = target.asStable();
  if (!stable) return false;
  const auto& displays = topology.displays();
  const auto display = std::ranges::find_if(
      displays, [&](const DisplayInfo& candidate) { return candidate.identity == stable->identity; });
  if (display == displays.end()) return false;
  const DisplayTargetSelection selection{stable->identity, static_cast<std::int64_t>(display - displays.begin())};
  // The facade refreshes the pointer target after an accepted choice and republishes either way.
  const auto outcome = host_.applyManualDisplaySelection(selection);
  return outcome.kind() == ManualSelectionOutcome::Kind::accepted ||
         outcome.kind() == ManualSelectionOutcome::Kind::acceptedIdentical;
}

}  // namespace orvelo
