/*
 * Implements the report view's summary sentence and its raw-sample hand-offs. makeRawSampleView
 * builds the sample screen from the view's sampler and window system. rawSampleClosed rebuilds the
 * report when refreshReport is set, and pressSave then saves the rebuilt report in place of the
 * original.
 */
#include "app/support/SupportReportView.h"

#include <utility>

namespace orvelo {

std::string_view touchCheckSummary(SupportDiagnosticPackage::TouchCheckOutcome outcome) {
  using O = SupportDiagnosticPackage::TouchCheckOutcome;
  switch (outcome) {
    case O::basicTouchOnly:
      return "Basic touch is working. Orvelo couldn’t verify multitouch.";
    case O::modeCheckNeedsDisplay:
      return "Orvelo needs to identify the touchscreen display before checking another touch mode.";
    case O::touchReadWithoutMatch:
      return "Orvelo detected touch but couldn’t confirm which input method to use.";
    case O::incompleteSingleFingerSwipe:
      return "Orvelo received touch input. The check ended before a continuous one-finger swipe was confirmed.";
    case O::insufficientTouchEvidence:
      return "The check ended before Orvelo could verify multi-touch.";
    case O::modeSubmissionNotStarted:
      return "Orvelo couldn’t safely start the touch check. No mode change was sent.";
    case O::modeSubmissionFailed:
      return "Orvelo couldn’t confirm a change to the controller’s touch mode.";
    case O::noApplicableMode:
      return "Orvelo couldn’t find a matching touch mode for this connection.";
    case O::resultUnconfirmed:
      return "Orvelo couldn’t confirm the result of the touch check.";
    case O::targetDisplayUnavailable:
      return "Orvelo couldn’t find the display for this touchscreen.";
    case O::touchControllerDisconnected:
      return "The USB touch connection was lost during the check.";
  }
  // This line is reached only for a value outside the listed enumerators, which gets an empty
  // sentence.
  return {};
}

std::optional<std::string_view> SupportReportView::summary() const {
  if (!touchCheckOutcome) return std::nullopt;
  return touchCheckSummary(*touchCheckOutcome);
}

std::shared_ptr<RawTouchSampleView> SupportReportView::makeRawSampleView(std::function<void()> left) {
  // windows is weak, so a window system that is already gone gives no screen, the same as a
  // missing sampler.
  const auto system = windows.lock();
  if (!sampler || !system) return nullptr;
  return RawTouchSampleView::make(sampler, system, std::move(left));
}

void SupportReportView::rawSampleClosed() {
  // Without refreshReport, updatedReport is cleared, so the preview and Save fall back to the
  // original report.
  updatedReport = refreshReport ? std::optional(refreshReport()) : std::nullopt;
  showRawSample = false;
}

void SupportReportView::pressSave() const {
  // The rebuilt report is used only when both it and its save action exist; otherwise the original
  // save runs.
  if (updatedReport && saveUpdatedReport) {
    saveUpdatedReport(*updatedReport);
  } else if (save) {
    save();
  }
}

}  // namespace orvelo
