#pragma once
// The values the routing coordinator hands to the user interface and the pointer routes: the
// displays a touchscreen may be bound to, one row per touchscreen of the binding list, a
// touchscreen's own output, and the texts that guide the display choice in the setup check.
// Toolkit-free: the windows render the texts as they stand. Plain values; main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "calibration/DeviceTouchCalibration.h"
#include "connection/DeviceConnectionToken.h"
#include "routing/DisplayTargetSelection.h"
#include "routing/DisplayTopology.h"
#include "routing/TouchscreenDisplayTarget.h"

namespace orvelo {

// One display the user may bind a touchscreen to; identified by `id`.
struct TouchscreenDisplayOption {
  TouchscreenDisplayTarget id;
  // The display's presentation name.
  std::string name;
  // The display's 1-based position in the topology (the number the Identify overlay shows).
  std::int64_t displayNumber = 0;
  // The documented maximum number of touch contacts of this display model.
  std::optional<std::int64_t> manufacturerDeclaredMaximumContacts;
  // The display model catalog lists this model as non-touch.
  bool isDocumentedNonTouch = false;

  // Unnumbered: the name, or "Display N" for an empty name. Numbered: "Display N", followed by
  // " · " and the name when the name says something else, then " · Listed as non-touch" for a
  // documented non-touch model.
  std::string selectionLabel(bool numbered) const;

  friend bool operator==(const TouchscreenDisplayOption&, const TouchscreenDisplayOption&) = default;
};

// One row of the per-touchscreen binding list; identified by `id`.
struct TouchscreenScreenBinding {
  DeviceConnectionToken id;
  // The controller's name.
  std::string name;
  // None while the touchscreen has no binding.
  std::optional<TouchscreenDisplayTarget> target;
  // Touch rotation in degrees (0, 90, 180 or 270).
  std::int64_t rotation = 0;
  // A per-touchscreen calibration is kept with the binding.
  bool hasSavedCalibration = false;
  // The binding lives in memory only: lost with the touchscreen or the display session.
  bool isSessionOnly = false;
  // Another controller with the same identity has been seen.
  bool sharesControllerIdentity = false;
  // The durable identity is the USB location, so the binding follows the port.
  bool isPortBound = false;
  // The stored pairing no longer matches the controller and must be confirmed again.
  bool needsReconfirmation = false;

  friend bool operator==(const TouchscreenScreenBinding&, const TouchscreenScreenBinding&) = default;
};

// Where one touchscreen's touches go: its binding's target, that display as a selection (with
// the display's identity for a stable target, none for a session target), the touch rotation in
// degrees and the touchscreen's own calibration when it still fits the display.
struct SourceOutput {
  TouchscreenDisplayTarget target;
  DisplayTargetSelection selection;
  std::int64_t rotation = 0;
  std::optional<DeviceTouchCalibration> calibration;

  friend bool operator==(const SourceOutput&, const SourceOutput&) = default;
};

// Stamps what the touchscreens' own outputs are read from besides the displays: the routing
// coordinator's live touchscreens, bindings, identity collisions, display session and failing
// closed (`routing`), and the stored pairings (`store`). On the same displays, equal revisions give
// equal outputs.
struct SourceOutputRevision {
  std::uint64_t routing = 0;
  std::uint64_t store = 0;
  friend bool operator==(const SourceOutputRevision&, const SourceOutputRevision&) = default;
};

// The heading and the instruction above the display choice of the setup check.
struct TouchSelectionGuidance {
  std::string title;
  std::string instruction;
  friend bool operator==(const TouchSelectionGuidance&, const TouchSelectionGuidance&) = default;
};

// Whether `binding` still needs the user to pick a display in `topology`: a binding that must be
// reconfirmed, a session binding or a session-only one never does; one without a target always
// does; a stable one only while its display is present but its identity was withdrawn by
// continuity resolution (reported, with a known model, yet no display trusts it).
bool needsDisplayChoice(const DisplayTopology& topology, const TouchscreenScreenBinding& binding);

// The texts for choosing among `options` (the displays offered in `topology`).
TouchSelectionGuidance touchSelectionGuidance(const DisplayTopology& topology,
                                              std::span<const TouchscreenDisplayOption> options);

}  // namespace orvelo
