/*
 * Table-driven tests that check MonitorAutoDetector::resolve and MonitorAutoDetector::rank against
 * MonitorAutoPolicy. Each resolve row gives a trigger, a display list, an optional controller
 * fingerprint, a peer count, an optional stored mapping and the current target state. The test
 * turns the display list into a topology, calls resolve, and compares both the resolution and the
 * action the policy derives from it. The rank test passes prepared candidate lists straight to
 * rank. It then checks that the durable mapping is written only for applyFreshAutomaticAndPersist,
 * and that a session override comes only from applySessionOnly.
 */
#include <gtest/gtest.h>

#include "monitorrouting/MonitorAutoDetector.h"
#include "monitorrouting/MonitorTestSupport.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;
using R = MonitorMatchReason;
using A = MonitorSelectionAction;
using C = MatchConfidence;
using Resolution = MonitorAutoResolution;
using P = SelectionProvenance;

// Builds a stored mapping from the key and model of controller(false, hash) to the identity of
// display `display`; the remaining fields stay empty. Rows that resolve with a different hash,
// such as "H2", get a mapping whose recorded fingerprint no longer matches, and every candidate
// then carries controllerFingerprintChanged.
StoredMonitorMapping displayPairing(unsigned display, P provenance = P::autoConfirmed, std::optional<std::string> hash = "H1") {
  const auto fingerprint = controller(false, std::move(hash));
  return StoredMonitorMapping{fingerprint.instanceKey, fingerprint.model, displayIdentity(display), provenance, {},
                              std::nullopt, std::nullopt};
}

// Builds the current selection of display `display`, or a selection with no identity when
// `display` is empty. `owner` lets rows tell a choice owned by the resolving controller from an
// unowned one or one owned by another controller.
TargetState state(std::optional<unsigned> display, P provenance, std::optional<InstanceKey> owner = std::nullopt) {
  return TargetState{DisplayTargetSelection{display ? std::optional(displayIdentity(*display)) : std::nullopt, 0},
                     provenance, std::move(owner)};
}

// Used as the owner of a confirmed choice. The "not protected" row shows that the resolving
// controller does not treat such a choice as its own, so its stored pairing wins.
InstanceKey otherController() { return InstanceKey{InstanceKeyTier::serialNumber, 0x1234, 0x5678, "SN-2"}; }

// One resolve scenario. `peers` is passed straight to resolve; with a model-only fingerprint, a
// value of 1 adds modelOnlyCollision to every candidate and forces an ambiguous result. `expected`
// and `action` are checked separately because the action comes from the policy.
struct ResolutionRow {
  const char* name;
  DetectionTrigger trigger;
  std::vector<DisplayInfo> displays;
  std::optional<TouchscreenFingerprint> fingerprint;
  std::int64_t peers;
  std::optional<StoredMonitorMapping> stored;
  TargetState current;
  Resolution expected;
  A action;
};

// Two externals: 1 at index 0, 2 at index 1.
std::vector<DisplayInfo> twoExternals() { return {monitor(0, 1), monitor(1, 2)}; }

TEST(AutoResolution, StepsDecideInOrder) {
  // Most rows run under the automatic trigger. Under userReidentify or userInitiated, a stored
  // pairing or manual choice that would otherwise be kept is only offered inside an ambiguous
  // result.
  const auto trigger = DetectionTrigger::automatic;
  // An empty selection with provenance none adds no evidence, so rows using it are decided by the
  // stored pairing or by scoring.
  const auto none = state(std::nullopt, P::none);
  // What plain scoring yields for twoExternals(): both displays at 0 with noEvidence, so no leader
  // exists and confirmation is requested.
  const auto scoredPair = Resolution::ambiguous({candidate(1, 0, 0, {R::noEvidence}), candidate(2, 1, 0, {R::noEvidence})});
  // Rules the rows fix. A stored pairing counts only with provenance autoConfirmed and a matching
  // fingerprint. Found once, it gives score 100, high confidence and applyStoredPairing. If it is
  // absent, the result is storedMappingAbsent with temporaryFallback. If its identity appears
  // twice, the result is ambiguous. An unowned manual choice, or the controller's own confirmed
  // one, beats the stored pairing with storedManual at 100. If that choice has no identity or is
  // absent, the result is currentSelectionAbsent.
  const std::vector<ResolutionRow> rows{
      {"no fingerprint", trigger, twoExternals(), std::nullopt, 0, displayPairing(2), none, Resolution::noMatch(),
       A::preserveCurrent},
      {"invalid fingerprint", trigger, twoExternals(),
       TouchscreenFingerprint{InstanceKey{InstanceKeyTier::serialNumber, 0, 0, ""}, TouchscreenModel()}, 0, displayPairing(2),
       none, Resolution::noMatch(), A::preserveCurrent},
      {"no displays", trigger, {}, controller(), 0, displayPairing(2), none, Resolution::noMatch(), A::preserveCurrent},
      {"a pairing made without confirmation is ignored", trigger, twoExternals(), controller(), 0,
       displayPairing(2, P::autoHighConfidence), none, scoredPair, A::requestConfirmation},
      {"pairing of another controller under the same identity", trigger, twoExternals(), controller(false, "H2"), 0,
       displayPairing(2), none,
       Resolution::ambiguous({candidate(1, 0, 0, {R::controllerFingerprintChanged}),
                              candidate(2, 1, 0, {R::controllerFingerprintChanged})}),
       A::requestConfirmation},
      {"stored display found once", trigger, twoExternals(), controller(), 0, displayPairing(2), none,
       Resolution::selected(candidate(2, 1, 100, {R::priorPairing}), C::high, A::applyStoredPairing),
       A::applyStoredPairing},
      {"stored display absent", trigger, twoExternals(), controller(), 0, displayPairing(3), none,
       Resolution::storedMappingAbsent(displayPairing(3), 0), A::temporaryFallback},
      {"stored display mirrored", trigger, {monitor(0, 1), monitor(1, 2), monitor(2, 2)}, controller(), 0, displayPairing(2),
       none,
       Resolution::ambiguous({candidate(2, 1, 0, {R::ambiguousEqualCandidates}),
                              candidate(2, 2, 0, {R::ambiguousEqualCandidates})}),
       A::requestConfirmation},
      {"stored display on reidentify", DetectionTrigger::userReidentify, twoExternals(), controller(), 0, displayPairing(2),
       none, Resolution::ambiguous({candidate(1, 0, 0, {R::noEvidence}), candidate(2, 1, 100, {R::priorPairing})}),
       A::requestConfirmation},
      {"unowned manual choice found once", trigger, twoExternals(), controller(), 0, displayPairing(2), state(1, P::manual),
       Resolution::selected(candidate(1, 0, 100, {R::storedManual}), C::high, A::preserveCurrent),
       A::preserveCurrent},
      {"unowned manual choice offered on a user request", DetectionTrigger::userInitiated, twoExternals(), controller(),
       0, std::nullopt, state(1, P::legacyMigrated), Resolution::ambiguous({candidate(1, 0, 100, {R::storedManual})}),
       A::requestConfirmation},
      {"unowned manual choice on reidentify", DetectionTrigger::userReidentify, twoExternals(), controller(), 0,
       std::nullopt, state(2, P::manual),
       Resolution::ambiguous({candidate(1, 0, 0, {R::noEvidence}), candidate(2, 1, 100, {R::storedManual})}),
       A::requestConfirmation},
      {"unowned manual choice without identity", trigger, twoExternals(), controller(), 0, displayPairing(2),
       state(std::nullopt, P::manual), Resolution::currentSelectionAbsent(std::nullopt, 0), A::temporaryFallback},
      {"unowned manual choice absent", trigger, twoExternals(), controller(), 0, std::nullopt, state(5, P::manual),
       Resolution::currentSelectionAbsent(displayIdentity(5), 0), A::temporaryFallback},
      {"own confirmed choice", trigger, twoExternals(), controller(), 0, displayPairing(2),
       state(1, P::autoConfirmed, controller().instanceKey),
       Resolution::selected(candidate(1, 0, 100, {R::storedManual}), C::high, A::preserveCurrent),
       A::preserveCurrent},
      {"another controller's confirmed choice is not protected", trigger, twoExternals(), controller(), 0, displayPairing(2),
       state(1, P::autoConfirmed, otherController()),
       Resolution::selected(candidate(2, 1, 100, {R::priorPairing}), C::high, A::applyStoredPairing),
       A::applyStoredPairing},
      {"model only with a peer", trigger, twoExternals(), controller(true), 1, std::nullopt, none,
       Resolution::ambiguous({candidate(1, 0, 0, {R::modelOnlyCollision, R::modelOnlySessionOnly}),
                              candidate(2, 1, 0, {R::modelOnlyCollision, R::modelOnlySessionOnly})}),
       A::requestConfirmation},
      {"model only with a peer under an unowned manual choice", trigger, twoExternals(), controller(true), 1,
       std::nullopt, state(1, P::manual),
       Resolution::ambiguous({candidate(1, 0, 0, {R::modelOnlyCollision, R::modelOnlySessionOnly}),
                              candidate(2, 1, 0, {R::modelOnlyCollision, R::modelOnlySessionOnly})}),
       A::requestConfirmation},
      {"model only alone with one external", trigger, {monitor(0, 1)}, controller(true), 0, std::nullopt, none,
       Resolution::selected(candidate(1, 0, 100, {R::modelOnlySessionOnly, R::soleDisplay}), C::high,
                            A::applySessionOnly),
       A::applySessionOnly},
      {"model only alone with two externals", trigger, {monitor(0, 1, true), monitor(1, 2)}, controller(true), 0,
       std::nullopt, none,
       Resolution::selected(candidate(2, 1, 60, {R::modelOnlySessionOnly, R::soleExternalDisplay}), C::medium,
                            A::requestConfirmation),
       A::requestConfirmation},
      {"model only alone under an unowned manual choice", trigger, twoExternals(), controller(true), 0, std::nullopt,
       state(2, P::manual),
       Resolution::selected(candidate(2, 1, 100, {R::storedManual}), C::high, A::preserveCurrent),
       A::preserveCurrent},
      {"one built-in display", trigger, {monitor(0, 1, true)}, controller(), 0, std::nullopt, none,
       Resolution::selected(candidate(1, 0, 100, {R::builtinDeprioritized, R::soleDisplay}), C::medium,
                            A::requestConfirmation),
       A::requestConfirmation},
      {"one non-touch display", trigger, {monitor(0, 1, false, "ZZZ0019")}, controller(), 0, std::nullopt, none,
       Resolution::selected(candidate(1, 0, 100, {R::catalogNonTouchModel, R::soleDisplay}), C::medium,
                            A::requestConfirmation),
       A::requestConfirmation},
      {"one display without a usable frame", trigger, {monitor(0, 1, false, std::nullopt, "Display", 0, 0)},
       controller(), 0, std::nullopt, none, Resolution::noMatch(), A::preserveCurrent},
      {"scoring decides between a built-in and an external", trigger, {monitor(0, 1, true), monitor(1, 2)},
       controller(), 0, std::nullopt, none,
       Resolution::selected(candidate(2, 1, 60, {R::soleExternalDisplay}), C::medium, A::requestConfirmation),
       A::requestConfirmation},
  };
  // A default-constructed policy maps each resolution to the action compared in every row.
  const MonitorAutoPolicy policy;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // No documented displays, so these rows get no catalog-association evidence; only the listings
    // in the shared display model fixture take part.
    const std::vector<CompatibilityHint::Display> documented;
    // Absent optionals become null pointers. The "no fingerprint" row depends on this to reach
    // noMatch before any display is scored.
    const auto answer =
        MonitorAutoDetector::resolve(row.trigger, topology(row.displays), row.fingerprint ? &*row.fingerprint : nullptr,
                                     row.peers, row.stored ? &*row.stored : nullptr, row.current, &testing::sharedDisplayModelFixture(),
                                     MonitorAutoDetector::DocumentedDisplays(documented));
    // caseName() is streamed on failure to show which resolution case was produced.
    EXPECT_EQ(answer, row.expected) << answer.caseName();
    // For selected results the policy returns the action carried inside the resolution. Ambiguous
    // results give requestConfirmation, noMatch gives preserveCurrent, and either absence case
    // gives temporaryFallback.
    EXPECT_EQ(policy.action(answer), row.action);
  }
}

// Traced margins: 100 against 60 is selected with high confidence and persisted, while 100 against
// 61 drops to medium with confirmation. 60 against -30 is selected at medium, but 80 against 60
// stays ambiguous. A leader at 0 counts only when it carries catalogNonTouchModel and has rivals.
TEST(AutoResolution, RankingPicksOnlyAClearLeader) {
  struct Row {
    const char* name;
    std::vector<MonitorCandidate> candidates;
    // When set, a lone candidate at 100 is only medium confidence and needs confirmation.
    bool modelOnly;
    Resolution expected;
  };
  // Shared fixtures: a sole external at 60, a built-in at -30 and a prior pairing at 100.
  const auto sole = candidate(1, 0, 60, {R::soleExternalDisplay});
  const auto builtin = candidate(2, 1, -30, {R::builtinDeprioritized});
  const auto hundred = candidate(1, 0, 100, {R::priorPairing});
  const std::vector<Row> rows{
      {"empty", {}, false, Resolution::noMatch()},
      {"sole external over built in", {sole, builtin}, false,
       Resolution::selected(sole, C::medium, A::requestConfirmation)},
      {"aspect match does not break a tie",
       {candidate(1, 0, 80, {R::aspectRatioMatch, R::catalogModelAssociation}),
        candidate(2, 1, 60, {R::catalogModelAssociation})},
       false,
       Resolution::ambiguous({candidate(1, 0, 80, {R::aspectRatioMatch, R::catalogModelAssociation}),
                              candidate(2, 1, 60, {R::catalogModelAssociation})})},
      {"nothing above zero", {candidate(1, 0, 0, {R::noEvidence}), builtin}, false, Resolution::noMatch()},
      {"a non-touch leader at zero is offered",
       {candidate(1, 0, 0, {R::catalogNonTouchModel}), builtin},
       false,
       Resolution::ambiguous({candidate(1, 0, 0, {R::catalogNonTouchModel}), builtin})},
      {"a lone non-touch candidate is not", {candidate(1, 0, 0, {R::catalogNonTouchModel})}, false,
       Resolution::noMatch()},
      {"dominant leader", {hundred, candidate(2, 1, 60, {R::noEvidence})}, false,
       Resolution::selected(hundred, C::high, A::applyFreshAutomaticAndPersist)},
      {"leader within the margin", {hundred, candidate(2, 1, 61, {R::noEvidence})}, false,
       Resolution::selected(hundred, C::medium, A::requestConfirmation)},
      {"alone at 100", {hundred}, false, Resolution::selected(hundred, C::high, A::applyFreshAutomaticAndPersist)},
      {"alone at 100 for a model-only controller", {hundred}, true,
       Resolution::selected(hundred, C::medium, A::requestConfirmation)},
      {"alone at 100 without identity", {candidate(std::nullopt, 0, 100, {R::identityLess})}, false,
       Resolution::selected(candidate(std::nullopt, 0, 100, {R::identityLess}), C::medium, A::requestConfirmation)},
      {"alone at 100 on a catalog listing", {candidate(1, 0, 100, {R::catalogTouchscreenModel})}, false,
       Resolution::selected(candidate(1, 0, 100, {R::catalogTouchscreenModel}), C::medium, A::requestConfirmation)},
  };
  const MonitorAutoPolicy policy;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // rank sees only the candidates and the model-only flag, not the trigger or the stored state.
    const auto answer = MonitorAutoDetector::rank(row.candidates, row.modelOnly);
    EXPECT_EQ(answer, row.expected) << answer.caseName();
    const auto action = policy.action(answer);
    // Across every row, a durable mapping is written exactly when the action is
    // applyFreshAutomaticAndPersist.
    EXPECT_EQ(policy.writesDurableMapping(action), action == A::applyFreshAutomaticAndPersist);
    EXPECT_FALSE(policy.installsSessionOverride(action));
  }
  // applySessionOnly, which resolve returns for a model-only controller alone with one external
  // display, is the action that installs a session override.
  EXPECT_TRUE(policy.installsSessionOverride(A::applySessionOnly));
}

}  // namespace
}  // namespace orvelo
