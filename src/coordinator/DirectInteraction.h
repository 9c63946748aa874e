#pragma once
// The direct interaction of new contacts: for every new single contact, an observation of the
// touched surface, a decision through the interaction policy handed to the recognizer, the
// accepted direct interaction kept as a snapshot until the surface, the window, the foreground
// application or someone else's input makes it stale; after a text selection the check for the
// selection's context menu; after a file object's menu the hand-over to the object drag.
//
// The coordinator owns one, builds it once its recognizer and injector exist, forwards the calls
// of its frame pipeline, gesture handler and recognizer callbacks, and answers what this object
// needs of it through `Host`. Nothing here reads the coordinator's members: a test can drive it
// through a host of plain values.
//
// Steps by file: the pipeline of one new contact (DirectInteraction.cpp), whether a decision is
// still current (DirectInteractionCurrency.cpp), evidence and log lines
// (DirectInteractionEvidence.cpp), the watch on real input (DirectInteractionMonitoring.cpp), the
// selection-menu check (DirectInteractionSelectionMenu.cpp) and the object-menu drag
// (DirectInteractionObjectMenuDrag.cpp).
//
// Main thread only. Every closure it hands out (probes, surface validities, monitors, timers,
// the object-menu executor's completion) holds it weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "decoding/FlushScheduler.h"
#include "foundation/Geometry.h"
#include "foundation/Logger.h"
#include "foundation/Uuid.h"
#include "interaction/FileObjectMenuLease.h"
#include "interaction/FileObjectMenuOutcome.h"
#include "interaction/TouchInteractionDecision.h"
#include "interaction/TouchInteractionDecisionLogBudget.h"
#include "interaction/TouchInteractionRequest.h"
#include "interaction/TouchInteractionRules.h"
#include "interaction/TouchInteractionRuntimeEvidence.h"
#include "interaction/TouchSelectionMenuEvidence.h"
#include "interaction/TouchSurfaceApplication.h"
#include "interaction/TouchSurfaceProbeSeed.h"
#include "ports/InputMonitor.h"
#include "ports/SystemServices.h"
#include "routing/PointerTargetToken.h"

namespace orvelo {

class EventInjector;
class FileInteractionTiming;
class GestureRecognizer;
class MouseEventSink;
class TouchSettings;
class TouchSurfaceProbe;

// The steps of a direct interaction's end that the lifecycle trace names.
enum class DirectLifecycleStep {
  scrollTargetNotified,  // the recognizer reported a direct scroll's target and the injector prepared it
  surfaceInvalidated,    // the touched element changed before any motion was committed
  windowInvalidated,     // the window of the direct interaction changed
  externalInput,         // real mouse or keyboard input ended the interaction
  contextInvalidated,    // a pending observation or a direct interaction is no longer current
};

class DirectInteraction final : public std::enable_shared_from_this<DirectInteraction> {
 public:
  // The front application, for navigation choices and the interaction policy.
  using ApplicationLookup = std::function<std::optional<TouchSurfaceApplication>()>;
  // The application a touch at a point is aimed at, given the front application.
  using TargetApplicationLookup =
      std::function<TouchSurfaceApplication(Point at, const TouchSurfaceApplication& foreground)>;
  // Closes an open object menu and confirms the object under the finger; calls the completion
  // exactly once, on any thread.
  using ObjectMenuExecutor = std::function<void(const TouchInteractionRequest&, std::shared_ptr<FileObjectMenuLease>,
                                                std::function<void(FileObjectMenuOutcome)>)>;

  // What the object asks of its owner, each answered at the moment of the call on the main thread.
  struct Host {
    // The touchscreen that owns the pointer sequence; none between sequences.
    std::function<std::optional<HIDDeviceKey>()> activeGestureSource;
    // Ends the sequence of a touchscreen that lifted while its contact was held.
    std::function<void()> releaseGestureSource;
    // Gestures on, capture not paused and not blocked by the input permission.
    std::function<bool()> captureIsOpen;
    // The device layer's capture input epoch of a touchscreen; none: no current capture.
    std::function<std::optional<Uuid>(HIDDeviceKey)> captureInputEpoch;
    // Whether the touchscreen still has contacts counted down.
    std::function<bool(HIDDeviceKey)> tracksContacts;
    // Contacts down over every touchscreen.
    std::function<std::int64_t()> globalActiveContacts;
    // The setup check runs or a calibration is open: no selection menu then.
    std::function<bool()> setupOrCalibrationRuns;
    // Ends the whole pointer interaction (the owner's reset, which calls reset() here first).
    std::function<void()> resetPointerInteraction;
  };

  // The collaborators and the configuration, fixed for the object's life.
  struct Dependencies {
    std::shared_ptr<TouchSettings> settings;
    std::shared_ptr<GestureRecognizer> recognizer;
    std::shared_ptr<EventInjector> injector;
    std::shared_ptr<MouseEventSink> mouseSink;
    // The uptime clock, the main queue and the input monitors are read from here.
    SystemServices services;
    ApplicationLookup interactionApplication;
    TargetApplicationLookup interactionTargetApplication;
    // None: no contact is observed / no selection menu is checked.
    std::shared_ptr<TouchSurfaceProbe> touchSurfaceProbe;
    std::shared_ptr<TouchSurfaceProbe> selectionMenuProbe;
    ObjectMenuExecutor objectMenuExecutor;
    std::shared_ptr<FlushScheduler> selectionMenuScheduler;  // required
    // None without system input.
    std::shared_ptr<FileInteractionTiming> fileInteractionTiming;
    // Replacement sources, kept empty normally (see HIDManager::Parameters).
    std::function<std::optional<Uuid>(HIDDeviceKey)> interactionEpoch;
    std::function<std::optional<TouchInteractionRequest>(Point)> interactionRequestProvider;
    std::function<bool()> inputMonitoringOverride;
    TouchInteractionRules interactionRules;
    // With system input: decisions are logged and the real input monitors are installed.
    bool logsDecisions = false;
    bool usesNativeInputMonitoring = false;
  };

  // The direct interaction taken for the current touch: the touchscreen, the request, the target
  // and front applications, the cursor when it was taken, whether the target may be activated,
  // and the route sequence it was decided under.
  // `routeSequence` is the runtime evidence's `contacts` right after this contact's decision.
  struct Snapshot {
    HIDDeviceKey key{};
    TouchInteractionRequest request;
    TouchSurfaceApplication application;
    Point cursor{};
    TouchSurfaceApplication foregroundApplication;
    bool acceptsTargetActivation = false;
    std::int64_t routeSequence = 0;
  };
  // The one probe observation in flight for the current contact: the touchscreen, the seed it
  // was started with and the mouse cursor when it started.
  struct Pending {
    Uuid id;
    HIDDeviceKey key{};
    TouchSurfaceProbeSeed seed;
    Point cursor{};
  };
  // The file manager's context menu just posted for a file object, while its menu may be driven.
  struct ObjectMenuSession {
    std::shared_ptr<FileObjectMenuLease> lease;
    TouchInteractionRequest request;
  };
  // The one selection-menu check in flight: its id, the touchscreen, the seed it probes, the
  // scope and surface observation of the selection drag, and the cursor when it started.
  struct PendingSelectionMenu {
    Uuid id;
    HIDDeviceKey key{};
    TouchSurfaceProbeSeed seed;
    TouchInteractionScope expectedScope;
    TouchSurfaceObservation dragObservation;
    Point cursor{};
  };
  using SelectionMenuOutcome = TouchSelectionMenuEvidence::Outcome;
  // How long a selection-menu check waits for its probe, milliseconds.
  static constexpr std::int64_t kSelectionMenuTimeoutMilliseconds = 100;
  // The modifier keys that keep the menu back: shift, control, option, super and function.
  static constexpr std::uint64_t kSelectionMenuModifierMask = 0x9e0000;
  // Object-menu hand-over lines written at most, per object.
  static constexpr std::int64_t kObjectMenuTraceLines = 8;

  static std::shared_ptr<DirectInteraction> create(Host host, Dependencies dependencies);
  DirectInteraction(const DirectInteraction&) = delete;
  DirectInteraction& operator=(const DirectInteraction&) = delete;
  ~DirectInteraction();

  // Cancels the selection-menu timer and removes the input monitors; the owner's destructor.
  void stop();
  // Forgets everything of the current touch: the object menu, the own pointer position, a
  // selection-menu check, the pending observation, the snapshot and the probe's observations.
  void reset();

  // ---- State the owner's pipeline reads and writes ----
  std::optional<Snapshot>& snapshot() { return snapshot_; }
  const std::optional<Snapshot>& snapshot() const { return snapshot_; }
  std::optional<Pending>& pending() { return pending_; }
  const std::optional<Pending>& pending() const { return pending_; }
  // Where the program itself last put the pointer; the cursor may sit there without anyone else moving it.
  std::optional<Point>& ownPointerEventPosition() { return ownPointerEventPosition_; }
  const std::optional<Point>& ownPointerEventPosition() const { return ownPointerEventPosition_; }
  TouchInteractionRuntimeEvidence& runtimeEvidence() { return runtimeEvidence_; }
  bool logsDecisions() const { return deps_.logsDecisions; }
  const std::shared_ptr<FlushScheduler>& selectionMenuScheduler() const { return deps_.selectionMenuScheduler; }
  // What the selection-menu checks did since the object was built.
  const TouchSelectionMenuEvidence& selectionMenuEvidence() const { return selectionMenuEvidence_; }
  bool hasProbes() const;
  // The contact probe, for its evidence in the support report; none without one.
  const std::shared_ptr<TouchSurfaceProbe>& touchSurfaceProbe() const { return deps_.touchSurfaceProbe; }

  // ---- The pipeline of one new contact (DirectInteraction.cpp) ----
  void prepareDirectInteraction(Point at);
  // Warms the probe's cache for an application some rule names; asks nothing otherwise.
  void observeTouchSurface(Point at);
  void finishPendingInteraction(bool timedOut, const std::optional<TouchInteractionRequest>& observed);
  // A deferral given up without a decision: recorded as classic without evidence.
  void abandonPendingInteraction();
  // Forgets the probe's cached observations (a new generation): after a reset, a change of the
  // displays or of the foreground application.
  void discardTouchSurfaceObservations();

  // ---- Whether a pending observation or a direct interaction is still current; no side
  // effects (DirectInteractionCurrency.cpp) ----
  bool interactionCursorMatches(Point cursor) const;
  bool pendingInteractionIsCurrent() const;
  bool interactionContextIsCurrent(HIDDeviceKey key, const TouchSurfaceProbeSeed& seed) const;
  bool validateDirectInteraction(bool requireStationaryPointer) const;

  // ---- Evidence and log lines (DirectInteractionEvidence.cpp) ----
  void recordInteractionDecision(const TouchInteractionDecision& decision, TouchInteractionRules::Source source,
                                 std::optional<TouchInteractionSurfaceProfile> surfaceProfile,
                                 const std::optional<TouchSurfaceCollectionEvidence>& collection);
  void traceDirectLifecycle(DirectLifecycleStep step);
  // The decisions counted so far, with the current file timing and the recognizer's file-click
  // decisions filled in.
  TouchInteractionRuntimeEvidence interactionRoutingEvidence() const;

  // ---- The watch on the user's real input and on application activation
  // (DirectInteractionMonitoring.cpp) ----
  bool ensureInteractionInputMonitoring();
  void stopInteractionInputMonitoring();
  bool inputMonitorsInstalled() const { return globalInputMonitor_ && localInputMonitor_; }
  void noteInteractionInputEvent(const std::optional<InputMonitor::Event>& event, std::optional<double> timestamp,
                                 std::optional<bool> suppliesPrimaryButtonState);
  void noteExternalInteractionInput(bool suppliesPrimaryButtonState);
  void noteInteractionApplicationActivated();

  // ---- Selection-menu check (DirectInteractionSelectionMenu.cpp) ----
  void checkSelectionMenu(Point at);
  bool selectionMenuContextIsCurrent() const;
  void completeSelectionMenu(const std::optional<TouchInteractionRequest>& request);
  void cancelSelectionMenu(SelectionMenuOutcome outcome);
  bool hasPendingSelectionMenu() const { return pendingSelectionMenu_.has_value(); }

  // ---- Object-menu drag (DirectInteractionObjectMenuDrag.cpp) ----
  // After a posted context menu: a menu on the snapshot's file object opens a session in place
  // of any open one.
  void noteContextMenuPosted();
  void cancelObjectMenuSession();
  void continueObjectMenuDrag(const Uuid& token, Point start);
  void completeObjectMenuDrag(const std::shared_ptr<FileObjectMenuLease>& lease, const Uuid& token,
                              std::optional<double> startedAt, FileObjectMenuOutcome outcome);
  std::optional<ObjectMenuSession>& objectMenuSession() { return objectMenuSession_; }
  const std::optional<ObjectMenuSession>& objectMenuSession() const { return objectMenuSession_; }

  // When the current contact was prepared, uptime seconds; none between contacts.
  std::optional<double> inputBeganAt() const { return inputBeganAt_; }

 private:
  struct Passkey {};

 public:
  DirectInteraction(Passkey, Host host, Dependencies dependencies);

 private:
  using Candidate = std::pair<TouchInteractionRequest, TouchInteractionRules::Source>;
  // The injector's pointer target when its token is not empty and it has bounds.
  struct UsablePointerTarget {
    PointerTargetToken token;
    Rect bounds;
  };

  void applyInteraction(const Candidate& candidate, HIDDeviceKey key, const TouchSurfaceProbeSeed& seed, bool deferred);
  // The direct snapshot of an accepted decision, and the watch on its surface's validity.
  void takeDirectInteraction(const TouchInteractionRequest& request, HIDDeviceKey key,
                             const TouchSurfaceProbeSeed& seed);
  void watchSurfaceValidity(const TouchSurfaceObservation& observation);
  // The observation of a contact no cached request or replacement answered.
  void startObservation(HIDDeviceKey key, const TouchSurfaceProbeSeed& seed, bool finder);
  // The input epoch of a touchscreen (the replacement source first); none: no current capture.
  std::optional<Uuid> interactionInputEpoch(HIDDeviceKey key) const;
  std::optional<UsablePointerTarget> usablePointerTarget() const;

  Host host_;
  Dependencies deps_;
  Logger logger_{"HIDManager"};
  // The thread that built the object: the main thread.
  std::thread::id mainThread_ = std::this_thread::get_id();

  std::optional<Pending> pending_;
  std::optional<Snapshot> snapshot_;
  std::optional<double> inputBeganAt_;  // uptime seconds when the current contact was prepared
  std::optional<Point> ownPointerEventPosition_;
  std::optional<InputMonitor::Token> globalInputMonitor_;
  std::optional<InputMonitor::Token> localInputMonitor_;
  TouchInteractionRuntimeEvidence runtimeEvidence_;
  TouchInteractionDecisionLogBudget decisionLogBudget_;
  std::int64_t lifecycleLogCount_ = 0;  // lifecycle lines written, at most kDirectLifecycleLines

  std::optional<PendingSelectionMenu> pendingSelectionMenu_;
  TouchSelectionMenuEvidence selectionMenuEvidence_;
  std::optional<ObjectMenuSession> objectMenuSession_;
  std::int64_t objectMenuTraceCount_ = 0;
};

}  // namespace orvelo
