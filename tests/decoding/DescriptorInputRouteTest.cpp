/*
 * Tests DescriptorInputRoute, which watches reports decoded through a descriptor-based decoder
 * next to an element-based input path and decides whether the raw path may replace that path. A
 * route moves from waitingForTouch to observing once an all-up report arms its verifier and a
 * contact follows. It then reaches descriptorActive or elementsRetained, depending on element
 * singles that share the pair's timestamps, a silent element path, report limits and failures.
 * Active routes pass through recovering after a rejected report. The helpers build a two-contact
 * pair that proves itself, and sets of comparison routes for several report ids feed
 * promoteUniqueComparison.
 */
#include "decoding/DescriptorInputRoute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using Kind = DescriptorInputRoute::Output::Kind;
using State = DescriptorRouteState;

// The two-finger fixture under reportId is expected to parse, so the optional from fromDescriptor
// is dereferenced directly.
DescriptorTouchReport decoderFor(std::uint8_t reportId) {
  return *DescriptorTouchReport::fromDescriptor(fixtures::touchScreen(2, {}, {}, reportId), reportId);
}

// Each {id, x, y} triple becomes a touching point. The id is cast to 8 bits and the coordinates to
// 16 bits, so test values must fit in those widths.
TouchFrame frameOf(std::vector<std::array<int, 3>> contacts) {
  TouchFrame frame;
  for (const auto& [id, x, y] : contacts) {
    frame.emplace_back(true, static_cast<std::uint8_t>(id), static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
  }
  return frame;
}

// An empty frame stands for a report with every contact lifted. Such reports arm the verifier and
// close a proven pair.
const TouchFrame kAllUp{};

// Two contacts that each move while the other holds still, over four frames.
std::vector<TouchFrame> independentPair() {
  // Frame 2 moves only contact 1 (x 1000 to 2000), frame 3 moves only contact 2 (x 20000 to
  // 21000), and frame 4 repeats frame 3.
  return {frameOf({{1, 1000, 1000}, {2, 20000, 20000}}), frameOf({{1, 2000, 1000}, {2, 20000, 20000}}),
          frameOf({{1, 2000, 1000}, {2, 21000, 20000}}), frameOf({{1, 2000, 1000}, {2, 21000, 20000}})};
}

// Arms the proof at t=1, then runs the pair at t=2..5 with an element single at each timestamp in
// `elementSingleAt`, then lifts at t=6.
void runVerifiedPair(DescriptorInputRoute& route, const std::vector<std::uint64_t>& elementSingleAt) {
  // ASSERT in a void helper returns only from the helper, so the calling test keeps running after
  // a failure here.
  ASSERT_EQ(route.observeRaw(kAllUp, 1).kind, Kind::ignored);
  std::uint64_t t = 2;
  for (const auto& frame : independentPair()) {
    // The element single is recorded just before the raw report with the same timestamp, which is
    // what lets the two count as a shared report.
    if (std::find(elementSingleAt.begin(), elementSingleAt.end(), t) != elementSingleAt.end()) route.observeElements(1, t);
    ASSERT_EQ(route.observeRaw(frame, t).kind, Kind::ignored);
    ++t;
  }
  // The pair's four frames take t=2..5, so t is 6 for the closing all-up report.
  ASSERT_EQ(route.observeRaw(kAllUp, t).kind, Kind::ignored);
  ASSERT_TRUE(route.verifier().verified());
}

// Builds a report-1 route whose second and third constructor arguments are fixed at true and
// false. The lagging-count test sets that third argument from its quirk flag.
DescriptorInputRoute connectionRoute(bool startedFromPassive = false, bool active = false) {
  return DescriptorInputRoute(decoderFor(1), true, false, startedFromPassive, active);
}

TEST(DescriptorInputRoute, WaitsForAnArmedPair) {
  auto route = connectionRoute();
  // No all-up report has armed the verifier yet, so this pair frame cannot start observation.
  EXPECT_EQ(route.observeRaw(independentPair()[0], 10).kind, Kind::ignored);
  EXPECT_EQ(route.state(), State::waitingForTouch) << "no all-up report armed the proof yet";
  EXPECT_EQ(route.observeRaw(kAllUp, 10).kind, Kind::ignored);  // same timestamp: stale
  EXPECT_FALSE(route.verifier().armed());
  // Timestamp 11 is newer than 10, so this all-up report is not stale and arms the verifier.
  EXPECT_EQ(route.observeRaw(kAllUp, 11).kind, Kind::ignored);
  EXPECT_TRUE(route.verifier().armed());
  route.observeRaw(independentPair()[0], 12);
  EXPECT_EQ(route.state(), State::observing);
}

TEST(DescriptorInputRoute, SelectsRawReportsOnSharedEvidence) {
  struct Case {
    std::string name;
    std::vector<std::uint64_t> elementSingles;
    bool elementsAreDown;
    bool wins;
  };
  // Three singles at the pair's timestamps win. Two are too few, and an element finger still down
  // blocks selection even with three.
  const std::vector<Case> cases{
      {"three shared reports", {2, 3, 4}, false, true},
      {"two shared reports", {2, 3}, false, false},
      {"three shared reports, an element finger down", {2, 3, 4}, true, false},
  };
  for (const auto& c : cases) {
    auto route = connectionRoute();
    runVerifiedPair(route, c.elementSingles);
    // The evidence check mirrors a threshold of at least three element singles that fall on the
    // pair's own report timestamps.
    EXPECT_EQ(route.hasReplacementEvidence(), c.elementSingles.size() >= 3) << c.name;
    EXPECT_EQ(route.select(c.elementsAreDown, false, false), c.wins) << c.name;
    EXPECT_EQ(route.state(), c.wins ? State::descriptorActive : State::elementsRetained) << c.name;
    // select clears the collected singles whichever way it decides.
    EXPECT_TRUE(route.elementSingles().empty()) << c.name << ": evidence cleared";
  }

  // A silent element path needs no shared reports.
  auto silent = connectionRoute();
  runVerifiedPair(silent, {});
  EXPECT_TRUE(silent.hasSilentParserRecoveryEvidence());
  // The first argument is the element path's contact count. At 0, with the last flag false, the
  // raw path wins without any shared reports.
  EXPECT_TRUE(silent.selectAutomatically(0, false, false));
  auto competing = connectionRoute();
  runVerifiedPair(competing, {});
  // The same silent element path fails once the last flag is true.
  EXPECT_FALSE(competing.selectAutomatically(0, false, true));
  auto oneElementContact = connectionRoute();
  runVerifiedPair(oneElementContact, {});
  EXPECT_FALSE(oneElementContact.selectAutomatically(1, false, false)) << "the element path is not silent";
}

// Arms the proof at t=10, runs the independent pair at t=20, 30, 40, 50 and lifts at t=60. Just
// before pair report i the element path reports one contact, `elementLag[i]` ticks after that
// report's timestamp (none when absent).
void runPairWithElementSingles(DescriptorInputRoute& route,
                               const std::vector<std::optional<std::uint64_t>>& elementLag) {
  route.observeRaw(kAllUp, 10);
  const auto pair = independentPair();
  for (std::size_t i = 0; i < pair.size(); ++i) {
    const std::uint64_t t = 20 + 10 * i;
    // A lag of 0 puts the single on the pair report's own timestamp. A lag of 1 puts it one tick
    // later, where no pair report sits. A missing entry adds no single.
    if (i < elementLag.size() && elementLag[i]) route.observeElements(1, t + *elementLag[i]);
    route.observeRaw(pair[i], t);
  }
  route.observeRaw(kAllUp, 60);
}

TEST(DescriptorInputRoute, ElementSinglesCountOnlyInTheRawPairsOwnReports) {
  struct Case {
    std::string name;
    std::vector<std::optional<std::uint64_t>> elementLag;
    bool evidence;
  };
  // Only the first case has singles at three pair timestamps (20, 30 and 40). Lagging by one
  // matches none, and the third case keeps only 30 and 40 because the single at 21 comes before
  // observing starts.
  const std::vector<Case> cases{
      {"the same three reports", {0, 0, 0, std::nullopt}, true},
      {"one tick after each pair report", {1, 1, 1, 1}, false},
      // The first single arrives while the route still waits for the pair.
      {"the first one tick late, two shared", {1, 0, 0, std::nullopt}, false},
  };
  for (const auto& c : cases) {
    auto route = connectionRoute();
    runPairWithElementSingles(route, c.elementLag);
    ASSERT_TRUE(route.verifier().verified()) << c.name;
    EXPECT_EQ(route.hasReplacementEvidence(), c.evidence) << c.name;

    // A comparison route promoted while the element path saw one contact needs the same overlap.
    std::map<std::uint32_t, std::shared_ptr<DescriptorInputRoute>> routes{
        {1, std::make_shared<DescriptorInputRoute>(decoderFor(1), false, false, false)},
        {2, std::make_shared<DescriptorInputRoute>(decoderFor(2), false, false, false)}};
    runPairWithElementSingles(*routes[1], c.elementLag);
    // Report 2's route sees only an all-up report at t=60, after all of route 1's pair reports.
    routes[2]->observeRaw(kAllUp, 60);
    EXPECT_EQ(DescriptorInputRoute::promoteUniqueComparison(routes, 1, false) != nullptr, c.evidence) << c.name;

    // select runs last because it clears the element singles that hasReplacementEvidence reads.
    EXPECT_EQ(route.select(false, false, false), c.evidence) << c.name;
  }
}

// Arms the proof at t=10; the pair starts at t=20 and t=30, restarts at t=40 with its contacts 50
// units apart, proves itself at t=50 and t=60 and lifts at t=70.
void runRestartedPair(DescriptorInputRoute& route) {
  route.observeRaw(kAllUp, 10);
  route.observeRaw(frameOf({{1, 1000, 1000}, {2, 20000, 20000}}), 20);
  route.observeRaw(frameOf({{1, 2000, 1000}, {2, 20000, 20000}}), 30);
  // At t=40 the contacts jump to 50 units apart and the pair restarts. Then t=50 moves contact 2
  // alone (x 5050 to 9000) and t=60 moves contact 1 alone (x 5000 to 4000).
  route.observeRaw(frameOf({{1, 5000, 5000}, {2, 5050, 5000}}), 40);
  route.observeRaw(frameOf({{1, 5000, 5000}, {2, 9000, 5000}}), 50);
  route.observeRaw(frameOf({{1, 4000, 5000}, {2, 9000, 5000}}), 60);
  route.observeRaw(kAllUp, 70);
}

TEST(DescriptorInputRoute, ARestartedPairKeepsOnlyItsOwnReports) {
  auto route = connectionRoute();
  for (const std::uint64_t t : {20, 30, 40}) route.observeElements(1, t);
  runRestartedPair(route);
  ASSERT_TRUE(route.verifier().verified());
  // The reports at 20 and 30 belong to the abandoned pair and are dropped from the verified set.
  EXPECT_EQ(route.verifiedPairReports(), (std::set<std::uint64_t>{40, 50, 60}));
  EXPECT_FALSE(route.hasReplacementEvidence()) << "only t=40 is shared with the element singles";
}

TEST(DescriptorInputRoute, ObservationEndsAfterItsReportLimit) {
  auto route = connectionRoute();
  route.observeRaw(kAllUp, 1);
  const auto still = frameOf({{1, 1000, 1000}, {2, 20000, 20000}});  // a pair that never proves itself
  std::uint64_t t = 2;
  for (int i = 0; i < 4096; ++i) route.observeRaw(still, t++);  // the most one observation reads
  EXPECT_EQ(route.state(), State::observing);
  // This is the 4097th contact report after arming. It passes the 4096 limit and ends observation
  // in favour of the elements.
  route.observeRaw(still, t++);
  EXPECT_EQ(route.state(), State::elementsRetained);
}

TEST(DescriptorInputRoute, ElementSinglesAreBounded) {
  for (const bool guided : {false, true}) {
    auto route = connectionRoute();
    route.resetGuidedSingleObservation();
    route.setObservesGuidedSingle(guided);
    route.observeRaw(kAllUp, 1);
    route.observeRaw(independentPair()[0], 2);
    ASSERT_EQ(route.state(), State::observing);
    // 4096 singles at distinct timestamps 1000..5095 fill the store exactly to its limit.
    for (std::uint64_t t = 1000; t < 1000 + 4096; ++t) route.observeElements(1, t);
    ASSERT_EQ(route.state(), State::observing) << "4096 singles are still evidence";
    ASSERT_EQ(route.elementSingles().size(), 4096u);

    // One more single goes past the limit. Without guidance, observation ends and the singles are
    // discarded; with guidance, the oldest are trimmed instead.
    route.observeElements(1, 9000);
    if (guided) {
      // A guided setup may take long: the newest 2048 singles stay, with the one just seen.
      EXPECT_EQ(route.state(), State::observing);
      ASSERT_EQ(route.elementSingles().size(), 2049u);
      // The kept window starts at 1000 + 4096 - 2048 = 3048. Adding 9000 on top gives 2049
      // entries.
      EXPECT_EQ(*route.elementSingles().begin(), 1000u + 4096 - 2048);
      EXPECT_EQ(*route.elementSingles().rbegin(), 9000u);
    } else {
      EXPECT_EQ(route.state(), State::elementsRetained);
      EXPECT_TRUE(route.elementSingles().empty());
    }
  }
}

TEST(DescriptorInputRoute, ObservationEndsInFavourOfElements) {
  {
    auto route = connectionRoute();
    runVerifiedPair(route, {2, 3, 4});
    // Two element contacts after the pair verifies end observation for the elements, even though
    // three shared reports exist.
    route.observeElements(2, 7);
    EXPECT_EQ(route.state(), State::elementsRetained);
  }
  {
    auto route = connectionRoute();
    route.observeRaw(kAllUp, 1);
    route.observeRaw(independentPair()[0], 2);
    ASSERT_EQ(route.state(), State::observing);
    EXPECT_EQ(route.observeRaw(std::nullopt, 3).kind, Kind::ignored);  // the raw path failed
    EXPECT_EQ(route.state(), State::elementsRetained);
    // The failed report is remembered, and a later select with the last flag true still refuses
    // the raw path.
    EXPECT_TRUE(route.sawActiveOrInvalidReport());
    EXPECT_FALSE(route.select(false, false, true));
  }
  {
    auto route = connectionRoute();
    route.observeRaw(kAllUp, 1);
    // A failure before any contact does not end observation. It only returns the route to waiting
    // and discards the armed proof.
    EXPECT_EQ(route.observeRaw(std::nullopt, 2).kind, Kind::ignored);
    EXPECT_EQ(route.state(), State::waitingForTouch);
    EXPECT_FALSE(route.verifier().armed()) << "a fresh proof";
  }
}

TEST(DescriptorInputRoute, ActiveRouteStopsOnARejectedReportAndRecovers) {
  struct Case {
    std::string name;
    bool startedFromPassive;
    std::vector<Kind> recoveries;  // outcome of an all-up report after each rejection
  };
  // A connection route restores the elements on its first recovery. A passive-started route
  // resumes once, and the all-up report after its second rejection is ignored.
  const std::vector<Case> cases{
      {"connection route", false, {Kind::restoreElements}},
      {"passive-started route", true, {Kind::resumed, Kind::ignored}},
  };
  for (const auto& c : cases) {
    auto route = connectionRoute(c.startedFromPassive, true);
    std::uint64_t t = 10;
    // The route starts active, so a single contact yields a frame right away.
    const auto frame = route.observeRaw(frameOf({{4, 10, 10}}), t++);
    ASSERT_EQ(frame.kind, Kind::frame) << c.name;
    EXPECT_EQ(frame.contacts.size(), 1u) << c.name;
    for (const auto expected : c.recoveries) {
      EXPECT_EQ(route.observeRaw(std::nullopt, t++).kind, Kind::rejected) << c.name;
      EXPECT_EQ(route.state(), State::recovering) << c.name;
      // While recovering, a contact report is ignored, and the following all-up report settles the
      // recovery.
      EXPECT_EQ(route.observeRaw(frameOf({{4, 10, 10}}), t++).kind, Kind::ignored) << c.name;
      EXPECT_EQ(route.observeRaw(kAllUp, t++).kind, expected) << c.name;
    }
  }
  auto route = connectionRoute(false, true);
  // A zero timestamp is rejected outright, and the route still reports that it suppresses the
  // elements.
  EXPECT_EQ(route.observeRaw(frameOf({{4, 10, 10}}), 0).kind, Kind::rejected) << "no timestamp";
  EXPECT_TRUE(route.suppressesElements());
}

TEST(DescriptorInputRoute, LaggingCountsOnlyWhileNotRecovering) {
  const auto decoder = decoderFor(1);
  // Both contacts touch with a count of two, which gives the route a two-contact history.
  const auto bothDown =
      fixtures::encodeReport(decoder, {{.id = 1, .x = 100, .y = 100}, {.id = 2, .x = 200, .y = 200}}, 2);
  // Contact 2 lifted but the count still says two, and its slot does not report the release.
  const auto laggingCount = fixtures::encodeReport(decoder, {{.id = 1, .x = 100, .y = 100}, {.tip = 0}}, 2);

  struct Case {
    std::string name;
    bool quirk;
    bool recovering;
    bool decodes;
  };
  // A lagging count decodes only with the quirk flag set and only while the route is not
  // recovering.
  const std::vector<Case> cases{
      {"controller with the quirk, active", true, false, true},
      {"controller without the quirk", false, false, false},
      {"controller with the quirk, recovering", true, true, false},
  };
  for (const auto& c : cases) {
    DescriptorInputRoute route(decoder, true, c.quirk, true, true);
    std::uint64_t t = 10;
    if (c.recovering) {
      ASSERT_EQ(route.observeRaw(std::nullopt, t++).kind, Kind::rejected) << c.name;
      // Even though the frame is ignored while recovering, previousContacts takes its two
      // contacts, so every case meets the lagging report with the same history.
      ASSERT_EQ(route.observeRaw(route.decode(bothDown), t++).kind, Kind::ignored) << c.name;
    } else {
      ASSERT_EQ(route.observeRaw(route.decode(bothDown), t++).kind, Kind::frame) << c.name;
    }
    ASSERT_EQ(route.previousContacts().size(), 2u) << c.name;
    // decode uses the route's own previous contacts and quirk flag. When lagging is allowed, the
    // count of two is reconciled down to contact 1 alone.
    const auto frame = route.decode(laggingCount);
    ASSERT_EQ(frame.has_value(), c.decodes) << c.name;
    if (frame) {
      EXPECT_EQ(frame->size(), 1u) << c.name;
    }
  }
}

// Three comparison routes: report 1 proves a pair, reports 2 and 3 only deliver empty reports.
std::map<std::uint32_t, std::shared_ptr<DescriptorInputRoute>> comparison(bool secondAlsoVerifies) {
  std::map<std::uint32_t, std::shared_ptr<DescriptorInputRoute>> routes;
  for (std::uint8_t id = 1; id <= 3; ++id) {
    // Unlike connectionRoute, these routes get false as their second argument and take only four
    // arguments.
    routes[id] = std::make_shared<DescriptorInputRoute>(decoderFor(id), false, false, false);
  }
  runVerifiedPair(*routes[1], {});
  if (secondAlsoVerifies) {
    runVerifiedPair(*routes[2], {});
  } else {
    // t=9 is report 2's newest report, and it later becomes the promoted route's selection
    // boundary.
    routes[2]->observeRaw(kAllUp, 2);
    routes[2]->observeRaw(kAllUp, 9);
  }
  // Report 3's only report is an all-up report at t=3.
  routes[3]->observeRaw(kAllUp, 3);
  return routes;
}

TEST(DescriptorInputRoute, PromotesTheOneConvincingComparison) {
  const auto routes = comparison(false);
  const auto promoted = DescriptorInputRoute::promoteUniqueComparison(routes, 0, false);
  ASSERT_TRUE(promoted);
  EXPECT_EQ(promoted->decoder().reportID(), 1);
  EXPECT_EQ(promoted->state(), State::descriptorActive);
  EXPECT_TRUE(promoted->canTryReplacingElements());
  EXPECT_TRUE(promoted->lastRawAllUp());
  // The candidate's last raw report is the closing all-up report at t=6 from runVerifiedPair.
  EXPECT_EQ(promoted->lastRawTimestamp(), 6u);
  // The boundary is the newest timestamp among the other routes: 9 from report 2, later than the
  // candidate's own 6 and report 3's 3.
  EXPECT_EQ(promoted->selectionBoundary(), 9u);
  EXPECT_EQ(promoted->latestAlternativeTimestamps(), (std::map<std::uint32_t, std::uint64_t>{{2, 9}, {3, 3}}));
  // Reports 2 and 3 are kept as idle alternatives to watch after promotion.
  EXPECT_EQ(promoted->idleAlternativeDecoders().size(), 2u);

  // Reports at or before the boundary are stale for the promoted route.
  EXPECT_EQ(promoted->observeRaw(frameOf({{1, 5, 5}}), 9).kind, Kind::ignored);
  // 10 is past the boundary of 9, so the same contact report now produces a frame.
  EXPECT_EQ(promoted->observeRaw(frameOf({{1, 5, 5}}), 10).kind, Kind::frame);

  EXPECT_FALSE(DescriptorInputRoute::promoteUniqueComparison(comparison(true), 0, false)) << "two candidates";
  EXPECT_FALSE(DescriptorInputRoute::promoteUniqueComparison(routes, 2, false)) << "the element path saw two contacts";
  auto early = comparison(false);
  // Report 3 carries a contact at t=4, which breaks its idleness, so no route can be promoted.
  early[3]->observeRaw(frameOf({{1, 5, 5}}), 4);
  EXPECT_FALSE(DescriptorInputRoute::promoteUniqueComparison(early, 0, false)) << "another report carried contacts";
}

TEST(DescriptorInputRoute, PromotionNeedsEveryOtherReportIdleUntilTheEvidence) {
  using Route = std::shared_ptr<DescriptorInputRoute>;
  struct Case {
    std::string name;
    bool restartedPair;                                // the candidate's pair restarts: evidence from t=40
    std::function<void(DescriptorInputRoute&)> other;  // what report 2's route saw
    bool promoted;
  };
  const auto allUpAt = [](std::vector<std::uint64_t> times) {
    return [times](DescriptorInputRoute& r) {
      for (const auto t : times) r.observeRaw(kAllUp, t);
    };
  };
  // Route 1's evidence starts at t=2, or at t=40 after a restart. Report 2 must be seen all-up at
  // that start: {1,2} reaches 2, {1} stops before it, {10,40} reaches 40 and {10,30} stops at 30.
  const std::vector<Case> cases{
      {"idle up to the first pair report", false, allUpAt({1, 2}), true},
      {"quiet before the first pair report", false, allUpAt({1}), false},
      {"contacts, then all up again", false,
       [](DescriptorInputRoute& r) {
         r.observeRaw(kAllUp, 1);
         r.observeRaw(frameOf({{1, 5, 5}}), 3);
         // A later all-up report does not undo the contacts seen at t=3.
         r.observeRaw(kAllUp, 7);
       },
       false},
      {"restarted after its last report", false,
       [](DescriptorInputRoute& r) {
         r.observeRaw(kAllUp, 7);
         // The restart begins a fresh observation for report 2, so its earlier all-up report no
         // longer counts.
         r.restartPendingObservation();
       },
       false},
      {"idle up to the restarted pair", true, allUpAt({10, 40}), true},
      {"quiet between the first and the restarted pair", true, allUpAt({10, 30}), false},
  };
  for (const auto& c : cases) {
    std::map<std::uint32_t, Route> routes;
    for (std::uint8_t id = 1; id <= 2; ++id) {
      routes[id] = std::make_shared<DescriptorInputRoute>(decoderFor(id), false, false, false);
    }
    if (c.restartedPair) {
      runRestartedPair(*routes[1]);
    } else {
      runVerifiedPair(*routes[1], {});
    }
    c.other(*routes[2]);
    EXPECT_EQ(DescriptorInputRoute::promoteUniqueComparison(routes, 0, false) != nullptr, c.promoted) << c.name;
  }
}

TEST(DescriptorInputRoute, IdleAlternativesThatCarryContactsConflict) {
  const auto route = DescriptorInputRoute::promoteUniqueComparison(comparison(false), 0, false);
  ASSERT_TRUE(route);
  const auto withContacts = [] { return std::optional<TouchFrame>(frameOf({{1, 5, 5}})); };
  const auto empty = [] { return std::optional<TouchFrame>(TouchFrame{}); };
  const auto unreadable = [] { return std::optional<TouchFrame>(); };
  // A newer report from an idle alternative that carries a contact is a conflict.
  EXPECT_EQ(route->alternativeConflict(2, 20, withContacts), DescriptorConflict::activeContacts);
  EXPECT_EQ(route->alternativeConflict(2, 20, withContacts), std::nullopt) << "not newer";
  // An empty frame at a newer timestamp keeps report 2 idle.
  EXPECT_EQ(route->alternativeConflict(2, 21, empty), std::nullopt);
  // A report from an idle alternative that cannot be decoded is a conflict of its own kind.
  EXPECT_EQ(route->alternativeConflict(3, 22, unreadable), DescriptorConflict::unreadableReport);
  EXPECT_EQ(route->alternativeConflict(7, 23, withContacts), std::nullopt) << "not an idle alternative";
  route->observeRaw(kAllUp, 30);
  route->cancelObservation();  // only acts while observing
  EXPECT_EQ(route->state(), State::descriptorActive);
}

TEST(DescriptorInputRoute, GuidedSingleSwipeIsEvidence) {
  const auto guided = [] {
    auto route = connectionRoute();
    route.resetGuidedSingleObservation();
    route.setObservesGuidedSingle(true);
    return route;
  };
  {
    auto route = guided();
    route.observeRaw(kAllUp, 1);
    route.observeRaw(frameOf({{3, 1000, 1000}}), 2);
    // Contact 3 moves 3100 units along x and lifts at t=4. The evidence is stamped with the
    // swipe's first report, t=2.
    route.observeRaw(frameOf({{3, 4100, 1000}}), 3);
    route.observeRaw(kAllUp, 4);
    EXPECT_EQ(route.guidedSingle().evidenceTimestamp, 2u);
    EXPECT_TRUE(route.hasSilentParserRecoveryEvidence());
    EXPECT_TRUE(route.select(false, false, true));
  }
  {
    auto route = guided();
    route.observeRaw(kAllUp, 1);
    route.observeRaw(frameOf({{3, 1000, 1000}}), 2);
    route.observeRaw(frameOf({{3, 2000, 1000}, {4, 9000, 9000}}), 3);  // a second finger
    route.observeRaw(frameOf({{3, 4100, 1000}}), 4);
    route.observeRaw(kAllUp, 5);
    // The second finger during the swipe leaves no evidence, although the swipe itself reaches the
    // same distance.
    EXPECT_FALSE(route.guidedSingle().evidenceTimestamp);
  }
  {
    auto route = guided();
    route.observeRaw(kAllUp, 1);
    route.observeRaw(frameOf({{3, 1000, 1000}}), 2);
    // A vertical move of the same 3100 units counts too.
    route.observeRaw(frameOf({{3, 1000, 4100}}), 3);
    route.observeRaw(kAllUp, 4);
    ASSERT_EQ(route.guidedSingle().evidenceTimestamp, 2u);
    route.observeRaw(frameOf({{5, 1000, 1000}}), 5);
    route.observeRaw(frameOf({{6, 1000, 1000}}), 6);  // another contact identifier
    EXPECT_FALSE(route.guidedSingle().evidenceTimestamp) << "earlier evidence cleared too";
  }
}

TEST(DescriptorInputRoute, RestartingStartsAFreshObservation) {
  auto route = connectionRoute();
  runVerifiedPair(route, {2, 3, 4});
  // The generation is read before the restart so the test can check that the restart changes it.
  const auto generation = route.observationGeneration();
  route.restartPendingObservation();
  EXPECT_EQ(route.state(), State::waitingForTouch);
  EXPECT_NE(route.observationGeneration(), generation);
  // A restart clears the report count, the shared evidence and the verifier together.
  EXPECT_EQ(route.reports(), 0);
  EXPECT_FALSE(route.hasReplacementEvidence());
  EXPECT_FALSE(route.verifier().verified());
}

}  // namespace
}  // namespace orvelo
