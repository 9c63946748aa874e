#pragma once
// The live touch readout of the setup wizard window, as values: while the check asks the user to
// touch the screen, either the press signal of the single-finger confirmation (whether the press
// and the release were seen) or the touch map panel (where the fingers are, and how many are
// down). It reads the check's facts and the latest frame published for the windows; it holds no
// state and calls nothing.
//
// Touch map geometry, in points of the map's surface (y grows downward): each contact whose tip
// touches is a circle of diameter 12 whose bounding square starts at
// ((w − 12) · x′ / 32767, (h − 12) · y′ / 32767), x′ and y′ being x and y clamped to 32767, in
// frame order; so a contact at 0 touches the left or top edge, one at 32767 the right or bottom.
//
// Pure functions, toolkit-free; main thread only.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/setup/TouchSetupWizardTexts.h"
#include "decoding/TouchPoint.h"
#include "foundation/Geometry.h"

namespace orvelo {

// The single-finger confirmation's progress, shown while nothing touches.
struct WizardPressSignal {
  enum class Symbol {
    filledCircle,  // a ring with a filled centre, in the accent colour: the press was seen
    circle,        // an empty ring, in the secondary colour
  };
  Symbol symbol = Symbol::circle;
  std::string_view text{};
  friend bool operator==(const WizardPressSignal&, const WizardPressSignal&) = default;
};

// The contact dots under the live map: dot i is lit (green) while i < wizardContactCount.
struct WizardContactIndicators {
  static constexpr int kDotCount = 5;
  static constexpr double kDotDiameter = 18;  // points
  std::array<bool, kDotCount> lit{};
  std::string status{};  // the contact status line
  friend bool operator==(const WizardContactIndicators&, const WizardContactIndicators&) = default;
};

// The touch map panel: a title, the map, and under it the preview line (a preview for a
// controller that sends one contact per report) or the contact dots.
struct WizardTouchMapPanel {
  static constexpr std::string_view kPreviewTitle = "Touch data preview";
  static constexpr std::string_view kLiveTitle = "Live touch input";
  static constexpr double kCompactMapHeight = 36;  // points
  static constexpr double kMapHeight = 68;         // points

  std::string_view title{};
  double mapHeight = kMapHeight;  // points; the map takes the panel's width
  // The contacts to draw: the preview when there is one, else the live frame.
  TouchFrame points{};
  std::optional<std::string> previewLine{};
  std::optional<WizardContactIndicators> indicators{};
};

using WizardContactReadout = std::variant<WizardPressSignal, WizardTouchMapPanel>;

struct TouchSetupWizardReadout {
  static constexpr double kMapDotDiameter = 12;  // points

  // The press signal exactly when the step is confirmSingle, a signal is published, no contact is
  // down and no preview exists; else the touch map panel. `touchPoints`: the live frame.
  static WizardContactReadout contactReadout(const TouchSetupWizardTexts& facts, const TouchFrame& touchPoints,
                                             bool compact);
  // The touch map panel; `compact` only chooses the map's height.
  static WizardTouchMapPanel liveTouchInput(const TouchSetupWizardTexts& facts, const TouchFrame& touchPoints,
                                            bool compact);
  static WizardContactIndicators contactIndicators(const TouchSetupWizardTexts& facts);
  // The dots of the map on a surface of `size`, by the rule above.
  static std::vector<Rect> touchMapDots(std::span<const TouchPoint> points, Size size);
};

}  // namespace orvelo
