/*
 * Checks ActivationOutcomePolicy's pure decision functions through table-driven cases. decide
 * turns an attempt outcome and the source of the last submitted candidate into a Decision.
 * aggregateMode folds every connection's mode into one, and wizardCommitShouldPersist gates saving
 * committed bytes. mapSendStatus and selectDiagnosticKey translate transport statuses and pick one
 * key from a map. The last test pins ConnectionMode's display text as its parse and JSON form, so
 * renaming a description changes stored data.
 */
#include "activation/ActivationOutcomePolicy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/JsonCoding.h"

#include "activation/ConnectionModeShorthands.h"

namespace orvelo {
namespace {

using Result = ActivationAttemptEngine::Result;
using Source = ActivationCandidate::Source;
using Decision = ActivationOutcomePolicy::Decision;
using Bytes = std::vector<std::uint8_t>;
using orvelo::modes::full;
using orvelo::modes::single;
using orvelo::modes::diagnostics;

TEST(ActivationOutcomePolicy, DecidesTheModeAnOutcomeLeaves) {
  const ActivationCandidate candidate{3, {2, 0}, Source::genericPattern};
  const Result::Outcome activated = Result::Activated{candidate};
  const Result::Outcome noTouch = Result::Inconclusive{Result::NoTouchObserved{}};
  const Result::Outcome singleTouch = Result::Inconclusive{Result::SingleTouchOnly{1}};
  const Result::Outcome baseline = Result::Inconclusive{Result::BaselineAlreadyMultiTouch{}};
  const Result::Outcome allFailed = Result::Inconclusive{Result::AllSendsFailed{{{candidate, -1}}}};
  const Result::Outcome empty = Result::Inconclusive{Result::EmptyCandidates{}};
  // A Decision reads as mode, provisional flag, then a third flag that stays false in every
  // expected row here.
  const Decision firm{full, false, false};
  const Decision provisional{full, true, false};
  const Decision fallback{single, false, false};

  struct Case {
    const char* name;
    Result::Outcome outcome;
    std::optional<Source> source;
    Decision expected;
  };
  // Activated and an already multi-touch baseline give firm full whatever the source. All sends
  // failing or nothing to send gives single. No touch or single touch gives provisional full only
  // after learned or knownProfile bytes; any other source, including learnedVID or none, falls
  // back to single.
  const Case cases[] = {
      {"activated, whatever the source", activated, Source::genericPattern, firm},
      {"activated without a source", activated, std::nullopt, firm},
      {"already multi-touch before sending", baseline, std::nullopt, firm},
      {"every send failed, even after learned bytes", allFailed, Source::learned, fallback},
      {"nothing to send", empty, Source::knownProfile, fallback},
      {"no touch after the device's own learned bytes", noTouch, Source::learned, provisional},
      {"no touch after the device's profile", noTouch, Source::knownProfile, provisional},
      {"single touch after the device's profile", singleTouch, Source::knownProfile, provisional},
      {"single touch after learned bytes", singleTouch, Source::learned, provisional},
      {"no touch after a descriptor field patch", noTouch, Source::descriptorField, fallback},
      {"no touch after a generic pattern", noTouch, Source::genericPattern, fallback},
      {"single touch after another product's bytes", singleTouch, Source::learnedVID, fallback},
      {"no touch without any submitted report", noTouch, std::nullopt, fallback},
  };
  // SCOPED_TRACE names the failing row, since every row goes through the same EXPECT_EQ.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ActivationOutcomePolicy::decide(c.outcome, c.source), c.expected);
  }
}

TEST(ActivationOutcomePolicy, FoldsConnectionModesIntoOne) {
  struct Case {
    std::vector<ConnectionMode> modes;
    ConnectionMode expected;
  };
  // A lone mode is kept as it is, and several entries stay full only when all are full. Any other
  // mix, even two diagnostics, folds to single, as does an empty list.
  const Case cases[] = {
      {{}, single},
      {{full}, full},
      {{single}, single},
      {{diagnostics}, diagnostics},
      {{full, full}, full},
      {{full, full, full}, full},
      {{diagnostics, full}, single},
      {{diagnostics, diagnostics}, single},
      {{full, single, full}, single},
  };
  for (const auto& c : cases) {
    // The rows carry no name, so the trace is built from the list's length and its first mode, or
    // "none" when it is empty.
    SCOPED_TRACE(::testing::PrintToString(c.modes.size()) + " modes, first " +
                 (c.modes.empty() ? std::string("none") : std::string(toString(c.modes.front()))));
    EXPECT_EQ(ActivationOutcomePolicy::aggregateMode(c.modes), c.expected);
  }
}

TEST(ActivationOutcomePolicy, PersistsAWizardCommitOnlyForTheSoleTargetsLastSubmittedBytes) {
  const Bytes bytes{3, 2, 0};
  const auto submitted = ActivationSendResult::submitted();
  struct Case {
    const char* name;
    std::optional<Bytes> committed;
    std::optional<int> target;
    bool sole;
    std::optional<int> lastKey;
    std::optional<Bytes> lastBytes;
    std::optional<ActivationSendResult> lastResult;
    bool expected;
  };
  // Only the first row persists; every other row breaks exactly one condition. The empty-bytes row
  // also gives matching empty last bytes, so emptiness alone refuses the commit.
  const Case cases[] = {
      {"everything agrees", bytes, 7, true, 7, bytes, submitted, true},
      {"no committed bytes", std::nullopt, 7, true, 7, bytes, submitted, false},
      {"empty committed bytes", Bytes{}, 7, true, 7, Bytes{}, submitted, false},
      {"no target", bytes, std::nullopt, true, 7, bytes, submitted, false},
      {"target not the sole device", bytes, 7, false, 7, bytes, submitted, false},
      {"no last application", bytes, 7, true, std::nullopt, std::nullopt, std::nullopt, false},
      {"last application to another key", bytes, 7, true, 8, bytes, submitted, false},
      {"last application of other bytes", bytes, 7, true, 7, Bytes{3, 1, 0}, submitted, false},
      {"last application failed", bytes, 7, true, 7, bytes, ActivationSendResult::failed(-1), false},
      {"last application without a result", bytes, 7, true, 7, bytes, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ActivationOutcomePolicy::wizardCommitShouldPersist(c.committed, c.target, c.sole, c.lastKey,
                                                                 c.lastBytes, c.lastResult),
              c.expected);
  }
}

TEST(ActivationOutcomePolicy, SendStatusesResultsAndDiagnosticKeys) {
  // Status 0 maps to submitted; a nonzero status is kept unchanged inside failed, and submitted
  // reports status 0.
  EXPECT_EQ(ActivationOutcomePolicy::mapSendStatus(0), ActivationSendResult::submitted());
  EXPECT_EQ(ActivationOutcomePolicy::mapSendStatus(-536870208), ActivationSendResult::failed(-536870208));
  EXPECT_EQ(ActivationSendResult::submitted().text(), "submitted");
  EXPECT_EQ(ActivationSendResult::failed(-536870208).text(), "failed(status: -536870208)");
  EXPECT_EQ(ActivationSendResult::failed(-536870208).status(), -536870208);
  EXPECT_EQ(ActivationSendResult::submitted().status(), 0);

  EXPECT_EQ(ActivationOutcomePolicy::selectDiagnosticKey(std::map<int, std::uint64_t>{}), std::nullopt);
  // An empty map gives no key; for {1:9, 2:4, 3:7} the answer is key 1, the entry holding the
  // largest value, 9.
  EXPECT_EQ(ActivationOutcomePolicy::selectDiagnosticKey(std::map<int, std::uint64_t>{{1, 9}, {2, 4}, {3, 7}}), 1);
}

TEST(ConnectionMode, TextsAreTheStoredFormAndUnknownTextsAreRefused) {
  // Each mode's description doubles as its enumFromString input and its JSON encoding, so the
  // three forms must stay equal.
  for (const auto& [mode, text] :
       {std::pair{full, "Full Multi-touch"}, std::pair{single, "Single Point"}, std::pair{diagnostics, "Diagnostics"}}) {
    EXPECT_EQ(description(mode), text);
    EXPECT_EQ(enumFromString<ConnectionMode>(text), mode);
    EXPECT_EQ(json::Json(mode), json::Json(text));
    EXPECT_EQ(json::decode<ConnectionMode>(json::Json(text)), mode);
  }
  // Parsing matches the exact text: an identifier-style name, a case-changed text and an unknown
  // JSON string are all refused.
  EXPECT_EQ(enumFromString<ConnectionMode>("fullDigitizer"), std::nullopt);
  EXPECT_EQ(enumFromString<ConnectionMode>("single point"), std::nullopt);
  EXPECT_FALSE(json::decode<ConnectionMode>(json::Json("Multi-touch")).has_value());
}

}  // namespace
}  // namespace orvelo
