// The descriptor comparison window: candidate touch reports compared on live input until a
// verdict names the reports that proved touch.

#include <algorithm>
#include <iterator>
#include <utility>

#include "foundation/Logger.h"
#include "observation/InputStreamObservation.h"

namespace orvelo {

namespace {

// Constructed on first call and then shared by every function in this file; all messages go out
// under the "DeviceConnection" category.
const Logger& logger() {
  static const Logger log("DeviceConnection");
  return log;
}

// Element single-contact frames that must coincide with a route's verified pair reports before
// the route counts as correlated with the element path.
constexpr std::size_t kCorrelatedReportsNeeded = 3;

// Walks both sets together in ascending order like a merge, advancing the smaller side and
// counting equal elements, and stops as soon as `needed` matches are found. For example,
// a={1,4,7,9}, b={4,5,7,9,12} and needed=3 match 4, 7 and 9 and return true. With needed=0 it
// returns true without looking at either set.
bool sharesAtLeast(const std::set<std::uint64_t>& a, const std::set<std::uint64_t>& b, std::size_t needed) {
  std::size_t shared = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end() && shared < needed) {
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
  return shared >= needed;
}

// Turns an empty list into nullopt, so the verdict leaves the field out instead of carrying an
// empty list.
std::optional<std::vector<std::uint32_t>> unlessEmpty(std::vector<std::uint32_t> ids) {
  if (ids.empty()) return std::nullopt;
  return ids;
}

}  // namespace

// Stores the coverage values, drops decoders whose report ID is already taken, and rebuilds the
// route map from the rest. Each kept decoder gets a fresh DescriptorInputRoute with all three
// flags false. The kept list is stored so that a restart can pass it back in and rebuild identical
// routes.
void InputStreamObservation::configureDescriptorComparisons(std::vector<DescriptorTouchReport> decoders,
                                                            std::optional<bool> coversAllTouchReports,
                                                            std::optional<std::vector<std::uint32_t>> uncoveredReportIDs) {
  descriptorComparisonCoversAllTouchReports_ = coversAllTouchReports;
  uncoveredDescriptorReportIDs_ = std::move(uncoveredReportIDs);
  // One route per report ID: a second decoder for an ID already taken would silently replace the
  // first route while its decoder stayed stored for restarts, so it is dropped here once.
  std::set<std::uint32_t> seen;
  std::vector<DescriptorTouchReport> kept;
  kept.reserve(decoders.size());
  for (auto& decoder : decoders) {
    // `second` is false when the ID was already inserted, so the first decoder in input order
    // wins.
    if (!seen.insert(decoder.reportID()).second) {
      logger().error("Descriptor comparison dropped a second decoder for report ID {}", decoder.reportID());
      continue;
    }
    kept.push_back(std::move(decoder));
  }
  // emplace never overwrites an existing key, so without this clear a route left over from an
  // earlier configuration would survive under the same ID.
  descriptorComparisons_.clear();
  for (const auto& decoder : kept) {
    descriptorComparisons_.emplace(decoder.reportID(),
                                   std::make_shared<DescriptorInputRoute>(decoder, /*canTryReplacingElements=*/false,
                                                                          /*allowsLaggingCountOnRelease=*/false,
                                                                          /*startedFromPassiveReport=*/false));
  }
  // Moved only after the loop above has built every route from `kept`.
  descriptorComparisonDecoders_ = std::move(kept);
}

// Opens the window at most once: it refuses when a deadline already exists, or when neither a pair
// nor a completed guided swipe was seen. For example, at=10.0 sets the deadline to 10.0 +
// kDescriptorComparisonWindow.
bool InputStreamObservation::startDescriptorComparisonWindow(double at, bool observingPair, bool completedGuidedSwipe) {
  if (descriptorComparisonDeadline_ || !(observingPair || completedGuidedSwipe)) return false;
  descriptorComparisonDeadline_ = at + kDescriptorComparisonWindow;
  return true;
}

// Moves the comparison deadline onto the capture lease so the verdict waits for the display. A
// verified lease uses its routeLossDeadline, and an unverified one uses its plain deadline. It
// refuses while already waiting, when the lease has no route-loss deadline, and while guided input
// is active.
bool InputStreamObservation::deferDescriptorComparisonForDisplay(const TouchCaptureLease& lease, double at) {
  if (descriptorComparisonWaitingForDisplay_ || !lease.routeLossDeadline || lease.guidedInputActive) return false;
  const double candidate = lease.verified ? *lease.routeLossDeadline : lease.deadline;
  // `!(at < candidate)` also rejects at == candidate. `!= true` on the optional also rejects
  // unknown (nullopt) coverage, so only coverage confirmed as complete passes.
  if (!(at < candidate) || descriptorComparisonCoversAllTouchReports_ != true) return false;
  // The deadline and waiting flag change only if this call reports success; otherwise the existing
  // window is left untouched.
  if (!DescriptorInputRoute::promoteUniqueComparison(descriptorComparisons_, maxContacts_, /*allowsGuidedSingle=*/false)) {
    return false;
  }
  descriptorComparisonDeadline_ = candidate;
  descriptorComparisonWaitingForDisplay_ = true;
  return true;
}

// The waiting flag is cleared even when there are no routes. After that, each route is sorted into
// the evidence lists and the verdict is built from them.
void InputStreamObservation::finishDescriptorComparison(bool endedWithCapture,
                                                        std::optional<std::uint32_t> selectedReportID) {
  descriptorComparisonWaitingForDisplay_ = false;
  if (descriptorComparisons_.empty()) return;

  // The routes are keyed by report ID, so each list below comes out ascending.
  std::vector<std::uint32_t> verified, guided, withoutRelease, idle, correlated, candidates;
  // Correlation with element frames is assessed only when no frame ever had more than one contact.
  const bool singleContactPath = maxContacts_ == 1;
  for (const auto& [id, route] : descriptorComparisons_) {
    candidates.push_back(id);
    if (route->verifier().verified() || route->verifiedAtReportLimit()) verified.push_back(id);
    if (route->guidedSingle().evidenceTimestamp) guided.push_back(id);
    // This test and the next are mutually exclusive. A route that saw no active report but whose
    // last raw report was not all-up lands in neither list.
    if (route->sawActiveOrInvalidReport() && !route->lastRawAllUp()) withoutRelease.push_back(id);
    if (route->lastRawAllUp() && !route->sawActiveOrInvalidReport()) idle.push_back(id);
    if (singleContactPath &&
        sharesAtLeast(route->verifiedPairReports(), route->elementSingles(), kCorrelatedReportsNeeded)) {
      correlated.push_back(id);
    }
  }

  DescriptorComparison verdict;
  // 0 verified routes give insufficientEvidence, 1 gives uniqueReport, and 2 or more give
  // ambiguous. For example, verified={3,7} is ambiguous.
  verdict.state = verified.empty()       ? DescriptorComparison::State::insufficientEvidence
                  : verified.size() == 1 ? DescriptorComparison::State::uniqueReport
                                         : DescriptorComparison::State::ambiguous;
  verdict.verifiedReportIDs = std::move(verified);
  verdict.candidateReportIDs = std::move(candidates);
  // Copied in the iteration order of descriptorComparisonDecodedIDs_; unlike the lists above, it
  // is not sorted here.
  verdict.decodedReportIDs.emplace(descriptorComparisonDecodedIDs_.begin(), descriptorComparisonDecodedIDs_.end());
  // Set only when true, so a false leaves the field at its default.
  if (endedWithCapture) verdict.endedWithCapture = true;
  verdict.idleAlternativeReportIDs = std::move(idle);
  verdict.coversAllTouchReports = descriptorComparisonCoversAllTouchReports_;
  if (uncoveredDescriptorReportIDs_) {
    // Sorted on a copy, so the stored list keeps its configured order for later reconfiguration.
    auto uncovered = *uncoveredDescriptorReportIDs_;
    std::sort(uncovered.begin(), uncovered.end());
    verdict.uncoveredReportIDs = std::move(uncovered);
  }
  // On multi-contact paths the field keeps its default rather than taking an empty list.
  if (singleContactPath) verdict.singleContactCorrelatedReportIDs = std::move(correlated);
  verdict.guidedSingleContactReportIDs = unlessEmpty(std::move(guided));
  verdict.reportIDsWithoutConfirmedRelease = unlessEmpty(std::move(withoutRelease));
  verdict.selectedReportID = selectedReportID;

  descriptorComparisonResult_ = std::move(verdict);
  // Clearing the routes makes any further call return early at the empty check, so the verdict is
  // written once per configuration.
  descriptorComparisons_.clear();
}

}  // namespace orvelo
