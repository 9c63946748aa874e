#pragma once
// The display choice of the setup wizard window: the values it is drawn from and the messages
// that explain a refused or outdated choice. While the setup check waits for the user to say
// which display belongs to the touchscreen, the window shows one tile per display it may choose,
// the coordinator's recommendation under the recommended tile, and the display-number badges
// when there is more than one display to tell apart.
//
// A choice is made against the layout and the selection epoch the window drew: the tiles carry
// what they were drawn for, so the coordinator can refuse a choice made on an outdated layout.
// Plain values, toolkit-free; main thread only.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "coordinator/SetupCheckSession.h"
#include "foundation/Uuid.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "routing/DisplayTopology.h"
#include "routing/TouchscreenDisplayTarget.h"

namespace orvelo {

// One tile of the display choice.
struct TouchDisplayChoiceButton {
  TouchscreenDisplayTarget target;  // the option it chooses
  std::string label;
  // The recommendation's line, under the recommended tile only.
  std::optional<std::string> reason;
  bool enabled = false;

  // "label. reason", or the label alone.
  std::string accessibilityLabel() const;
  friend bool operator==(const TouchDisplayChoiceButton&, const TouchDisplayChoiceButton&) = default;
};

// What the display-number badges must show: the choosable numbers of a layout, for one epoch.
struct NumberedDisplays {
  Uuid inputEpoch;
  DisplayTopology topology;
  std::set<std::int64_t> numbers;

  // None unless a choice is needed with an epoch, the layout has at least two displays and some
  // option has a number.
  static std::optional<NumberedDisplays> of(bool needsDisplaySelection, const std::optional<Uuid>& epoch,
                                            const DisplayTopology& topology,
                                            std::span<const TouchscreenDisplayOption> options);
  friend bool operator==(const NumberedDisplays&, const NumberedDisplays&) = default;
};

// The choice as drawn on `topology` for `epoch`.
struct WizardDisplaySelection {
  static constexpr std::string_view kShowDisplayNumbers = "Show Display Numbers";
  static constexpr std::string_view kChoiceNotApplied =
      "Orvelo couldn’t apply this display choice. Make sure the touchscreen and display are connected, then try "
      "again.";
  static constexpr std::string_view kLayoutChanged = "The display layout changed. Check the numbers and choose again.";
  static constexpr std::string_view kConnectionChanged = "The touch connection changed. Follow the current touch check.";
  static constexpr std::string_view kDisplaysChanged =
      "The connected displays changed. Check the number on your touchscreen before choosing.";

  DisplayTopology topology;
  std::optional<Uuid> epoch;
  std::vector<TouchscreenDisplayOption> options;
  TouchSelectionGuidance guidance;
  // The view's message; shown only with options.
  std::optional<std::string> message;
  std::vector<TouchDisplayChoiceButton> buttons;
  bool showsDisplayNumbersButton = false;
  friend bool operator==(const WizardDisplaySelection&, const WizardDisplaySelection&) = default;

  // Tiles are numbered when the layout has more than one display; every tile is disabled without
  // an epoch or while a finger is down. `canShowNumbers`: the window was given a way to show
  // the badges.
  static WizardDisplaySelection make(DisplayTopology topology, std::vector<TouchscreenDisplayOption> options,
                                     const std::optional<SetupCheckSession::WizardDisplayRecommendation>& recommendation,
                                     std::optional<Uuid> epoch, bool hasActiveTouchSequence,
                                     std::optional<std::string> message, bool canShowNumbers);

  // The display numbers of the options.
  std::set<std::int64_t> displayNumbers() const;

  // Why the coordinator refused a choice drawn for `drawnEpoch` on `drawnTopology`, judged after
  // the window placement renewed its layout to `observedTopology`.
  static std::string_view refusal(const std::optional<Uuid>& drawnEpoch, const std::optional<Uuid>& currentEpoch,
                                  const DisplayTopology& drawnTopology,
                                  const std::optional<DisplayTopology>& observedTopology);
  // The message once the layout moved under the window: a warning while a choice among several
  // displays is open, else none.
  static std::optional<std::string_view> afterLayoutChange(bool needsDisplaySelection, const DisplayTopology& current,
                                                           std::span<const TouchscreenDisplayOption> currentOptions);
};

}  // namespace orvelo
