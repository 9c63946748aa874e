/*
 * Implements the route's per-report pipeline: decode() turns bytes into a frame, sending
 * split-scan reports through the ContactScanAssembly, and observeRaw() passes the result to a
 * state switch that either gathers evidence while waiting or observing, or passes frames on while
 * active. Evidence is kept as timestamp sets (raw pair reports judged by the
 * IndependentTouchVerifier, and element single-contact reports from observeElements()) plus the
 * guided single swipe record. select() and promoteUniqueComparison() read that evidence once, and
 * clearEvidence() then drops it. decode() and observeRaw() must alternate, because scanStillOpen_
 * is set by one and consumed by the other.
 */
#include "decoding/DescriptorInputRoute.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace orvelo {
namespace {

using Kind = DescriptorInputRoute::Output::Kind;

DescriptorInputRoute::Output output(Kind kind, TouchFrame contacts = {}) { return {kind, std::move(contacts)}; }

// Keeps the newest `kept` timestamps of a set that reached its limit.
void keepNewest(std::set<std::uint64_t>& timestamps, std::size_t kept) {
  while (timestamps.size() > kept) timestamps.erase(timestamps.begin());
}

// Counts timestamps present in both sets with one merge walk over the two sorted sets, linear in
// their sizes; e.g. {1,3,5} and {3,4,5} step past 1 and 4 and count 3 and 5, giving 2.
std::size_t sharedCount(const std::set<std::uint64_t>& a, const std::set<std::uint64_t>& b) {
  std::size_t shared = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  return shared;
}

}  // namespace

DescriptorInputRoute::DescriptorInputRoute(DescriptorTouchReport decoder, bool canTryReplacingElements,
                                           bool allowsLaggingCountOnRelease, bool startedFromPassiveReport,
                                           bool startsActive)
    : decoder_(std::move(decoder)),
      canTryReplacingElements_(canTryReplacingElements),
      allowsLaggingCountOnRelease_(allowsLaggingCountOnRelease),
      startedFromPassiveReport_(startedFromPassiveReport) {
  // A scan assembly is built only when the decoder has a count and can report more contacts than
  // one report has slots; e.g. 5 slots with capacity 10 means one scan spans at least two reports.
  const auto slots = decoder_.fingers().size();
  if (decoder_.count() && decoder_.scanCapacity() > static_cast<std::int64_t>(slots)) {
    scans_.emplace(slots, decoder_.scanCapacity());
    scanSlots_.reserve(slots);
  }
  // The route starts as if an all-up report had just been seen, so the checks that need the last
  // raw report all up hold from the start.
  if (startsActive) {
    state_ = State::descriptorActive;
    lastRawAllUp_ = true;
  }
}

std::optional<TouchFrame> DescriptorInputRoute::decode(std::span<const std::uint8_t> bytes) {
  // Cleared on every call, so only the decode immediately before an observeRaw() can mark its scan
  // open.
  scanStillOpen_ = false;
  if (scans_) {
    bool taken = false;
    // When the scan path does not take the report, it falls through to the ordinary decoding
    // below.
    auto frame = decodeScan(bytes, taken);
    if (taken) return frame;
  }
  // Into the storage the last observed frame left, so that a report allocates nothing.
  TouchFrame frame = std::move(spareFrame_);
  if (!decoder_.decodeInto(bytes, previousContacts_, allowsLaggingCountOnRelease_ && state_ != State::recovering,
                           frame)) {
    // A failed decode hands the buffer back to spareFrame_ so that its capacity is not lost.
    spareFrame_ = std::move(frame);
    return std::nullopt;
  }
  return frame;
}

std::optional<TouchFrame> DescriptorInputRoute::decodeScan(std::span<const std::uint8_t> bytes, bool& taken) {
  std::int64_t count = 0;
  std::optional<std::int64_t> scanTime;
  ++decodedReports_;  // wraps after 2^64 reports: harmless for a staleness check
  if (!decoder_.readScanReport(bytes, count, scanTime, scanSlots_)) {
    // With no split scan about, the report is decoded (and judged) exactly as it always was.
    if (!scans_->active()) return std::nullopt;
    // Rejected whole, as any report; the scan it may have belonged to is given up.
    scans_->reset();
    // decode() returns nothing for this report, so observeRaw() treats it like any report the
    // decoder rejected; e.g. an active route goes to recovering.
    taken = true;
    return std::nullopt;
  }
  if (!scans_->takes(count)) return std::nullopt;  // a report that fits its slots: decoded as ever
  taken = true;
  auto frames = scans_->observe(count, scanTime, scanSlots_);
  // With both, the completed scan is newer than the one it cut short and supersedes it.
  if (frames.completed) return std::move(frames.completed);
  if (frames.interrupted) return std::move(frames.interrupted);
  // Neither frame is ready and the scan waits for more reports; the next observeRaw() ignores this
  // empty result instead of treating it as a rejection.
  scanStillOpen_ = true;
  return std::nullopt;
}

std::optional<TouchFrame> DescriptorInputRoute::scanWaitElapsed() {
  // A route without split scans never waits, so there is nothing to publish.
  if (!scans_) return std::nullopt;
  return scans_->scanWaitElapsed();
}

DescriptorInputRoute::Output DescriptorInputRoute::observeRaw(std::optional<TouchFrame> contacts,
                                                              std::uint64_t timestamp) {
  // std::exchange clears the flag whatever happens, so it affects exactly one observeRaw(); a
  // frame that did arrive is still observed normally.
  if (std::exchange(scanStillOpen_, false) && !contacts) return output(Kind::ignored);
  Output out = observeFrame(contacts, timestamp);
  // A route that stopped passing frames on starts its next scan afresh.
  if (scans_ && state_ != State::descriptorActive && state_ != State::waitingForTouch && state_ != State::observing) {
    scans_->reset();
  }
  // The frame's storage serves the next decode, unless the output took it.
  if (contacts && contacts->capacity() > spareFrame_.capacity()) spareFrame_ = std::move(*contacts);
  return out;
}

DescriptorInputRoute::Output DescriptorInputRoute::observeFrame(std::optional<TouchFrame>& contacts,
                                                                std::uint64_t timestamp) {
  // Final states ignore every report before any timestamp or contact bookkeeping is touched.
  switch (state_) {
    case State::elementsRetained:
    case State::elementsRestored:
      return output(Kind::ignored);
    case State::waitingForTouch:
    case State::observing:
    case State::descriptorActive:
    case State::recovering:
      break;
  }

  if (timestamp == 0) {
    // Without a timestamp the report cannot be matched or ordered.
    previousContacts_.clear();
    // While recovering, a report without a timestamp neither ends recovery nor counts as the valid
    // all-up report that recovery waits for.
    if (state_ == State::recovering) return output(Kind::ignored);
    if (state_ == State::descriptorActive) {
      state_ = State::recovering;
      return output(Kind::rejected);
    }
    // While waiting or observing, an all-up report without a timestamp does no harm; a rejected
    // one or one with contacts spoils the evidence.
    if (!contacts || !contacts->empty()) invalidateObservation();
    return output(Kind::ignored);
  }

  // Reports at or before the later of the last seen timestamp and the selection boundary are
  // dropped; e.g. with boundary 900 and last 850, a report stamped 900 is ignored and one stamped
  // 901 is accepted.
  if (timestamp <= std::max(selectionBoundary_, lastRawTimestamp_)) return output(Kind::ignored);
  lastRawTimestamp_ = timestamp;
  // A rejected or non-empty report marks the route as not idle, and promoteUniqueComparison()
  // requires every non-candidate route to be idle.
  if (!contacts || !contacts->empty()) sawActiveOrInvalidReport_ = true;
  // Assigned in place, so the kept buffer serves the next report.
  if (contacts) {
    previousContacts_ = *contacts;
  } else {
    previousContacts_.clear();
  }

  switch (state_) {
    case State::recovering:
      if (!contacts || !contacts->empty()) return output(Kind::ignored);
      // A route not started from passive evidence hands back to the element values on its first
      // valid all-up report.
      if (!startedFromPassiveReport_) {
        state_ = State::elementsRestored;
        return output(Kind::restoreElements);
      }
      if (resumedAfterInvalidReport_) return output(Kind::ignored);  // resumes only once
      resumedAfterInvalidReport_ = true;
      state_ = State::descriptorActive;
      lastRawAllUp_ = true;
      return output(Kind::resumed);
    case State::descriptorActive:
      // While active, a rejected report stops output; any decoded frame, even an empty one, is
      // published and records whether all fingers are up.
      if (!contacts) {
        state_ = State::recovering;
        return output(Kind::rejected);
      }
      lastRawAllUp_ = contacts->empty();
      return output(Kind::frame, std::move(*contacts));
    case State::waitingForTouch:
    case State::observing:
      if (!contacts) {
        invalidateObservation();
        return output(Kind::ignored);
      }
      return observeForEvidence(*contacts, timestamp);
    case State::elementsRetained:
    case State::elementsRestored:
      break;
  }
  return output(Kind::ignored);
}

DescriptorInputRoute::Output DescriptorInputRoute::observeForEvidence(const TouchFrame& contacts,
                                                                      std::uint64_t timestamp) {
  const std::size_t n = contacts.size();
  // Kept current on every evidence report, because hasVerifiedPair() and both evidence checks need
  // the latest raw report to be all up.
  lastRawAllUp_ = n == 0;
  observeGuidedSingle(contacts, timestamp);

  if (state_ == State::waitingForTouch) {
    // While waiting, only a two-contact report after an all-up frame armed the verifier opens
    // observation; any other report just feeds the verifier.
    if (n != 2) {
      verifier_.observe(contacts);  // an all-up frame arms the proof
      return output(Kind::ignored);
    }
    if (!verifier_.armed()) return output(Kind::ignored);
    state_ = State::observing;
    // An element single seen at the exact timestamp of this first raw pair is kept as shared
    // evidence, since observeElements() records only the latest single while waiting.
    if (latestElementSingleTimestamp_ == timestamp) elementSingles_.insert(timestamp);
    latestElementSingleTimestamp_.reset();
  }

  const std::int64_t before = reports_;
  // reports_ saturates at kReportLimit + 1, so `before` first reaches the limit on the 4097th
  // observed report, which ends observation unless guided single observation is on.
  reports_ = std::min(reports_ + 1, kReportLimit + 1);
  if (before >= kReportLimit && !observesGuidedSingle_) {
    if (!canTryReplacingElements_) verifiedAtReportLimit_ = verifier_.verified();
    retainElements();
    return output(Kind::ignored);
  }

  const bool wasVerified = verifier_.verified();
  verifier_.observe(contacts);
  // After verification, reports still feed the verifier but add no timestamps, so
  // verifiedPairReports_ keeps the pair that proved it.
  if (wasVerified) return output(Kind::ignored);
  if (verifier_.armed() && n == 2) {
    if (verifier_.frames() == 1) rawPairReports_.clear();  // a new pair began
    // Without guided single observation the report limit ends observation before the set can fill,
    // so only guided observation needs this trim.
    if (observesGuidedSingle_ && rawPairReports_.size() >= kEvidenceLimit) keepNewest(rawPairReports_, kEvidenceKept);
    rawPairReports_.insert(timestamp);
    return output(Kind::ignored);
  }
  if (n > 0) return output(Kind::ignored);
  // An all-up report closes the pair: its timestamps become the verified pair if the verifier now
  // reports verified, and the raw set is cleared either way.
  if (verifier_.verified()) verifiedPairReports_ = rawPairReports_;
  rawPairReports_.clear();
  return output(Kind::ignored);
}

void DescriptorInputRoute::observeGuidedSingle(const TouchFrame& contacts, std::uint64_t timestamp) {
  if (!observesGuidedSingle_) return;
  auto& g = guidedSingle_;
  // An all-up report arms the next swipe and, when the finished contact had moved, records that
  // contact's start as evidence.
  if (contacts.empty()) {
    if (g.moved) g.evidenceTimestamp = g.startTimestamp;
    g.armed = true;
    g.start.reset();
    g.moved = false;
    return;
  }
  // Only a single contact under an armed observation is tracked; two or more fingers, or a contact
  // not preceded by an all-up report, disarm until the next all-up.
  if (contacts.size() == 1 && g.armed) {
    const TouchPoint& point = contacts.front();
    if (!g.start) {
      g.start = point;
      g.startTimestamp = timestamp;
    } else if (g.start->contactID != point.contactID) {
      g = {};  // another finger: earlier evidence no longer describes one tracked contact
    } else if (std::abs(static_cast<std::int64_t>(point.x) - g.start->x) >= kGuidedSwipe ||
               std::abs(static_cast<std::int64_t>(point.y) - g.start->y) >= kGuidedSwipe) {
      g.moved = true;
    }
    return;
  }
  g.armed = false;
  g.start.reset();
  g.moved = false;
}

void DescriptorInputRoute::observeElements(std::int64_t count, std::uint64_t timestamp) {
  if (!isObservingOrWaiting()) return;
  if (count > 1) {
    retainElements();  // the element path reports multi-touch itself
    return;
  }
  // Only single-contact element frames with a timestamp count as evidence.
  if (count != 1 || timestamp == 0) return;
  if (state_ == State::waitingForTouch) {
    // While waiting, only the newest element single is kept, so observeForEvidence() can match it
    // against the report that opens observation.
    latestElementSingleTimestamp_ = std::max(latestElementSingleTimestamp_.value_or(0), timestamp);
    return;
  }
  // Under guided single observation a full set is trimmed to its newest half; otherwise too much
  // element evidence ends observation.
  if (elementSingles_.size() >= kEvidenceLimit) {
    if (!observesGuidedSingle_) {
      retainElements();
      return;
    }
    keepNewest(elementSingles_, kEvidenceKept);
  }
  elementSingles_.insert(timestamp);
}

bool DescriptorInputRoute::hasReplacementEvidence() const {
  // Replacement needs a verified pair whose reports include at least three in which the element
  // path saw exactly one contact.
  return canTryReplacingElements_ && hasVerifiedPair() &&
         sharedCount(elementSingles_, verifiedPairReports_) >= kSharedReportsNeeded;
}

bool DescriptorInputRoute::hasSilentParserRecoveryEvidence() const {
  // Silent parser recovery drops the shared-report requirement, but still needs the last raw
  // report all up and either a verified pair or a completed guided swipe.
  return canTryReplacingElements_ && lastRawAllUp_ &&
         (hasVerifiedPair() || guidedSingle_.evidenceTimestamp.has_value());
}

bool DescriptorInputRoute::select(bool elementsAreDown, bool competingStrategyPassed, bool currentParserIsSilent) {
  if (!isObservingOrWaiting()) return false;
  // Element contacts still down, or another strategy having passed, keep the element values
  // whatever the evidence.
  const bool rawWins = !elementsAreDown && !competingStrategyPassed &&
                       (hasReplacementEvidence() || (currentParserIsSilent && hasSilentParserRecoveryEvidence()));
  state_ = rawWins ? State::descriptorActive : State::elementsRetained;
  // Evidence is cleared either way; from here on the state alone records the outcome.
  clearEvidence();
  return rawWins;
}

bool DescriptorInputRoute::selectAutomatically(std::int64_t maximumElementContacts, bool elementsAreDown,
                                               bool competingStrategyPassed) {
  // The element path counts as silent when it never reported a contact while the raw path verified
  // a pair.
  const bool silent = maximumElementContacts == 0 && canTryReplacingElements_ && hasVerifiedPair();
  return select(elementsAreDown, competingStrategyPassed, silent);
}

std::optional<DescriptorConflict> DescriptorInputRoute::alternativeConflict(
    std::uint32_t reportID, std::uint64_t timestamp, const std::function<std::optional<TouchFrame>()>& contacts) {
  // Competition is judged only while this route drives or recovers the input, and only for report
  // IDs stored as idle alternatives at promotion.
  if (!suppressesElements()) return std::nullopt;
  const auto latest = latestAlternativeTimestamps_.find(reportID);
  if (latest == latestAlternativeTimestamps_.end()) return std::nullopt;
  // A timestamped report must be newer than the last one for its ID; a report without a timestamp
  // is always evaluated and leaves the stored time unchanged.
  if (timestamp != 0) {
    if (timestamp <= latest->second) return std::nullopt;
    latest->second = timestamp;
  }
  // An empty function counts as an unreadable report.
  const auto frame = contacts ? contacts() : std::nullopt;
  if (!frame) return DescriptorConflict::unreadableReport;
  if (!frame->empty()) return DescriptorConflict::activeContacts;
  return std::nullopt;
}

// Restarts from a clean waiting state with a fresh observationGeneration_; lastRawTimestamp_ and
// selectionBoundary_ are kept, so earlier reports stay stale.
void DescriptorInputRoute::restartPendingObservation() {
  if (!isObservingOrWaiting()) return;
  state_ = State::waitingForTouch;
  if (scans_) scans_->reset();
  observationGeneration_ = Uuid::random();
  reports_ = 0;
  previousContacts_.clear();
  // Set false so that no all-up report from before the restart can satisfy hasVerifiedPair().
  lastRawAllUp_ = false;
  sawActiveOrInvalidReport_ = false;
  clearEvidence();
}

void DescriptorInputRoute::cancelObservation() {
  if (isObservingOrWaiting()) retainElements();
}

void DescriptorInputRoute::restoreElements() {
  if (state_ == State::descriptorActive) state_ = State::elementsRestored;
}

void DescriptorInputRoute::invalidateObservation() {
  sawActiveOrInvalidReport_ = true;
  lastRawAllUp_ = false;
  previousContacts_.clear();
  resetGuidedSingleObservation();
  // A spoiled report ends observation outright once observing; while waiting it only resets the
  // verifier, so the next all-up report can arm it again.
  if (state_ == State::observing) {
    retainElements();
  } else if (state_ == State::waitingForTouch) {
    verifier_ = IndependentTouchVerifier();
  }
}

void DescriptorInputRoute::retainElements() {
  state_ = State::elementsRetained;
  clearEvidence();
}

void DescriptorInputRoute::clearEvidence() {
  // Guided single observation is switched off here too, so a restarted observation has to enable
  // it again.
  observesGuidedSingle_ = false;
  resetGuidedSingleObservation();
  verifier_ = IndependentTouchVerifier();
  rawPairReports_.clear();
  verifiedPairReports_.clear();
  elementSingles_.clear();
  latestElementSingleTimestamp_.reset();
}

std::shared_ptr<DescriptorInputRoute> DescriptorInputRoute::promoteUniqueComparison(
    const std::map<std::uint32_t, std::shared_ptr<DescriptorInputRoute>>& routes, std::int64_t maximumElementContacts,
    bool allowsGuidedSingle) {
  // A candidate has a verified pair or, when guided singles are allowed and the element path saw
  // no contact, a completed guided swipe with its last raw report all up.
  const auto isCandidate = [&](const DescriptorInputRoute& r) {
    return r.hasVerifiedPair() || (allowsGuidedSingle && maximumElementContacts == 0 && r.lastRawAllUp_ &&
                                   r.guidedSingle_.evidenceTimestamp.has_value());
  };
  if (routes.size() < 2) return nullptr;
  const DescriptorInputRoute* candidate = nullptr;
  std::uint32_t candidateID = 0;
  for (const auto& [id, route] : routes) {
    if (!route || !isCandidate(*route)) continue;
    if (candidate) return nullptr;  // two convincing routes: nothing to choose by
    candidate = route.get();
    candidateID = id;
  }
  if (!candidate) return nullptr;

  std::optional<std::uint64_t> evidenceTime;
  // The earliest verified pair timestamp, or the guided swipe's start, marks when the evidence
  // began; a verified pair with an empty set gives no time, and nothing is promoted.
  if (candidate->hasVerifiedPair()) {
    if (!candidate->verifiedPairReports_.empty()) evidenceTime = *candidate->verifiedPairReports_.begin();
  } else {
    evidenceTime = candidate->guidedSingle_.evidenceTimestamp;
  }
  if (!evidenceTime) return nullptr;

  if (maximumElementContacts == 1) {
    // The element path saw one contact: the raw pair must show in the same reports.
    if (sharedCount(candidate->elementSingles_, candidate->verifiedPairReports_) < kSharedReportsNeeded) return nullptr;
  } else if (maximumElementContacts != 0) {
    return nullptr;
  }

  // The boundary becomes the newest timestamp any comparison route saw, so the promoted route
  // ignores reports that were already observed.
  std::uint64_t boundary = 0;
  for (const auto& [id, route] : routes) {
    if (!route) return nullptr;
    boundary = std::max(boundary, route->lastRawTimestamp_);
    if (id == candidateID) continue;
    // Every other report ID must have stayed idle until after the evidence.
    if (!route->lastRawAllUp_ || route->sawActiveOrInvalidReport_ || route->lastRawTimestamp_ < *evidenceTime) {
      return nullptr;
    }
  }

  // The new route can replace elements, has no lagging-count allowance, is not marked as started
  // from passive evidence, and starts active, so a later all-up recovery restores the elements.
  auto promoted = std::make_shared<DescriptorInputRoute>(candidate->decoder_, true, false, false, true);
  for (const auto& [id, route] : routes) {
    if (id == candidateID) continue;
    promoted->idleAlternativeDecoders_.emplace(id, route->decoder_);
    // Each alternative starts from its route's last timestamp, so alternativeConflict() judges
    // only reports newer than the comparison.
    promoted->latestAlternativeTimestamps_.emplace(id, route->lastRawTimestamp_);
  }
  promoted->lastRawTimestamp_ = candidate->lastRawTimestamp_;
  promoted->selectionBoundary_ = boundary;
  return promoted;
}

}  // namespace orvelo
