/*
 * Builds the plain values the wizard draws its display choice from and picks the texts for refused
 * or outdated choices. make turns the options into tiles, marking the recommended one and
 * disabling all of them when there is no epoch or a touch is active. NumberedDisplays::of and
 * displayNumbers collect the numbers the badges show, and refusal and afterLayoutChange compare
 * what was drawn with what is current.
 */
#include "app/setup/TouchSetupWizardDisplayChoice.h"

#include <utility>

namespace orvelo {

std::string TouchDisplayChoiceButton::accessibilityLabel() const {
  return reason ? label + ". " + *reason : label;
}

std::optional<NumberedDisplays> NumberedDisplays::of(bool needsDisplaySelection, const std::optional<Uuid>& epoch,
                                                     const DisplayTopology& topology,
                                                     std::span<const TouchscreenDisplayOption> options) {
  // Options sharing a display number collapse into one badge because numbers is a set.
  if (!needsDisplaySelection || !epoch || topology.displays().size() < 2) return std::nullopt;
  std::set<std::int64_t> numbers;
  for (const auto& option : options) numbers.insert(option.displayNumber);
  if (numbers.empty()) return std::nullopt;
  return NumberedDisplays{*epoch, topology, std::move(numbers)};
}

WizardDisplaySelection WizardDisplaySelection::make(
    DisplayTopology topology, std::vector<TouchscreenDisplayOption> options,
    const std::optional<SetupCheckSession::WizardDisplayRecommendation>& recommendation, std::optional<Uuid> epoch,
    bool hasActiveTouchSequence, std::optional<std::string> message, bool canShowNumbers) {
  WizardDisplaySelection selection;
  selection.guidance = touchSelectionGuidance(topology, options);
  const bool numbered = topology.displays().size() > 1;
  // No choice while a finger is down: the coordinator would refuse it anyway.
  const bool enabled = epoch.has_value() && !hasActiveTouchSequence;
  for (const auto& option : options) {
    std::optional<std::string> reason;
    // A tile gets a reason only when its option's id is the recommended target.
    if (recommendation && recommendation->target == option.id) reason = recommendation->label;
    selection.buttons.push_back({option.id, option.selectionLabel(numbered), std::move(reason), enabled});
  }
  // With no options, the message is dropped even if one was given.
  if (!options.empty()) selection.message = std::move(message);
  // The badge button needs options, at least two displays and a way to show the badges.
  selection.showsDisplayNumbersButton = !options.empty() && topology.displays().size() >= 2 && canShowNumbers;
  selection.topology = std::move(topology);
  selection.epoch = epoch;
  selection.options = std::move(options);
  return selection;
}

std::set<std::int64_t> WizardDisplaySelection::displayNumbers() const {
  std::set<std::int64_t> numbers;
  for (const auto& option : options) numbers.insert(option.displayNumber);
  return numbers;
}

std::string_view WizardDisplaySelection::refusal(const std::optional<Uuid>& drawnEpoch,
                                                 const std::optional<Uuid>& currentEpoch,
                                                 const DisplayTopology& drawnTopology,
                                                 const std::optional<DisplayTopology>& observedTopology) {
  // A changed epoch takes precedence, even if the layout moved as well.
  if (drawnEpoch != currentEpoch) return kConnectionChanged;
  // An unchanged observed layout means the layout was not the cause; a missing observed layout
  // never equals the drawn one, so it reads as a layout change.
  return observedTopology == drawnTopology ? kChoiceNotApplied : kLayoutChanged;
}

std::optional<std::string_view> WizardDisplaySelection::afterLayoutChange(
    bool needsDisplaySelection, const DisplayTopology& current, std::span<const TouchscreenDisplayOption> currentOptions) {
  // Warns only while a choice is pending among several displays and some option remains.
  if (needsDisplaySelection && current.displays().size() > 1 && !currentOptions.empty()) return kDisplaysChanged;
  return std::nullopt;
}

}  // namespace orvelo
