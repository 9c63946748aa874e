/*
 * Drives the calibration overlay from the coordinator's touch frames. Each frame passes through
 * handleTouch to the capture machine, whose outcome either sets guidance text or records a corner.
 * After the fourth corner the quality check runs, and the centre tap is verified against the
 * stored corners. Once the machine is done, review frames only track whether that centre finger
 * lifted. Everything shown (step, dots, status line, warnings, buttons) is derived from the
 * machine's phase, the captured corners, the quality result and the two verification flags, and
 * each change emits `changed_`.
 */
#include "app/calibration/CalibrationView.h"

#include <algorithm>
#include <utility>

#include "calibration/CalibrationMath.h"

namespace orvelo {

// The machine is built for five targets, four corners then the centre, while `capturedPoints_`
// holds only the four corners. The subscription captures `this`, and `touches_` ends it when the
// view is destroyed.
CalibrationView::CalibrationView(WindowPresence isPresented, UiCoordinator& coordinator, bool allowSwappedAxes, Save save,
                                 Rect cgEventScreenRect)
    : isPresented_(std::move(isPresented)),
      coordinator_(coordinator),
      allowSwappedAxes_(allowSwappedAxes),
      save_(std::move(save)),
      cgEventScreenRect_(cgEventScreenRect),
      capturedPoints_(static_cast<std::size_t>(kCorners)),
      machine_(*CalibrationCaptureMachine::create(kTargets)) {
  // Delivered inside the frame's delivery, on the main thread; the view outlives no window, and
  // the subscription goes with it.
  touches_ = coordinator_.subscribeCalibrationTouches([this](const CalibrationTouch& touch) { handleTouch(touch); });
}

// Steps 0–3 sit `kInset` in from the edges; any other step, including the centre and the review,
// goes to the middle. Example: size 1000×800 puts step 1 at (920, 80) and step 4 at (500, 400).
Point CalibrationView::cornerPosition(std::int64_t step, Size size) {
  switch (step) {
    case 0: return {kInset, kInset};
    case 1: return {size.width - kInset, kInset};
    case 2: return {kInset, size.height - kInset};
    case 3: return {size.width - kInset, size.height - kInset};
    default: return {size.width / 2, size.height / 2};
  }
}

std::int64_t CalibrationView::step() const {
  const auto& phase = machine_.phase();
  switch (phase.kind()) {
    case CalibrationCaptureMachine::Phase::Kind::waitingForDown:
    case CalibrationCaptureMachine::Phase::Kind::captured:
    case CalibrationCaptureMachine::Phase::Kind::waitingForCleanUp:
      return phase.corner();
    case CalibrationCaptureMachine::Phase::Kind::waitingForAllUp:
      // Clamped to the last target index, so with five targets this phase never reports a step
      // past 4.
      return std::min(phase.corner(), machine_.cornerCount() - 1);
    case CalibrationCaptureMachine::Phase::Kind::done:
      return kReviewStep;
  }
  return kReviewStep;
}

void CalibrationView::handleTouch(const CalibrationTouch& touch) {
  // A present point needs both raw coordinates; with either missing, the frame still reaches the
  // machine, without a point.
  if (touch.contacts < 0) return;
  std::optional<CalibrationCaptureMachine::RawPoint> point;
  if (touch.rawX && touch.rawY) point = CalibrationCaptureMachine::RawPoint{*touch.rawX, *touch.rawY};
  handleCalibrationFrame(touch.contacts, point);
}

void CalibrationView::handleCalibrationFrame(std::int64_t contacts,
                                             std::optional<CalibrationCaptureMachine::RawPoint> point) {
  // Once all targets are captured, frames no longer reach the machine and only update the
  // centre-tap review.
  if (machine_.isDone()) {
    reviewFrame(contacts);
    return;
  }
  // The centre cannot be touched until the four corners form a valid set.
  if (contacts > 0 && step() == kCentreStep && !(quality_ && quality_->isValid)) return;
  const auto outcome = machine_.handle(contacts, point);
  using Kind = CalibrationCaptureMachine::FrameOutcome::Kind;
  switch (outcome.kind) {
    case Kind::armedForNextCorner: guidance_.reset(); break;
    // An ignored frame returns before `changed_`, so nothing redraws.
    case Kind::ignored: return;
    case Kind::multiTouchRejected: guidance_ = std::string(kMultiTouch); break;
    case Kind::invalidPositionRejected: guidance_ = std::string(kInvalidPosition); break;
    case Kind::captured: captured(outcome); break;
  }
  changed_.emit();
}

void CalibrationView::captured(const CalibrationCaptureMachine::FrameOutcome& outcome) {
  guidance_.reset();
  // Corner index 4 is the centre tap. It is judged against the stored corners rather than stored
  // itself.
  if (outcome.corner >= kCorners) {
    verificationPassed_ = CalibrationMath::verifiesCenter(outcome.rawX, outcome.rawY, capturedPoints_, cgEventScreenRect_);
    return;
  }
  // Targets come from `cgEventScreenRect_`, so each stored corner pairs the raw touch values with
  // where its marker lies in event coordinates.
  const auto targets = calibrationTargets(cgEventScreenRect_, kInset);
  const auto& target = targets.at(static_cast<std::size_t>(outcome.corner));
  capturedPoints_.at(static_cast<std::size_t>(outcome.corner)) = {static_cast<double>(outcome.rawX),
                                                                   static_cast<double>(outcome.rawY), target.x, target.y};
  // Quality is checked once, when index 3 (the last corner) is stored, with 32767 as the logical
  // maximum on both axes.
  if (outcome.corner == kCorners - 1) {
    quality_ = CalibrationQuality::check(capturedPoints_, kLogicalMax, kLogicalMax, allowSwappedAxes_);
  }
}

// The first all-lifted frame sets `verificationReleased_` and emits; later lifts do nothing. Two
// or more contacts before that lift clear a passed verification, emitting only if it had passed.
// Single-contact frames change nothing.
void CalibrationView::reviewFrame(std::int64_t contacts) {
  if (contacts == 0) {
    if (std::exchange(verificationReleased_, true)) return;
  } else if (contacts >= 2 && !verificationReleased_) {
    // A second finger before lifting spoils the centre tap.
    if (!std::exchange(verificationPassed_, false)) return;
  } else {
    return;
  }
  changed_.emit();
}

// Only the machine and guidance restart. Captured corners, quality and the verification flags stay
// as they were.
void CalibrationView::appear() {
  machine_.reset();
  guidance_.reset();
  changed_.emit();
}

void CalibrationView::refresh() {
  if (!coordinator_.status().calibration.active) isPresented_.set(false);
}

void CalibrationView::pressDot(std::int64_t corner) {
  if (dot(corner) == Dot::captured) retryCorner(corner);
}

// Clears this corner and every later one; retrying corner 1 empties 1, 2 and 3. The result is then
// dropped, because the corner set changed.
void CalibrationView::retryCorner(std::int64_t corner) {
  if (corner < 0 || corner >= kCorners) return;
  for (auto index = corner; index < kCorners; ++index) capturedPoints_.at(static_cast<std::size_t>(index)).clear();
  if (corner < machine_.cornerCount()) machine_.retry(corner);
  clearResult();
}

void CalibrationView::resetCalibration() {
  for (auto& point : capturedPoints_) point.clear();
  machine_.reset();
  clearResult();
}

void CalibrationView::clearResult() {
  quality_.reset();
  guidance_.reset();
  saveError_ = false;
  verificationPassed_ = false;
  verificationReleased_ = false;
  changed_.emit();
}

// Re-arms only the centre target. Clearing the released flag hides the review buttons until the
// next centre tap lifts.
void CalibrationView::tryCenterAgain() {
  if (machine_.cornerCount() > kCentreStep) machine_.retry(kCentreStep);
  verificationReleased_ = false;
  changed_.emit();
}

// Closes only when a save callback exists and returns true. Otherwise `saveError_` stays set until
// clearResult().
void CalibrationView::saveAndClose() {
  if (save_ && save_(capturedPoints_)) {
    isPresented_.set(false);
    return;
  }
  saveError_ = true;
  changed_.emit();
}

// Corner markers always show; the centre marker only after a valid quality check; the review never
// shows one.
bool CalibrationView::showsMarker() const {
  const auto current = step();
  return current < kCentreStep || (current == kCentreStep && quality_ && quality_->isValid);
}

// A stored point wins over `current`, so a corner already captured never shows as the one being
// asked for.
CalibrationView::Dot CalibrationView::dot(std::int64_t corner) const {
  if (corner < 0 || corner >= kCorners) return Dot::pending;
  if (!capturedPoints_.at(static_cast<std::size_t>(corner)).empty()) return Dot::captured;
  if (corner == step() && !machine_.isDone()) return Dot::current;
  return Dot::pending;
}

// While a marker shows, guidance replaces the hint. Afterwards the line reads verified if the
// centre passed, or mismatch at the review. At the centre with an invalid corner set there is no
// line.
std::optional<CalibrationView::StatusLine> CalibrationView::statusLine() const {
  if (showsMarker()) {
    if (guidance_) return StatusLine{*guidance_, StatusLine::Style::guidance};
    return StatusLine{std::string(kHint), StatusLine::Style::hint};
  }
  if (verificationPassed_) return StatusLine{std::string(kVerified), StatusLine::Style::verified};
  if (step() == kReviewStep) return StatusLine{std::string(kMismatch), StatusLine::Style::mismatch};
  return std::nullopt;
}

std::optional<CalibrationView::Warnings> CalibrationView::warnings() const {
  // No warnings when quality is unchecked, or when it is valid with nothing to report. An invalid
  // set always yields a value, even with an empty text.
  if (!quality_ || (quality_->isValid && quality_->warnings.empty())) return std::nullopt;
  std::string text;
  for (const auto& warning : quality_->warnings) {
    if (!text.empty()) text += '\n';
    text += warning;
  }
  return Warnings{std::move(text), !quality_->isValid};
}

// A missing or valid quality offers Try Center Again after a lifted failed review tap, or Save
// after a lifted passed one. An invalid set offers Retry All at the centre step and the review.
CalibrationView::ResultButtons CalibrationView::resultButtons() const {
  if (step() < kCentreStep) return ResultButtons::none;
  if (qualityAllowsCentre()) {
    if (step() == kReviewStep && verificationReleased_ && !verificationPassed_) return ResultButtons::retryCentre;
    if (verificationPassed_ && verificationReleased_) return ResultButtons::save;
    return ResultButtons::none;
  }
  return ResultButtons::retryAll;
}

}  // namespace orvelo
