#pragma once
// The calibration overlay's model: four red corner markers touched one after another, then a
// centre marker that checks the result, then a review where the corners are saved. Touches come
// from the coordinator's calibration frames, never as pointer events; the capture machine decides
// what a frame means, the corner quality check and the centre check judge the result, and `save`
// stores it for the running session. The model owns only what the overlay shows and the captured
// corners.
//
// Steps: 0 to 3 the corners (top-left, top-right, bottom-left, bottom-right), 4 the centre
// check, 5 the review. It closes its window on Cancel, on a saved result and once the coordinator
// stops calibrating (refresh()); ending the session is the presenter's work.
//
// Main thread only. The coordinator outlives the view.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/UiCoordinator.h"
#include "app/WindowPresence.h"
#include "calibration/CalibrationCaptureMachine.h"
#include "calibration/CalibrationQuality.h"
#include "foundation/Geometry.h"
#include "foundation/Published.h"

namespace orvelo {

class CalibrationView {
 public:
  static constexpr std::string_view kTitle = "Touch Calibration";
  static constexpr std::array<std::string_view, 6> kInstructions = {
      "Tap the TOP-LEFT corner",     "Tap the TOP-RIGHT corner", "Tap the BOTTOM-LEFT corner",
      "Tap the BOTTOM-RIGHT corner", "Tap the center marker",    "Review calibration",
  };
  static constexpr std::string_view kHint = "Touch the red marker with one finger, then lift.";
  static constexpr std::string_view kVerified = "Center alignment verified";
  static constexpr std::string_view kMismatch = "The center tap did not line up. Try the marker again.";
  static constexpr std::string_view kMultiTouch = "Multiple contacts detected — lift and touch with one finger.";
  static constexpr std::string_view kInvalidPosition = "Lift your finger, then tap the same marker again.";
  static constexpr std::string_view kSaveFailed = "Calibration could not be saved. Lift your fingers and try again.";
  static constexpr std::string_view kCancel = "Cancel";
  static constexpr std::string_view kTryCenterAgain = "Try Center Again";
  static constexpr std::string_view kRetryAll = "Retry All";
  static constexpr std::string_view kSaveAndClose = "Save & Close";

  static constexpr double kInset = 80;       // points from the overlay's edges to a corner marker
  static constexpr double kMarkerSize = 50;  // points
  static constexpr std::int64_t kTargets = 5;
  static constexpr std::int64_t kCorners = 4;
  static constexpr std::int64_t kCentreStep = 4;
  static constexpr std::int64_t kReviewStep = 5;
  static constexpr std::int64_t kLogicalMax = 32767;

  using Save = std::function<bool(const CalibrationCorners&)>;

  // The status line under the progress dots.
  struct StatusLine {
    enum class Style {
      guidance,  // a correction: caption, orange
      hint,      // the default hint: caption, secondary colour
      verified,  // subheadline, green
      mismatch,  // caption, orange
    };
    std::string text;
    Style style = Style::hint;
    friend bool operator==(const StatusLine&, const StatusLine&) = default;
  };
  // The quality warnings, one per line; red when the corner set is invalid, else orange.
  struct Warnings {
    std::string text;
    bool invalid = false;
    friend bool operator==(const Warnings&, const Warnings&) = default;
  };
  enum class Dot { captured, current, pending };
  enum class ResultButtons {
    none,
    // "Try Center Again" (prominent) and "Retry All".
    retryCentre,
    // "Save & Close" (prominent).
    save,
    // "Retry All" (prominent), for an invalid corner set.
    retryAll,
  };

  // `cgEventScreenRect`: the display's rectangle in event coordinates (y down), where the
  // corner targets lie. Listens to the coordinator's calibration frames from here on.
  CalibrationView(WindowPresence isPresented, UiCoordinator& coordinator, bool allowSwappedAxes, Save save,
                  Rect cgEventScreenRect);
  CalibrationView(const CalibrationView&) = delete;
  CalibrationView& operator=(const CalibrationView&) = delete;

  // Where the marker of `step` goes in an overlay of `size` (origin top-left, y down).
  static Point cornerPosition(std::int64_t step, Size size);

  // One calibration frame as the coordinator sends it; a negative contact count is ignored.
  void handleTouch(const CalibrationTouch& touch);
  void handleCalibrationFrame(std::int64_t contacts, std::optional<CalibrationCaptureMachine::RawPoint> point);

  // The overlay came on screen: the capture starts over at the first corner.
  void appear();
  // The coordinator changed: the window closes once no calibration runs.
  void refresh();
  // A click on a progress dot: redoes from that corner when it is captured, else nothing.
  void pressDot(std::int64_t corner);
  void retryCorner(std::int64_t corner);
  // "Retry All".
  void resetCalibration();
  void tryCenterAgain();
  void saveAndClose();
  // "Cancel" and Escape.
  void cancel() const { isPresented_.set(false); }

  std::int64_t step() const;
  std::string_view instruction() const { return kInstructions.at(static_cast<std::size_t>(step())); }
  bool showsMarker() const;
  // The card sits at the top while the centre marker is up, so it does not cover it.
  bool cardAtTop() const { return step() == kCentreStep; }
  Dot dot(std::int64_t corner) const;
  std::optional<StatusLine> statusLine() const;
  std::optional<Warnings> warnings() const;
  bool saveError() const { return saveError_; }
  ResultButtons resultButtons() const;

  const CalibrationCorners& capturedPoints() const { return capturedPoints_; }
  const std::optional<CalibrationQuality>& quality() const { return quality_; }
  bool verificationPassed() const { return verificationPassed_; }
  bool verificationReleased() const { return verificationReleased_; }
  const std::optional<std::string>& guidance() const { return guidance_; }
  const CalibrationCaptureMachine& machine() const { return machine_; }
  UiCoordinator& coordinator() const { return coordinator_; }

  // Heard after every change of what the overlay shows.
  Subscription subscribeChanged(std::function<void()> handler) const { return changed_.subscribe(std::move(handler)); }

 private:
  bool qualityAllowsCentre() const { return !quality_ || quality_->isValid; }
  void captured(const CalibrationCaptureMachine::FrameOutcome& outcome);
  void reviewFrame(std::int64_t contacts);
  void clearResult();

  WindowPresence isPresented_;
  UiCoordinator& coordinator_;
  bool allowSwappedAxes_;
  Save save_;
  Rect cgEventScreenRect_;

  CalibrationCorners capturedPoints_;
  std::optional<CalibrationQuality> quality_;
  bool verificationPassed_ = false;
  bool verificationReleased_ = false;
  CalibrationCaptureMachine machine_;
  std::optional<std::string> guidance_;
  bool saveError_ = false;

  Signal<> changed_;
  Subscription touches_;
};

}  // namespace orvelo
