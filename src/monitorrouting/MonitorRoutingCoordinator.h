#pragma once
// Every piece of display-routing state: which touchscreens are connected and which controller
// identity each has, which identities were seen on two controllers at once, the per-touchscreen
// bindings, the decisions waiting for the user, and the counters that stamp all of it.
//
// Two ways of routing touches:
// - shared output: every touchscreen drives one display, the session override when one stands
//   for the active controller, else the committed TargetState (touchOutputSelection);
// - per-touchscreen ("source") bindings: each touchscreen drives its own display, from its
//   in-memory binding or its stored pairing, with its own rotation and calibration
//   (sourceOutput). It is in force once two touchscreens were connected together, while the
//   shared choice is ambiguous for the single touchscreen, while that touchscreen has a binding
//   or a stored pairing with a rotation, and after failing closed (usesSourceBindings).
//
// Failing closed: the connection ordinal, the device key and the authority generation never
// wrap. When one would, the coordinator fails closed for the process: connections and topology
// changes are ignored, no commit passes, and no touchscreen has an output display. Bad input
// refuses, never throws: an invalid fingerprint counts as none, a store read error as no stored
// pairing, an invalid rotation or a store error refuses a binding and keeps the previous state.
//
// Created on first use by the coordinator object's routing facade and owned by it; the selection
// executor it makes on first use is owned here and calls back into this object. Main thread only;
// no locks.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "calibration/DeviceTouchCalibration.h"
#include "connection/DeviceConnectionToken.h"
#include "foundation/Uuid.h"
#include "knowledge/CompatibilityHint.h"
#include "monitorrouting/AutomaticDetection.h"
#include "monitorrouting/IdentifyPrompt.h"
#include "monitorrouting/MonitorAutoDetector.h"
#include "monitorrouting/MonitorRoutingCoordinatorValues.h"
#include "monitorrouting/SelectionExecutor.h"
#include "routing/DisplayModelCatalog.h"
#include "routing/DisplayTopology.h"
#include "routing/InstanceKey.h"
#include "routing/MonitorMappingStore.h"
#include "routing/NonTouchEvidenceMemo.h"
#include "routing/SessionRouting.h"
#include "routing/TargetStatePersistence.h"
#include "routing/TouchscreenDisplayTarget.h"
#include "routing/TouchscreenFingerprint.h"

namespace orvelo {

// Where the routing coordinator's counters start: all at 0 in the application; a test may start
// them near the maximum.
struct MonitorRoutingCounters {
  std::uint64_t nextConnectionOrdinal = 0;
  std::uint64_t nextDeviceKeyRaw = 0;
  std::uint64_t nextPromptId = 0;
  std::uint64_t authorityGeneration = 0;
  std::uint64_t topologyGeneration = 0;
  std::uint64_t nextSessionId = 0;
};

class MonitorRoutingCoordinator {
 public:
  // The current date; stamps are kept in whole seconds (see now()).
  using Now = SelectionExecutor::Now;

  using Counters = MonitorRoutingCounters;

  // `target` holds the shared display choice (the settings object in the application), `store`
  // the durable pairings.
  static std::shared_ptr<MonitorRoutingCoordinator> create(std::shared_ptr<TargetStateCommitting> target,
                                                           std::shared_ptr<MappingStore> store, Now now,
                                                           const Counters& counters = {});

  // ---- Connections ----

  // The device layer matched a touchscreen. `fingerprint` counts only when structurally valid;
  // `documentedControllerDisplays` are the catalog's display hints for the controller. A token
  // that is already live is ignored.
  void deviceConnected(DeviceConnectionToken token, const std::optional<TouchscreenFingerprint>& fingerprint,
                       std::string name,
                       std::optional<std::vector<CompatibilityHint::Display>> documentedControllerDisplays);
  // The touchscreen went away; its binding goes with it. The pending decision stays for the next
  // detection run.
  void deviceDisconnected(DeviceConnectionToken token);
  // The display configuration changed: a new display session starts, so every session target made
  // before stops resolving; the session override and the Identify prompt are dropped.
  void topologyChanged();
  // Ends routing for the process (the device layer ran out of connection tokens, or a counter
  // here would wrap). Terminal.
  void failClosed();
  bool isExhausted() const { return exhausted_; }

  // ---- Identity queries ----

  // None when failed closed, when no touchscreen is live or the earliest one is unidentified.
  std::optional<ActiveAuthority> currentAuthority() const;
  // The session override standing for the active touchscreen at the current topology
  // generation; none without one. A stale override is discarded on the way.
  std::optional<SessionRoutingOverride> standingSessionOverride();
  // The same read in place, for the per-frame checks: valid until routing next changes.
  const SessionRoutingOverride* standingSessionOverrideInPlace();
  // What every commit is checked against: exhausted, active (with how many connected controllers
  // share the authority's identity) or no active device; always with the topology generation.
  RoutingContext currentRoutingContext() const;
  // The touchscreen's fingerprint when its identity may be stored: not model-only and never seen
  // on two controllers at once.
  std::optional<TouchscreenFingerprint> durableSource(DeviceConnectionToken token) const;
  // The stored record of the durable source; none without one or when the store cannot be read.
  std::optional<StoredRecord> sourceRecord(DeviceConnectionToken token) const;
  // The touchscreen's identity was bound to a session display, or is shared by two controllers:
  // only a fresh stable choice counts.
  bool awaitsStableBinding(DeviceConnectionToken token) const;
  // The stored pairing that still speaks for this touchscreen: a user's or confirmed choice that
  // does not conflict with the controller now connected.
  std::optional<StoredMonitorMapping> storedSourceMapping(DeviceConnectionToken token) const;
  // The stored pairing is a user's or confirmed choice that conflicts with the controller now
  // connected (it must be confirmed again).
  bool hasConflictingStoredSource(DeviceConnectionToken token) const;

  // ---- Bindings and output ----

  bool usesSourceBindings() const;
  // One row per live touchscreen in connection order; empty in shared mode or after failing closed.
  std::vector<TouchscreenScreenBinding> touchscreenBindings() const;
  // The displays a touchscreen can be bound to, in topology order. `catalog` names the displays
  // and marks non-touch models; null when there is none.
  std::vector<TouchscreenDisplayOption> sourceDisplayOptions(const DisplayTopology& topology,
                                                             const DisplayModelCatalog* catalog) const;
  // Binds the touchscreen to `target` with `rotation` (none: keep the current one). A stable
  // target of a touchscreen with a durable identity is stored as a manual pairing; anything else
  // lives in memory. True when the binding was taken.
  bool setSourceBinding(DeviceConnectionToken token, const TouchscreenDisplayTarget& target,
                        std::optional<std::int64_t> rotation, const DisplayTopology& topology);
  // The touchscreen's own output in `topology`; none when it has no binding that resolves.
  std::optional<SourceOutput> sourceOutput(std::optional<DeviceConnectionToken> token,
                                           const DisplayTopology& topology) const;
  // What sourceOutput() stands on besides `topology`, so a caller may keep its answers while this
  // stays equal; none while the store keeps no count of its changes (nothing may be kept then).
  std::optional<SourceOutputRevision> sourceOutputRevision() const;
  // The shared output display; none when the standing session override does not fit `topology`.
  // Drops a session override that belongs to an older authority or topology.
  std::optional<DisplayTargetSelection> touchOutputSelection(const DisplayTopology& topology,
                                                             const DisplayModelCatalog* catalog);
  // Decides whether the shared choice can be trusted for the single connected touchscreen; when
  // not, per-touchscreen bindings come into force. Called with every pointer-target refresh.
  void requireSourceBindingForAmbiguousDisplay(const DisplayTopology& topology, const DisplayModelCatalog* catalog);
  // The display the touchscreen is confirmed to belong to, for recovering its capture; in-memory
  // bindings are no confirmation.
  std::optional<DisplayIdentity> confirmedRecoveryDisplay(DeviceConnectionToken token) const;
  // The stored display of a controller not captured yet, only while that display is absent from
  // `topology`; `descriptorHash` must be 64 lower-case hexadecimal digits matching the pairing's.
  std::optional<DisplayIdentity> deferredCaptureDisplay(const InstanceKey& instanceKey,
                                                        const std::optional<std::string>& descriptorHash,
                                                        const DisplayTopology& topology) const;

  // ---- Automatic detection ----

  // One run for the touchscreen that holds routing authority, after every connect, disconnect
  // and display configuration change: commits what the resolution asks for through the selection
  // executor, or records a pending decision for the user. `displayModelCatalog` names display
  // models and marks non-touch ones (null when there is none).
  DetectionOutcome runAutomaticDetection(const DisplayTopology& topology, const DisplayModelCatalog* displayModelCatalog);
  // The pending decision while its authority and topology generation still hold; a stale one is
  // dropped by the read.
  std::optional<PendingRoutingDecision> currentPendingDecision();
  // The display the setup check proposes for `token`, with the kind of catalog evidence behind
  // it: only for the single live touchscreen, and only when the catalogs single out one display.
  // `documentedControllerDisplays` absent: the connection's own.
  std::optional<WizardDisplaySuggestion> wizardDisplaySuggestion(
      DeviceConnectionToken token, const DisplayTopology& topology, std::optional<std::int64_t> observedMaximumContacts,
      MonitorAutoDetector::DocumentedDisplays documentedControllerDisplays,
      const DisplayModelCatalog* displayModelCatalog) const;

  // ---- Identify and manual selection ----

  // Opens an Identify prompt over `topology` (replacing any open one and the pending decision)
  // when resolution needs the user's confirmation.
  IdentifyAttempt startIdentify(const DisplayTopology& topology, const DisplayModelCatalog* displayModelCatalog);
  IdentifyPromptState identifyPromptState(const IdentifyPrompt& prompt) const;
  // `selection` names the picked display by identity (absent for a display without one) and by
  // its index in the prompt's topology. A wrong pick keeps the prompt open.
  IdentifyConfirmOutcome confirmIdentify(const IdentifyPrompt& prompt, const DisplayTargetSelection& selection);
  // Closes the prompt and drops the pending decision when `prompt` is the open one; false, with
  // nothing changed, otherwise.
  bool cancelIdentify(const IdentifyPrompt& prompt);
  // Closes whatever prompt is open and drops the pending decision.
  void cancelIdentify();
  // The user's choice of the shared display: replaces the committed choice (compare-and-set),
  // never consults the authority nor writes the mapping store.
  ManualSelectionOutcome applyManualSelection(const DisplayTargetSelection& selection);

  // ---- For the per-touchscreen calibration ----

  // Replaces the calibration of the touchscreen's in-memory binding (none clears it); false, with
  // nothing changed, when it has none.
  bool setSessionBindingCalibration(DeviceConnectionToken token, std::optional<DeviceTouchCalibration> calibration);
  MappingStore& store() const { return *store_; }
  // The current date floored to whole seconds, the precision of the mapping file.
  std::chrono::system_clock::time_point now() const;

  struct Passkey {};
  MonitorRoutingCoordinator(Passkey, std::shared_ptr<TargetStateCommitting> target, std::shared_ptr<MappingStore> store,
                            Now now, const Counters& counters);
  MonitorRoutingCoordinator(const MonitorRoutingCoordinator&) = delete;
  MonitorRoutingCoordinator& operator=(const MonitorRoutingCoordinator&) = delete;

 private:
  friend class MonitorRoutingCoordinatorTestAccess;

  // One connected touchscreen.
  struct LiveConnection {
    // The displays the compatibility catalog documents for this controller.
    std::optional<std::vector<CompatibilityHint::Display>> documentedControllerDisplays;
    // From nextConnectionOrdinal_: later connections have larger ordinals.
    std::uint64_t ordinal = 0;
    std::string name;
    // Present exactly when `fingerprint` is.
    std::optional<DeviceKey> deviceKey;
    // Absent when the device layer gave none or one that is not structurally valid.
    std::optional<TouchscreenFingerprint> fingerprint;
  };

  // A per-touchscreen binding kept in memory.
  struct SourceBinding {
    TouchscreenDisplayTarget target;
    // For a session target, the display as it was when bound; none for a stable target.
    std::optional<DisplayInfo> sessionDisplay;
    // Degrees: 0, 90, 180 or 270.
    std::int64_t rotation = 0;
    // The only field that changes after creation (a calibration saved for this binding).
    std::optional<DeviceTouchCalibration> calibration;
  };

  // What a detection run or the Identify flow reads in one step.
  struct AutomaticDetectionSnapshot {
    ActiveAuthority authority;
    // Of the authority's connection.
    std::optional<TouchscreenFingerprint> fingerprint;
    std::uint64_t topologyGeneration = 0;
    // The shared choice as committed now.
    TargetState targetState;
    std::optional<std::vector<CompatibilityHint::Display>> documentedControllerDisplays;
    // Other connected controllers sharing the authority's identity.
    std::int64_t connectedModelPeers = 0;
    std::int64_t liveConnectionCount = 0;
    // Some live connection has no device key.
    bool hasUnidentified = false;
  };

  const LiveConnection* liveConnection(DeviceConnectionToken token) const;
  // durableSource() in place: null when it has none.
  const TouchscreenFingerprint* durableFingerprint(DeviceConnectionToken token) const;
  // The earliest connection; on equal ordinals one without a device key first, then the smaller key.
  const LiveConnection* lowestLiveConnection() const;
  // None unless a controller holds routing authority.
  std::optional<AutomaticDetectionSnapshot> captureSnapshot() const;
  // The stored pairing of the snapshot's touchscreen (none read for a model-only identity) and
  // the detector's answer on it; the error when the store cannot be read.
  struct SnapshotResolution {
    StoredRecord record;
    MonitorAutoResolution resolution;
  };
  Expected<SnapshotResolution, StoreError> resolveSnapshot(const AutomaticDetectionSnapshot& snapshot,
                                                          DetectionTrigger trigger, const DisplayTopology& topology,
                                                          const DisplayModelCatalog* displayModelCatalog) const;
  // Made on first use; its routing context is this object's.
  SelectionExecutor& executor();

  // The authority for the session coordinator after a connect or disconnect.
  std::optional<ActiveAuthority> authorityForSessions() const;
  // A spent authority generation ends routing like every other counter.
  void failClosedIfAuthorityExhausted();

  // The display a target names in `topology`: exactly one candidate with a usable event frame.
  std::optional<std::int64_t> displayIndex(const TouchscreenDisplayTarget& target,
                                           const DisplayTopology& topology) const;
  // Whether the shared choice is ambiguous for the single touchscreen T (see
  // requireSourceBindingForAmbiguousDisplay).
  bool sharedChoiceIsAmbiguous(DeviceConnectionToken single, const DisplayTopology& topology,
                               const DisplayModelCatalog* catalog);
  // Whether the catalog lists the sole display as a non-touch model, through the memo: the
  // per-frame checks ask it for the same display and catalog on every refresh.
  bool soleDisplayListedAsNonTouch(const DisplayModelCatalog* catalog, const DisplayInfo& display);

  ActiveAuthorityCoordinator authority_;
  std::shared_ptr<SessionRoutingCoordinator> sessions_;
  std::shared_ptr<MappingStore> store_;
  std::shared_ptr<TargetStateCommitting> target_;
  Now now_;
  std::optional<PendingRoutingDecision> pending_;
  std::optional<IdentifyPrompt> activePrompt_;
  // The next Identify prompt's id; never wraps (at the maximum, opening a prompt fails).
  std::uint64_t nextPromptId_;
  std::unique_ptr<SelectionExecutor> executor_;
  std::unordered_map<DeviceConnectionToken, LiveConnection> live_;
  std::unordered_map<DeviceConnectionToken, SourceBinding> sourceBindings_;
  // Only grows during the process (seeded from the stored marks as controllers connect).
  std::unordered_set<InstanceKey> observedInstanceKeyCollisions_;
  // Durable identities bound to a session display that still need a stable choice.
  std::unordered_set<InstanceKey> sourcesAwaitingStableBinding_;
  // More than one touchscreen has been connected at once since the table was last empty.
  bool sourceBindingsRequired_ = false;
  // The shared choice cannot be trusted for the single connected touchscreen.
  bool legacyDisplayIsAmbiguous_ = false;
  // The last non-touch answer of the per-frame checks (soleDisplayListedAsNonTouch).
  NonTouchEvidenceMemo soleDisplayNonTouch_;
  // Every session target carries it; renewed on every topology change.
  Uuid displaySessionRevision_;
  std::uint64_t nextDeviceKeyRaw_;
  std::uint64_t nextConnectionOrdinal_;
  // Terminal.
  bool exhausted_ = false;
  // Moves on with every change of what sourceOutput() reads here: live_, sourceBindings_ (with
  // their calibrations), the two identity sets, displaySessionRevision_ and exhausted_.
  std::uint64_t sourceChanges_ = 0;
  // usesSourceBindings()'s answer for the single live touchscreen, which reads the store, and the
  // revision it was read at.
  mutable std::optional<std::pair<SourceOutputRevision, bool>> singleSourceBound_;
  // hasConflictingStoredSource()'s last answer, which reads the store, and what it was read at.
  struct ConflictAnswer {
    SourceOutputRevision revision;
    DeviceConnectionToken token;
    bool conflicts = false;
  };
  mutable std::optional<ConflictAnswer> conflictingStoredSource_;
};

}  // namespace orvelo
