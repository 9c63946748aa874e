#pragma once
// Decides, from evidence alone, whether a captured touchscreen's raw input reports may replace its
// element values as the connection's input, for one touch report ID.
//
// Some controllers deliver correct multi-touch only in their raw reports while their element
// values show one contact or none. The route watches both paths: when the raw path proves two
// independently moving contacts (and, where the element path reports single contacts, did so in
// the very reports where the element path saw one), the owner may select the raw reports. Once
// active, decoded frames pass through; a rejected report stops output until a valid all-up report,
// which hands back to the element values (or, for a route started from passive evidence, resumes
// once).
//
// States (DescriptorRouteState):
//   waitingForTouch  -> two-contact raw report with the proof armed            -> observing
//   waitingForTouch, observing -> element frame of 2+ contacts, cancel, report limit,
//                                 rejected report while observing            -> elementsRetained
//   waitingForTouch, observing -> select: raw wins -> descriptorActive, else   -> elementsRetained
//   descriptorActive -> rejected or timestamp-less report                      -> recovering
//   recovering       -> valid all-up report -> elementsRestored (or descriptorActive once when
//                       started from passive evidence)
// elementsRetained and elementsRestored are final; the owner builds a new route to observe again.
//
// Shared (std::shared_ptr) by the device layer and the input observation; main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "decoding/ContactScanAssembly.h"
#include "decoding/DescriptorConflict.h"
#include "decoding/DescriptorRouteState.h"
#include "decoding/DescriptorTouchReport.h"
#include "decoding/IndependentTouchVerifier.h"
#include "decoding/TouchPoint.h"
#include "foundation/Uuid.h"

namespace orvelo {

class DescriptorInputRoute {
 public:
  using State = DescriptorRouteState;

  // The result of observing one raw report.
  struct Output {
    enum class Kind {
      ignored,          // nothing to do
      frame,            // publish `contacts`
      rejected,         // a report was rejected; output stops until all fingers are up
      restoreElements,  // the element values become the input again
      resumed,          // raw reports drive output again
    };
    Kind kind = Kind::ignored;
    TouchFrame contacts;
  };

  // Guided single observation: during a guided setup, one finger swiping at least 3000 units
  // between two all-up reports counts as evidence that the raw path works.
  struct GuidedSingle {
    bool armed = false;                                 // all fingers were seen up
    std::optional<TouchPoint> start;                    // first point of the current contact
    bool moved = false;                                 // that contact moved >= 3000 units
    std::optional<std::uint64_t> startTimestamp;        // timestamp of `start`
    std::optional<std::uint64_t> evidenceTimestamp;     // start of a completed guided swipe
  };

  // Comparison routes are built with all three flags false; the connection's route with
  // canTryReplacingElements true and the controller's lagging-count quirk. A route built from
  // passive evidence starts active (`startsActive`): state descriptorActive, last report all up.
  DescriptorInputRoute(DescriptorTouchReport decoder, bool canTryReplacingElements, bool allowsLaggingCountOnRelease,
                       bool startedFromPassiveReport, bool startsActive = false);

  // Decodes a raw report with the contacts of the last accepted one (lagging counts only where
  // the controller needs them and never while recovering).
  //
  // A controller that splits one scan over several reports (its capacity exceeds the report's
  // slots) has its reports framed by a ContactScanAssembly: one frame per scan, published when
  // the scan's contacts have all arrived or, with a continuation lost, when the next scan opens.
  // A report that leaves its scan open decodes to nothing, and the observeRaw() that follows
  // ignores it instead of rejecting it. The route has no timer of its own: the owner calls
  // scanWaitElapsed() when awaitsScanReport() and kScanWaitMs passed without a report.
  std::optional<TouchFrame> decode(std::span<const std::uint8_t> bytes);
  bool awaitsScanReport() const { return scans_ && scans_->awaitsReport(); }
  // Reports decoded so far by a split-scan route: a scan wait armed after one of them is out of date
  // once another arrived.
  std::uint64_t decodedReports() const { return decodedReports_; }
  // The scan wait passed: the open scan as it stands, or the contacts an incomplete scan kept
  // let go, as one raw report would be observed; nothing when there is nothing to publish.
  std::optional<TouchFrame> scanWaitElapsed();

  // One raw report: its decoded frame (absent: the decoder rejected it) and timestamp (0: none).
  Output observeRaw(std::optional<TouchFrame> contacts, std::uint64_t timestamp);
  // The contact count of one element frame and its timestamp.
  void observeElements(std::int64_t count, std::uint64_t timestamp);

  bool hasReplacementEvidence() const;
  bool hasSilentParserRecoveryEvidence() const;
  // While true the device layer drops element frames.
  bool suppressesElements() const { return state_ == State::descriptorActive || state_ == State::recovering; }

  // Ends observation: true when raw reports now drive the input.
  bool select(bool elementsAreDown, bool competingStrategyPassed, bool currentParserIsSilent);
  bool selectAutomatically(std::int64_t maximumElementContacts, bool elementsAreDown, bool competingStrategyPassed);

  // A report of another touch report ID while active: whether it competes with this route.
  // `contacts` is evaluated only when needed; absent means the report was unreadable.
  std::optional<DescriptorConflict> alternativeConflict(std::uint32_t reportID, std::uint64_t timestamp,
                                                        const std::function<std::optional<TouchFrame>()>& contacts);

  void restartPendingObservation();
  void cancelObservation();
  // The owner gives up an active route whose last report was all up: the element values are the
  // input again at once (elementsRestored). Ignored in any other state.
  void restoreElements();

  // The single convincing comparison route, promoted into a new active route with the others as
  // idle alternatives; null when no route, or more than one, convinces.
  static std::shared_ptr<DescriptorInputRoute> promoteUniqueComparison(
      const std::map<std::uint32_t, std::shared_ptr<DescriptorInputRoute>>& routes, std::int64_t maximumElementContacts,
      bool allowsGuidedSingle);

  // Clears the guided single fields; `observesGuidedSingle` stays. Owners switch guided single
  // observation on with resetGuidedSingleObservation() then setObservesGuidedSingle(true), and off
  // in the reverse order.
  void resetGuidedSingleObservation() { guidedSingle_ = {}; }
  void setObservesGuidedSingle(bool on) { observesGuidedSingle_ = on; }
  bool observesGuidedSingle() const { return observesGuidedSingle_; }
  const GuidedSingle& guidedSingle() const { return guidedSingle_; }

  const DescriptorTouchReport& decoder() const { return decoder_; }
  bool canTryReplacingElements() const { return canTryReplacingElements_; }
  bool allowsLaggingCountOnRelease() const { return allowsLaggingCountOnRelease_; }
  bool startedFromPassiveReport() const { return startedFromPassiveReport_; }
  const std::map<std::uint32_t, DescriptorTouchReport>& idleAlternativeDecoders() const { return idleAlternativeDecoders_; }
  const std::map<std::uint32_t, std::uint64_t>& latestAlternativeTimestamps() const { return latestAlternativeTimestamps_; }
  bool resumedAfterInvalidReport() const { return resumedAfterInvalidReport_; }
  const TouchFrame& previousContacts() const { return previousContacts_; }
  State state() const { return state_; }
  std::uint64_t lastRawTimestamp() const { return lastRawTimestamp_; }
  std::uint64_t selectionBoundary() const { return selectionBoundary_; }
  const Uuid& observationGeneration() const { return observationGeneration_; }
  const IndependentTouchVerifier& verifier() const { return verifier_; }
  bool lastRawAllUp() const { return lastRawAllUp_; }
  bool sawActiveOrInvalidReport() const { return sawActiveOrInvalidReport_; }
  std::optional<std::uint64_t> latestElementSingleTimestamp() const { return latestElementSingleTimestamp_; }
  const std::set<std::uint64_t>& rawPairReports() const { return rawPairReports_; }
  const std::set<std::uint64_t>& verifiedPairReports() const { return verifiedPairReports_; }
  const std::set<std::uint64_t>& elementSingles() const { return elementSingles_; }
  std::int64_t reports() const { return reports_; }
  bool verifiedAtReportLimit() const { return verifiedAtReportLimit_; }

 private:
  static constexpr std::int64_t kReportLimit = 4096;
  static constexpr std::size_t kEvidenceLimit = 4096;
  static constexpr std::size_t kEvidenceKept = 2048;
  static constexpr std::int64_t kGuidedSwipe = 3000;
  static constexpr std::size_t kSharedReportsNeeded = 3;

  bool isObservingOrWaiting() const { return state_ == State::waitingForTouch || state_ == State::observing; }
  bool hasVerifiedPair() const { return state_ == State::observing && verifier_.verified() && lastRawAllUp_; }
  void observeGuidedSingle(const TouchFrame& contacts, std::uint64_t timestamp);
  // decode() of a report the scan assembly takes; nothing else is decoded when `taken` is false.
  std::optional<TouchFrame> decodeScan(std::span<const std::uint8_t> bytes, bool& taken);
  // observeRaw's steps; `contacts` may be moved into the output.
  Output observeFrame(std::optional<TouchFrame>& contacts, std::uint64_t timestamp);
  Output observeForEvidence(const TouchFrame& contacts, std::uint64_t timestamp);
  void invalidateObservation();
  void clearEvidence();
  void retainElements();

  DescriptorTouchReport decoder_;
  bool canTryReplacingElements_;
  std::map<std::uint32_t, DescriptorTouchReport> idleAlternativeDecoders_;
  std::map<std::uint32_t, std::uint64_t> latestAlternativeTimestamps_;
  bool allowsLaggingCountOnRelease_;
  bool startedFromPassiveReport_;
  bool resumedAfterInvalidReport_ = false;
  TouchFrame previousContacts_;
  // Storage for the next decoded frame, left by the last frame observed (main thread only).
  TouchFrame spareFrame_;
  // Scans split over several reports, for a decoder whose capacity exceeds its slots.
  std::optional<ContactScanAssembly> scans_;
  std::vector<ContactScanAssembly::SlotContact> scanSlots_;
  // The last decode left its scan open: the observeRaw() after it has no frame and rejects nothing.
  bool scanStillOpen_ = false;
  std::uint64_t decodedReports_ = 0;
  State state_ = State::waitingForTouch;
  std::uint64_t lastRawTimestamp_ = 0;
  std::uint64_t selectionBoundary_ = 0;
  Uuid observationGeneration_ = Uuid::random();
  IndependentTouchVerifier verifier_;
  bool lastRawAllUp_ = false;
  bool sawActiveOrInvalidReport_ = false;
  std::optional<std::uint64_t> latestElementSingleTimestamp_;
  std::set<std::uint64_t> rawPairReports_;
  std::set<std::uint64_t> verifiedPairReports_;
  std::set<std::uint64_t> elementSingles_;
  std::int64_t reports_ = 0;
  bool verifiedAtReportLimit_ = false;
  GuidedSingle guidedSingle_;
  bool observesGuidedSingle_ = false;
};

}  // namespace orvelo
