/*
 * Decodes each report 13 a second time with a decoder built from the descriptor, beside what the
 * production WCH decoder returned, and gives each side its own IndependentTouchVerifier. Before
 * arming, observe() only feeds the verifiers; once an armed side sees two contacts,
 * startObserving() sets the deadline and timer. From then on, rejections and disagreements are
 * counted. finish() turns the verifier results and rejection counts into one final state, which
 * snapshot() reports with the counters.
 */
#include "observation/RawParserComparison.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "foundation/Clock.h"
#include "foundation/Crypto.h"
#include "foundation/Saturating.h"
#include "knowledge/CompatibilityCatalog.h"

namespace orvelo {

namespace {

// Whether two frames of the same report differ: a contact present on one side only, or two
// contacts that differ in anything but their per-point identity.
bool disagree(std::span<const TouchPoint> a, std::span<const TouchPoint> b) {
  // A different contact count alone counts as a disagreement; otherwise contacts are compared
  // pairwise in order, so the same contacts listed in a different order also disagree.
  if (a.size() != b.size()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].contactID != b[i].contactID || a[i].x != b[i].x || a[i].y != b[i].y || a[i].tipSwitch != b[i].tipSwitch) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::shared_ptr<RawParserComparison> RawParserComparison::create(std::int64_t vendorID, std::int64_t productID,
                                                                 std::span<const std::uint8_t> descriptor,
                                                                 std::optional<std::int64_t> interfaceNumber,
                                                                 const CompatibilityCatalog* catalog, UptimeFunction now,
                                                                 std::shared_ptr<MainQueue> queue) {
  if (catalog == nullptr) return nullptr;
  // The descriptor enters the lookup only as its SHA-256, so any byte change in it selects
  // different plans.
  const CompatibilityResolver::Fingerprint fingerprint{vendorID, productID, sha256Hex(descriptor), interfaceNumber};
  const auto plans =
      catalog->shadowPlans(fingerprint, CompatibilityCatalog::installedParsers(), kReportID, /*allowDescriptorReuse=*/false);
  // Only the first parallel-input plan is used; any other plans are ignored.
  const auto plan = std::find_if(plans.begin(), plans.end(),
                                 [](const ShadowPlan& p) { return p.parserID == ShadowPlan::kParallelHidInputParser; });
  if (plan == plans.end()) return nullptr;
  auto decoder = DescriptorTouchReport::fromDescriptor(descriptor, plan->reportID);
  if (!decoder) return nullptr;
  if (!now) now = [] { return SystemClock::shared()->uptime(); };
  return std::make_shared<RawParserComparison>(Key{}, std::move(*decoder), *plan, std::move(now), std::move(queue));
}

RawParserComparison::RawParserComparison(Key, DescriptorTouchReport decoder, ShadowPlan plan, UptimeFunction now,
                                         std::shared_ptr<MainQueue> queue)
    : decoder_(std::move(decoder)), plan_(std::move(plan)), now_(std::move(now)), queue_(std::move(queue)) {}

std::shared_ptr<RawParserComparison> RawParserComparison::restarted() const {
  // Copies the decoder, plan, clock and queue only; counters, verifiers, deadline and state start
  // over.
  return std::make_shared<RawParserComparison>(Key{}, decoder_, plan_, now_, queue_);
}

RawParserComparison::~RawParserComparison() {
  // Cancelling stops a queued finish from staying pending after the object is gone; the callback's
  // weak reference would find nothing anyway.
  if (timer_) timer_->cancel();
}

void RawParserComparison::observe(std::uint32_t reportID, std::span<const std::uint8_t> bytes,
                                  const WCHRawTouchReport::Result& production) {
  if (reportID != decoder_.reportID()) return;
  // A finished comparison is final: nothing is decoded or counted after it.
  if (state_ != State::waitingForTouch && state_ != State::observing) return;
  // deadline_ exists only once observing, so this is what ends the window when no queue runs a
  // timer.
  if (deadline_ && now_() >= *deadline_) return finish();
  // Clamps the length so the running sum stays small: with 0 bytes so far, a 600 KiB report
  // becomes 524289 and exceeds 524288. While waiting, finish() does nothing, so such a report is
  // simply skipped.
  const auto length = static_cast<std::int64_t>(std::min<std::size_t>(bytes.size(), kMaxBytes + 1));
  if (bytesCompared_ + length > kMaxBytes) return finish();

  const std::optional<TouchFrame> standardSide = decoder_.decode(bytes, {}, false);
  // Any production result other than Contacts counts as a WCH rejection.
  const auto* wchContacts = std::get_if<WCHRawTouchReport::Contacts>(&production);
  const TouchFrame* wchSide = wchContacts != nullptr ? &wchContacts->frame : nullptr;

  if (state_ == State::waitingForTouch) {
    // Arming needs a verifier already armed by an all-up state and a frame of exactly two
    // contacts.
    const bool wchPair = wch_.armed() && wchSide != nullptr && wchSide->size() == 2;
    const bool standardPair = standard_.armed() && standardSide && standardSide->size() == 2;
    if (!wchPair && !standardPair) {
      // Before the window the verifiers only look for the all-up state that arms them; a
      // rejected report breaks that side's chain.
      if (wchSide != nullptr) {
        wch_.observe(*wchSide);
      } else {
        // A reset verifier must see a new all-up state before it can arm, so a rejection before
        // the window only delays that side.
        wch_ = IndependentTouchVerifier();
      }
      if (standardSide) {
        standard_.observe(*standardSide);
      } else {
        standard_ = IndependentTouchVerifier();
      }
      return;
    }
    // The arming report itself falls through and is counted and observed as the window's first
    // report.
    startObserving();
  }

  saturatingIncrement(reportsCompared_);
  bytesCompared_ = saturatingAdd(bytesCompared_, length);
  if (wchSide != nullptr) {
    wch_.observe(*wchSide);
  } else {
    saturatingIncrement(wchRejections_);
  }
  if (standardSide) {
    standard_.observe(*standardSide);
  } else {
    saturatingIncrement(descriptorRejections_);
  }
  // Reports rejected by either side are not compared, so disagreements count only reports both
  // sides decoded.
  if (wchSide != nullptr && standardSide && disagree(*wchSide, *standardSide)) saturatingIncrement(disagreements_);
  if (reportsCompared_ >= kMaxReports || bytesCompared_ >= kMaxBytes) finish();
}

void RawParserComparison::startObserving() {
  state_ = State::observing;
  deadline_ = now_() + kWindowSeconds;
  if (!queue_) return;
  timer_ = queue_->postAfter(kWindowSeconds, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->finish();
  });
}

void RawParserComparison::finish() {
  // Only a running window can end, so the timer firing after the report limit ended the window has
  // no effect.
  if (state_ != State::observing) return;
  using Strategy = ParserComparisonSnapshot::Strategy;
  verifiedStrategies_.clear();
  // Any rejection in the window disqualifies that side even if its verifier proved independent
  // contacts.
  if (wch_.verified() && wchRejections_ == 0) verifiedStrategies_.push_back(Strategy::wchRaw);
  if (standard_.verified() && descriptorRejections_ == 0) verifiedStrategies_.push_back(Strategy::descriptorRaw);
  if (verifiedStrategies_.size() == 2) {
    state_ = State::ambiguous;
  } else if (verifiedStrategies_.size() == 1) {
    state_ = State::oneStrategyObserved;
  } else {
    // With nothing verified, one rejection on either side makes the result invalidInput rather
    // than inconclusive.
    state_ = (wchRejections_ > 0 || descriptorRejections_ > 0) ? State::invalidInput : State::inconclusive;
  }
  if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
  wch_ = IndependentTouchVerifier();
  standard_ = IndependentTouchVerifier();
}

ParserComparisonSnapshot RawParserComparison::snapshot() const {
  using Strategy = ParserComparisonSnapshot::Strategy;
  ParserComparisonSnapshot out;
  out.state = state_;
  // Both strategies are always listed, WCH first, whatever the outcome.
  out.strategies = {Strategy::wchRaw, Strategy::descriptorRaw};
  out.verifiedStrategies = verifiedStrategies_;
  out.rawStatistics = ParserComparisonSnapshot::RawStatistics{
      plan_.id, plan_.revision, reportsCompared_, wchRejections_, descriptorRejections_, disagreements_};
  return out;
}

}  // namespace orvelo
