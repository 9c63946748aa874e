#pragma once
// Turns each frame of touch contacts into screen points and GestureEvents. For every frame the
// coordinator hands it, the recognizer maps the raw contacts onto the display the touchscreen
// drives (per-device calibration, the shared calibration, or plain scaling with a rotation),
// drops palm contacts, notices when a contact sequence begins or ends and when a second finger
// arrives, and steps its current GestureState, whose steps publish on the context's bus. Timed
// steps that a state asks for run through a one-shot FlushScheduler.
//
// Re-entry: callbacks and bus handlers run synchronously inside process() and the timed step, and
// may call back in (reset() in particular). Every scheduling and every reset draws a new
// generation; a step that finds another generation when it returns is dropped with its callbacks.
//
// Owned by the coordinator through std::shared_ptr (timed steps and the recognizer's own context
// callbacks hold it weakly). Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "calibration/DeviceTouchCalibration.h"
#include "decoding/FlushScheduler.h"
#include "decoding/TouchPoint.h"
#include "foundation/Geometry.h"
#include "foundation/MainQueue.h"
#include "foundation/Uuid.h"
#include "gestures/GestureContext.h"
#include "gestures/GestureFrame.h"
#include "gestures/GestureState.h"
#include "interaction/FileClickDecisionEvidence.h"
#include "interaction/TouchSurfaceApplication.h"

namespace orvelo {

class TouchSettings;

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using GestureHandler = std::function<void(const GestureEvent&)>;

  // The double-click interval used when the platform cannot tell its own (seconds).
  static constexpr double kDefaultDoubleClickInterval = 0.5;
  // Longest hold of a contact sequence's frames while its interaction is decided (seconds).
  static constexpr double kDeferralLimit = 0.1;
  // More held frames than this give the deferral up at once.
  static constexpr std::size_t kMaxDeferredFrames = 128;
  // Motion of a held contact that lets its lift keep waiting (points).
  static constexpr double kDeferredMotionDistance = 8;

  // `now` is the clock in seconds; without a scheduler no timed step ever runs.
  static std::shared_ptr<GestureRecognizer> create(TouchSettings& settings, std::function<double()> now,
                                                   std::shared_ptr<FlushScheduler> actionScheduler,
                                                   double systemDoubleClickInterval = kDefaultDoubleClickInterval);
  // The application's recognizer: the clock of `mainQueue` and a scheduler on it.
  static std::shared_ptr<GestureRecognizer> create(TouchSettings& settings, std::shared_ptr<MainQueue> mainQueue,
                                                   double systemDoubleClickInterval = kDefaultDoubleClickInterval);
  ~GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  // Callbacks to the coordinator, all called synchronously on the recognizer's thread.
  std::function<void(Point centroid)> onContactSequenceBegan;
  std::function<void()> onContactSequenceEnded;
  // The contact count reached exactly two from zero or one: their centroid and the two points.
  std::function<void(Point centroid, const std::vector<Point>& points)> onTwoFingerContactsDetected;
  // Asked before a state's timed step runs; unset counts as valid.
  std::function<bool()> validateScheduledInteraction;
  std::function<void()> onScheduledInteractionInvalidated;
  std::function<void()> onScheduledActionFinished;
  std::function<void()> onDeferredInteractionExpired;
  std::function<void()> onDeferredInteractionAbandoned;

  // The coordinator's event handler. Setting it ends the previous handler's subscription at once.
  const GestureHandler& onGesture() const { return ctx_.emitCallback; }
  void setOnGesture(GestureHandler handler);
  const std::shared_ptr<GestureBus>& bus() const { return ctx_.bus; }

  void setOnDirectScrollTarget(std::function<void(Point)> handler) { ctx_.prepareDirectScrollTarget = std::move(handler); }
  void setFileClickSubmissionSucceeded(std::function<bool()> handler) {
    ctx_.fileClickSubmissionSucceeded = std::move(handler);
  }
  void setOnObjectMenuDrag(std::function<void(const Uuid&, Point, Point)> handler) {
    ctx_.requestObjectMenuDrag = std::move(handler);
  }

  // One frame: `screen` is the output rectangle of the display this touchscreen drives,
  // `deviceRotation` the touchscreen's own rotation in degrees, `deviceCalibration` its own
  // calibration record.
  void process(std::span<const TouchPoint> points, const Rect& screen);
  void process(std::span<const TouchPoint> points, const Rect& screen, std::optional<std::int64_t> deviceRotation,
               const std::optional<DeviceTouchCalibration>& deviceCalibration);

  // Back to rest: idle state, no contacts, no deferral, no timer. Calls no callback. Keeps the
  // interaction scope, the navigation flags and the file-click evidence.
  void reset();

  // Whether motion the coordinator saw but did not feed here, mapped as process() maps contacts,
  // reaches the touch-feel tap movement.
  bool unpublishedMovementExceedsTapTolerance(const TouchPoint& from, const TouchPoint& to, const Rect& screen,
                                              std::optional<std::int64_t> deviceRotation,
                                              const std::optional<DeviceTouchCalibration>& deviceCalibration) const;

  // A raw contact through the shared calibration of the settings when it applies (a calibration
  // is stored and the screen is larger than 160 points both ways), else plain scaling with the
  // settings' touch rotation.
  Point mappedPoint(const TouchPoint& point, const Rect& screen) const;

  // Choosing how the new contact sequence acts. All three act only inside onContactSequenceBegan;
  // at any other time they do nothing.
  // Map pivoting and two-finger navigation for the frontmost application (none: nullopt).
  void chooseNavigationForNewContact(std::optional<std::string_view> bundleID);
  void chooseInteractionForNewContact(const TouchInteractionDecision& decision,
                                      std::optional<TouchInteractionScope> scope,
                                      std::shared_ptr<const FileObjectMenuIdentity> fileObjectIdentity);
  // Holds the sequence's frames (the beginning one first) for at most kDeferralLimit seconds while
  // the coordinator decides; `retainReleasedTap` lets a lift without motion keep waiting.
  void deferInteractionForNewContact(bool retainReleasedTap);

  // Applies the coordinator's decision to a pending deferral and replays the held frames with
  // their own arrival times as "now" (or settles them after an early file click). Nothing
  // without a pending deferral.
  void resolveDeferredInteraction(const TouchInteractionDecision& decision, std::optional<TouchInteractionScope> scope,
                                  std::shared_ptr<const FileObjectMenuIdentity> fileObjectIdentity);
  bool isAwaitingInteractionEvidence() const { return deferredDeadline_.has_value(); }
  // A deferral is pending and the finger has already lifted.
  bool isAwaitingReleasedInteractionEvidence() const;
  // Publishes a still, quick, released tap held by a retaining deferral as a file click before
  // the decision arrives; whether it did.
  bool submitReleasedFinderTapIfReady();

  // Where the file click still inside its double-click window was made.
  std::optional<Point> pendingFileClickAnchor() const;
  // Whether a pointer move to `point` stays inside the file object just clicked, so the click
  // may still become a double click.
  bool retainCompletedFileClickForPointerMove(Point point,
                                              const std::function<std::optional<TouchSurfaceApplication>()>& currentApplication);
  // Input from another source: a completed object click can no longer be doubled.
  void discardCompletedObjectClickHistory();
  // The coordinator's answer to an object-menu drag request made with `token`.
  void resolveObjectMenuDrag(const Uuid& token, bool accepted);

  std::string_view statusDescription() const { return state_.statusDescription(); }
  const GestureState& state() const { return state_; }
  const GestureContext& context() const { return ctx_; }
  const FileClickDecisionEvidence& fileClickDecisionEvidence() const { return fileClickDecisionEvidence_; }
  const Uuid& actionGeneration() const { return actionGeneration_; }
  bool isBeginningSequence() const { return beginningSequence_; }
  // The current contact sequence has committed to a motion gesture (sticky until the next one).
  bool hasCommittedMotion() const { return hasCommittedMotion_; }
  const std::map<std::uint8_t, double>& rejectedContacts() const { return rejectedContacts_; }
  const GestureFrame& previousPositions() const { return previousPositions_; }

  bool isInteractionSuppressed() const { return ctx_.singleFingerBehavior == GestureContext::Behavior::suppressed; }
  bool isContinuingClassicTap() const { return state_.is<AfterTapState>(); }
  bool isStartingObjectDrag() const { return state_.is<StartingObjectDragState>(); }
  std::size_t currentContactCount() const { return previousPositions_.size(); }
  // A deferral is pending or the state wants a timed step.
  bool hasScheduledAction() const { return deferredDeadline_.has_value() || state_.scheduledActionAt().has_value(); }

 private:
  // Tests place states and context values directly, and arm the timer for a placed state.
  friend struct GestureRecognizerTestAccess;

  // A frame held back while the interaction of a new contact is being decided.
  struct DeferredFrame {
    GestureFrame points;
    Rect screen;
    double time = 0;
  };
  // A file click published before the interaction decision arrived.
  struct EarlyFinderClick {
    Point point;
    double release = 0;
    bool submitted = false;
  };

  GestureRecognizer(TouchSettings& settings, std::function<double()> now,
                    std::shared_ptr<FlushScheduler> actionScheduler, double systemDoubleClickInterval);
  void installContextCallbacks();

  // Drops palm contacts from `frame`, which is about to replace previousPositions_.
  void filterPalms(GestureFrame& frame);
  // (Re)arms the one timer for the pending deferral or the state's timed step, superseding any
  // earlier one; runs after every step.
  void scheduleActionIfNeeded();
  // Supersedes the action handed to the scheduler, when one may still be pending: cancelling
  // costs the application's scheduler a lock, and most frames have nothing to cancel.
  void cancelScheduledAction();
  void runScheduledStep(const Uuid& generation);

  // Interaction deferral: whether this frame's processing ends here (held by a pending deferral,
  // or a reset during the replay of an abandoned one), and giving a deferral up with the classic
  // decision. The settling calls answer false when a reset interrupted the replay.
  bool holdForDeferredInteraction(const GestureFrame& frame, const Rect& screen);
  bool abandonDeferredInteraction();
  bool settleDeferredInteraction(const TouchInteractionDecision& decision, std::optional<TouchInteractionScope> scope,
                                 std::shared_ptr<const FileObjectMenuIdentity> fileObjectIdentity);
  bool deferredContactMoved() const;

  GestureContext ctx_;
  GestureState state_;
  FileClickDecisionEvidence fileClickDecisionEvidence_;
  std::shared_ptr<FlushScheduler> actionScheduler_;
  // Compared only with generations of this recognizer: unique within the process is enough.
  Uuid actionGeneration_ = Uuid::processUnique();
  // An action was handed to the scheduler and not cancelled since (it may have run meanwhile).
  bool actionScheduled_ = false;
  bool beginningSequence_ = false;
  bool hasCommittedMotion_ = false;
  std::vector<DeferredFrame> deferredFrames_;
  std::optional<double> deferredDeadline_;
  bool deferredTimerScheduled_ = false;
  bool retainReleasedObjectTap_ = false;
  std::optional<EarlyFinderClick> earlyFinderClick_;
  std::map<std::uint8_t, double> rejectedContacts_;  // palm contact id -> dropped until this time
  GestureFrame previousPositions_;                   // the previous frame after palm filtering
};

}  // namespace orvelo
