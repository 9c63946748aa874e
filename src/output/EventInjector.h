#pragma once
// The output engine: turns every GestureEvent the recognizer publishes into posted input events
// (pointer moves, click pairs, drags and selection drags, secondary clicks, scrolling with phases
// and its own momentum, magnification and rotation routed by the front application, the desktop
// intents of swipes and strokes), keeps the pointer on the target display, and keeps small
// evidence records for the support report.
//
// Mouse events leave through the MouseEventSink; every other event through the gesture-event
// poster, which stamps the process marker; intents go to the event output as they are.
// Positions are event coordinates in points.
//
// The coordinator creates one injector and keeps it for the life of the process (owned through
// std::shared_ptr: the momentum handlers hold it weakly). Everything here runs on the main thread,
// the momentum timers included; nothing is locked.
//
// Three small state machines run side by side:
// - Pointer sequence: idle, or active from beginPointerSequence() to endPointerSequence(),
//   cancelActiveInteraction() or a change of pointer target.
// - Drag: none; dragging (a drag-begin or selection-drag-begin whose press was posted; click state
//   0, or 2 for a selection drag) until its end event, a cancellation or a target change (each
//   posts the button-up) or the hand-over to the user's own button (posts nothing); suppressed (a
//   selection drag that could not be created, or a released drag) until its end event, ignoring
//   the changes in between.
// - Scroll: idle, or scrolling from scrollBegan (scrollingAt set) to scrollEnded (maybe followed
//   by momentum), scrollCancelled or a gesture-motion cancellation.
// Pinch (isMagnifying, from a delivered magnifyBegan to magnifyEnded) and rotation (isRotating,
// from rotateBegan to rotateEnded) end early at a gesture-motion cancellation, which a change of
// front application also causes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Geometry.h"
#include "foundation/Logger.h"
#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "foundation/SerialQueue.h"
#include "gestures/GestureEvent.h"
#include "output/AppCategory.h"
#include "output/ChromePageZoomTarget.h"
#include "output/GestureRouter.h"
#include "output/InteractionEventIdentity.h"
#include "output/MagnifyBackend.h"
#include "output/MagnifyRoutingEvidence.h"
#include "output/MapsRotationBackend.h"
#include "output/MomentumController.h"
#include "output/MouseEventSink.h"
#include "output/ScrollEvidence.h"
#include "output/SecondaryTapEvidence.h"
#include "output/TouchGestureOutput.h"
#include "ports/Accessibility.h"
#include "ports/DisplayServices.h"
#include "ports/EventOutput.h"
#include "ports/InputPreferences.h"
#include "ports/Workspace.h"
#include "routing/PointerTargetToken.h"

namespace orvelo {

class TouchSettings;

class EventInjector : public std::enable_shared_from_this<EventInjector> {
 public:
  // What the injector reaches of the platform. `output` and `mainQueue` are required: the event
  // output every event is created with (and the button state read from), and the main queue the
  // momentum, key repeat, key release and left-edge overview work runs on. Every other member may
  // be absent, which takes away only what needs it: no clock uses the system's; no input
  // preferences blocks map rotation presses (its pacing is unknown); no displays sizes no map
  // wheel events; no workspace means no front application and no activation announcements; no
  // accessibility or no page probe queue means no browser page probing or early reads.
  struct Services {
    std::shared_ptr<EventOutput> output;
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<const Clock> clock{};
    std::shared_ptr<const InputPreferences> inputPreferences{};
    std::shared_ptr<const DisplayServices> displays{};
    std::shared_ptr<Workspace> workspace{};
    std::shared_ptr<Accessibility> accessibility{};
    // The early reads of the browser page probe run here, off the main thread.
    std::shared_ptr<SerialQueue> pageProbeQueue{};
  };

  // The front application as the injector tracks it: bundle identifier and process id, each
  // possibly unknown.
  struct ForegroundApplication {
    std::optional<std::string> bundleID;
    std::optional<std::int32_t> pid;
    friend bool operator==(const ForegroundApplication&, const ForegroundApplication&) = default;
  };
  using ForegroundApplicationFunction = std::function<ForegroundApplication()>;
  // How a pinch in the browser reaches its page: position, process id, the pinch's first contacts.
  using ChromeZoomTargetFunction =
      std::function<ChromePageZoomTarget(Point at, std::int32_t pid, std::span<const Point> contacts)>;

  // Replacements for the platform's answers (tests, the demonstration run). Empty members take the
  // defaults: with system input the workspace's front application and the accessibility probe
  // of the browser page; without it no front application and plain wheel events for every pinch.
  struct ApplicationHooks {
    ForegroundApplicationFunction foregroundApplication;
    ChromeZoomTargetFunction chromeZoomTarget;
  };

  // The display pointer output targets, as readable by the touch surface policy.
  struct PointerTarget {
    PointerTargetToken token;
    Rect bounds;
    friend bool operator==(const PointerTarget&, const PointerTarget&) = default;
  };

  // `usesSystemInput`: true in the application; false where events must not reach the real system
  // (the injector's source then follows no system state and the button state is never read).
  static std::shared_ptr<EventInjector> create(const TouchSettings& settings, std::shared_ptr<MouseEventSink> mouseSink,
                                               EventPoster postGestureEvent, bool usesSystemInput, Services services,
                                               ApplicationHooks hooks = {});
  // The application's injector: posts every gesture event to the services' event output and uses
  // the system input.
  static std::shared_ptr<EventInjector> create(const TouchSettings& settings, std::shared_ptr<MouseEventSink> mouseSink,
                                               Services services);
  ~EventInjector();
  EventInjector(const EventInjector&) = delete;
  EventInjector& operator=(const EventInjector&) = delete;

  // ---- Operations of the coordinator and the touch surface policy ----

  void inject(const GestureEvent& event) { (void)injectReportingOutput(event); }
  // Posts the event's output; answers what it submitted (a posted scroll update, a submitted zoom).
  std::optional<TouchGestureOutput> injectReportingOutput(const GestureEvent& event);

  // Bracket one contact sequence (all fingers down to all fingers up).
  void beginPointerSequence();
  void endPointerSequence();
  // Moves the cursor to a touched point (clamped) before a direct interaction is decided; no event.
  void previewDirectPointer(Point at);
  // Before a one-finger direct scroll: traces it, and puts the cursor (with one move) at the point.
  void prepareDirectScrollTarget(Point at);
  // At the start of a contact sequence after a scroll with velocity: announces the contact as a
  // native scroll boundary (may begin). Answers the position of the posted announcement.
  std::optional<Point> beginTouchScrollHint(Point at);
  // Withdraws a pending announcement with one cancelled scroll event.
  void endTouchScrollHint();
  // Two contacts first seen, with their centre and points.
  void prepareTwoFingerContext(Point at, std::vector<Point> contacts);
  void prepareForSettingsChange();
  // Releases a drag in progress (button-up posted) and ends the pointer sequence.
  void cancelActiveInteraction();
  // Ends scroll, momentum, pinch and rotation in progress (scroll with phase ended).
  void cancelGestureMotion();
  // The front application changed (or may have): a different identifier or process id cancels the
  // gesture motion in progress, counts a pinch cut short, and builds a fresh magnify backend.
  void updateForegroundApplication(std::optional<std::string> bundleID, std::optional<std::int32_t> pid);
  // Cancels gesture motion and builds the magnify backend the router chooses for the front
  // application (after a change of application or of the magnify setting).
  void updateMagnifyBackend();
  // The display pointer output targets. A change of token or bounds after the first call drops
  // the sequence and releases a drag within the old bounds.
  void updatePointerTarget(std::optional<Rect> bounds, PointerTargetToken token);
  // The user's own primary button now holds the press: the touch drag posts nothing more.
  void relinquishDragToExternalPrimaryButton();

  // ---- Readable state ----

  bool contextMenuPairSubmitted() const { return contextMenuPairSubmitted_; }
  bool fileClickPairSubmitted() const { return fileClickPairSubmitted_; }
  bool isDragging() const { return isDragging_; }
  bool dragSuppressed() const { return dragSuppressed_; }
  std::int64_t activeDragClickState() const { return activeDragClickState_; }
  bool hasActiveSelectionDrag() const { return isDragging_ && !dragSuppressed_ && activeDragClickState_ == 2; }
  std::optional<PointerTarget> interactionPointerTarget() const;
  Point interactionCursor() const { return mouseSink_->currentCursor(); }
  const std::optional<DirectScrollSubmissionTrace>& lastDirectScrollSubmissionTrace() const {
    return lastDirectScrollSubmissionTrace_;
  }
  ScrollContactBoundaryEvidence scrollContactBoundaryEvidence() const;
  const SecondaryTapEvidence& secondaryTapEvidence() const { return secondaryTapEvidence_; }
  MagnifyRoutingEvidence magnifyRoutingEvidence() const;

 private:
  friend struct EventInjectorTestAccess;

  EventInjector(const TouchSettings& settings, std::shared_ptr<MouseEventSink> mouseSink, EventPoster postGestureEvent,
                bool usesSystemInput, Services services, ApplicationHooks hooks);

  // Pointer, clicks and drags (EventInjectorPointer.cpp).
  void mouseMove(Point to);
  void tap(Point at);
  void doubleTap(Point at);
  void objectClick(Point at, std::int64_t count);
  void dragBegan(Point at);
  void dragChanged(Point to);
  void dragEnded(Point at);
  void contextMenu(Point at);
  void selectionDragBegan(Point at);
  void threeFingerDragBegan();
  void threeFingerDragChanged(Point delta);
  void threeFingerDragEnded();
  // Counts presses and drag events of the sequence, then posts through the sink.
  void postMouse(SynthEvent::Type type, Point at, MouseButton button, std::int64_t clickState);
  void move(Point at);
  void countPress();
  void completePrimaryAction(Point at);
  void stopMagnifyMomentum();
  void stopAllMomentum();
  Point clamped(Point point) const;
  static bool isFinite(Point point);
  // "true" or "false", or `unknown` for a state nobody observed (log texts).
  static const char* stateText(const std::optional<bool>& state, const char* unknown);
  // Finite and already inside the pointer bounds.
  bool isOnTarget(Point point) const;

  // Scrolling and momentum (EventInjectorScroll.cpp).
  void scrollBegan(Point at);
  std::optional<TouchGestureOutput> scrollChanged(Point at, double dx, double dy);
  void scrollEnded(Point at);
  void scrollCancelled(Point at);
  bool postScroll(std::int32_t dx, std::int32_t dy, std::int64_t phase, Point at, std::int64_t momentumPhase = 0,
                  std::int64_t momentumOptionPhase = 0);
  void completeDirectScrollTrace(bool cancelled);
  void startMomentum(Point at);
  std::optional<bool> systemPrimaryButtonDown() const;

  // Secondary tap (EventInjectorSecondaryTap.cpp).
  void twoFingerTap(Point at);
  Point contextMenuPosition(Point fingers);
  void movePointerForContextMenu(Point target);
  void submitSecondaryTap(Point at);

  // Front application and pinch routing (EventInjectorApplicationRouting.cpp).
  // The steps of construction that need the injector shared: front application, magnify backend,
  // activation observer, early page read.
  void startApplicationRouting();
  void refreshForegroundApplication();
  void buildMagnifyBackend(MagnifyBackendMode mode);
  bool hasKeyboardMagnifyBackend() const;
  void configureKeyboardMagnify();
  // A pinch in the browser is routed by its page: the browser in front with a known process, and
  // the stored magnify mode exactly "Auto". (The early reads also need system input.)
  bool routesBrowserPinch() const;
  // The browser page probe's view of the platform: accessibility, clock, and whether the
  // workspace's front application is the browser with a given process id.
  ChromePageZoomTarget::Environment pageProbeEnvironment() const;
  void prepareChromePageZoomIfNeeded();
  void prepareTwoFingerRouting(Point at);
  void magnifyBegan(Point at);
  std::optional<TouchGestureOutput> magnifyChanged(Point at, double delta);
  void magnifyEnded(Point at);

  // Swipe and stroke intents, and rotation (EventInjectorShortcuts.cpp).
  void injectShortcut(GestureEvent::Kind kind);
  void postStrokeAction(const std::string& name);
  void rotateBegan();
  void rotateChanged(Point at, double angleDelta);
  void rotateEnded();

  Logger logger_{"EventInjector"};
  const TouchSettings& settings_;
  std::shared_ptr<MouseEventSink> mouseSink_;
  EventPoster postGestureEvent_;
  std::optional<EventSource> src_;
  EventSource::State sourceState_;
  bool usesSystemInput_;
  Services services_;
  bool contextMenuPairSubmitted_ = false;
  bool fileClickPairSubmitted_ = false;
  bool isDragging_ = false;
  std::int64_t activeDragClickState_ = 0;
  std::shared_ptr<MagnifySubmissionReporting> magnifyBackend_;
  ChromeZoomTargetFunction chromeZoomTarget_;
  std::optional<Point> chromePinchAnchor_;
  std::vector<Point> initialPinchContacts_;
  std::shared_ptr<MapsRotationBackend> mapsRotationBackend_;
  bool isRotating_ = false;
  std::optional<Rect> pointerBounds_;
  std::optional<PointerTargetToken> pointerToken_;
  std::optional<Point> activeDragPosition_;
  bool dragSuppressed_ = false;
  std::shared_ptr<MomentumController> momentumController_;
  double momentumVX_ = 0;  // the last posted deltas, points: the momentum start velocity
  double momentumVY_ = 0;
  Point momentumPos_{};
  Point lastCursorPos_{};
  std::optional<Point> lastRawPos_;  // finger position of the last pointer move
  Point dragAnchor_{};
  double scrollAccumX_ = 0;  // points not yet posted
  double scrollAccumY_ = 0;
  std::optional<Point> scrollingAt_;
  bool pendingDirectScrollTrace_ = false;
  std::optional<DirectScrollSubmissionTrace> activeDirectScrollTrace_;
  std::optional<DirectScrollSubmissionTrace> lastDirectScrollSubmissionTrace_;
  std::int64_t directScrollTraceCount_ = 0;
  bool isMagnifying_ = false;
  std::optional<Point> contextMenuAnchor_;
  bool pointerSequenceIsActive_ = false;
  bool sequenceMovedPointer_ = false;
  SecondaryTapAttempt secondaryTapAttempt_;
  std::optional<Point> lastPrimaryActionPosition_;
  SecondaryTapEvidence secondaryTapEvidence_;
  bool needsSystemScrollContactBoundary_ = false;
  std::optional<Point> pendingTouchScrollHint_;
  ScrollContactBoundaryEvidence scrollContactEvidence_;
  std::shared_ptr<MomentumController> magnifyMomentumController_;
  double magnifyMomentumDelta_ = 0;
  Point magnifyMomentumPos_{};
  GestureRouter gestureRouter_;
  std::optional<std::string> currentBundleID_;
  std::optional<std::int32_t> currentApplicationPID_;
  AppCategory currentCategory_ = AppCategory::other;
  std::int64_t magnifyForegroundCancellations_ = 0;
  // The route of the last pinch cut short by a change of front application.
  struct CancelledMagnifyRoute {
    AppCategory category;
    MagnifyBackendMode backend;
  };
  std::optional<CancelledMagnifyRoute> lastCancelledMagnifyRoute_;
  Subscription appSwitchObserver_;
  ForegroundApplicationFunction foregroundApplication_;
};

}  // namespace orvelo
