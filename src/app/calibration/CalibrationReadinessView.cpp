/*
 * Turns the reason chosen by the embedding section into the block's text and optional button
 * title, and forwards a button press to the supplied touch-check action. Only `checking` and
 * `needsInput` ever produce a button.
 */
#include "app/calibration/CalibrationReadinessView.h"

namespace orvelo {

std::optional<std::string> CalibrationReadinessView::text() const {
  switch (reason.kind_) {
    case Reason::Kind::permission: return reason.text_;
    // For `checking` and `needsInput`, `offersCheck_` picks between the two message variants. It
    // is also what decides, in buttonTitle(), whether a button exists at all.
    case Reason::Kind::checking: return std::string(reason.offersCheck_ ? kCheckingInWizard : kCheckingElsewhere);
    case Reason::Kind::needsInput: return std::string(reason.offersCheck_ ? kNeedsInputCanCheck : kNeedsInput);
    case Reason::Kind::ready: return std::nullopt;
    case Reason::Kind::paused: return std::string(kPaused);
  }
  return std::nullopt;
}

std::optional<std::string_view> CalibrationReadinessView::buttonTitle() const {
  switch (reason.kind_) {
    case Reason::Kind::checking: return reason.offersCheck_ ? std::optional(kShowTouchCheck) : std::nullopt;
    case Reason::Kind::needsInput: return reason.offersCheck_ ? std::optional(kCheckTouchInput) : std::nullopt;
    case Reason::Kind::permission:
    case Reason::Kind::ready:
    case Reason::Kind::paused:
      return std::nullopt;
  }
  return std::nullopt;
}

void CalibrationReadinessView::pressButton() const {
  // The press does nothing while disabled, when the current reason shows no button, or when no
  // action was supplied. It can only act while a button is actually offered.
  if (!actionDisabled && buttonTitle() && openTouchCheck) openTouchCheck();
}

}  // namespace orvelo
