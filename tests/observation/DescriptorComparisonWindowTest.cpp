/*
 * Exercises the descriptor comparison window of InputStreamObservation, which runs one route per
 * candidate report ID until a verdict names which reports proved independent touch. Each test
 * builds an observation with `comparing`, drives individual routes with fixture frames, may open
 * or defer the window, then calls finishDescriptorComparison and reads descriptorComparisonResult.
 * Routes are looked up by report ID and exist only between configuration and finishing, so every
 * route call must come before the finish. The cases pin down which IDs land in each verdict list,
 * when optional lists appear, and how deadlines, display deferral and competing-input flags follow
 * the window.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "observation/InputStreamObservation.h"
#include "observation/ObservationFixtures.h"

namespace orvelo {
namespace {

using Comparison = InputObservationSnapshot::DescriptorComparison;
using Ids = std::vector<std::uint32_t>;

// Builds a fresh observation with one two-finger decoder per listed ID, in the order given; covers
// and uncovered are passed unchanged to configureDescriptorComparisons. Duplicate IDs are passed
// through as they are, and ASecondDecoderForOneReportIsDropped expects the observation to keep
// only one of them.
std::shared_ptr<InputStreamObservation> comparing(const std::vector<std::uint8_t>& reportIDs,
                                                  std::optional<bool> covers = true,
                                                  std::optional<Ids> uncovered = std::nullopt) {
  // Arguments match the other test files: no WCH raw reports, device open status 0, and no lift
  // required at start.
  auto o = InputStreamObservation::create(false, 0, false);
  std::vector<DescriptorTouchReport> decoders;
  for (const auto id : reportIDs) decoders.push_back(fixtures::twoFingerDecoder(id));
  o->configureDescriptorComparisons(std::move(decoders), covers, std::move(uncovered));
  return o;
}

// at() throws std::out_of_range for an ID that was never configured or whose routes were cleared
// by a finish.
DescriptorInputRoute& route(InputStreamObservation& o, std::uint32_t id) { return *o.descriptorComparisons().at(id); }

TEST(DescriptorComparisonWindow, VerdictNamesTheReportsThatProvedTouch) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> proven;
    Comparison::State state;
  };
  // Reports are configured as {3, 1, 2} with uncovered {9, 7}, and every case expects both lists
  // sorted ({1, 2, 3} and {7, 9}). Proving only report 2 gives uniqueReport, proving 1 and 3 gives
  // ambiguous, and proving nothing gives insufficientEvidence.
  const std::vector<Case> cases{
      {"one of three", {2}, Comparison::State::uniqueReport},
      {"two of three", {1, 3}, Comparison::State::ambiguous},
      {"none", {}, Comparison::State::insufficientEvidence},
  };
  for (const auto& c : cases) {
    auto o = comparing({3, 1, 2}, true, Ids{9, 7});
    for (const auto id : c.proven) fixtures::provePair(route(*o, id));
    // Report 1 stays idle unless proven; report 3 stays idle unless proven too.
    for (const std::uint32_t id : {1u, 3u}) {
      // The find skips proven routes, so a route that already holds proof is never fed a trailing
      // empty frame.
      if (std::find(c.proven.begin(), c.proven.end(), id) == c.proven.end()) route(*o, id).observeRaw(TouchFrame{}, 1);
    }
    // Report 2 is marked decoded directly through the mutable set, so decodedReportIDs is expected
    // to be {2} in every case, even when report 2 was never proven.
    o->descriptorComparisonDecodedIDs().insert(2);
    o->finishDescriptorComparison(false, std::nullopt);

    ASSERT_TRUE(o->descriptorComparisonResult()) << c.name;
    const auto& verdict = *o->descriptorComparisonResult();
    EXPECT_EQ(verdict.state, c.state) << c.name;
    EXPECT_EQ(verdict.verifiedReportIDs, Ids(c.proven.begin(), c.proven.end())) << c.name;
    EXPECT_EQ(verdict.candidateReportIDs, (Ids{1, 2, 3})) << c.name;
    EXPECT_EQ(verdict.decodedReportIDs, Ids{2}) << c.name;
    EXPECT_FALSE(verdict.endedWithCapture) << c.name;
    EXPECT_EQ(verdict.coversAllTouchReports, true) << c.name;
    EXPECT_EQ(verdict.uncoveredReportIDs, (Ids{7, 9})) << c.name;
    // No observeFrame call is made, so there is no element-path contact count and the correlation
    // list stays absent.
    EXPECT_FALSE(verdict.singleContactCorrelatedReportIDs) << c.name << ": no element contact seen";
    EXPECT_FALSE(verdict.guidedSingleContactReportIDs) << c.name;
    EXPECT_FALSE(verdict.reportIDsWithoutConfirmedRelease) << c.name;
    // Finishing consumes the live routes, which is why `route` cannot be used after this point.
    EXPECT_TRUE(o->descriptorComparisons().empty()) << c.name;
  }

  // The one-of-three verdict names the other two as idle alternatives.
  auto o = comparing({3, 1, 2});
  fixtures::provePair(route(*o, 2));
  route(*o, 1).observeRaw(TouchFrame{}, 1);
  route(*o, 3).observeRaw(TouchFrame{}, 1);
  // Selecting report 2 here is what fills selectedReportID; the loop above passes std::nullopt.
  o->finishDescriptorComparison(false, 2);
  EXPECT_EQ(o->descriptorComparisonResult()->idleAlternativeReportIDs, (Ids{1, 3}));
  EXPECT_EQ(o->descriptorComparisonResult()->selectedReportID, 2u);
}

TEST(DescriptorComparisonWindow, OptionalListsAppearOnlyWithEvidence) {
  // A route left touching has no confirmed release; the capture ending is recorded as true only.
  auto o = comparing({1, 2});
  // An empty frame followed by the first frame of the independent pair leaves route 1 touching
  // with no release afterwards.
  route(*o, 1).observeRaw(TouchFrame{}, 1);
  route(*o, 1).observeRaw(fixtures::independentPair()[0], 2);
  o->finishDescriptorComparison(true, std::nullopt);
  const auto& verdict = *o->descriptorComparisonResult();
  EXPECT_EQ(verdict.state, Comparison::State::insufficientEvidence);
  EXPECT_TRUE(verdict.verifiedReportIDs.empty());
  EXPECT_EQ(verdict.reportIDsWithoutConfirmedRelease, Ids{1});
  // Route 2 never received a frame and route 1 is still touching, so neither qualifies as idle,
  // yet the list is still expected to exist.
  EXPECT_EQ(verdict.idleAlternativeReportIDs, Ids{}) << "present even when empty";
  EXPECT_EQ(verdict.endedWithCapture, true);
}

TEST(DescriptorComparisonWindow, CorrelationIsJudgedOnlyOnASingleContactElementPath) {
  struct Case {
    std::string name;
    std::int64_t elementContacts;
    bool singlesAlongside;
    std::optional<Ids> correlated;
  };
  // Correlation is judged only when the element path saw exactly one contact: two contacts leave
  // the list absent, while one contact yields {4} when the fixture adds single-contact frames in
  // the pair's reports and an empty list when it does not.
  const std::vector<Case> cases{
      {"two element contacts", 2, true, std::nullopt},
      {"one element contact, singles in the pair's reports", 1, true, Ids{4}},
      {"one element contact, no shared reports", 1, false, Ids{}},
  };
  for (const auto& c : cases) {
    auto o = comparing({4});
    o->observeFrame(c.elementContacts, std::nullopt);
    // The last argument decides whether the fixture adds single-contact frames alongside the pair.
    fixtures::provePair(route(*o, 4), 1, c.singlesAlongside);
    o->finishDescriptorComparison(false, std::nullopt);
    EXPECT_EQ(o->descriptorComparisonResult()->singleContactCorrelatedReportIDs, c.correlated) << c.name;
  }
}

TEST(DescriptorComparisonWindow, OpensOnceAndOnlyOnRealTouch) {
  auto o = comparing({1});
  // A start without real touch and without guided input is refused and sets no deadline.
  EXPECT_FALSE(o->startDescriptorComparisonWindow(10, false, false));
  EXPECT_FALSE(o->descriptorComparisonDeadline());
  EXPECT_TRUE(o->startDescriptorComparisonWindow(10, true, false));
  // Opening at 10 gives a deadline of 18, an 8-unit window; the guided start at 3 below gives 11,
  // the same span.
  EXPECT_EQ(o->descriptorComparisonDeadline(), 18.0);
  // Once a window is open, later starts are refused even with guided input.
  EXPECT_FALSE(o->startDescriptorComparisonWindow(12, true, true));
  EXPECT_EQ(o->descriptorComparisonDeadline(), 18.0) << "a second start leaves the first deadline";

  auto guided = comparing({1});
  EXPECT_TRUE(guided->startDescriptorComparisonWindow(3, false, true));
  EXPECT_EQ(guided->descriptorComparisonDeadline(), 11.0);
}

TEST(DescriptorComparisonWindow, DefersForTheDisplayOnlyWithAUniqueCoveringRoute) {
  // Builds a lease captured at 100, whose own deadline is 120; routeLost adds a route-loss
  // deadline of 130.
  const auto lease = [](bool verified, bool routeLost, bool guided = false) {
    TouchCaptureLease l = TouchCaptureLease::capturedAt(100);  // deadline 120
    l.verified = verified;
    l.guidedInputActive = guided;
    if (routeLost) l.routeLossDeadline = 130;
    return l;
  };
  struct Case {
    std::string name;
    TouchCaptureLease lease;
    std::optional<bool> covers;
    bool proven;
    double at;
    std::optional<double> deadline;  // absent: refused
  };
  // The window opens at `at - 8`, so its own deadline falls exactly at `at`. A verified lease
  // offers 130 and an unverified one offers 120. At 120 the unverified candidate is no later than
  // now, so it is refused. Deferral also needs coverage known to be complete, a proven route, no
  // guided input and a route-loss deadline.
  const std::vector<Case> cases{
      {"verified lease: its route-loss deadline", lease(true, true), true, true, 110, 130.0},
      {"unverified lease: its own deadline", lease(false, true), true, true, 110, 120.0},
      {"route present: no route-loss deadline", lease(false, false), true, true, 110, std::nullopt},
      {"guided input active", lease(true, true, true), true, true, 110, std::nullopt},
      {"coverage unknown", lease(true, true), std::nullopt, true, 110, std::nullopt},
      {"coverage incomplete", lease(true, true), false, true, 110, std::nullopt},
      {"no unique route", lease(true, true), true, false, 110, std::nullopt},
      {"already past the candidate deadline", lease(false, true), true, true, 120, std::nullopt},
  };
  for (const auto& c : cases) {
    auto o = comparing({1, 2}, c.covers);
    if (c.proven) fixtures::provePair(route(*o, 1));
    route(*o, 2).observeRaw(TouchFrame{}, 100);  // the other report stayed idle past the evidence
    ASSERT_TRUE(o->startDescriptorComparisonWindow(c.at - 8, true, false)) << c.name;
    const auto before = o->descriptorComparisonDeadline();
    EXPECT_EQ(o->deferDescriptorComparisonForDisplay(c.lease, c.at), c.deadline.has_value()) << c.name;
    // A refused deferral must leave the window's own deadline untouched.
    EXPECT_EQ(o->descriptorComparisonDeadline(), c.deadline ? c.deadline : before) << c.name;
    EXPECT_EQ(o->descriptorComparisonWaitingForDisplay(), c.deadline.has_value()) << c.name;
  }

  // Already waiting for the display: refused even with a unique route; closing ends the wait.
  auto o = comparing({1, 2});
  fixtures::provePair(route(*o, 1));
  route(*o, 2).observeRaw(TouchFrame{}, 100);
  // No window was started here, yet the first deferral is still expected to succeed.
  ASSERT_TRUE(o->deferDescriptorComparisonForDisplay(lease(true, true), 110));
  EXPECT_FALSE(o->deferDescriptorComparisonForDisplay(lease(true, true), 111));
  o->finishDescriptorComparison(false, 1);
  EXPECT_FALSE(o->descriptorComparisonWaitingForDisplay());
  EXPECT_EQ(o->descriptorComparisonResult()->selectedReportID, 1u);
}

TEST(DescriptorComparisonWindow, ClosingWithoutRoutesKeepsTheEarlierVerdict) {
  auto o = comparing({1});
  fixtures::provePair(route(*o, 1));
  o->finishDescriptorComparison(false, 1);
  // auto deduces a non-reference type, so this keeps its own copy of the first verdict for the
  // comparison below.
  const auto verdict = o->descriptorComparisonResult();
  // No routes remain after the first finish, so this second finish must not replace the verdict.
  o->finishDescriptorComparison(true, std::nullopt);
  EXPECT_EQ(o->descriptorComparisonResult(), verdict);
}

TEST(DescriptorComparisonWindow, ASecondDecoderForOneReportIsDropped) {
  // ID 1 appears twice, but only two routes and two decoders are expected.
  auto o = comparing({1, 1, 2});
  EXPECT_EQ(o->descriptorComparisons().size(), 2u);
  EXPECT_EQ(o->descriptorComparisonDecoders().size(), 2u);
  o->restartPendingParserComparisons();
  EXPECT_EQ(o->descriptorComparisons().size(), 2u) << "restarts rebuild one route per report";
}

TEST(DescriptorComparisonWindow, CompetingInputAndUnselectedEvidenceFollowTheVerdict) {
  auto o = comparing({1, 2});
  // Routes only configured, with no window open, do not count as competing input.
  EXPECT_FALSE(o->hasCompetingDescriptorInput()) << "configured routes waiting for touch do not compete";
  ASSERT_TRUE(o->startDescriptorComparisonWindow(1, true, false));
  EXPECT_TRUE(o->hasCompetingDescriptorInput()) << "an open window competes";

  fixtures::provePair(route(*o, 2));
  // Report 2 is proven but no report is selected, so the verdict still competes and leaves
  // unselected evidence.
  o->finishDescriptorComparison(false, std::nullopt);
  EXPECT_TRUE(o->hasCompetingDescriptorInput());
  EXPECT_TRUE(o->hasUnselectedTouchEvidence());

  auto selected = comparing({1});
  fixtures::provePair(route(*selected, 1));
  selected->finishDescriptorComparison(false, 1);
  // Selecting the proven report clears the unselected evidence.
  EXPECT_FALSE(selected->hasUnselectedTouchEvidence()) << "the proven report was installed";

  auto empty = comparing({1});
  empty->finishDescriptorComparison(false, std::nullopt);
  EXPECT_FALSE(empty->hasUnselectedTouchEvidence());
  EXPECT_FALSE(empty->hasCompetingDescriptorInput());
}

}  // namespace
}  // namespace orvelo
