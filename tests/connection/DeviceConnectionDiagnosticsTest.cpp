/*
 * Tests the diagnostic records the layer gives out: the live snapshot of a key, the latest record,
 * the full list and each Device Mode candidate's trial history. Stored records from storedRecord
 * are admitted into the runtime, and connections are added through Access. Each read is bracketed
 * by an Untouched capture, so a test fails if reading changes a stored diagnostic or connect
 * ordinal. ThreePlans builds a three-plan mode candidate sequence and runs trials on it to check
 * per-candidate outcomes.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "connection/ModeHistoryHarness.h"
#include "decoding/HIDReportParser.h"
#include "decoding/HidUsages.h"

namespace orvelo {
namespace {

using testsupport::DeviceConnectionHarness;
using testsupport::ModeHistoryHarness;
using Access = DeviceConnectionTestAccess;
using Candidate = DiagnosticSnapshot::DeviceModeCandidate;

// A candidate of Device Mode report 3 from `source`, nothing known of a trial.
Candidate candidateFrom(const std::string& source) {
  Candidate candidate;
  candidate.reportID = 3;
  candidate.source = source;
  return candidate;
}

// A record as connecting and an earlier capture release leave it: live fields from an earlier
// connection, element counters from an earlier input epoch, and Device Mode candidates.
DiagnosticSnapshot storedRecord(const std::string& name) {
  DiagnosticSnapshot record = DiagnosticSnapshot::make("1.4 (27)", 0x1234, 0x5678, name, "Maker", 4095, 4095, true, "",
                                                       0, {}, {}, 10, 10, std::nullopt, "descriptor",
                                                       ConnectionMode::fullDigitizer, {"connected"});
  // Each of these fields gets a non-empty value, so the tests can tell which ones a live read
  // replaces, clears or leaves as stored.
  record.inputObservation = InputObservationSnapshot{};
  record.parserComparison = ParserComparisonSnapshot{};
  record.inputDiagnostics = {"line of an earlier connection"};
  record.observedElementReleases = 4;
  record.unpublishedCompleteElementReleases = 1;
  record.unpublishedIncompleteElementReleases = 2;
  record.deviceModeCandidates = std::vector<Candidate>{candidateFrom("learned")};
  return record;
}

// What a diagnostic read must leave as it was.
struct Untouched {
  // Maps each key to its stored diagnostic and connect ordinal, which is all a read is checked
  // against.
  std::map<HIDDeviceKey, std::pair<std::optional<DiagnosticSnapshot>, std::uint64_t>> states;

  explicit Untouched(DeviceConnection& layer) {
    for (const auto& [key, state] : layer.runtime().states()) states[key] = {state.diagnostic, state.connectOrdinal};
  }
  // A fresh capture is compared with the one taken earlier.
  void check(DeviceConnection& layer) const { EXPECT_EQ(Untouched(layer).states, states); }
};

// A tip pressed and lifted on slot 0 without coordinates: a release that never reached a frame.
void pressAndLift(HIDReportParser& parser) {
  // Slot 0 is pressed and then lifted without coordinates; with flushOnTipRelease set, the parser
  // counts this as a release.
  parser.handleElement(hid::kPageDigitizer, hid::kUsageTipSwitch, 1, 0);
  parser.handleElement(hid::kPageDigitizer, hid::kUsageTipSwitch, 0, 0);
}

TEST(DeviceConnectionDiagnostics, TheLiveRecordIsTheStoredOneRefreshedFromItsConnection) {
  struct Case {
    const char* name;
    bool stored;
    bool connected;
    bool elementParser;
    int tipReleases;
    std::optional<HidStatus> managerOpen;  // none: the manager was never opened
  };
  const std::vector<Case> cases{
      {"connected without a stored record", false, true, true, 0, HidStatus::success},
      {"stored record without a connection", true, false, false, 0, std::nullopt},
      {"element parser with no release yet", true, true, true, 0, HidStatus::success},
      {"element parser after a release", true, true, true, 1, HidStatus::notPermitted},
      {"connection with no element parser", true, true, false, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceConnectionHarness h;
    if (c.managerOpen) h.hid->nextOpenResult = *c.managerOpen;
    // The manager is opened only in cases that give an open result, and that result is queued
    // first.
    const auto layer = h.make(c.managerOpen.has_value());
    const auto device = h.device({});
    const auto observation = InputStreamObservation::create(false, 0, false);
    HIDReportParser::FlushConfig framing;
    framing.flushOnTipRelease = true;
    const auto parser = HIDReportParser::create({0, 4095}, {0, 4095}, framing);
    for (int i = 0; i < c.tipReleases; ++i) pressAndLift(*parser);
    if (c.connected) {
      Access::addConnection(*layer, device->key(),
                            ConnectedDevice{.device = device,
                                            .parser = c.elementParser ? parser : nullptr,
                                            .name = "Panel",
                                            .inputObservation = observation});
    }
    DeviceConnection::Runtime::State state;
    if (c.stored) state.diagnostic = storedRecord("Panel");
    layer->runtime().admit(device->key(), std::move(state));
    const Untouched before(*layer);

    const auto live = layer->liveDiagnosticSnapshot(device->key());
    const auto latest = layer->latestDiagnostic();
    const auto all = layer->diagnosticSnapshots();
    before.check(*layer);
    // Without a stored record there is nothing to give, even for a live connection.
    if (!c.stored) {
      EXPECT_EQ(live, std::nullopt);
      EXPECT_EQ(latest, std::nullopt);
      EXPECT_TRUE(all.empty());
      continue;
    }
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(all, std::vector<DiagnosticSnapshot>{*live});
    auto expected = storedRecord("Panel");
    const auto managerStatus = c.managerOpen ? std::optional(statusCode(*c.managerOpen)) : std::nullopt;
    // A connection replaces the observation, the parser comparison and the input lines; without
    // one, all three are cleared from the stored record.
    if (c.connected) {
      expected.inputObservation = observation->snapshot(managerStatus);
      expected.parserComparison = observation->parserComparisonSnapshot();
      expected.inputDiagnostics = observation->lines();
    } else {
      expected.inputObservation.reset();
      expected.parserComparison.reset();
      expected.inputDiagnostics.clear();
    }
    // Element fields come from the parser only when one exists. The unpublished counters are taken
    // from it only after a release, so with no release the stored values 1 and 2 remain.
    if (c.connected && c.elementParser) {
      expected.elementAssembly = parser->config();
      expected.guidedElementFraming = parser->guidedFramingStatus();
      expected.observedElementReleases = c.tipReleases;
      if (c.tipReleases > 0) {
        expected.unpublishedCompleteElementReleases = parser->unpublishedCompleteReleases();
        expected.unpublishedIncompleteElementReleases = parser->unpublishedIncompleteReleases();
      }
    }
    EXPECT_EQ(*live, expected);

    // The latest record puts the manager's open result first, once an open was attempted.
    ASSERT_TRUE(latest.has_value());
    auto lines = expected.inputDiagnostics;
    // The latest record puts an open-result line first only for cases where an open was attempted.
    if (c.managerOpen == HidStatus::success) lines.insert(lines.begin(), "Manager open result: 0x00000000");
    if (c.managerOpen == HidStatus::notPermitted) lines.insert(lines.begin(), "Manager open result: 0xE00002E2");
    EXPECT_EQ(latest->inputDiagnostics, lines);
  }
}

TEST(DeviceConnectionDiagnostics, RecordsFollowAdmissionOrderThenTheCopiesKeptAtRelease) {
  DeviceConnectionHarness h;
  const auto layer = h.make();
  const auto laterKey = h.device({});
  const auto earlierKey = h.device({});
  const auto released = h.device({});
  // Admitted against key order, so a list in key order would be wrong.
  DeviceConnection::Runtime::State first;
  first.diagnostic = storedRecord("A");
  layer->runtime().admit(earlierKey->key(), std::move(first));
  DeviceConnection::Runtime::State second;
  second.diagnostic = storedRecord("B");
  layer->runtime().admit(laterKey->key(), std::move(second));
  h.touchscreenManager().matched(released);
  Access::discovered(*layer, released->key())->lastReleasedDiagnostic = storedRecord("C");

  const Untouched before(*layer);
  const auto latest = layer->latestDiagnostic();
  const auto all = layer->diagnosticSnapshots();
  before.check(*layer);

  ASSERT_TRUE(latest.has_value());
  // The latest record is the last one admitted, B; the list gives admitted records in admission
  // order and then the released copy.
  EXPECT_EQ(latest->productName, "B");
  std::vector<std::string> names;
  for (const auto& record : all) names.push_back(record.productName);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  // The copy kept at the release is given as it was kept, not refreshed.
  EXPECT_EQ(all.back(), storedRecord("C"));
}

// A matched touchscreen with a Device Mode report and three plans for it: 03 01 00 from a
// profile, 03 02 00 from the descriptor and 03 03 00 learned, all over the report 03 00 00.
struct ThreePlans {
  ModeHistoryHarness h;
  // Plugged once when the struct is built; every trial runs against this device.
  std::shared_ptr<SimHidDevice> device = h.plug();
  ModeCandidateSequence::Scope scope;
  std::vector<FeatureModePlan> plans;

  ThreePlans() {
    // The device is planned and connected before a sequence scope can be read for its record.
    h.plan(device);
    h.connect(device);
    scope = Access::modeSequenceScope(h.layer(), record()).value();
    const std::vector<std::pair<std::uint8_t, ActivationCandidate::Source>> made{
        {0x01, ActivationCandidate::Source::knownProfile},
        {0x02, ActivationCandidate::Source::descriptorField},
        {0x03, ActivationCandidate::Source::learned}};
    for (const auto& [mode, source] : made) {
      // Each plan writes report 3 with a mode byte of 01, 02 or 03 followed by 00, from the source
      // named beside it.
      ActivationCandidate candidate{.reportID = 3, .payload = {mode, 0x00}, .source = source};
      plans.push_back({.candidate = candidate,
                       .originalWireReport = ModeHistoryHarness::kOriginal,
                       .updatedWireReport = candidate.wireReport()});
    }
    record().modeSequence = ModeCandidateSequence(scope, plans);
  }
  DiscoveredTouchscreen& record() { return *h.record(device); }
  ModeCandidateSequence& sequence() { return *record().modeSequence; }

  // Writes the next plan, observes it (with `input` seen in the observation) and ends it with the
  // user reporting no response, then puts the original back.
  ModeCandidateSequence::Attempt tryNext(FeatureModePlan::RestoreOutcome restore, bool withInput) {
    // One random value serves as both epochs given to claimNext.
    const Uuid epoch = Uuid::random();
    const auto attempt = sequence().claimNext(scope, epoch, epoch, ModeHistoryHarness::kOriginal).value();
    const AdaptationTrial::Token token{Uuid::random(), Uuid::random()};
    sequence().recordSubmission(attempt, token);
    // The input summary is tied to the trial through the token's device session, which is what
    // lets the sequence credit it to this attempt.
    if (withInput) {
      InputObservationSnapshot input;
      input.inputEpoch = token.deviceSession;
      input.maximumObservedContacts = 1;
      input.frames = 5;
      sequence().recordInput(input, attempt);
    }
    // Each attempt is ended with no response and then restored, so every tried plan ends with its
    // restore outcome and a cleared journal.
    sequence().reportNoResponse(attempt);
    sequence().restored(attempt, restore, true);
    return attempt;
  }
};

TEST(DeviceConnectionDiagnostics, EachPlanShowsItsOwnTrialAndHistory) {
  ThreePlans p;
  ASSERT_EQ(p.sequence().plans().size(), 3u);
  // The first plan is tried without input and restored; the second is tried with input and found
  // already original.
  p.tryNext(FeatureModePlan::RestoreOutcome::restored, false);
  const auto second = p.tryNext(FeatureModePlan::RestoreOutcome::alreadyOriginal, true);

  // The layer remembers the second trial's failure; only the second plan has history keys.
  auto& record = p.record();
  // Only the second plan's keys are kept, so failure history exists for that plan alone.
  auto keys = record.modeCandidateKeys.at(0);
  ASSERT_EQ(keys.plan.updatedWireReport, p.plans[1].updatedWireReport);
  keys.plan = p.plans[1];
  record.modeCandidateKeys = {keys};
  // The saved failure makes the second candidate show a deferred automatic retry for a user report
  // of no response.
  const auto saved = p.h.layer().modeVerification().recordFailure(p.sequence().records().back(), keys, p.scope);
  ASSERT_EQ(saved, true);
  record.modeFailureHistorySaved[second.id] = true;
  // The current plan is the second one, though noted from another source.
  record.modePlan = p.plans[1];
  record.modePlan->candidate.source = ActivationCandidate::Source::learned;

  const Untouched before(p.h.layer());
  const auto candidates = p.h.layer().modeCandidateDiagnostics(record.attachmentID);
  const auto live = p.h.layer().liveDiagnosticSnapshot(p.device->key());
  before.check(p.h.layer());

  using Outcome = ModeSequenceOutcome;
  using Restore = FeatureModePlan::RestoreOutcome;
  // The third plan was never tried, so its candidate keeps only its report ID and source.
  std::vector<Candidate> expected{candidateFrom("knownProfile"), candidateFrom("descriptorField"),
                                  candidateFrom("learned")};
  expected[0].outcome = Outcome::userReportedNoResponse;
  expected[0].restoration = Restore::restored;
  expected[0].restorationJournalCleared = true;
  expected[0].continuationRequested = false;
  expected[1].selectedForTrial = true;
  expected[1].outcome = Outcome::userReportedNoResponse;
  expected[1].restoration = Restore::alreadyOriginal;
  expected[1].restorationJournalCleared = true;
  expected[1].input = ModeSequenceInputSummary{.maximumContacts = 1, .parsedFrames = 5};
  expected[1].continuationRequested = false;
  expected[1].deferredAutomaticRetry = ModeVerificationStore::FailureLayer::userReportedNoResponse;
  expected[1].failureHistorySaved = true;
  EXPECT_EQ(candidates, expected);
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(live->deviceModeCandidates, expected);
}

TEST(DeviceConnectionDiagnostics, WithoutASequenceTheStoredCandidatesStay) {
  ThreePlans p;
  auto& record = p.record();
  DeviceConnection::Runtime::State state;
  state.diagnostic = storedRecord("Panel");
  p.h.layer().runtime().admit(p.device->key(), std::move(state));
  const auto stored = storedRecord("Panel").deviceModeCandidates;

  // An unknown attachment, or none, gives no candidate list.
  EXPECT_EQ(p.h.layer().modeCandidateDiagnostics(Uuid::random()), std::nullopt);
  EXPECT_EQ(p.h.layer().modeCandidateDiagnostics(std::nullopt), std::nullopt);

  // Without a sequence there is no candidate list, and the live snapshot falls back to the stored
  // candidates.
  record.modeSequence.reset();
  EXPECT_EQ(p.h.layer().modeCandidateDiagnostics(record.attachmentID), std::nullopt);
  EXPECT_EQ(p.h.layer().liveDiagnosticSnapshot(p.device->key())->deviceModeCandidates, stored);

  // A sequence without a usable plan says so with an empty list.
  record.modeSequence = ModeCandidateSequence(p.scope, {});
  EXPECT_EQ(p.h.layer().liveDiagnosticSnapshot(p.device->key())->deviceModeCandidates, std::vector<Candidate>{});
}

TEST(DeviceConnectionDiagnostics, StatusRowsFollowDiscoveryEvenWhenADeviceIsMatchedAgain) {
  DeviceConnectionHarness h;
  const auto layer = h.make();
  const auto first = h.device({});
  const auto second = h.device({});
  h.touchscreenManager().matched(first);
  h.clock->advance(1);
  h.touchscreenManager().matched(second);
  h.clock->advance(1);
  // Removed and found again: its key is still the smallest, its attachment now the newest.
  h.touchscreenManager().removed(first);
  h.touchscreenManager().matched(first);

  const auto rows = layer->touchConnectionStatuses();
  ASSERT_EQ(rows.size(), 2u);
  // Rows follow discovery order, so the second device comes first and the matched-again first
  // device comes after it, despite its smaller key.
  EXPECT_EQ(rows[0].id, Access::discovered(*layer, second->key())->attachmentID);
  EXPECT_EQ(rows[1].id, Access::discovered(*layer, first->key())->attachmentID);
}

}  // namespace
}  // namespace orvelo
