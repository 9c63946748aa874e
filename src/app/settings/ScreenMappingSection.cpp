/*
 * Builds the screen mapping values the Settings page draws and carries out the actions behind
 * their controls. The builders (sharedMappingControls, deviceBindingsSection, identifyAffordance)
 * read the coordinator, settings and view held by a SettingsPageContext and return value types
 * that compare with ==. The choose functions take the value that was drawn and compare its
 * topology with coordinator.currentDisplayTopology(): the shared choice checks before acting, and
 * a binding call checks after a refusal. Messages are stored on the context's view
 * (sharedDisplaySelectionMessage, bindingMessage), and the next built value copies them, so a
 * refusal shows on the next draw.
 */
#include "app/settings/ScreenMappingSection.h"

#include <algorithm>
#include <set>

#include "app/identify/IdentifyOverlayController.h"
#include "app/identify/IdentifyPresenter.h"
#include "settings/TouchSettings.h"

namespace orvelo {

namespace {

using MappingSectionTexts = ScreenMappingTexts;

// Finds by displayNumber, which callers treat as 1-based by passing a 0-based index + 1. The
// pointer refers into the span, so it is valid only while the options it views live. Returns null
// when no option carries the number.
const TouchscreenDisplayOption* optionNumbered(std::span<const TouchscreenDisplayOption> options, std::int64_t number) {
  const auto found = std::ranges::find(options, number, &TouchscreenDisplayOption::displayNumber);
  return found == options.end() ? nullptr : &*found;
}

// Matches by equality of the option id with the target. A null result means the binding's target
// is not offered, which makes bindingRow add a placeholder choice.
const TouchscreenDisplayOption* optionFor(std::span<const TouchscreenDisplayOption> options,
                                          const TouchscreenDisplayTarget& target) {
  const auto found = std::ranges::find(options, target, &TouchscreenDisplayOption::id);
  return found == options.end() ? nullptr : &*found;
}

// "2. Name" for a display of the snapshot; "Display" for an index outside it.
std::string numberedDisplayName(const DisplayTopology& topology, std::int64_t index) {
  const auto& displays = topology.displays();
  // The comparison is done in int64 so that a negative index is caught instead of wrapping to a
  // huge size_t.
  if (index < 0 || index >= static_cast<std::int64_t>(displays.size())) return "Display";
  return std::to_string(index + 1) + ". " + displays[static_cast<std::size_t>(index)].name;
}

// A rating shows only while connected and when the effective target resolves to a matched
// identity. The matched 0-based index maps to displayNumber index + 1 (index 0 looks up option 1).
// Returns nullopt when no such option exists or it declares no maximum.
std::optional<std::string> sharedRating(const SettingsPageContext& context, const DisplayTopology& topology,
                                        std::span<const TouchscreenDisplayOption> options) {
  if (!context.state.connection.isConnected) return std::nullopt;
  // Uses the coordinator's effective selection, not the stored settings selection that
  // sharedMappingControls gives the picker model.
  const auto resolution = topology.resolveTarget(context.coordinator.effectiveTargetSelection());
  const auto* matched = resolution.as<DisplayTargetResolution::MatchedIdentity>();
  if (!matched) return std::nullopt;
  const auto* option = optionNumbered(options, matched->index + 1);
  if (!option || !option->manufacturerDeclaredMaximumContacts) return std::nullopt;
  return manufacturerContactRating(*option->manufacturerDeclaredMaximumContacts);
}

// Used only for a target that is not offered. With no target it asks for a display. A session-only
// target asks to choose again, and any other target is a saved display that is absent now.
std::string_view bindingPlaceholder(const std::optional<TouchscreenDisplayTarget>& target) {
  if (!target) return MappingSectionTexts::kChooseDisplay;
  return target->isSessionOnly() ? MappingSectionTexts::kChooseAgain : MappingSectionTexts::kSavedUnavailable;
}

// The first condition that holds wins, so the order sets priority. A binding that needs
// reconfirmation and is also port bound shows only the reconfirmation text.
std::optional<std::string_view> bindingStatus(const TouchscreenScreenBinding& binding) {
  if (binding.needsReconfirmation) return MappingSectionTexts::kNeedsReconfirmation;
  if (binding.target && binding.target->isSessionOnly()) return MappingSectionTexts::kSessionTarget;
  if (binding.sharesControllerIdentity) return MappingSectionTexts::kSharedIdentity;
  if (binding.isSessionOnly) return MappingSectionTexts::kSessionOnly;
  if (binding.isPortBound) return MappingSectionTexts::kPortBound;
  return std::nullopt;
}

// position is the 1-based row number from deviceBindingsSection. The picker is enabled only after
// touch input from this controller was observed and options exist. Until then the slide hint
// shows, unless a touch-mode check runs or a permission is required.
BindingRow bindingRow(const SettingsPageContext& context, const DeviceBindingsSection& section,
                      const TouchscreenScreenBinding& binding, std::size_t position) {
  const bool touched = context.coordinator.hasObservedTouchInput(binding.id);
  // Option labels carry display numbers only when the snapshot has more than one display.
  const bool numbered = section.topology.displays().size() > 1;
  BindingRow row{
      .binding = binding,
      .title = std::to_string(position) + ". " +
               (binding.name.empty() ? std::string(MappingSectionTexts::kUnnamedTouchscreen) : binding.name),
      .lastTouched = context.state.connection.lastTouchedController == binding.id,
      .choices = {},
      .pickerEnabled = touched && !section.options.empty(),
      .showsSlideHint = !touched && !context.state.capture.checkingTouchMode && !context.state.permissions.required,
      .status = bindingStatus(binding),
      .targetOffered = false,
      .rating = std::nullopt,
      .calibration = std::nullopt,
  };
  // With no target, or a target not among the options, a disabled placeholder carrying the
  // binding's own target comes first so the picker can show the current value. For example, a
  // saved but disconnected target with options 1 and 2 gives "Saved display unavailable"
  // (disabled), then option 1 and option 2.
  const auto* offered = binding.target ? optionFor(section.options, *binding.target) : nullptr;
  if (!offered) row.choices.push_back({binding.target, std::string(bindingPlaceholder(binding.target)), false});
  for (const auto& option : section.options) {
    auto label = option.selectionLabel(numbered);
    // Session-only options are marked so the user sees that the choice lasts only this session.
    if (option.id.isSessionOnly()) label += MappingSectionTexts::kThisSession;
    row.choices.push_back({option.id, std::move(label), true});
  }
  // The rating and the calibration form exist only for an offered target. The calibration form
  // also gets the touched flag.
  if (offered) {
    row.targetOffered = true;
    if (offered->manufacturerDeclaredMaximumContacts) {
      row.rating = manufacturerContactRating(*offered->manufacturerDeclaredMaximumContacts);
    }
    row.calibration = deviceCalibrationForm(context, binding, section.topology, touched);
  }
  return row;
}

// After a binding call: success clears the line; a refusal is told apart by whether the
// displays changed since the section was drawn.
void explainBinding(const SettingsPageContext& context, const DisplayTopology& drawn, bool succeeded) {
  // Read after the coordinator call, so comparing it with the drawn snapshot tells whether the
  // refusal came with a layout change.
  const auto now = context.coordinator.currentDisplayTopology();
  auto& view = *context.view;
  if (succeeded) {
    view.bindingMessage.reset();
  } else if (now == drawn) {
    view.bindingMessage = bindingChangeFailure(context, MappingSectionTexts::kBindingNotSaved);
  } else {
    // Storing the new topology makes the next draw use the displays as they are now.
    view.observedTopology = now;
    view.bindingMessage = std::string(MappingSectionTexts::kDisplaysChanged);
  }
}

}  // namespace

// Connected tokens, identified or not, prefer the option label with numbers forced on and fall
// back to "N. Name". Duplicate tokens add the shared-ID suffix to the numbered name. Every other
// alternative reads as waiting for the layout.
std::string rowLabel(const DisplayPickerToken& token, const DisplayTopology& topology,
                     std::span<const TouchscreenDisplayOption> options) {
  return std::visit(
      [&](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, DisplayPickerToken::ConnectedIdentified> ||
                      std::is_same_v<T, DisplayPickerToken::ConnectedUnidentified>) {
          if (const auto* option = optionNumbered(options, value.index + 1)) return option->selectionLabel(true);
          return numberedDisplayName(topology, value.index);
        } else if constexpr (std::is_same_v<T, DisplayPickerToken::DuplicateDisabled>) {
          return numberedDisplayName(topology, value.index) + std::string(MappingSectionTexts::kSharedDisplayID);
        } else if constexpr (std::is_same_v<T, DisplayPickerToken::UnavailableStored>) {
          return std::string(MappingSectionTexts::kStoredNotConnected);
        } else {
          return std::string(MappingSectionTexts::kWaitingForLayout);
        }
      },
      token.value());
}

// Only exactly 1 takes the singular. Any other value takes the plural: 10 gives "Manufacturer
// rating: 10 touch points".
std::string manufacturerContactRating(std::int64_t contacts) {
  if (contacts == 1) return "Manufacturer rating: 1 touch point";
  return "Manufacturer rating: " + std::to_string(contacts) + " touch points";
}

// Checks the setup check, then calibration, then an active touch sequence. The first that holds
// chooses the hint, and when none hold a connection hint is added. Each hint begins with a space
// so it follows base as a new sentence.
std::string bindingChangeFailure(const SettingsPageContext& context, std::string_view base) {
  std::string text(base);
  if (context.state.setupCheck.active) return text + " Finish the touch check and try again.";
  if (context.state.calibration.active) return text + " Close calibration and try again.";
  if (context.coordinator.hasActiveTouchSequence()) return text + " Lift your fingers, then try again.";
  return text + " Check that the touchscreen and display are still connected, then try again.";
}

bool canChangeSharedMapping(const SettingsPageContext& context) {
  const auto& state = context.state;
  // With a touchscreen detected, nothing may change until hasObservedTouchInput reports true for
  // the nullopt query. After that, changes are blocked during a touch sequence, calibration, the
  // setup check or a touch-mode check.
  if (state.connection.hasDetectedTouchscreen && !context.coordinator.hasObservedTouchInput(std::nullopt)) return false;
  return !context.coordinator.hasActiveTouchSequence() && !state.calibration.active && !state.setupCheck.active &&
         !state.capture.checkingTouchMode;
}

// The picker model is built from the stored settings selection, or a default selection when there
// are no settings. The rotation falls back to 0 without settings.
SharedMappingControls sharedMappingControls(const SettingsPageContext& context) {
  auto topology = context.topology();
  const auto options = context.coordinator.screenBindingDisplayOptions(topology);
  const auto selection = context.settings ? context.settings->currentTargetSelection() : DisplayTargetSelection{};
  DisplayPickerModel model(topology, selection);
  const auto& state = context.state;
  const bool touched = context.coordinator.hasObservedTouchInput(std::nullopt);
  SharedMappingControls controls{
      .topology = topology,
      .model = model,
      .rows = {},
      .pickerEnabled = canChangeSharedMapping(context),
      .showsSlideHint = false,
      .message = context.view->sharedDisplaySelectionMessage,
      .rotation = context.settings ? context.settings->touchRotation.get() : 0,
      .rating = sharedRating(context, topology, options),
      .showsIdentify = !state.connection.hasDetectedTouchscreen || touched,
  };
  // Rows are listed only when the model has a selected token and rows. Otherwise rows stays empty
  // and the page shows "No screens detected" with no slide hint. A row is enabled exactly when
  // model.selection(token) yields a value.
  if (model.selectedToken && !model.rows.empty()) {
    for (const auto& token : model.rows) {
      controls.rows.push_back({token, rowLabel(token, topology, options), model.selection(token).has_value()});
    }
    controls.showsSlideHint =
        state.connection.hasDetectedTouchscreen && !touched && !state.capture.checkingTouchMode && !state.permissions.required;
  }
  return controls;
}

// Does nothing while the mapping may not change. A changed layout renews the view's snapshot and
// asks for a new choice without applying anything. A token without a selection (a disabled row) is
// ignored silently.
void chooseSharedDisplay(const SettingsPageContext& context, const SharedMappingControls& drawn,
                         const DisplayPickerToken& token) {
  if (!canChangeSharedMapping(context)) return;
  auto& view = *context.view;
  const auto now = context.coordinator.currentDisplayTopology();
  if (now != drawn.topology) {
    view.observedTopology = now;
    view.sharedDisplaySelectionMessage = std::string(MappingSectionTexts::kLayoutChanged);
    return;
  }
  const auto selection = drawn.model.selection(token);
  if (!selection) return;
  const auto outcome = context.coordinator.applyManualDisplaySelection(*selection);
  // Both accepted kinds clear the message and close any open Identify overlay silently. A
  // rejection for unsupportedLoadMode points to a newer version, and any other rejection gives the
  // generic not-saved text.
  switch (outcome.kind()) {
    case ManualSelectionOutcome::Kind::accepted:
    case ManualSelectionOutcome::Kind::acceptedIdentical:
      view.sharedDisplaySelectionMessage.reset();
      if (context.identify) {
        if (const auto open = context.identify->identifyController().get()) {
          open->close(IdentifyOverlayController::CloseReason::silentSupersede);
        }
      }
      return;
    case ManualSelectionOutcome::Kind::rejected:
      view.sharedDisplaySelectionMessage =
          std::string(outcome.rejection() == ManualSelectionOutcome::ManualRejection::unsupportedLoadMode
                          ? MappingSectionTexts::kNewerVersion
                          : MappingSectionTexts::kChoiceNotSaved);
      return;
  }
}

// Dropped silently without settings or while the mapping may not change. degrees is written as
// given.
void chooseSharedRotation(const SettingsPageContext& context, std::int64_t degrees) {
  if (!context.settings || !canChangeSharedMapping(context)) return;
  context.settings->touchRotation.set(degrees);
}

// The row shows while an overlay is open, a confirmation is pending, the row was ever offered, or
// a touchscreen is connected. A status line alone keeps the result non-empty with the row hidden,
// and with neither the default empty value is returned. An open overlay switches both the prompt
// and the button text.
IdentifyAffordance identifyAffordance(const SettingsPageContext& context) {
  const auto* identify = context.identify;
  const bool open = identify && identify->identifyController().get() != nullptr;
  const bool offered = identify && identify->everOffered().get();
  auto status = identify ? identify->status().get() : std::nullopt;
  const bool shown = open || context.state.routing.identify.pendingAvailable || offered || context.state.connection.isConnected;
  if (!shown && !status) return {};
  return IdentifyAffordance{
      .empty = false,
      .showsRow = shown,
      .prompt = open ? MappingSectionTexts::kIdentifyOpen : MappingSectionTexts::kNotSure,
      .button = open ? MappingSectionTexts::kRestartIdentify : MappingSectionTexts::kIdentify,
      .status = std::move(status),
  };
}

// Once noted, everOffered keeps identifyAffordance showing the row after the pending state and the
// overlay have both cleared.
void latchIdentifyOffered(const SettingsPageContext& context) {
  auto* identify = context.identify;
  if (!identify) return;
  if (context.state.routing.identify.pendingAvailable || identify->identifyController().get()) identify->noteOffered();
}

// Does nothing without an Identify presenter.
void startIdentify(const SettingsPageContext& context) {
  if (context.identify) context.identify->start(context.coordinator);
}

// The instruction uses the singular text only for exactly one binding, so zero bindings also get
// the plural text. bindingRow reads section.options and section.topology, so the section must be
// filled before the rows are built, since the options were moved into it.
DeviceBindingsSection deviceBindingsSection(const SettingsPageContext& context) {
  auto topology = context.topology();
  auto options = context.coordinator.screenBindingDisplayOptions(topology);
  const auto* primary = topology.primary();
  DeviceBindingsSection section{
      .topology = topology,
      .options = std::move(options),
      .showsDisplayNumbers = topology.displays().size() > 1,
      .displayNumbersEnabled = false,
      .instruction = context.state.routing.bindings.size() == 1 ? MappingSectionTexts::kOneBinding : MappingSectionTexts::kSeveralBindings,
      .emptyOptionsText = std::nullopt,
      .rows = {},
      .message = context.view->bindingMessage,
  };
  section.displayNumbersEnabled = !section.options.empty();
  // With no options, the empty text tells a usable primary frame (nothing selectable) apart from a
  // missing primary or unusable frame (still waiting for the picture).
  if (section.options.empty()) {
    section.emptyOptionsText = primary && DisplayTopology::isUsableOutputFrame(primary->appKitFrame)
                                   ? MappingSectionTexts::kNoSelectableDisplays
                                   : MappingSectionTexts::kWaitingForPicture;
  }
  // Incremented before use, so the first row is numbered 1.
  std::size_t position = 0;
  for (const auto& binding : context.state.routing.bindings) {
    section.rows.push_back(bindingRow(context, section, binding, ++position));
  }
  return section;
}

// A nullopt target (the placeholder) is ignored, as is a pick before this controller's touch was
// observed, which matches the row's pickerEnabled. No rotation is passed, and the drawn topology
// goes with the call so the coordinator judges the choice against what was shown.
void chooseBindingDisplay(const SettingsPageContext& context, const DeviceBindingsSection& drawn,
                          const BindingRow& row, const std::optional<TouchscreenDisplayTarget>& target) {
  if (!target) return;
  if (!context.coordinator.hasObservedTouchInput(row.binding.id)) return;
  const bool bound = context.coordinator.setScreenBinding(row.binding.id, *target, std::nullopt, drawn.topology);
  explainBinding(context, drawn.topology, bound);
}

void chooseBindingRotation(const SettingsPageContext& context, const DeviceBindingsSection& drawn,
                           const BindingRow& row, std::int64_t degrees) {
  // Rows draw the rotation only for an offered target, so the binding has one.
  if (!row.binding.target) return;
  // Keeps the binding's current target and changes only the rotation, judged against the drawn
  // topology.
  const bool bound = context.coordinator.setScreenBinding(row.binding.id, *row.binding.target, degrees, drawn.topology);
  explainBinding(context, drawn.topology, bound);
}

void showDisplayNumbers(const SettingsPageContext& context) {
  // Uses the current topology rather than a drawn one and stores it on the view, so the page
  // redraws against the same displays that get badged.
  const auto now = context.coordinator.currentDisplayTopology();
  context.view->observedTopology = now;
  std::set<std::int64_t> numbers;
  // The std::set removes duplicate display numbers before they are passed to the presenter.
  for (const auto& option : context.coordinator.screenBindingDisplayOptions(now)) numbers.insert(option.displayNumber);
  if (context.identify) context.identify->showDisplayNumbers(now, numbers, false, nullptr);
}

}  // namespace orvelo
