/*
 * Checks the logic behind the identify-display overlay without opening any window.
 * IdentifyCandidateModel turns a prompt's candidates into lettered rows, an instruction and an
 * optional preselection. classify maps a confirmation outcome, together with the prompt state seen
 * afterwards, to success, retryable or terminal. IdentifyPresentationLifecycle gates confirm,
 * publication and close calls through its phases until a single teardown is committed. Small
 * static helpers place the control panel and decide whether the identify button shows. promptOver
 * builds every prompt from fixture displays and candidates, so each test states only the topology
 * and rows it needs.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "monitorrouting/IdentifyCandidateModel.h"
#include "monitorrouting/IdentifyControlPanel.h"
#include "monitorrouting/IdentifyPresentationLifecycle.h"
#include "monitorrouting/MonitorTestSupport.h"
#include "monitorrouting/RoutingCoordinatorFixture.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {

// Exposes IdentifyCandidateModel::positionalLabel to the label test below; it is declared in
// orvelo itself, outside the anonymous namespace.
class IdentifyCandidateModelTestAccess {
 public:
  static std::string label(std::int64_t index) { return IdentifyCandidateModel::positionalLabel(index); }
};

namespace {

using namespace orvelo::testing;
using Lifecycle = IdentifyPresentationLifecycle;
using Phase = Lifecycle::Phase;

// Expected instructions, compared verbatim with model.instruction, so any change of wording in the
// model must be made here too.
const char* const kPickText = "Select the letter shown on the touchscreen, then confirm.";
const char* const kIndistinguishableText =
    "Orvelo can’t distinguish these displays here. Choose Cancel, then open Check Touch Input in Screen & connection.";
const char* const kWaitText = "Wait for the display picture to return, then open Identify Display again.";

// Builds a prompt with the fixed id 7 and either a serial-number fingerprint or an empty
// model-only one, and freezes the given displays as its topology so rows are resolved against
// them.
IdentifyPrompt promptOver(std::vector<DisplayInfo> displays, std::vector<MonitorCandidate> candidates,
                          bool modelOnly = false) {
  IdentifyPrompt prompt;
  prompt.id = 7;
  prompt.fingerprint = modelOnly ? touchscreen("", InstanceKeyTier::modelOnly) : touchscreen("SN-1");
  prompt.candidates = std::move(candidates);
  prompt.frozenTopology = topology(std::move(displays));
  return prompt;
}

// Reading A as 1 through Z as 26, a label's value minus one is its index: AA is 1×26+1−1 = 26, BA
// is 2×26+1−1 = 52, ZZ is 26×26+26−1 = 701, and 702 rolls over to AAA.
TEST(IdentifyCandidateModel, LabelsCountLikeSpreadsheetColumns) {
  const std::vector<std::pair<std::int64_t, std::string>> labels = {
      {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
  for (const auto& [index, label] : labels) EXPECT_EQ(IdentifyCandidateModelTestAccess::label(index), label) << index;

  // Rows are lettered by their place in the list, whatever display they stand for.
  std::vector<MonitorCandidate> many;
  // Indexes 40 down to 14 all lie past the single display, so these rows stand for absent
  // displays, yet they are still lettered A through AA by list position.
  for (std::int64_t i = 0; i < 27; ++i) many.push_back(candidate(std::nullopt, 40 - i, 0, {}));
  const IdentifyCandidateModel model(promptOver({screen(0, 1)}, many), nullptr);
  ASSERT_EQ(model.rows.size(), 27u);
  EXPECT_EQ(model.rows[0].label, "A");
  EXPECT_EQ(model.rows[25].label, "Z");
  EXPECT_EQ(model.rows[26].label, "AA");
}

TEST(IdentifyCandidateModel, RowsNameEachCandidateAndSayWhetherItCanBeConfirmed) {
  const DisplayModelCatalog catalog = displayModelFixture();
  // Display at index 3 with identity 4, whose model key the catalog knows and whose system name is
  // Generic; with a catalog, the catalog's name takes precedence.
  const DisplayInfo named = monitor(3, 4, false, "ZZZ0021", "Generic");
  // Names are trimmed of surrounding white space, and a name that is all white space falls back to
  // a numbered default, here Display 3 for the display at index 2.
  const IdentifyPrompt prompt =
      promptOver({screen(0, 1, "  Studio\n"), screen(1, 2), screen(2, 3, " \t\n"), named},
                 {candidate(1, 0, 0, {}), candidate(3, 2, 0, {}), candidate(9, 7, 0, {}), candidate(1, 1, 0, {}),
                  candidate(4, 3, 0, {})});

  const IdentifyCandidateModel model(prompt, &catalog);
  using Row = IdentifyCandidateModel::Row;
  // Row C names identity 9, which no display has, so it gets an empty frame and cannot be
  // confirmed; row D points at index 1 with identity 1, so it takes that index's name and frame
  // but still cannot be confirmed.
  const std::vector<Row> expected = {
      {"A", displayIdentity(1), 0, "Studio", screen(0, 1).appKitFrame, true, {displayIdentity(1), 0}},
      {"B", displayIdentity(3), 2, "Display 3", screen(2, 3).appKitFrame, true, {displayIdentity(3), 2}},
      {"C", displayIdentity(9), 7, "Unavailable display", Rect(), false, {displayIdentity(9), 7}},
      // The identity does not match the display at the index.
      {"D", displayIdentity(1), 1, "Display", screen(1, 2).appKitFrame, false, {displayIdentity(1), 1}},
      {"E", displayIdentity(4), 3, "Acme Ten", named.appKitFrame, true, {displayIdentity(4), 3}},
  };
  ASSERT_EQ(model.rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(model.rows[i], expected[i]) << expected[i].label;
  EXPECT_EQ(model.instruction, kPickText);
  // With several rows, nothing is preselected.
  EXPECT_FALSE(model.initialSelectionIndex);

  // Without a catalog the system name stands.
  EXPECT_EQ(IdentifyCandidateModel(prompt, nullptr).rows[4].displayName, "Generic");
}

TEST(IdentifyCandidateModel, InstructionAndPreselection) {
  struct Case {
    const char* name;
    std::vector<DisplayInfo> displays;
    std::vector<MonitorCandidate> candidates;
    const char* instruction;
    std::optional<std::int64_t> initial;
  };
  // Only a single display with a single confirmable row is preselected, at index 0. A sole row
  // that cannot be confirmed switches to the indistinguishable text, and a display with zero width
  // and height switches to the wait text. A second display or a second row keeps the plain pick
  // text with no preselection.
  const Case cases[] = {
      {"one display, eligible", {screen(0, 1)}, {candidate(1, 0, 0, {})}, kPickText, 0},
      {"one display, not eligible", {screen(0, 1)}, {candidate(2, 0, 0, {})}, kIndistinguishableText, std::nullopt},
      {"one display, no picture", {screen(0, 1, "Display", 0, 0)}, {candidate(1, 0, 0, {})}, kWaitText, std::nullopt},
      {"two displays", {screen(0, 1), screen(1, 2)}, {candidate(1, 0, 0, {}), candidate(2, 1, 0, {})}, kPickText,
       std::nullopt},
      {"one display, two rows", {screen(0, 1)}, {candidate(1, 0, 0, {}), candidate(2, 3, 0, {})}, kPickText,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IdentifyCandidateModel model(promptOver(c.displays, c.candidates), nullptr);
    EXPECT_EQ(model.instruction, c.instruction);
    EXPECT_EQ(model.initialSelectionIndex, c.initial);
  }
}

TEST(IdentifyConfirmEffect, ClassifiesConfirmationResults) {
  using K = SelectionOutcome::Kind;
  using S = IdentifyPromptState;
  using E = IdentifyConfirmEffect;
  // Wraps a selection kind that carries no payload as a confirm outcome.
  const auto plain = [](K kind) { return IdentifyConfirmOutcome::selection(SelectionOutcome::plain(kind)); };
  struct Case {
    IdentifyConfirmOutcome outcome;
    S post;
    E expected;
  };
  // An outcome that committed anything counts as success whatever state the prompt is in
  // afterwards. A lost CAS, a target-only commit or a rejection is retryable while the prompt is
  // still valid and terminal once it is stale or superseded. A coordination failure is terminal
  // even on a valid prompt.
  const Case cases[] = {
      {plain(K::committedSessionOnly), S::staleTopology, E::success},
      {IdentifyConfirmOutcome::selection(SelectionOutcome::committedDurable(3)), S::valid, E::success},
      {IdentifyConfirmOutcome::selection(
           SelectionOutcome::committedTargetAuxiliaryRollbackFailed(StoreError::ioFailure("disk"))),
       S::inactive, E::success},
      {plain(K::committedTargetMappingDeferred), S::superseded, E::success},
      {plain(K::targetCASLost), S::valid, E::retryable},
      {plain(K::targetCASLost), S::staleTopology, E::terminal},
      {plain(K::committedTargetOnly), S::valid, E::retryable},
      {IdentifyConfirmOutcome::selection(SelectionOutcome::rejectedInvalid(RejectionReason::invalidCandidateOrTarget)),
       S::valid, E::retryable},
      {IdentifyConfirmOutcome::selection(SelectionOutcome::rejectedInvalid(RejectionReason::invalidCandidateOrTarget)),
       S::superseded, E::terminal},
      {IdentifyConfirmOutcome::coordinationFailure(CoordinationError::staleTopology), S::valid, E::terminal},
  };
  for (const auto& c : cases) {
    // The outcome's description and the state name go into the failure message so the cases can be
    // told apart.
    EXPECT_EQ(classify(c.outcome, c.post), c.expected) << c.outcome.description() << " then " << toString(c.post);
  }
}

TEST(IdentifyPresentationLifecycle, ARetryableConfirmationDefersPublicationsUntilItReturns) {
  Lifecycle overlay(5);
  // While a confirm is in flight, a second beginConfirm is refused, and a publication is not
  // applied but remembered as a deferred invalidation.
  EXPECT_TRUE(overlay.beginConfirm());
  EXPECT_FALSE(overlay.beginConfirm());  // a second click while confirming
  EXPECT_FALSE(overlay.notePublication());
  EXPECT_TRUE(overlay.hasDeferredInvalidation());

  // A retryable result returns the overlay to active so the user can choose again.
  EXPECT_EQ(overlay.finishConfirm(IdentifyConfirmEffect::retryable), Lifecycle::ConfirmDisposition::reactivate);
  EXPECT_EQ(overlay.phase(), Phase::active);
  // The deferred invalidation is handed out exactly once, after which publications apply directly
  // and the lifecycle compares equal to a fresh one with the same id.
  EXPECT_TRUE(overlay.consumeDeferredInvalidation());
  EXPECT_FALSE(overlay.consumeDeferredInvalidation());
  EXPECT_TRUE(overlay.notePublication());
  EXPECT_EQ(overlay, Lifecycle(5));
  // Not confirming: nothing to finish.
  EXPECT_EQ(overlay.finishConfirm(IdentifyConfirmEffect::success), Lifecycle::ConfirmDisposition::reactivate);
  EXPECT_EQ(overlay.phase(), Phase::active);
}

TEST(IdentifyPresentationLifecycle, EveryEndingTearsDownOnce) {
  struct Case {
    const char* name;
    std::function<void(Lifecycle&)> end;
    // Whether the ending call told the owner to report a cancellation.
    bool reportsCancel;
  };
  // Captured by reference so the close lambdas can hand beginClose's result back to the loop; it
  // is reset before each case.
  bool told = false;
  // The bool from beginClose tells the owner whether to report a cancellation: true for a user
  // cancel or an outside close, even mid-confirm, and false for a silent supersede. Endings driven
  // by a confirm result report nothing.
  const Case cases[] = {
      {"success", [](Lifecycle& l) {
         l.beginConfirm();
         EXPECT_EQ(l.finishConfirm(IdentifyConfirmEffect::success), Lifecycle::ConfirmDisposition::teardown);
       }, false},
      {"terminal result", [](Lifecycle& l) {
         l.beginConfirm();
         EXPECT_EQ(l.finishConfirm(IdentifyConfirmEffect::terminal), Lifecycle::ConfirmDisposition::teardown);
       }, false},
      {"user cancel", [&](Lifecycle& l) { told = l.beginClose(Lifecycle::CloseReason::userCancel); }, true},
      {"closed from outside while confirming", [&](Lifecycle& l) {
         l.beginConfirm();
         told = l.beginClose(Lifecycle::CloseReason::externalClose);
       }, true},
      {"silently superseded", [&](Lifecycle& l) { told = l.beginClose(Lifecycle::CloseReason::silentSupersede); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    told = false;
    Lifecycle overlay(9);
    c.end(overlay);
    EXPECT_EQ(told, c.reportsCancel);
    EXPECT_EQ(overlay.phase(), Phase::tearingDown);

    // Once tearing down, every further request is refused, and a late confirm result still answers
    // teardown, so a stray callback cannot reopen the overlay.
    EXPECT_FALSE(overlay.beginClose(Lifecycle::CloseReason::userCancel));
    EXPECT_FALSE(overlay.beginConfirm());
    EXPECT_FALSE(overlay.notePublication());
    EXPECT_EQ(overlay.finishConfirm(IdentifyConfirmEffect::retryable), Lifecycle::ConfirmDisposition::teardown);
    // commitTeardown succeeds exactly once and moves to finished; after that, even a close is
    // refused.
    EXPECT_TRUE(overlay.commitTeardown());
    EXPECT_FALSE(overlay.commitTeardown());
    EXPECT_EQ(overlay.phase(), Phase::finished);
    EXPECT_FALSE(overlay.beginClose(Lifecycle::CloseReason::externalClose));
  }
  // A lifecycle that never began closing cannot commit a teardown.
  EXPECT_FALSE(Lifecycle(1).commitTeardown());
}

TEST(IdentifyPresentationLifecycle, TheOwnerForgetsOnlyTheCurrentOverlay) {
  // The owner clears its reference only when the id it holds equals the ending overlay's id; a
  // newer overlay (5) or no held id leaves it alone.
  EXPECT_TRUE(Lifecycle::ownerShouldClear(4, 4));
  EXPECT_FALSE(Lifecycle::ownerShouldClear(5, 4));
  EXPECT_FALSE(Lifecycle::ownerShouldClear(std::nullopt, 4));
}

TEST(IdentifyControlPanelPlacement, SitsInsideTheTopRightCorner) {
  struct Case {
    const char* name;
    Size window;
    Rect frame;
    double inset;
    Point expected;
  };
  // Expected origins follow x = minX + width − window width − inset and y = minY + height − window
  // height − inset, so a 1000×800 frame, a 100×50 window and inset 20 give (880, 730), and from
  // origin (−1920, 200) they give (−120, 1210). A window larger than the frame is centred,
  // (300−400)/2 = −50. An inset wider than the 10-point slack pins the window to the near edge at
  // 0, and a negative inset is clamped, so 920 becomes 900.
  const Case cases[] = {
      {"larger than the frame: centred", {400, 300}, Rect(0, 0, 300, 200), 20, {-50, -50}},
      {"inset from the corner", {100, 50}, Rect(0, 0, 1000, 800), 20, {880, 730}},
      {"frame away from the origin", {100, 50}, Rect(-1920, 200, 1920, 1080), 20, {-120, 1210}},
      {"inset wider than the room: flush with the near edge", {100, 50}, Rect(0, 0, 110, 60), 20, {0, 0}},
      {"negative inset: never past the far edge", {100, 50}, Rect(0, 0, 1000, 800), -20, {900, 750}},
      {"exactly the frame's size", {1000, 800}, Rect(0, 0, 1000, 800), 20, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Point origin = IdentifyControlPanelPlacement::topRightOrigin(c.window, c.frame, c.inset);
    EXPECT_DOUBLE_EQ(origin.x, c.expected.x);
    EXPECT_DOUBLE_EQ(origin.y, c.expected.y);
  }
}

TEST(IdentifyAffordanceVisibility, TheButtonStaysOnceOffered) {
  // showButton is true as soon as any one of its four flags is set.
  EXPECT_FALSE(IdentifyAffordanceVisibility::showButton(false, false, false, false));
  EXPECT_TRUE(IdentifyAffordanceVisibility::showButton(true, false, false, false));
  EXPECT_TRUE(IdentifyAffordanceVisibility::showButton(false, true, false, false));
  EXPECT_TRUE(IdentifyAffordanceVisibility::showButton(false, false, true, false));
  EXPECT_TRUE(IdentifyAffordanceVisibility::showButton(false, false, false, true));

  // Either condition alone latches the offer; only when both are false does it stay unlatched.
  EXPECT_TRUE(IdentifyAffordanceVisibility::shouldLatchOffered(true, false));
  EXPECT_TRUE(IdentifyAffordanceVisibility::shouldLatchOffered(false, true));
  EXPECT_FALSE(IdentifyAffordanceVisibility::shouldLatchOffered(false, false));
}

}  // namespace
}  // namespace orvelo
