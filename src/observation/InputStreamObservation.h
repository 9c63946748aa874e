#pragma once
// The evidence ledger of one connected touchscreen. The device layer creates one when it connects
// a touchscreen, keeps it in the connection's record and feeds it from the input callbacks and the
// frame path. It counts what arrived (element callbacks, raw reports per report ID, frames and
// their origins, the most simultaneous contacts, the last error), holds the proofs of real
// multi-touch for the current input epoch, hosts the shadow parser comparisons and the per-report
// descriptor comparison, and answers what capture, activation, the setup wizard and diagnostics
// ask of the connection.
//
// One class, split by concern across files: the ledger and its queries
// (InputStreamObservation.cpp), input epochs and the restarts of the comparisons
// (InputStreamObservationEpochs.cpp), the descriptor comparison window
// (InputStreamObservationDescriptorComparison.cpp), and the snapshot and diagnostic lines
// (InputStreamObservationSnapshot.cpp).
//
// Shared by std::shared_ptr; its identity tells connections apart (delayed work compares the
// object it captured with the one the connection holds). Main thread only: the HID callbacks,
// timers and every caller run there, so it has no locks. Every counter saturates.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "decoding/DescriptorInputRoute.h"
#include "decoding/DescriptorTouchReport.h"
#include "decoding/HIDReportParser.h"
#include "decoding/HybridTouchObservation.h"
#include "decoding/IndependentTouchVerifier.h"
#include "decoding/SingleTouchTrackingVerifier.h"
#include "decoding/TouchPoint.h"
#include "decoding/WCHInputSourcePolicy.h"
#include "foundation/Saturating.h"
#include "foundation/Uuid.h"
#include "gestures/GestureEvent.h"
#include "gestures/RecognizedTouchActions.h"
#include "observation/InputEpochGate.h"
#include "observation/InputObservationSnapshot.h"
#include "observation/ObservedFrameOrigins.h"
#include "observation/ParserComparison.h"
#include "observation/ParserComparisonSnapshot.h"
#include "observation/RawParserComparison.h"
#include "observation/ReopenedElementGate.h"
#include "observation/TouchCaptureLease.h"
#include "observation/TouchConnectionState.h"
#include "output/TouchGestureOutput.h"

namespace orvelo {

class InputStreamObservation final {
 public:
  using Origin = ObservedFrameOrigins::Origin;
  using DescriptorComparison = InputObservationSnapshot::DescriptorComparison;
  // One comparison route per candidate report ID.
  using DescriptorRoutes = std::map<std::uint32_t, std::shared_ptr<DescriptorInputRoute>>;

  // Report IDs above this are not counted per ID (their length is still recorded).
  static constexpr std::uint32_t kMaxCountedReportID = 255;
  // The descriptor comparison window, in seconds from the first sign of real touch.
  static constexpr double kDescriptorComparisonWindow = 8.0;

  // How an input epoch starts (beginInputEpoch). All false: a plain reset that drops every
  // comparison.
  struct EpochStart {
    // Every contact is known to be up: the independent-touch proof starts armed.
    bool confirmedAllUp = false;
    // The setup wizard restarts its guided observation: comparisons are rebuilt for it.
    bool restartingGuidedObservation = false;
    // A finished descriptor verdict survives a plain reset.
    bool retainingDescriptorComparison = false;
    // Input is held back until every finger lifted once more.
    bool requireNewLift = false;
    // Capture was reactivated after the system woke: pressed tips are kept and only undecided
    // comparisons are renewed.
    bool restartingAfterWake = false;
  };

  // `requireLift`: the connection was opened while a finger may be down, so it starts awaiting
  // lift (both WCH lift waits and the element gate's wait).
  static std::shared_ptr<InputStreamObservation> create(bool usesWCHRawReports, std::int32_t deviceOpenStatus,
                                                        bool requireLift);
  InputStreamObservation(bool usesWCHRawReports, std::int32_t deviceOpenStatus, bool requireLift);
  InputStreamObservation(const InputStreamObservation&) = delete;
  InputStreamObservation& operator=(const InputStreamObservation&) = delete;

  // --- The ledger -------------------------------------------------------------------------------

  // One raw input report of `length` bytes.
  void observeReport(std::uint32_t id, std::int64_t length);
  // One frame: the points with their tip switch set are its active contacts. With
  // `verifyIndependence` the whole frame (lifted points too) goes to the independent-touch proof
  // and the active points may raise the distinct-contact peak. Allocates nothing once warm.
  void observeFrame(std::span<const TouchPoint> points, bool verifyIndependence, std::optional<Origin> origin);
  // One frame of `contacts` active contacts.
  void observeFrame(std::int64_t contacts, std::optional<Origin> origin);
  // One element value callback.
  void noteValueCallback() { saturatingIncrement(valueCallbacks_); }
  // Counts a recognised gesture; true for the first four-finger swipe of the epoch.
  bool noteRecognizedGesture(const GestureEvent& event);
  // Counts a submitted scroll or zoom update; true for the first of its kind in the epoch.
  bool noteGestureOutput(TouchGestureOutput output);
  // Selects the hybrid report `reportID` for output with its observation; a proof completed by
  // the release at `after` raises the distinct-contact peak to at least two.
  void selectHybridInput(HybridTouchObservation observation, std::uint32_t reportID, std::uint64_t after);

  // --- Questions --------------------------------------------------------------------------------

  // A mode trial proved it, or the epoch's own proof, or the selected hybrid report's proof.
  bool independentTouchVerified() const;
  // WCH input: both sources still wait for their lift. Other input: the element gate waits.
  bool isAwaitingLift() const {
    return usesWCHRawReports_ ? wchSource_.isWaitingForLift() : reopenedElementGate_.waitingForLift;
  }
  // One of awaitingLift, readyForTouch, independentTouch, multipleContacts, basicTouch,
  // awaitingTouch.
  TouchConnectionState connectionStatus() const;
  // Descriptor reports compete with the element parser as the input source.
  bool hasCompetingDescriptorInput() const;
  // Touch evidence exists on a path that is not the selected input (read by the setup wizard).
  bool hasUnselectedTouchEvidence() const;
  // The element framing the setup wizard may try instead of the current one.
  std::optional<HIDReportParser::FlushConfig> guidedElementFramingCandidate() const;
  // The setup wizard may retry element framing after the user said touch did not respond.
  bool canRetryReportedElementFraming() const;
  // The raw comparison's snapshot, else the element comparison's result or pending view.
  std::optional<ParserComparisonSnapshot> parserComparisonSnapshot() const;

  // --- Input epochs -----------------------------------------------------------------------------

  // Begins a new epoch: input stamped before `at` (host ticks; the minimum never moves back) is
  // stale from now on, every proof and counter starts again, and the comparisons are rebuilt,
  // renewed or dropped as `how` says.
  void beginInputEpoch(std::uint64_t at, EpochStart how);
  // Arms the independent-touch proof without starting an epoch (contacts known to be up).
  void armIndependentTouchFromConfirmedIdle();
  // Drops every shadow comparison and the descriptor comparison with its verdict; an installed
  // descriptor input route stays but stops observing.
  void discardParserComparisons();
  // Renews what is still undecided: fresh parser comparisons and, unless the descriptor route is
  // the input, fresh descriptor comparison routes.
  void restartPendingParserComparisons();
  // Prepares the comparisons for a guided single-contact observation of the setup wizard.
  void beginGuidedParserComparison();

  // --- Descriptor comparison window -------------------------------------------------------------

  // Sets up one new comparison route per decoder. Decoders that repeat a report ID are dropped
  // (the first is kept) and logged. Deadline, display wait, decoded IDs and verdict are left for
  // the caller to clear.
  void configureDescriptorComparisons(std::vector<DescriptorTouchReport> decoders,
                                      std::optional<bool> coversAllTouchReports,
                                      std::optional<std::vector<std::uint32_t>> uncoveredReportIDs);
  // Opens the window at `at` (seconds of uptime) on the first observed pair or completed guided
  // swipe; false when it is already open or nothing qualifies.
  bool startDescriptorComparisonWindow(double at, bool observingPair, bool completedGuidedSwipe);
  // Keeps a comparison that found its unique report open until the display is assigned, up to
  // the lease's deadline; false when refused (nothing changes then).
  bool deferDescriptorComparisonForDisplay(const TouchCaptureLease& lease, double at);
  // Closes the comparison and stores its verdict; with no routes only the display wait ends.
  void finishDescriptorComparison(bool endedWithCapture, std::optional<std::uint32_t> selectedReportID);

  // --- Snapshot and texts -----------------------------------------------------------------------

  InputObservationSnapshot snapshot(std::optional<std::int32_t> managerOpenStatus) const;
  // The diagnostic lines of the connection's input: nine, or ten with frame origins.
  std::vector<std::string> lines() const;

  // --- State ------------------------------------------------------------------------------------

  const Uuid& sessionID() const { return sessionID_; }
  InputEpochGate& inputEpoch() { return inputEpoch_; }
  const InputEpochGate& inputEpoch() const { return inputEpoch_; }
  const IndependentTouchVerifier& independentVerifier() const { return independentVerifier_; }
  IndependentTouchVerifier& independentVerifier() { return independentVerifier_; }
  bool modeTrialVerified() const { return modeTrialVerified_; }
  void setModeTrialVerified(bool verified) { modeTrialVerified_ = verified; }
  const GestureOutputSubmissions& gestureOutputSubmissions() const { return gestureOutputSubmissions_; }
  const RecognizedTouchActions& recognizedTouchActions() const { return recognizedTouchActions_; }
  const std::optional<ObservedFrameOrigins>& observedFrameOrigins() const { return observedFrameOrigins_; }
  bool fourFingerSwipeRecognized() const { return fourFingerSwipeRecognized_; }
  const std::shared_ptr<ParserComparison>& parserComparison() const { return parserComparison_; }
  void setParserComparison(std::shared_ptr<ParserComparison> comparison) { parserComparison_ = std::move(comparison); }
  const std::shared_ptr<RawParserComparison>& rawParserComparison() const { return rawParserComparison_; }
  void setRawParserComparison(std::shared_ptr<RawParserComparison> comparison) {
    rawParserComparison_ = std::move(comparison);
  }
  const std::optional<DescriptorComparison>& descriptorComparisonResult() const { return descriptorComparisonResult_; }
  // The device layer records a route's own verdict when its selection check declined it.
  void setDescriptorComparisonResult(std::optional<DescriptorComparison> result) {
    descriptorComparisonResult_ = std::move(result);
  }
  // Seconds of uptime.
  std::optional<double> descriptorComparisonDeadline() const { return descriptorComparisonDeadline_; }
  bool descriptorComparisonWaitingForDisplay() const { return descriptorComparisonWaitingForDisplay_; }
  std::optional<bool> descriptorComparisonCoversAllTouchReports() const {
    return descriptorComparisonCoversAllTouchReports_;
  }
  const std::optional<std::vector<std::uint32_t>>& uncoveredDescriptorReportIDs() const {
    return uncoveredDescriptorReportIDs_;
  }
  // Report IDs whose comparison decoder decoded a report inside the window; the input-report
  // callback inserts into it.
  std::set<std::uint32_t>& descriptorComparisonDecodedIDs() { return descriptorComparisonDecodedIDs_; }
  const std::set<std::uint32_t>& descriptorComparisonDecodedIDs() const { return descriptorComparisonDecodedIDs_; }
  const DescriptorRoutes& descriptorComparisons() const { return descriptorComparisons_; }
  const std::vector<DescriptorTouchReport>& descriptorComparisonDecoders() const {
    return descriptorComparisonDecoders_;
  }
  const std::shared_ptr<DescriptorInputRoute>& descriptorInputRoute() const { return descriptorInputRoute_; }
  void setDescriptorInputRoute(std::shared_ptr<DescriptorInputRoute> route) { descriptorInputRoute_ = std::move(route); }
  // Single-slot hybrid frame assembly per report ID; created at connection, updated per report.
  std::map<std::uint32_t, HybridTouchObservation>& hybridObservations() { return hybridObservations_; }
  const std::map<std::uint32_t, HybridTouchObservation>& hybridObservations() const { return hybridObservations_; }
  std::optional<std::uint32_t> soleHybridTouchReportID() const { return soleHybridTouchReportID_; }
  void setSoleHybridTouchReportID(std::optional<std::uint32_t> id) { soleHybridTouchReportID_ = id; }
  std::optional<std::uint32_t> activeHybridReportID() const { return activeHybridReportID_; }
  // Host timestamp of the element frame being assembled.
  std::optional<std::uint64_t> elementTimestamp() const { return elementTimestamp_; }
  void setElementTimestamp(std::optional<std::uint64_t> timestamp) { elementTimestamp_ = timestamp; }
  SingleTouchTrackingVerifier& singleTouchTracking() { return singleTouchTracking_; }
  const SingleTouchTrackingVerifier& singleTouchTracking() const { return singleTouchTracking_; }
  WCHInputSourcePolicy& wchSource() { return wchSource_; }
  const WCHInputSourcePolicy& wchSource() const { return wchSource_; }
  ReopenedElementGate& reopenedElementGate() { return reopenedElementGate_; }
  const ReopenedElementGate& reopenedElementGate() const { return reopenedElementGate_; }
  std::optional<std::int32_t> mouseOpenStatus() const { return mouseOpenStatus_; }
  void setMouseOpenStatus(std::optional<std::int32_t> status) { mouseOpenStatus_ = status; }
  bool mousePaired() const { return mousePaired_; }
  void setMousePaired(bool paired) { mousePaired_ = paired; }
  bool usesWCHRawReports() const { return usesWCHRawReports_; }
  std::int32_t deviceOpenStatus() const { return deviceOpenStatus_; }
  std::uint64_t valueCallbacks() const { return valueCallbacks_; }
  const std::map<std::uint32_t, std::uint64_t>& reports() const { return reports_; }
  std::uint64_t frames() const { return frames_; }
  std::int64_t maxContacts() const { return maxContacts_; }
  std::int64_t distinctContactMaximum() const { return distinctContactMaximum_; }
  std::int64_t lastReportLength() const { return lastReportLength_; }
  const std::optional<std::string>& lastError() const { return lastError_; }
  void setLastError(std::optional<std::string> error) { lastError_ = std::move(error); }

 private:
  // Replaces each shadow comparison by a fresh one waiting for touch (dropped if it cannot be
  // rebuilt).
  void renewParserComparisons();

  const Uuid sessionID_ = Uuid::random();
  InputEpochGate inputEpoch_;
  IndependentTouchVerifier independentVerifier_;
  bool modeTrialVerified_ = false;
  GestureOutputSubmissions gestureOutputSubmissions_;
  RecognizedTouchActions recognizedTouchActions_;
  std::optional<ObservedFrameOrigins> observedFrameOrigins_;
  bool fourFingerSwipeRecognized_ = false;
  std::shared_ptr<ParserComparison> parserComparison_;
  std::shared_ptr<RawParserComparison> rawParserComparison_;
  std::optional<DescriptorComparison> descriptorComparisonResult_;
  std::optional<double> descriptorComparisonDeadline_;
  bool descriptorComparisonWaitingForDisplay_ = false;
  std::optional<bool> descriptorComparisonCoversAllTouchReports_;
  std::optional<std::vector<std::uint32_t>> uncoveredDescriptorReportIDs_;
  std::set<std::uint32_t> descriptorComparisonDecodedIDs_;
  DescriptorRoutes descriptorComparisons_;
  std::vector<DescriptorTouchReport> descriptorComparisonDecoders_;
  std::shared_ptr<DescriptorInputRoute> descriptorInputRoute_;
  std::map<std::uint32_t, HybridTouchObservation> hybridObservations_;
  std::optional<std::uint32_t> soleHybridTouchReportID_;
  std::optional<std::uint32_t> activeHybridReportID_;
  std::optional<std::uint64_t> elementTimestamp_;
  SingleTouchTrackingVerifier singleTouchTracking_;
  WCHInputSourcePolicy wchSource_;
  ReopenedElementGate reopenedElementGate_;
  std::optional<std::int32_t> mouseOpenStatus_;
  bool mousePaired_ = false;
  const bool usesWCHRawReports_;
  const std::int32_t deviceOpenStatus_;
  std::uint64_t valueCallbacks_ = 0;
  std::map<std::uint32_t, std::uint64_t> reports_;
  std::uint64_t frames_ = 0;
  std::int64_t maxContacts_ = 0;
  std::int64_t distinctContactMaximum_ = 0;
  std::int64_t lastReportLength_ = 0;
  std::optional<std::string> lastError_;

  // Active points of the frame being observed; reused so a frame allocates nothing once warm.
  std::vector<TouchPoint> activeScratch_;
};

}  // namespace orvelo
