/*
 * Drives ActivationRuntime through RuntimeHarness, which queues scripted transport answers and
 * records sent reports, announced aggregate modes, per-connection logs and fake schedulers. A
 * connection is admitted first, which logs "Connected". Writes, activation attempts and touch or
 * verification notes then change its mode and log, and disconnect ends it. Unattended attempts end
 * only when a scheduler reaches the 3000 ms window, so tests advance time by hand. Throughout,
 * unknown keys are ignored and h.expectMirrored checks each connection's diagnostic record after
 * the step.
 */
#include "activation/ActivationRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "activation/RuntimeHarness.h"

#include "activation/ConnectionModeShorthands.h"

namespace orvelo {
namespace {

using namespace testing_runtime;
using orvelo::modes::full;
using orvelo::modes::single;
using orvelo::modes::diagnostics;
// write returns these statuses when it refuses a report without calling the transport.
constexpr std::int32_t kNoDevice = statusCode(HidStatus::noDevice);
constexpr std::int32_t kBadArgument = statusCode(HidStatus::badArgument);

TEST(ActivationRuntime, AnnouncesTheAggregateModeOnlyWhenItChanges) {
  RuntimeHarness h;
  // With no connections the aggregate is already single, yet that starting value is never
  // announced.
  EXPECT_EQ(h.runtime->aggregateMode(), single);

  struct Step {
    const char* name;
    std::function<void(RuntimeHarness&)> action;
    ConnectionMode aggregate;
    std::vector<ConnectionMode> announced;  // everything announced so far
  };
  // A mode is announced only when the aggregate changes. Diagnostics alone gives diagnostics, and
  // adding full mixes them to single. Dropping diagnostics leaves full, and a second full or an
  // unknown key changes nothing. Once both full connections leave, the empty set folds back to
  // single and is announced again.
  const Step steps[] = {
      {"nothing connected, nothing announced", [](RuntimeHarness&) {}, single, {}},
      {"a diagnostics connection alone", [](RuntimeHarness& r) { r.admit(1, diagnostics); }, diagnostics,
       {diagnostics}},
      {"with a full connection beside it", [](RuntimeHarness& r) { r.admit(2, full); }, single, {diagnostics, single}},
      {"the diagnostics connection leaves", [](RuntimeHarness& r) { r.runtime->disconnect(1); }, full,
       {diagnostics, single, full}},
      {"a second full connection changes nothing", [](RuntimeHarness& r) { r.admit(3, full); }, full,
       {diagnostics, single, full}},
      {"an unknown key leaves nothing to announce", [](RuntimeHarness& r) { r.runtime->disconnect(42); }, full,
       {diagnostics, single, full}},
      {"the full connections leave one by one", [](RuntimeHarness& r) {
         r.runtime->disconnect(2);
         r.runtime->disconnect(3);
       },
       single, {diagnostics, single, full, single}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.action(h);
    EXPECT_EQ(h.runtime->aggregateMode(), step.aggregate);
    EXPECT_EQ(h.announced, step.announced);
  }
}

TEST(ActivationRuntime, AProvisionalFullConnectionCountsAsFull) {
  RuntimeHarness h;
  h.admit(1, full);
  h.admit(2, single);
  // Admitting full then single announced full, then single. The generic candidate's submission
  // makes key 2 provisionally full at once, before its window ends, lifting the aggregate back to
  // full.
  h.runtime->activate(2, {ActivationCandidate{3, {2, 0}, Source::genericPattern}});
  EXPECT_TRUE(h.state(2).provisional);
  EXPECT_EQ(h.runtime->aggregateMode(), full);
  EXPECT_EQ(h.announced, (std::vector{full, single, full}));
}

TEST(ActivationRuntime, WriteLogsEveryReportItHandsToTheTransport) {
  struct Case {
    const char* name;
    int key;
    Bytes report;
    std::optional<ActivationSendResult> transportAnswer;  // nothing: the transport is not called
    ActivationSendResult expected;
    std::optional<std::string> line;  // nothing: no line is logged
  };
  // A logged write shows the report bytes in hex, the send result's text, then the status's name,
  // or "status N" when it has none. An empty report is refused with kBadArgument before the
  // transport. An unknown key returns failed(kNoDevice) and logs nothing.
  const Case cases[] = {
      {"submitted", 1, {3, 2, 0}, ActivationSendResult::submitted(), ActivationSendResult::submitted(),
       "Write [03 02 00]: submitted — success"},
      {"refused by the transport", 1, {0x43, 0x03}, ActivationSendResult::failed(kNoDevice),
       ActivationSendResult::failed(kNoDevice), "Write [43 03]: failed(status: -536870208) — noDevice"},
      {"a status with no name", 1, {0}, ActivationSendResult::failed(-5), ActivationSendResult::failed(-5),
       "Write [00]: failed(status: -5) — status -5"},
      {"an empty report never reaches the transport", 1, {}, std::nullopt, ActivationSendResult::failed(kBadArgument),
       "Empty report — not transmitted (kIOReturnBadArgument)"},
      {"an unknown key logs nothing and sends nothing", 9, {3, 2, 0}, std::nullopt,
       ActivationSendResult::failed(kNoDevice), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeHarness h;
    h.admit(1, single);
    // The transport takes queued answers; a row without one expects the transport never to be
    // called.
    if (c.transportAnswer) h.answers.push_back(*c.transportAnswer);
    EXPECT_EQ(h.runtime->write(c.key, c.report), c.expected);
    // The sent count proves whether the transport was reached, independent of the returned result.
    EXPECT_EQ(h.sent.size(), c.transportAnswer ? 1U : 0U);
    std::vector<std::string> expectedLog{"Connected"};
    if (c.line) expectedLog.push_back(*c.line);
    EXPECT_EQ(h.log(1), expectedLog);
    h.expectMirrored(1);
    EXPECT_EQ(h.state(1).mode, single);  // a write alone changes no mode
  }
}

// The runtime's attempts get no contact counts (the device layer feeds its frames elsewhere), so
// their windows end by the timer: what that leaves depends on where the submitted bytes came from.
TEST(ActivationRuntime, UnattendedAttemptOutcomesDependOnTheSubmittedSource) {
  // Candidates are tried in order: each refused send moves on, and the first submitted one stops
  // the list. In "generic, learned", generic is submitted, so the learned bytes are never written.
  const ActivationCandidate learned{3, {2, 0}, Source::learned};
  const ActivationCandidate profile{3, {2, 0}, Source::knownProfile};
  const ActivationCandidate generic{0x43, {3, 0}, Source::genericPattern};
  const ActivationCandidate otherProduct{3, {4, 0}, Source::learnedVID};
  struct Case {
    const char* name;
    std::vector<ActivationCandidate> candidates;
    std::vector<ActivationSendResult> answers;
    std::vector<std::string> log;  // after "Connected"
    ConnectionMode mode;
    bool provisional;
    std::vector<ConnectionMode> announced;
  };
  const Case cases[] = {
      {"no touch after learned bytes stays provisionally full",
       {learned},
       {},
       {"Write [03 02 00]: submitted — success",
        "Submitted Candidate(reportID: 3, bytes: 02 00, source: learned) → provisional fullDigitizer (UNVERIFIED)",
        "Activation inconclusive (no touch observed) → mode Full Multi-touch (provisional)"},
       full,
       true,
       {full}},
      {"no touch after the profile, reached after a refused generic pattern, stays provisionally full",
       {generic, profile},
       {ActivationSendResult::failed(-5)},
       {"Write [43 03 00]: failed(status: -5) — status -5", "Write [03 02 00]: submitted — success",
        "Submitted Candidate(reportID: 3, bytes: 02 00, source: knownProfile) → provisional fullDigitizer (UNVERIFIED)",
        "Activation inconclusive (no touch observed) → mode Full Multi-touch (provisional)"},
       full,
       true,
       {full}},
      {"no touch after a generic pattern falls back to a single point",
       {generic, learned},
       {},
       {"Write [43 03 00]: submitted — success",
        "Submitted Candidate(reportID: 67, bytes: 03 00, source: genericPattern) → provisional fullDigitizer "
        "(UNVERIFIED)",
        "Activation inconclusive (no touch observed) → mode Single Point"},
       single,
       false,
       {full, single}},
      {"every send refused",
       {learned, otherProduct},
       {ActivationSendResult::failed(-5), ActivationSendResult::failed(kNoDevice)},
       {"Write [03 02 00]: failed(status: -5) — status -5", "Write [03 04 00]: failed(status: -536870208) — noDevice",
        "Activation FAILED — every send failed [Candidate(reportID: 3, bytes: 02 00, source: learned): status -5; "
        "Candidate(reportID: 3, bytes: 04 00, source: learnedVID): status -536870208]"},
       single,
       false,
       {}},
  };
  // Report ID 0x43 shows as "43" in the hex write line and as 67 in the decimal Candidate text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeHarness h;
    h.admit(1, single);
    // Sends beyond the scripted answers are logged as submitted in these rows.
    h.answers.assign(c.answers.begin(), c.answers.end());
    h.runtime->activate(1, c.candidates);
    // Activate creates a scheduler even when every send is refused.
    ASSERT_EQ(h.schedulers.size(), 1U);
    std::vector<std::string> expectedLog{"Connected"};
    expectedLog.insert(expectedLog.end(), c.log.begin(), c.log.end());
    // With a report submitted, the outcome waits for the end of the 3000 ms window.
    const bool windowOpens = c.answers.size() < c.candidates.size();
    h.schedulers[0]->advance(2999);
    EXPECT_EQ(h.log(1).size(), expectedLog.size() - (windowOpens ? 1 : 0));
    h.schedulers[0]->advance(1);
    EXPECT_EQ(h.log(1), expectedLog);
    EXPECT_EQ(h.state(1).mode, c.mode);
    EXPECT_EQ(h.state(1).provisional, c.provisional);
    EXPECT_EQ(h.announced, c.announced);
    h.expectMirrored(1);
  }
}

TEST(ActivationRuntime, OutcomeLinesOfResultsAnAttemptGivesAtOnce) {
  using Result = ActivationAttemptEngine::Result;
  const ActivationCandidate generic{0x43, {3, 0}, Source::genericPattern};
  // outcomeLine covers results decided at once; the Decision argument supplies the mode text where
  // the line names one.
  EXPECT_EQ(activationlog::outcomeLine(Result::Activated{generic}, {full, false, false}),
            "Activation CONFIRMED (fresh multi-touch): Candidate(reportID: 67, bytes: 03 00, source: genericPattern)");
  EXPECT_EQ(activationlog::outcomeLine(Result::Inconclusive{Result::EmptyCandidates{}}, {single, false, false}),
            "No activation candidates");
  EXPECT_EQ(activationlog::outcomeLine(Result::Inconclusive{Result::BaselineAlreadyMultiTouch{}}, {full, false, false}),
            "Already multi-touch at baseline — no activation sent");
  EXPECT_EQ(activationlog::outcomeLine(Result::Inconclusive{Result::SingleTouchOnly{1}}, {single, false, false}),
            "Activation inconclusive (single-touch only, max 1) → mode Single Point");
}

TEST(ActivationRuntime, CompanionSingleTouchDemotesOnlyAConnectionNotFirmlySinglePoint) {
  constexpr std::string_view line = "WCH companion input: single-touch only; multitouch unconfirmed";
  struct Case {
    const char* name;
    ConnectionMode mode;
    bool provisional;
    bool demoted;
  };
  // noteWCHSingleTouch always leaves firm single. It logs its line only when something changed, so
  // a firm single-point connection gets no line.
  const Case cases[] = {
      {"firm single point: untouched, nothing logged", single, false, false},
      {"provisional single point", single, true, true},
      {"firm full multi-touch", full, false, true},
      {"diagnostics", diagnostics, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeHarness h;
    // The state is built directly so that mode and provisional can be combined freely, including
    // provisional single.
    Runtime::State state;
    state.mode = c.mode;
    state.provisional = c.provisional;  // as an unattended submission leaves it
    state.activationLog = {"Connected"};
    state.diagnostic = Diagnostic{c.mode, state.activationLog, std::nullopt, std::nullopt};
    h.runtime->admit(1, state);
    h.runtime->activate(1, {});
    h.runtime->noteWCHSingleTouch(1);
    EXPECT_EQ(h.state(1).mode, single);
    EXPECT_FALSE(h.state(1).provisional);
    std::vector<std::string> expected{"Connected"};
    if (c.demoted) expected.emplace_back(line);
    EXPECT_EQ(h.log(1), expected);
    h.expectMirrored(1);
  }
}

TEST(ActivationRuntime, CompanionSingleTouchStopsARunningAttempt) {
  RuntimeHarness h;
  h.admit(1, single);
  h.runtime->activate(1, {ActivationCandidate{3, {2, 0}, Source::learned}});
  // The learned submission makes the connection provisional and leaves its 3000 ms window pending.
  ASSERT_TRUE(h.state(1).provisional);
  ASSERT_TRUE(h.schedulers[0]->isPending());

  h.runtime->noteWCHSingleTouch(1);
  // The note cancels the pending window, so no outcome line ever follows, and the announcements
  // end full, then single.
  EXPECT_FALSE(h.schedulers[0]->isPending());
  EXPECT_EQ(h.log(1).back(), "WCH companion input: single-touch only; multitouch unconfirmed");
  EXPECT_EQ(h.log(1).size(), 4U);  // connected, write, submitted, demoted: no outcome line follows
  EXPECT_EQ(h.announced, (std::vector{full, single}));
}

TEST(ActivationRuntime, AnEmptyCandidateListLeavesARunningAttemptAlone) {
  RuntimeHarness h;
  h.admit(1, single);
  h.runtime->activate(1, {ActivationCandidate{3, {2, 0}, Source::genericPattern}});
  // An empty list starts no new attempt: the scheduler count stays at one and the first window
  // still ends with its own line.
  h.runtime->activate(1, {});
  EXPECT_EQ(h.schedulers.size(), 1U);
  h.schedulers[0]->advance(3000);
  EXPECT_EQ(h.log(1).back(), "Activation inconclusive (no touch observed) → mode Single Point");

  // A new list replaces the attempt: the first window ends silently.
  h.runtime->activate(1, {ActivationCandidate{3, {2, 0}, Source::genericPattern}});
  h.runtime->activate(1, {ActivationCandidate{0x43, {3, 0}, Source::genericPattern}});
  // One scheduler per non-empty activate: the first attempt's, the replaced one's, and its
  // replacement's.
  ASSERT_EQ(h.schedulers.size(), 3U);
  EXPECT_FALSE(h.schedulers[1]->isPending());
  h.schedulers[2]->advance(3000);
  // Two lines: one from the first attempt at 3000 ms and one from the last; the replaced attempt
  // added none.
  EXPECT_EQ(std::count(h.log(1).begin(), h.log(1).end(), "Activation inconclusive (no touch observed) → mode Single Point"),
            2);
}

TEST(ActivationRuntime, IndependentTouchConfirmsFullMultiTouchEveryTime) {
  RuntimeHarness h;
  h.admit(1, single);
  // Each note logs its line again, but full is announced only once because the aggregate changes
  // only once.
  h.runtime->noteIndependentTouch(1);
  h.runtime->noteIndependentTouch(1);
  EXPECT_EQ(h.log(1), (std::vector<std::string>{"Connected", "Independent contacts verified for this input session",
                                                "Independent contacts verified for this input session"}));
  EXPECT_EQ(h.announced, (std::vector{full}));
  EXPECT_TRUE(h.runtime->soleConfirmedFullDigitizer());
  h.expectMirrored(1);

  // A second full connection ends the "sole" condition, even though key 1 is still confirmed.
  h.admit(2, full);
  EXPECT_FALSE(h.runtime->soleConfirmedFullDigitizer());
}

TEST(ActivationRuntime, InputResetDowngradesTheModeVerification) {
  using V = ModeVerification;
  struct Case {
    std::optional<V> before;
    std::optional<V> after;
  };
  // Session-only verification is cleared, while any verification involving a USB reconnect, or
  // already previous, becomes previouslyVerified.
  const Case cases[] = {
      {V::verifiedForSession, std::nullopt},
      {V::verifiedAfterUSBReconnect, V::previouslyVerified},
      {V::verifiedForSessionWithPriorUSBReconnect, V::previouslyVerified},
      {V::previouslyVerified, V::previouslyVerified},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before ? std::string(toString(*c.before)) : "none");
    RuntimeHarness h;
    h.admit(1, full);
    h.runtime->noteModeVerification(1, c.before);
    h.runtime->invalidateModeVerification(1);
    EXPECT_EQ(h.state(1).diagnostic->modeVerification, c.after);
    // Invalidation adds no log line: only "Connected" remains.
    EXPECT_EQ(h.log(1).size(), 1U);
  }
}

TEST(ActivationRuntime, NotesReachOnlyConnectionsWithADiagnosticRecord) {
  RuntimeHarness h;
  h.admit(1, full);
  h.admit(2, full, std::nullopt, /*withDiagnostic=*/false);
  ModePreferenceEvidence preference;
  preference.status = ModePreferenceEvidence::Status::prioritizedForTrial;
  preference.scope = ModePreferenceEvidence::Scope::port;
  // Key 2 has no diagnostic record, so its notes are dropped but appendLog still reaches its log;
  // key 3 was never admitted, so every call is ignored and its state is null.
  for (const int key : {1, 2, 3}) {
    h.runtime->noteModeVerification(key, ModeVerification::verifiedForSession);
    h.runtime->noteModePreference(key, preference);
    h.runtime->appendLog(key, "note");
    h.runtime->syncDiagnostic(key);
  }
  EXPECT_EQ(h.state(1).diagnostic->modeVerification, ModeVerification::verifiedForSession);
  EXPECT_EQ(h.state(1).diagnostic->modePreference, preference);
  h.expectMirrored(1);
  EXPECT_FALSE(h.state(2).diagnostic.has_value());
  EXPECT_EQ(h.log(2).back(), "note");
  EXPECT_EQ(h.runtime->state(3), nullptr);
}

TEST(ActivationRuntime, TheLatestDiagnosticKeyIsTheNewestConnectionStillPresent) {
  RuntimeHarness h;
  EXPECT_EQ(h.runtime->latestDiagnosticKey(), std::nullopt);
  h.admit(30, single);
  h.admit(10, single);
  h.admit(20, single);
  // Latest means newest admission, not largest key: keys 30, 10 and 20 get ordinals 1, 2 and 3, so
  // 20 wins.
  EXPECT_EQ(h.runtime->latestDiagnosticKey(), 20);
  h.runtime->disconnect(20);
  // With 20 gone, key 10 (ordinal 2) beats key 30 (ordinal 1), and removing 30 leaves it so.
  EXPECT_EQ(h.runtime->latestDiagnosticKey(), 10);
  h.runtime->disconnect(30);
  EXPECT_EQ(h.runtime->latestDiagnosticKey(), 10);
  h.admit(30, single);  // a reconnection is a new admission with a new ordinal
  EXPECT_EQ(h.runtime->latestDiagnosticKey(), 30);
  // Ordinals keep counting across disconnects, so the fourth admission gets 4 even though key 30
  // was seen before.
  EXPECT_EQ(h.state(30).connectOrdinal, 4U);
  h.runtime->disconnect(10);
  h.runtime->disconnect(30);
  EXPECT_EQ(h.runtime->latestDiagnosticKey(), std::nullopt);
}

TEST(ActivationRuntime, AnAttemptOutlivingItsRuntimeSendsAndReportsNothing) {
  RuntimeHarness h;
  h.admit(1, single);
  h.answers.push_back(ActivationSendResult::failed(-5));
  // Both sends happen inside activate: the first is refused with -5 and the second is submitted,
  // so the window is pending.
  h.runtime->activate(1, {ActivationCandidate{3, {2, 0}, Source::genericPattern},
                          ActivationCandidate{3, {3, 0}, Source::genericPattern}});
  const auto announced = h.announced;
  // Copying the registry keeps the attempt's engine alive after the runtime is destroyed.
  const auto registry = h.registry;  // kept by someone else, with its running engine
  h.runtime.reset();
  h.schedulers[0]->advance(3000);
  // When the window ends, the orphaned attempt announces nothing, and the sent count stays at the
  // 2 reports from before the reset.
  EXPECT_EQ(h.announced, announced);
  EXPECT_EQ(h.sent.size(), 2U);
}

}  // namespace
}  // namespace orvelo
