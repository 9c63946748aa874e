/*
 * Builds the user-facing texts for choosing a touchscreen's display and decides whether a binding
 * still waits for that choice. Each function reads only its arguments and the display topology it
 * is given.
 */
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"

#include <algorithm>
#include <set>

namespace orvelo {

// The number always comes from displayNumber. An empty name falls back to "Display N". For
// example, with displayNumber 2 and name "Left panel", the numbered label is "Display 2 · Left
// panel".
std::string TouchscreenDisplayOption::selectionLabel(bool numbered) const {
  const std::string base = "Display " + std::to_string(displayNumber);
  const std::string plain = name.empty() ? base : name;
  if (!numbered) return plain;
  // A name equal to the generated base would otherwise repeat, so it is dropped. With
  // displayNumber 3 and name "Display 3", the numbered label stays "Display 3".
  std::string label = plain == base ? base : base + " · " + plain;
  if (isDocumentedNonTouch) label += " · Listed as non-touch";
  return label;
}

// The checks are ordered, and the first match decides the result. Reconfirmation wins even over a
// missing target.
bool needsDisplayChoice(const DisplayTopology& topology, const TouchscreenScreenBinding& binding) {
  if (binding.needsReconfirmation) return false;
  if (!binding.target) return true;
  const auto* stable = binding.target->asStable();
  // A target that is not stable makes asStable return null, so a session target never asks for a
  // choice.
  if (!stable) return false;
  if (binding.isSessionOnly) return false;
  const auto& displays = topology.displays();
  // With no displays at all there is nothing to choose from, so the binding is left alone.
  if (displays.empty()) return false;
  if (std::ranges::any_of(displays, [&](const DisplayInfo& d) { return d.identity == stable->identity; })) return false;
  // The display is there, but continuity resolution withdrew the identity it reports.
  return std::ranges::any_of(displays, [&](const DisplayInfo& d) {
    // A reported identity only counts when the display has a model key with a nonzero product. A
    // display with no model key therefore never triggers the choice.
    return d.reportedIdentity == stable->identity && d.modelKey && d.modelKey->product != 0;
  });
}

// The cases are tried from most to least specific. The first match gives the heading and the
// instruction.
TouchSelectionGuidance touchSelectionGuidance(const DisplayTopology& topology,
                                              std::span<const TouchscreenDisplayOption> options) {
  const auto displayCount = topology.displays().size();
  if (options.empty()) {
    // Complete output geometry means the displays are known and none is offered. Otherwise the
    // list may still be filling in, so the text says to wait.
    if (topology.hasCompleteOutputGeometry()) {
      return {"Touch detected. No display to select.",
              "Check the touchscreen’s video connection, or review a support report."};
    }
    return {"Waiting for the displays",
            "Touch input was detected. Keep the touchscreen connected. When its picture returns, the display list "
            "updates automatically."};
  }
  std::set<std::int64_t> selectable;
  for (const auto& option : options) selectable.insert(option.displayNumber);
  // The offered numbers are grouped by the topology. Any group holding two or more of them means
  // the user cannot tell those screens apart by number alone.
  const auto groups = topology.displayNumberGroups(selectable);
  if (std::ranges::any_of(groups, [](const auto& group) { return group.numbers.size() > 1; })) {
    return {"Choose the touchscreen",
            "If your screen shows several numbers, choose the one matching its model below. If you can’t tell them "
            "apart, turn off display mirroring to see a separate number on each screen."};
  }
  // Some displays are not offered, so the screen the user touched may show no number.
  if (options.size() < displayCount) {
    return {"Choose the touchscreen",
            "Click the number shown on the screen you touched. If that screen has no number, check its video "
            "connection and wait for the display list to update."};
  }
  // Every display is offered and there are several, so the user picks by the number on the screen.
  if (displayCount > 1) {
    return {"Choose the touchscreen",
            "Look for the number on the screen you touched. With your mouse or touchpad, click that number in this "
            "window."};
  }
  // This is reached with at most one display in the topology. The front option decides between the
  // warning text and the plain confirmation.
  if (options.front().isDocumentedNonTouch) {
    return {"Confirm the touchscreen display",
            "The only detected display is listed as non-touch. Check the touchscreen’s video connection. Select this "
            "display only if it’s the screen you just touched."};
  }
  return {"Confirm the touchscreen display", "Choose this display if it’s the touchscreen you just tested."};
}

}  // namespace orvelo
