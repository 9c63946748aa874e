/*
 * Tests the coordinator's Identify flow: opening a prompt with startIdentify, judging it with
 * identifyPromptState as the routing context moves, confirming or cancelling it, and the manual
 * selection that replaces it. Each test builds a RoutingWorld over a fake store and a recording
 * target, connects a touchscreen on token 1 and opens a prompt through openPrompt. It then changes
 * the world and checks both the returned outcomes and the coordinator's private prompt, pending
 * decision and session override through Access. A prompt is only confirmed after it is opened, and
 * each new opening replaces the one before. The last test calls canIdentify directly, without a
 * coordinator.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "monitorrouting/MonitorRoutingCoordinator.h"
#include "monitorrouting/MonitorTestSupport.h"
#include "monitorrouting/RoutingCoordinatorFixture.h"

namespace orvelo {
namespace {

using namespace orvelo::testing;
using P = SelectionProvenance;
using Reason = SessionRoutingOverride::Reason;

// Seeded into the counters to drive id exhaustion: nextSessionId at this value makes a
// confirmation fail with sessionIdExhausted, and nextPromptId at one below it lets exactly one
// prompt open.
constexpr std::uint64_t kMaxCounter = std::numeric_limits<std::uint64_t>::max();

// Two 1920 x 1080 displays side by side: slot 0 carries identity 1 and slot 1 carries identity 2,
// so pick(2, 1) names the second display and pick(1, 1) matches neither.
DisplayTopology twoScreens() { return topology({screen(0, 1), screen(1, 2)}); }

// A screen flagged as built-in, so that scoring can tell it apart from an external display.
DisplayInfo builtInDisplay(unsigned slot, unsigned identity) {
  DisplayInfo info = screen(slot, identity);
  info.isBuiltin = true;
  return info;
}

// An empty identity gives a selection for a display that reports none; the index is signed so that
// tests can pass -1.
DisplayTargetSelection pick(std::optional<unsigned> identity, std::int64_t index) {
  return DisplayTargetSelection{identity ? std::optional(displayIdentity(*identity)) : std::nullopt, index};
}

// Throws instead of returning an empty prompt, so a test whose setup fails to open one stops there
// and never confirms a prompt that does not exist.
IdentifyPrompt openPrompt(RoutingWorld& world, const DisplayTopology& displays) {
  const IdentifyAttempt attempt = world->startIdentify(displays, nullptr);
  if (!attempt.prompt()) throw std::runtime_error("no prompt opened");
  return *attempt.prompt();
}

// Each opening grants a new id and marks the earlier prompt superseded: confirming it is rejected
// as a stale session, cancelling it returns false and nothing is committed, while the newer prompt
// still commits durably.
TEST(MonitorRoutingIdentify, OpeningAgainSupersedesThePromptOnScreen) {
  RoutingWorld world;
  world.connect(1, touchscreen("SN-1"));
  const IdentifyPrompt first = openPrompt(world, twoScreens());
  const IdentifyPrompt second = openPrompt(world, twoScreens());
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(world->identifyPromptState(first), IdentifyPromptState::superseded);

  EXPECT_EQ(world->confirmIdentify(first, pick(2, 1)),
            IdentifyConfirmOutcome::selection(SelectionOutcome::rejectedInvalid(RejectionReason::staleIdentifySession)));
  EXPECT_FALSE(world->cancelIdentify(first));
  EXPECT_EQ(world->identifyPromptState(second), IdentifyPromptState::valid);
  EXPECT_EQ(world.target->commits, 0);
  EXPECT_EQ(world->confirmIdentify(second, pick(2, 1)).description(), "selection(committedDurable(1))");
}

// Each change is applied while a prompt is already open; the next opening must then be refused
// with the expected attempt, leave no active prompt and make the earlier prompt no longer valid.
TEST(MonitorRoutingIdentify, OpeningRefusalsLeaveNoPrompt) {
  struct Case {
    const char* name;
    std::function<void(RoutingWorld&)> change;
    DisplayTopology displays;
    IdentifyAttempt expected;
  };
  // Disconnecting token 1 leaves no authority; a second controller with the same serial needs
  // controller binding; a store read error comes back inside storeFailure unchanged; an empty
  // topology needs no confirmation.
  const Case cases[] = {
      {"no touchscreen", [](RoutingWorld& w) { w->deviceDisconnected(DeviceConnectionToken{1}); }, twoScreens(),
       IdentifyAttempt::unavailable(IdentifyUnavailable::noActiveAuthority)},
      {"identity seen on two controllers", [](RoutingWorld& w) { w.connect(2, touchscreen("SN-1")); }, twoScreens(),
       IdentifyAttempt::unavailable(IdentifyUnavailable::requiresControllerBinding)},
      {"unreadable store",
       [](RoutingWorld& w) { w.store->readError = StoreError::of(StoreError::Kind::loadCorrupt); }, twoScreens(),
       IdentifyAttempt::failed(IdentifyStartFailure::storeFailure(StoreError::of(StoreError::Kind::loadCorrupt)))},
      {"nothing to decide", [](RoutingWorld&) {}, topology({}), IdentifyAttempt::noConfirmationNeeded()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    world.connect(1, touchscreen("SN-1"));
    const IdentifyPrompt earlier = openPrompt(world, twoScreens());
    c.change(world);

    EXPECT_EQ(world->startIdentify(c.displays, nullptr), c.expected);
    EXPECT_FALSE(Access::activePrompt(*world));
    // Only "not valid" is checked, because the earlier prompt ends up in a different state in each
    // case.
    EXPECT_NE(world->identifyPromptState(earlier), IdentifyPromptState::valid);
  }
}

// The prompt lists every display in topology order with its score and reasons: slot 1, the one
// non-built-in display, scores 60 with soleExternalDisplay and both built-ins score 0. It also
// records the authority, topology generation, fingerprint, target state and topology at the moment
// of opening, and it becomes the active prompt.
TEST(MonitorRoutingIdentify, APromptOffersEveryDisplayAndRemembersWhatItWasOpenedOn) {
  RoutingWorld world;
  world.connect(1, touchscreen("SN-1"));
  // Scoring settles on the only external display without being sure of it.
  const DisplayTopology displays = topology({builtInDisplay(0, 1), screen(1, 2), builtInDisplay(2, 3)});

  const IdentifyPrompt prompt = openPrompt(world, displays);
  // candidate() takes the identity number, the topology index, the score and the reasons, in that
  // order.
  EXPECT_EQ(prompt.candidates,
            (std::vector{candidate(1, 0, 0, {}), candidate(2, 1, 60, {MonitorMatchReason::soleExternalDisplay}),
                         candidate(3, 2, 0, {})}));
  EXPECT_EQ(prompt.authority, world->currentAuthority());
  EXPECT_EQ(prompt.topologyGeneration, world->currentRoutingContext().topologyGeneration);
  EXPECT_EQ(prompt.fingerprint, touchscreen("SN-1"));
  EXPECT_EQ(prompt.targetState, world.target->state);
  EXPECT_EQ(prompt.frozenTopology, displays);
  EXPECT_EQ(Access::activePrompt(*world), prompt);
}

// Maps each change made after opening to the prompt's state: cancelling gives inactive, a display
// change gives staleTopology, a newly connected touchscreen gives staleAuthority, and a disconnect
// or failClosed both give noActive.
TEST(MonitorRoutingIdentify, TheVerdictOnAPromptFollowsTheRoutingContext) {
  struct Case {
    const char* name;
    std::function<void(RoutingWorld&, const IdentifyPrompt&)> change;
    IdentifyPromptState expected;
  };
  const Case cases[] = {
      {"unchanged", [](RoutingWorld&, const IdentifyPrompt&) {}, IdentifyPromptState::valid},
      {"cancelled", [](RoutingWorld& w, const IdentifyPrompt& p) { w->cancelIdentify(p); },
       IdentifyPromptState::inactive},
      {"display change", [](RoutingWorld& w, const IdentifyPrompt&) { w->topologyChanged(); },
       IdentifyPromptState::staleTopology},
      {"another touchscreen connected", [](RoutingWorld& w, const IdentifyPrompt&) { w.connect(2, touchscreen("SN-2")); },
       IdentifyPromptState::staleAuthority},
      {"the touchscreen left", [](RoutingWorld& w, const IdentifyPrompt&) { w->deviceDisconnected(DeviceConnectionToken{1}); },
       IdentifyPromptState::noActive},
      {"routing failed closed", [](RoutingWorld& w, const IdentifyPrompt&) { w->failClosed(); },
       IdentifyPromptState::noActive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    world.connect(1, touchscreen("SN-1"));
    const IdentifyPrompt prompt = openPrompt(world, twoScreens());
    c.change(world, prompt);
    EXPECT_EQ(world->identifyPromptState(prompt), c.expected);
  }
}

// A confirmation that arrives after a display change is rejected as stale, and no effect reaches
// any layer: no target commit, no store write and no session override.
TEST(MonitorRoutingIdentify, ADisplayChangeClosesThePromptWithoutCommitting) {
  RoutingWorld world;
  world.connect(1, touchscreen("SN-1"));
  const IdentifyPrompt prompt = openPrompt(world, twoScreens());
  world->topologyChanged();

  EXPECT_EQ(world->identifyPromptState(prompt), IdentifyPromptState::staleTopology);
  EXPECT_EQ(world->confirmIdentify(prompt, pick(2, 1)).description(),
            "selection(rejectedInvalid(staleIdentifySession))");
  EXPECT_EQ(world.target->commits, 0);
  EXPECT_EQ(world.store->writes, 0);
  EXPECT_FALSE(Access::sessions(*world).override());
}

// Which confirmations close the prompt, and which also settle the pending automatic decision.
TEST(MonitorRoutingIdentify, AConfirmationClosesThePromptUnlessThePickItselfWasWrong) {
  // The prompt stays open only for picks rejected as invalidCandidateOrTarget, so the user can
  // pick again. settlesPending must match requiresPointerRefresh and the absence of a pending
  // decision. The defaults let most rows give only their first five fields.
  struct Case {
    const char* name;
    DisplayTargetSelection selection;
    std::string outcome;
    bool promptStaysOpen;
    // The confirmation changed where touch goes: the pending decision is settled with it.
    bool settlesPending;
    std::function<void(RoutingWorld&)> change = [](RoutingWorld&) {};
    DisplayTopology displays = twoScreens();
    TouchscreenFingerprint fingerprint = touchscreen("SN-1");
    MonitorRoutingCounters counters = {};
  };
  // pick(1, 1) pairs identity 1 with index 1, where twoScreens puts identity 2. The 0 x 0 frame is
  // unusable. A manual target written between opening and confirming loses the compare-and-swap.
  // An exhausted session counter fails coordination. A display without identity, or a model-only
  // controller, commits for the session only.
  const Case cases[] = {
      {"the touched display", pick(2, 1), "selection(committedDurable(2))", false, true},
      {"a pick the prompt does not list", pick(1, 1), "selection(rejectedInvalid(invalidCandidateOrTarget))", true,
       false},
      {"a display without a usable frame", pick(2, 1), "selection(rejectedInvalid(invalidCandidateOrTarget))", true,
       false, [](RoutingWorld&) {}, topology({screen(0, 1), screen(1, 2, "Display", 0, 0)})},
      {"the shared choice changed meanwhile", pick(2, 1), "selection(targetCASLost)", false, false,
       [](RoutingWorld& w) { w.target->state = TargetState{pick(1, 0), P::manual, std::nullopt}; }},
      {"a shared choice of a newer version", pick(2, 1), "selection(rejectedInvalid(unsupportedLoadMode))", false,
       false, [](RoutingWorld& w) { w.target->mode = TargetStateLoadMode::unsupportedVersion; }},
      {"no Identify session left to grant", pick(2, 1), "coordinationFailure(sessionIdExhausted)", false, false,
       [](RoutingWorld&) {}, twoScreens(), touchscreen("SN-1"), MonitorRoutingCounters{.nextSessionId = kMaxCounter}},
      {"a display without identity", pick(std::nullopt, 1), "selection(committedSessionOnly)", false, true,
       [](RoutingWorld&) {}, topology({screen(0, 1), screen(1, std::nullopt)})},
      {"a model-only controller", pick(2, 1), "selection(committedSessionOnly)", false, true, [](RoutingWorld&) {},
       twoScreens(), touchscreen("", InstanceKeyTier::modelOnly)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world(c.counters);
    // A stored pairing puts every display in the prompt, usable or not.
    if (!c.fingerprint.isModelOnly()) world.keep(pairing(c.fingerprint, 1, P::autoConfirmed));
    world.connect(1, c.fingerprint);
    // Both controllers are connected before the prompt opens, so the second connection does not
    // turn this prompt stale as it does in the verdict table above.
    world.connect(2, touchscreen("SN-2"));
    const IdentifyPrompt prompt = openPrompt(world, c.displays);
    // With two touchscreens an automatic run leaves a decision for the user beside the prompt.
    ASSERT_EQ(world->runAutomaticDetection(c.displays, nullptr), DetectionOutcome::awaitingConfirmation());
    // The change lands after both the prompt and the pending decision exist, so it races the
    // confirmation.
    c.change(world);

    const IdentifyConfirmOutcome outcome = world->confirmIdentify(prompt, c.selection);
    EXPECT_EQ(outcome.description(), c.outcome);
    EXPECT_EQ(outcome.requiresPointerRefresh(), c.settlesPending);
    EXPECT_EQ(Access::activePrompt(*world).has_value(), c.promptStaysOpen);
    EXPECT_EQ(Access::pending(*world).has_value(), !c.settlesPending);
  }
}

// With a serial-number controller, a confirmation writes the shared target with autoConfirmed
// provenance and SN-1's key, and stores a mapping to identity 2. With a model-only controller it
// neither commits the target nor reads the store, and sets a session override with reason
// modelOnlyConfirmed instead.
TEST(MonitorRoutingIdentify, ConfirmedDisplaysBecomeTheSharedChoiceOrASessionOverride) {
  RoutingWorld world;
  world.connect(1, touchscreen("SN-1"));
  // The outcome is ignored here; only its effects on the target, the store and the sessions are
  // checked.
  world->confirmIdentify(openPrompt(world, twoScreens()), pick(2, 1));
  EXPECT_EQ(world.target->state, (TargetState{pick(2, 1), P::autoConfirmed, touchKey("SN-1")}));
  const auto stored = world.store->peek(touchKey("SN-1")).mapping;
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->displayIdentity, displayIdentity(2));
  EXPECT_EQ(stored->provenance, P::autoConfirmed);

  RoutingWorld modelOnly;
  modelOnly.connect(1, touchscreen("", InstanceKeyTier::modelOnly));
  modelOnly->confirmIdentify(openPrompt(modelOnly, twoScreens()), pick(2, 1));
  const auto& standing = Access::sessions(*modelOnly).override();
  ASSERT_TRUE(standing);
  EXPECT_EQ(standing->reason, Reason::modelOnlyConfirmed);
  EXPECT_EQ(standing->target, pick(2, 1));
  EXPECT_EQ(modelOnly.target->commits, 0);
  EXPECT_EQ(modelOnly.store->reads, 0);
}

// A manual choice that is accepted, including an identical one, replaces the shared state and
// clears both the session override and the open prompt. A rejected choice leaves all three as they
// were. The store is never written in either case.
TEST(MonitorRoutingIdentify, TheManualChoiceReplacesTheSharedDisplayAndWhatWasWaiting) {
  struct Case {
    const char* name;
    DisplayTargetSelection selection;
    ManualSelectionOutcome expected;
    TargetStateLoadMode mode = TargetStateLoadMode::supported;
  };
  using Rejection = ManualSelectionOutcome::ManualRejection;
  const Case cases[] = {
      {"the current choice again", pick(1, 0), ManualSelectionOutcome::acceptedIdentical()},
      {"another display", pick(2, 1), ManualSelectionOutcome::accepted()},
      {"a negative index", pick(2, -1), ManualSelectionOutcome::rejected(Rejection::invalidSelection)},
      {"a stored choice of a newer version", pick(2, 1),
       ManualSelectionOutcome::rejected(Rejection::unsupportedLoadMode), TargetStateLoadMode::unsupportedVersion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingWorld world;
    // Presetting a manual pick(1, 0) makes the first row identical to the current state.
    world.target->state = TargetState{pick(1, 0), P::manual, std::nullopt};
    world.target->mode = c.mode;
    world.connect(1, touchscreen("SN-1"));
    openPrompt(world, twoScreens());
    // The override is built from the current authority and topology generation, so it is still
    // current when the manual selection arrives.
    Access::sessions(*world).setOverride(SessionRoutingOverride{*world->currentAuthority(), pick(2, 1),
                                                                world->currentRoutingContext().topologyGeneration,
                                                                Reason::modelOnlyConfirmed, std::nullopt});
    const TargetState before = world.target->state;

    EXPECT_EQ(world->applyManualSelection(c.selection), c.expected);
    // Both accepted and acceptedIdentical count as accepted here.
    const bool accepted = c.expected.kind() != ManualSelectionOutcome::Kind::rejected;
    const TargetState after = accepted ? TargetState{c.selection, P::manual, std::nullopt} : before;
    EXPECT_EQ(world.target->state, after);
    // Only a changed choice commits; an identical one is accepted without a commit.
    EXPECT_EQ(world.target->commits, c.expected.kind() == ManualSelectionOutcome::Kind::accepted ? 1 : 0);
    EXPECT_EQ(Access::sessions(*world).override().has_value(), !accepted);
    EXPECT_EQ(Access::activePrompt(*world).has_value(), !accepted);
    EXPECT_EQ(world.store->writes, 0);
  }
}

// Seeded at max - 1, the first prompt takes that id and the next opening fails with
// promptIdExhausted, so the id never reaches max or wraps to 0. The failure repeats, leaves no
// active prompt, and does not exhaust routing itself.
TEST(MonitorRoutingIdentify, ThePromptCounterNeverWraps) {
  RoutingWorld world(MonitorRoutingCounters{.nextPromptId = kMaxCounter - 1});
  world.connect(1, touchscreen("SN-1"));
  EXPECT_EQ(openPrompt(world, twoScreens()).id, kMaxCounter - 1);

  const auto exhausted = IdentifyAttempt::failed(IdentifyStartFailure::promptIdExhausted());
  EXPECT_EQ(world->startIdentify(twoScreens(), nullptr), exhausted);
  EXPECT_FALSE(Access::activePrompt(*world));
  EXPECT_EQ(world->startIdentify(twoScreens(), nullptr), exhausted);
  // Only the prompt is refused: routing goes on.
  EXPECT_FALSE(world->isExhausted());
}

// The index must be non-negative and inside the topology, and the candidate's identity must match
// the display at that index; a display and candidate that both lack identity also match. mirrorA
// and mirrorB share one frame and identity 1, while apart carries identity 1 on another frame. A
// mirrored identity is refused for a durable controller, and is accepted for a model-only
// controller only at its first carrier. A repeated identity on separate frames is refused even for
// a model-only controller.
TEST(MonitorRoutingIdentify, WhichCandidatesTheFlowMayOffer) {
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    MonitorCandidate candidate;
    bool modelOnly;
    bool expected;
  };
  const Rect left(0, 0, 1920, 1080);
  const Rect right(1920, 0, 1920, 1080);
  const DisplayInfo mirrorA = display(left, displayIdentity(1), 101);
  const DisplayInfo mirrorB = display(left, displayIdentity(1), 102);
  const DisplayInfo apart = display(right, displayIdentity(1), 103);
  const Case cases[] = {
      {"unique identity", {screen(0, 1), screen(1, 2)}, candidate(2, 1, 0, {}), false, true},
      {"index beyond the topology", {screen(0, 1)}, candidate(1, 1, 0, {}), false, false},
      {"negative index", {screen(0, 1)}, candidate(1, -1, 0, {}), false, false},
      {"another display's identity", {screen(0, 1), screen(1, 2)}, candidate(1, 1, 0, {}), false, false},
      {"unusable frame", {screen(0, 1), screen(1, 2, "Display", 0, 0)}, candidate(2, 1, 0, {}), false, false},
      {"no identity on either side", {screen(0, std::nullopt)}, candidate(std::nullopt, 0, 0, {}), false, true},
      {"an identity for a display without one", {screen(0, std::nullopt)}, candidate(1, 0, 0, {}), false, false},
      {"mirrored identity, durable controller", {mirrorA, mirrorB}, candidate(1, 0, 0, {}), false, false},
      {"mirrored identity, model-only, first carrier", {mirrorA, mirrorB}, candidate(1, 0, 0, {}), true, true},
      {"mirrored identity, model-only, second carrier", {mirrorA, mirrorB}, candidate(1, 1, 0, {}), true, false},
      {"repeated identity on two outputs", {mirrorA, apart}, candidate(1, 0, 0, {}), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The third argument says whether the controller is model-only.
    EXPECT_EQ(canIdentify(topology(c.displays), c.candidate, c.modelOnly), c.expected);
  }
}

}  // namespace
}  // namespace orvelo
