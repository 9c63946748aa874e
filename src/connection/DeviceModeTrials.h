#pragma once
// The device layer's Device Mode trials: the plans a controller offers and which one goes first,
// the journaled write of a mode and its read-back, the restore of the original report, the
// automatic trial after a capture and its proof, the reconciliation of a write a crash or an unplug
// interrupted, and what local history remembers of a unit's modes (scoped successes, verified
// modes, identities shared by two attachments).
//
// Owned by the device layer (one for the layer's life); it keeps the identities found ambiguous
// here and reaches everything else (attachments, connections, the activation runtime and the
// stores) through its owner. Restoring a mode calls the layer's delegate, which may call back into
// the layer: what is used afterwards is held or looked up again. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "activation/ActivationCandidate.h"
#include "activation/ActivationRuntime.h"
#include "activation/ActivationSendResult.h"
#include "activation/AdaptationTrial.h"
#include "activation/FeatureModePlan.h"
#include "activation/FeatureReportProbe.h"
#include "activation/ModeCandidateSequence.h"
#include "activation/ModeWriteJournal.h"
#include "activation/ModeWriteOutcome.h"
#include "connection/DeviceModePlanning.h"
#include "decoding/TouchPoint.h"
#include "diagnostics/DiagnosticSnapshot.h"
#include "knowledge/DeviceProfileV2.h"
#include "ports/HidDevice.h"
#include "routing/InstanceKey.h"
#include "routing/TouchscreenFingerprint.h"

namespace orvelo {

class DeviceConnection;
class DeviceConnectionTestAccess;
class DiscoveredTouchscreen;
struct ConnectedDevice;

class DeviceModeTrials final {
 public:
  // `layer` owns the trials and outlives them.
  explicit DeviceModeTrials(DeviceConnection& layer) : layer_(layer) {}
  DeviceModeTrials(const DeviceModeTrials&) = delete;
  DeviceModeTrials& operator=(const DeviceModeTrials&) = delete;

  // The identity was seen on two attachments, now or in an earlier launch.
  bool isAmbiguous(const InstanceKey& identity) const { return ambiguousModeUnits_.contains(identity); }

  // Device Mode plans while connecting: which plans the controller has (from its Feature layouts,
  // the exact profile and learned candidates and the feature reports read at connection), which
  // one is tried first and what local history says. Writes the attachment's mode fields; without
  // a record there are no plans.
  DeviceModePlanning planDeviceModes(const std::shared_ptr<DiscoveredTouchscreen>& record, HidDevice& device,
                                     const std::optional<std::string>& descriptorHash,
                                     const std::optional<std::vector<HIDFeatureLayout::Report>>& featureLayouts,
                                     std::span<const FeatureReportProbe::ReportInfo> featureReports,
                                     const std::optional<ActivationCandidate>& exactCandidate,
                                     const std::optional<ActivationCandidate>& legacyCandidate,
                                     const std::optional<TouchscreenFingerprint>& fingerprint,
                                     const std::optional<DeviceProfileV2>& profile);

  // Device Mode write (DeviceModeTrialsWrite.cpp).
  // The activation runtime, its transport bound weakly to rawTransportWrite.
  std::shared_ptr<ActivationRuntime<HIDDeviceKey, DiagnosticSnapshot>> makeRuntime();
  // The runtime's transport: `report` is the report ID byte and the candidate's payload. Refuses
  // (nothing written) unless the attachment is captured, idle and exactly as its plan expects;
  // otherwise journals, writes, reads back and undoes a write that is not confirmed.
  ActivationSendResult rawTransportWrite(HIDDeviceKey key, std::span<const std::uint8_t> report);
  // The steps of rawTransportWrite, in order; each of the first three answers the refusal, if any.
  // `serial` is set to whether the write continues a serial sequence.
  std::optional<ActivationSendResult> admitModeWrite(HIDDeviceKey key, std::span<const std::uint8_t> report,
                                                     const ConnectedDevice& connection, DiscoveredTouchscreen& r,
                                                     const FeatureModePlan& plan, bool& serial);
  std::optional<ActivationSendResult> claimModeWriteBaseline(HIDDeviceKey key, const ConnectedDevice& connection,
                                                             DiscoveredTouchscreen& r, const FeatureModePlan& plan,
                                                             bool serial);
  std::optional<ActivationSendResult> reserveModeWriteJournal(HIDDeviceKey key, const ConnectedDevice& connection,
                                                              DiscoveredTouchscreen& r, const FeatureModePlan& plan);
  ActivationSendResult submitModeWrite(HIDDeviceKey key, const ConnectedDevice& connection,
                                       const std::shared_ptr<DiscoveredTouchscreen>& record,
                                       const FeatureModePlan& plan);
  // Records one refusal (only the ten refusal reasons, never a write outcome) and fails with `status`.
  ActivationSendResult rejectModeWrite(HIDDeviceKey key, ModeWriteOutcome reason, HidStatus status);
  // The earliest host time at which input counts after a write: now plus 100 ms, saturating.
  std::uint64_t postWriteInputBoundary() const;

  // Device Mode restore and the inconclusive trial end (DeviceModeTrialsRestore.cpp).
  // True when the original report is confirmed, or nothing had been written.
  bool restoreMode(DiscoveredTouchscreen& record, HIDDeviceKey key);
  void finishInconclusiveMode(DiscoveredTouchscreen& record, HIDDeviceKey key);
  // The steps of restoreMode: the original report back into a controller that still returns the
  // written one, the failure remembered for the unit, and the next serial candidate prepared.
  FeatureModePlan::RestoreOutcome writeOriginalMode(const ConnectedDevice& held, HIDDeviceKey key,
                                                    const FeatureModePlan& plan);
  void rememberModeFailure(DiscoveredTouchscreen& record, HIDDeviceKey key,
                           const ModeCandidateSequence::Attempt& attempt);
  void prepareNextSerialMode(DiscoveredTouchscreen& record, const ConnectedDevice& held);

  // The automatic mode trial (DeviceModeTrialsAutomatic.cpp).
  void submitAutomaticMode(DiscoveredTouchscreen& record, HIDDeviceKey key, bool confirmedAllUp);
  // True when this frame completed the trial's proof and the read-back matched.
  bool observeAutomaticMode(DiscoveredTouchscreen& record, const ConnectedDevice& connection, HIDDeviceKey key,
                            const TouchFrame& points, double at);
  // The trial window's deadline for the trial of `token`.
  void expireAutomaticMode(const std::shared_ptr<DiscoveredTouchscreen>& record, HIDDeviceKey key,
                           const AdaptationTrial::Token& token);

  // Mode history: interrupted-write reconciliation and the journal's parts of an attachment
  // (DeviceModeTrialsJournal.cpp).
  void reconcileInterruptedMode(DiscoveredTouchscreen& record, const std::optional<std::string>& descriptorHash);
  // The physical unit: a unique mode-unit key, the descriptor, a USB interface and the firmware.
  std::optional<ModeWriteJournal::Unit> modeJournalUnit(const DiscoveredTouchscreen& record,
                                                        const std::optional<std::string>& descriptorHash) const;
  // The HID service in this boot session.
  std::optional<ModeWriteJournal::Attachment> modeJournalAttachment(
      const DiscoveredTouchscreen& record, const std::optional<std::string>& descriptorHash) const;
  // The USB device and interface in this boot session.
  std::optional<ModeWriteJournal::USBAttachment> modeJournalUSBAttachment(
      const DiscoveredTouchscreen& record, const std::optional<std::string>& descriptorHash) const;
  // The report a reviewed exact profile declares as the controller's original, trusted only while
  // this attachment is the one discovered controller of its model.
  std::optional<std::vector<std::uint8_t>> reviewedModeBaseline(const DiscoveredTouchscreen& record,
                                                                std::uint8_t reportID,
                                                                const std::optional<std::string>& descriptorHash) const;

  // Mode history: the scope of a trial, scoped success and the keys of the plan to try
  // (DeviceModeTrialsScope.cpp).
  std::optional<ActivationCandidate> legacyLearnedCandidate(const HidDevice& device) const;
  std::optional<ModeCandidateSequence::Scope> modeSequenceScope(const DiscoveredTouchscreen& record) const;
  bool hasPriorScopedCandidateSuccess(const DiscoveredTouchscreen& record, const FeatureModePlan& plan) const;
  bool hasPriorScopedModeSuccess(const DiscoveredTouchscreen& record) const;
  void selectModeCandidateKeys(DiscoveredTouchscreen& record, const std::optional<FeatureModePlan>& plan);

  // Mode history: the automatic trial's end and a trial's progress in the sequence
  // (DeviceModeTrialsTrial.cpp).
  void clearAutomaticModeTrial(DiscoveredTouchscreen& record);
  void recordModeTrial(const AdaptationTrial& trial, DiscoveredTouchscreen& endpoint,
                       const ModeCandidateSequence::Attempt& attempt);

  // Mode history: shared identities and verified modes (DeviceModeTrialsNotes.cpp).
  // Whether the identity is ambiguous (shared by two attachments, now or in an earlier launch).
  bool observeModeIdentity(const std::optional<InstanceKey>& identity, bool alreadyDiscovered);
  bool hasUniqueModeIdentity(const InstanceKey& identity) const;
  void noteVerifiedMode(DiscoveredTouchscreen& record, HIDDeviceKey deviceKey);

  // The steps of planDeviceModes (DeviceModeTrialsPlans.cpp): the plans the attachment's
  // state allows, a paused serial sequence resumed, the plan local history names, the sequence
  // started from the plan chosen, and the activation log's lines.
  using FreshModePlans = std::function<std::vector<FeatureModePlan>()>;
  void planModesOf(DiscoveredTouchscreen& record, HidDevice& device, const std::optional<std::string>& descriptorHash,
                   bool hasFeatureLayouts, const FreshModePlans& freshCandidates, DeviceModePlanning& out);
  // True when the paused sequence decided the plans; false leaves the sequence to be invalidated.
  bool resumeSerialModePlan(DiscoveredTouchscreen& record, HidDevice& device, bool pending, bool hasFeatureLayouts,
                            const FreshModePlans& freshCandidates, DeviceModePlanning& out);
  void selectModePlanFromHistory(DiscoveredTouchscreen& record, const std::optional<TouchscreenFingerprint>& fingerprint,
                                 std::optional<std::uint32_t> firmware, std::optional<std::uint8_t> interface,
                                 const std::optional<DeviceProfileV2>& profile, DeviceModePlanning& out);
  void startModeSequence(DiscoveredTouchscreen& record, const DeviceModePlanning& out);
  void appendModePlanLog(const DiscoveredTouchscreen* record, DeviceModePlanning& out) const;

 private:
  friend class DeviceConnectionTestAccess;

  DeviceConnection& layer_;
  // Mode-unit identities seen on two attachments: they carry no history.
  std::unordered_set<InstanceKey> ambiguousModeUnits_;
};

}  // namespace orvelo
