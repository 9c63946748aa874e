/*
 * Checks the selection-menu counters. record() takes an outcome with its rule source: a pending
 * outcome counts as a started check, and a submitted one counts as a submission, plus an
 * evaluation submission when the source is evaluation. Every outcome enters a recent list of the
 * last eight, and noteSelectionEnd() counts separately. Counters saturate at the int64 maximum,
 * and the JSON form writes outcomes and sources as texts.
 */
#include "interaction/TouchSelectionMenuEvidence.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace orvelo {
namespace {

using MenuEvidence = TouchSelectionMenuEvidence;
using Outcome = MenuEvidence::Outcome;
using Source = TouchInteractionRules::Source;

TEST(TouchSelectionMenuEvidence, CountsStartsAndSubmissionsBySource) {
  struct Case {
    Outcome outcome;
    Source source;
    std::int64_t checksStarted;
    std::int64_t menusSubmitted;
    std::int64_t evaluationSubmissions;
  };
  // Only pending and submitted move counters. Timeouts, cancellations and failed submissions
  // appear in the recent list alone.
  const Case cases[] = {
      {Outcome::pending, Source::none, 1, 0, 0},
      {Outcome::submitted, Source::verified, 0, 1, 0},
      {Outcome::submitted, Source::evaluation, 0, 1, 1},
      {Outcome::submitted, Source::none, 0, 1, 0},
      {Outcome::timedOut, Source::evaluation, 0, 0, 0},
      {Outcome::cancelled, Source::verified, 0, 0, 0},
      {Outcome::submissionFailed, Source::evaluation, 0, 0, 0},
  };
  for (const auto& c : cases) {
    MenuEvidence evidence;
    evidence.record(c.outcome, c.source);
    EXPECT_EQ(evidence.checksStarted, c.checksStarted) << toString(c.outcome);
    EXPECT_EQ(evidence.menusSubmitted, c.menusSubmitted) << toString(c.outcome);
    EXPECT_EQ(evidence.evaluationSubmissions, c.evaluationSubmissions) << toString(c.outcome);
    EXPECT_EQ(evidence.selectionEnds, 0);
    EXPECT_EQ(evidence.recent, (std::vector<MenuEvidence::Entry>{{c.outcome, c.source}}));
  }
}

TEST(TouchSelectionMenuEvidence, KeepsTheLastEightOutcomes) {
  MenuEvidence evidence;
  // Twelve outcomes in all. The first two are pushed out by ten pending ones, leaving eight
  // identical entries.
  evidence.record(Outcome::ruleRequired, Source::none);
  evidence.record(Outcome::submitted, Source::verified);
  for (int i = 0; i < 10; ++i) evidence.record(Outcome::pending, Source::verified);
  EXPECT_EQ(evidence.checksStarted, 10);
  EXPECT_EQ(evidence.menusSubmitted, 1);
  EXPECT_EQ(evidence.recent, std::vector<MenuEvidence::Entry>(8, {Outcome::pending, Source::verified}));
}

TEST(TouchSelectionMenuEvidence, CountersStayAtTheirMaximum) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  MenuEvidence evidence;
  // All four counters start at the maximum, so each call below must saturate.
  evidence.selectionEnds = evidence.checksStarted = evidence.menusSubmitted = evidence.evaluationSubmissions = max;
  evidence.noteSelectionEnd();
  evidence.record(Outcome::pending, Source::none);
  evidence.record(Outcome::submitted, Source::evaluation);
  EXPECT_EQ(evidence.selectionEnds, max);
  EXPECT_EQ(evidence.checksStarted, max);
  EXPECT_EQ(evidence.menusSubmitted, max);
  EXPECT_EQ(evidence.evaluationSubmissions, max);
  // The recent list still grows while the counters are pinned.
  EXPECT_EQ(evidence.recent.size(), 2u);
}

TEST(TouchSelectionMenuEvidence, JsonWritesCountersAndRecentOutcomesAsTexts) {
  MenuEvidence evidence;
  evidence.noteSelectionEnd();
  evidence.noteSelectionEnd();
  evidence.record(Outcome::pending, Source::none);
  evidence.record(Outcome::submitted, Source::evaluation);
  EXPECT_EQ(nlohmann::json(evidence), nlohmann::json::parse(R"({
    "selectionEnds": 2, "checksStarted": 1, "menusSubmitted": 1, "evaluationSubmissions": 1,
    "recent": [{"outcome": "pending", "ruleSource": "none"},
               {"outcome": "submitted", "ruleSource": "evaluation"}]})"));
}

}  // namespace
}  // namespace orvelo
