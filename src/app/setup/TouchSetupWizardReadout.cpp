/*
 * Turns the facts and the latest touch frame into what the readout area draws. contactReadout
 * picks the press signal or the map panel, and liveTouchInput fills the panel from the preview or
 * the live frame. contactIndicators lights one dot per contact, and touchMapDots places a square
 * for each touching contact on the map's surface.
 */
#include "app/setup/TouchSetupWizardReadout.h"

#include <algorithm>

namespace orvelo {

namespace {

using TouchSignal = TouchSetupWizardTexts::TouchSignal;

WizardPressSignal pressSignal(TouchSignal signal) {
  switch (signal) {
    case TouchSignal::pressed:
      return {WizardPressSignal::Symbol::filledCircle, "Press detected"};
    case TouchSignal::released:
      return {WizardPressSignal::Symbol::circle, "Release detected"};
    case TouchSignal::waitingForPress:
      return {WizardPressSignal::Symbol::circle, "Waiting for your touch"};
  }
  return {};
}

}  // namespace

WizardContactReadout TouchSetupWizardReadout::contactReadout(const TouchSetupWizardTexts& facts,
                                                             const TouchFrame& touchPoints, bool compact) {
  // Any preview forces the map, even in confirmSingle with no finger down.
  const bool awaitingPress = facts.wizardStep == TouchSetupWizardStep::Kind::confirmSingle &&
                             facts.wizardTouchSignal && facts.wizardContactCount == 0 && !facts.wizardHybridPreview;
  if (awaitingPress) return pressSignal(*facts.wizardTouchSignal);
  return liveTouchInput(facts, touchPoints, compact);
}

WizardTouchMapPanel TouchSetupWizardReadout::liveTouchInput(const TouchSetupWizardTexts& facts,
                                                            const TouchFrame& touchPoints, bool compact) {
  WizardTouchMapPanel panel;
  panel.mapHeight = compact ? WizardTouchMapPanel::kCompactMapHeight : WizardTouchMapPanel::kMapHeight;
  if (const auto& preview = facts.wizardHybridPreview) {
    panel.title = WizardTouchMapPanel::kPreviewTitle;
    panel.points = *preview;
    // Example: a preview of 3 points reads "3 touch points"; the preview path sets no contact
    // dots.
    panel.previewLine = preview->empty() ? std::string("Waiting for touch")
                                         : std::to_string(preview->size()) + " touch points";
  } else {
    panel.title = WizardTouchMapPanel::kLiveTitle;
    panel.points = touchPoints;
    panel.indicators = contactIndicators(facts);
  }
  return panel;
}

WizardContactIndicators TouchSetupWizardReadout::contactIndicators(const TouchSetupWizardTexts& facts) {
  WizardContactIndicators indicators;
  for (int dot = 0; dot < WizardContactIndicators::kDotCount; ++dot) {
    // Example: a count of 2 lights dots 0 and 1; a count of 5 or more lights all five.
    indicators.lit[static_cast<std::size_t>(dot)] = dot < facts.wizardContactCount;
  }
  indicators.status = facts.contactStatus();
  return indicators;
}

std::vector<Rect> TouchSetupWizardReadout::touchMapDots(std::span<const TouchPoint> points, Size size) {
  constexpr double kRange = TouchPoint::kMaxCoordinate;
  std::vector<Rect> dots;
  for (const TouchPoint& point : points) {
    // A contact whose tip is lifted draws nothing.
    if (!point.tipSwitch) continue;
    // Decoders scale into 0...32767, but a raw preview may carry a value above it.
    const double x = std::min<double>(point.x, kRange);
    const double y = std::min<double>(point.y, kRange);
    // Example: on a 200 × 68 surface, x 32767 and y 0 place the square at (188, 0), so its right
    // side meets the edge.
    dots.emplace_back((size.width - kMapDotDiameter) * x / kRange, (size.height - kMapDotDiameter) * y / kRange,
                      kMapDotDiameter, kMapDotDiameter);
  }
  return dots;
}

}  // namespace orvelo
