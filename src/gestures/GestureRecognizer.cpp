#include "gestures/GestureRecognizer.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "calibration/CalibrationMath.h"
#include "decoding/DispatchFlushScheduler.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

// Shared calibration applies only on a screen larger than twice the target inset both ways.
constexpr double kMinimumCalibratedExtent = 2 * CalibrationMath::cornerMargin;
// Longest wait for one timed step; a state further ahead is stepped and asks again.
constexpr double kTimedStepCap = 60;
constexpr double kDeferralStepCap = 0.1;

}  // namespace

std::shared_ptr<GestureRecognizer> GestureRecognizer::create(TouchSettings& settings, std::function<double()> now,
                                                             std::shared_ptr<FlushScheduler> actionScheduler,
                                                             double systemDoubleClickInterval) {
  std::shared_ptr<GestureRecognizer> recognizer(
      new GestureRecognizer(settings, std::move(now), std::move(actionScheduler), systemDoubleClickInterval));
  recognizer->installContextCallbacks();
  return recognizer;
}

std::shared_ptr<GestureRecognizer> GestureRecognizer::create(TouchSettings& settings,
                                                             std::shared_ptr<MainQueue> mainQueue,
                                                             double systemDoubleClickInterval) {
  auto scheduler = std::make_shared<DispatchFlushScheduler>(mainQueue);
  return create(
      settings, [queue = std::move(mainQueue)] { return queue->now(); }, std::move(scheduler),
      systemDoubleClickInterval);
}

GestureRecognizer::GestureRecognizer(TouchSettings& settings, std::function<double()> now,
                                     std::shared_ptr<FlushScheduler> actionScheduler,
                                     double systemDoubleClickInterval)
    : ctx_(settings, std::move(now), systemDoubleClickInterval), actionScheduler_(std::move(actionScheduler)) {}

GestureRecognizer::~GestureRecognizer() {
  if (actionScheduler_) actionScheduler_->cancel();
}

void GestureRecognizer::installContextCallbacks() {
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  ctx_.commitFileAction = [weak] {
    if (auto self = weak.lock()) self->hasCommittedMotion_ = true;
  };
  ctx_.observeFileClick = [weak](const FileClickDecisionEvidence::Sample& sample) {
    if (auto self = weak.lock()) self->fileClickDecisionEvidence_.record(sample);
  };
}

void GestureRecognizer::setOnGesture(GestureHandler handler) {
  ctx_.emitCallback = std::move(handler);
  ctx_.legacyCallbackToken.reset();
  if (ctx_.emitCallback) ctx_.legacyCallbackToken.emplace(ctx_.bus->subscribe(ctx_.emitCallback));
}

// MARK: Mapping

namespace {

// How the contacts of one frame are placed on its screen. Which mapping applies depends only on
// the screen, the touchscreen's own rotation and calibration record, and the settings, never on
// the contact, so it is chosen once per frame and applied to every contact of the frame.
class ContactPlacement {
 public:
  ContactPlacement(const TouchSettings& settings, const Rect& screen, std::optional<std::int64_t> deviceRotation,
                   const std::optional<DeviceTouchCalibration>& deviceCalibration)
      : screen_(screen), linear_(screen, deviceRotation.value_or(settings.touchRotation.get())) {
    // A record with malformed corners places nothing; the contact is then mapped as if the
    // touchscreen had no calibration of its own.
    if (deviceCalibration) corners_ = CalibrationMath::quad(deviceCalibration->rawCorners);
    if (corners_ || deviceRotation) return;
    const double width = screen.width();
    const double height = screen.height();
    const bool screenFits = std::isfinite(width) && std::isfinite(height) && width > kMinimumCalibratedExtent &&
                            height > kMinimumCalibratedExtent;
    // A stored calibration always holds four numbers per corner; a shorter one places nothing and
    // the contact is scaled instead.
    if (settings.hasCalibration() && screenFits) {
      corners_ = CalibrationMath::quad(settings.calibrationTopLeft.get(), settings.calibrationTopRight.get(),
                                       settings.calibrationBottomLeft.get(), settings.calibrationBottomRight.get());
    }
  }

  Point operator()(const TouchPoint& point) const {
    if (!corners_) return linear_(point.x, point.y);
    return CalibrationMath::place(CalibrationMath::inverse({double(point.x), double(point.y)}, *corners_), screen_);
  }

 private:
  Rect screen_;
  std::optional<CalibrationMath::Quad> corners_;  // the calibration in force, when one is
  CalibrationMath::LinearMap linear_;
};

}  // namespace

Point GestureRecognizer::mappedPoint(const TouchPoint& point, const Rect& screen) const {
  return ContactPlacement(ctx_.settings, screen, std::nullopt, std::nullopt)(point);
}

bool GestureRecognizer::unpublishedMovementExceedsTapTolerance(
    const TouchPoint& from, const TouchPoint& to, const Rect& screen, std::optional<std::int64_t> deviceRotation,
    const std::optional<DeviceTouchCalibration>& deviceCalibration) const {
  const ContactPlacement place(ctx_.settings, screen, deviceRotation, deviceCalibration);
  return distance(place(from), place(to)) >= ctx_.experience().tapMovement;
}

// MARK: Frames

void GestureRecognizer::process(std::span<const TouchPoint> points, const Rect& screen) {
  process(points, screen, std::nullopt, std::nullopt);
}

void GestureRecognizer::process(std::span<const TouchPoint> points, const Rect& screen,
                                std::optional<std::int64_t> deviceRotation,
                                const std::optional<DeviceTouchCalibration>& deviceCalibration) {
  // A callback may drop the coordinator's reference; finish the frame on a live object.
  const auto keepAlive = shared_from_this();

  GestureFrame frame;
  const ContactPlacement place(ctx_.settings, screen, deviceRotation, deviceCalibration);
  for (const auto& point : points) frame.set(point.contactID, place(point));
  ctx_.peakFingerCount = frame.empty() ? 0 : std::max<std::int64_t>(ctx_.peakFingerCount, static_cast<std::int64_t>(frame.size()));
  if (ctx_.settings.enablePalmRejection.get()) filterPalms(frame);

  const std::size_t previousCount = previousPositions_.size();
  const std::size_t count = frame.size();
  const bool sequenceBegins = previousCount == 0 && count > 0;
  const bool sequenceEnds = previousCount > 0 && count == 0;
  const bool twoFingersDetected = count == 2 && previousCount <= 1;

  // Frames of the last sequence still held (its lift waited for the decision) belong to that
  // sequence: they are settled before this one begins, so that its ending callbacks come before
  // this sequence's beginning and the state they leave is the one the new contacts meet. A reset
  // meanwhile drops this frame with them.
  if (sequenceBegins && deferredDeadline_) {
    if (ctx_.now() >= *deferredDeadline_ && onDeferredInteractionExpired) onDeferredInteractionExpired();
    if (!abandonDeferredInteraction()) return;
  }
  previousPositions_ = frame;

  if (sequenceBegins) {
    if (const auto* afterTap = state_.as<AfterTapState>()) {
      bool stays = false;
      if (count == 1) {
        stays = afterTap->canContinue(frame.front().second, ctx_);
      } else {
        stays = ctx_.now() - afterTap->time < afterTap->doubleClickInterval;
      }
      if (!stays) state_ = IdleState{};
    }
    hasCommittedMotion_ = false;
    ctx_.singleFingerBehavior = GestureContext::Behavior::classic;
    ctx_.permitsTwoFingerNavigation = true;
    ctx_.supportsMapPivot = false;
    ctx_.interactionScope.reset();
    ctx_.fileObjectIdentity.reset();
    beginningSequence_ = true;
    if (onContactSequenceBegan) onContactSequenceBegan(frame.centroid());
    beginningSequence_ = false;
  }

  if (holdForDeferredInteraction(frame, screen)) return;

  const Uuid generation = actionGeneration_;
  const GestureState current = state_;
  GestureState next = current.handle(frame, screen, ctx_);
  if (actionGeneration_ != generation) return;  // reset during the step: its result is stale
  state_ = std::move(next);
  if (state_.hasCommittedMotion()) hasCommittedMotion_ = true;
  if (twoFingersDetected && onTwoFingerContactsDetected) onTwoFingerContactsDetected(frame.centroid(), frame.points());
  if (sequenceEnds && onContactSequenceEnded) onContactSequenceEnded();
  scheduleActionIfNeeded();
}

// Palm rejection: a contact that lands while others are down, farther from the centroid of the
// contacts that were down than `palmDistanceThreshold`, is a resting hand rather than a finger of
// the gesture. It is dropped from frames for `palmFreezeDuration`, then judged again should it
// still be there. The first contact of a sequence, and contacts landing in a frame where none of
// the previous contacts remains, have nothing to be judged against and always count.
void GestureRecognizer::filterPalms(GestureFrame& frame) {
  const double now = ctx_.now();
  std::erase_if(rejectedContacts_, [now](const auto& entry) { return !(entry.second > now); });
  for (const auto& entry : rejectedContacts_) frame.erase(entry.first);

  if (previousPositions_.empty()) return;
  // Both frames are in ascending id order, so one walk tells continuing contacts from new ones.
  std::array<std::uint8_t, 256> landed;  // the first landedCount are set
  std::size_t landedCount = 0;
  bool anyContinuing = false;
  const auto* previous = previousPositions_.begin();
  for (const auto& [id, point] : frame) {
    while (previous != previousPositions_.end() && previous->first < id) ++previous;
    if (previous != previousPositions_.end() && previous->first == id) {
      anyContinuing = true;
    } else {
      landed[landedCount++] = id;
    }
  }
  if (!anyContinuing || landedCount == 0) return;

  const Point reference = previousPositions_.centroid();
  const double threshold = ctx_.settings.palmDistanceThreshold.get();
  const double freezeUntil = now + ctx_.settings.palmFreezeDuration.get();
  for (std::size_t index = 0; index < landedCount; ++index) {
    const std::uint8_t id = landed[index];
    if (!(distance(*frame.find(id), reference) > threshold)) continue;
    frame.erase(id);
    rejectedContacts_[id] = freezeUntil;
  }
}

// MARK: Timed steps

void GestureRecognizer::scheduleActionIfNeeded() {
  if (deferredDeadline_ && deferredTimerScheduled_) return;
  cancelScheduledAction();
  actionGeneration_ = Uuid::processUnique();
  const Uuid generation = actionGeneration_;

  const std::optional<double> target = deferredDeadline_ ? deferredDeadline_ : state_.scheduledActionAt();
  if (!target) return;
  const double delay = *target - ctx_.now();
  if (!std::isfinite(delay)) return;
  const double cap = deferredDeadline_ ? kDeferralStepCap : kTimedStepCap;
  if (deferredDeadline_) deferredTimerScheduled_ = true;
  if (!actionScheduler_) return;

  const double wait = std::max(std::min(delay, cap), 0.0);
  const auto milliseconds = static_cast<std::int64_t>(std::ceil(wait * 1000));
  std::weak_ptr<GestureRecognizer> weak = weak_from_this();
  actionScheduler_->schedule(milliseconds, [weak, generation] {
    if (auto self = weak.lock()) self->runScheduledStep(generation);
  });
  actionScheduled_ = true;
}

void GestureRecognizer::cancelScheduledAction() {
  if (actionScheduled_ && actionScheduler_) actionScheduler_->cancel();
  actionScheduled_ = false;
}

void GestureRecognizer::runScheduledStep(const Uuid& generation) {
  if (actionGeneration_ != generation) return;
  if (deferredDeadline_) {
    if (onDeferredInteractionExpired) onDeferredInteractionExpired();
    abandonDeferredInteraction();
    return;
  }
  const bool valid = validateScheduledInteraction ? validateScheduledInteraction() : true;
  if (!valid) {
    reset();
    if (onScheduledInteractionInvalidated) onScheduledInteractionInvalidated();
    return;
  }
  const GestureState current = state_;
  GestureState next = current.performScheduledAction(ctx_);
  if (actionGeneration_ != generation) return;
  state_ = std::move(next);
  if (state_.hasCommittedMotion()) hasCommittedMotion_ = true;
  scheduleActionIfNeeded();
  if (onScheduledActionFinished) onScheduledActionFinished();
}

void GestureRecognizer::reset() {
  earlyFinderClick_.reset();
  deferredDeadline_.reset();
  deferredTimerScheduled_ = false;
  deferredFrames_.clear();
  ctx_.replayTime.reset();
  hasCommittedMotion_ = false;
  actionGeneration_ = Uuid::processUnique();
  cancelScheduledAction();
  ctx_.singleFingerBehavior = GestureContext::Behavior::classic;
  ctx_.fileObjectIdentity.reset();
  state_ = IdleState{};
  previousPositions_.clear();
  rejectedContacts_.clear();
  ctx_.peakFingerCount = 0;
  ctx_.maxFingerCount = 0;
  ctx_.gestureStartTime.reset();
  ctx_.strokeTracker.clear();
}

}  // namespace orvelo
