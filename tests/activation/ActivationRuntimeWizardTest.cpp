/*
 * Tests how ActivationRuntime handles the wizard, driven through RuntimeHarness: setting a target,
 * writing bytes with applyWizard, and committing with a receipt. Each accepted write changes the
 * runtime's wizard generation. A receipt only counts if it names the target and the generation
 * current at commit time. The tests check that a target only works while it is the one admitted
 * connection, and that clearing or re-setting it drops the write history. A commit's log line,
 * mode change, announcement and learned command depend on how attribution went and on the write
 * history.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "activation/ActivationRuntime.h"
#include "activation/RuntimeHarness.h"

#include "activation/ConnectionModeShorthands.h"

namespace orvelo {
namespace {

using namespace testing_runtime;
using Receipt = WizardVerificationReceipt<int>;
using orvelo::modes::full;
using orvelo::modes::single;
// The wizard's usual write. The commit log prints it as [03 02 00].
const Bytes kBytes{3, 2, 0};

TEST(ActivationRuntimeWizard, ApplyWritesOnlyForATargetThatIsTheOneConnection) {
  RuntimeHarness h;
  h.admit(1, single);
  EXPECT_EQ(h.runtime->applyWizard(kBytes), std::nullopt) << "no target";

  h.runtime->setWizardTarget(1);
  const Uuid generation = h.runtime->wizardGeneration();
  EXPECT_EQ(h.runtime->applyWizard(std::nullopt), std::nullopt);
  EXPECT_EQ(h.runtime->applyWizard(Bytes{}), std::nullopt);
  EXPECT_EQ(h.runtime->wizardGeneration(), generation);
  EXPECT_FALSE(h.runtime->lastWizardApplication().has_value());
  EXPECT_TRUE(h.sent.empty());

  h.answers.push_back(ActivationSendResult::failed(-5));
  EXPECT_EQ(h.runtime->applyWizard(kBytes), ActivationSendResult::failed(-5));
  // The generation moves even when the write fails, so any receipt made before this write is now
  // stale.
  EXPECT_NE(h.runtime->wizardGeneration(), generation);
  EXPECT_FALSE(h.runtime->wizardHadPriorSubmission()) << "a failed write is no prior submission";
  EXPECT_EQ(h.runtime->applyWizard(kBytes), ActivationSendResult::submitted());
  EXPECT_FALSE(h.runtime->wizardHadPriorSubmission());
  EXPECT_EQ(h.runtime->applyWizard(Bytes{3, 1, 0}), ActivationSendResult::submitted());
  // Only the second submitted write counts as a prior submission. The earlier failed write does
  // not.
  EXPECT_TRUE(h.runtime->wizardHadPriorSubmission());
  ASSERT_TRUE(h.runtime->lastWizardApplication().has_value());
  EXPECT_EQ(h.runtime->lastWizardApplication()->bytes, (Bytes{3, 1, 0}));
  EXPECT_EQ(h.log(1).back(), "Write [03 01 00]: submitted — success");
  EXPECT_EQ(h.state(1).mode, single) << "a wizard write alone changes no mode";

  // A second connection clears the target on admission; the wizard can no longer write.
  h.admit(2, single);
  // Admitting connection 2 clears the target. Setting it again on the next line still leaves
  // applyWizard refusing while two connections exist.
  EXPECT_EQ(h.runtime->wizardTargetKey(), std::nullopt);
  h.runtime->setWizardTarget(1);
  EXPECT_EQ(h.runtime->applyWizard(kBytes), std::nullopt) << "two connections";
  // The three sends are the failed write and the two submitted ones. The refused write after the
  // second admission never reached the transport.
  EXPECT_EQ(h.sent.size(), 3U);
}

TEST(ActivationRuntimeWizard, TargetChangesStopTheTargetsAttemptAndClearItsHistory) {
  RuntimeHarness h;
  h.admit(1, single);
  h.runtime->activate(1, {ActivationCandidate{3, {2, 0}, Source::genericPattern}});
  ASSERT_TRUE(h.schedulers[0]->isPending());
  h.runtime->setWizardTarget(1);
  // Setting the wizard target cancels the activation attempt that activate() scheduled for that
  // connection.
  EXPECT_FALSE(h.schedulers[0]->isPending());
  h.runtime->applyWizard(kBytes);
  h.runtime->applyWizard(kBytes);
  ASSERT_TRUE(h.runtime->wizardHadPriorSubmission());

  const Uuid before = h.runtime->wizardGeneration();
  h.runtime->setWizardTarget(1);
  // Re-setting the same target gives a new generation and forgets the last application and the
  // prior-submission flag.
  EXPECT_NE(h.runtime->wizardGeneration(), before);
  EXPECT_FALSE(h.runtime->lastWizardApplication().has_value());
  EXPECT_FALSE(h.runtime->wizardHadPriorSubmission());

  h.runtime->disconnect(1);
  EXPECT_EQ(h.runtime->wizardTargetKey(), std::nullopt);
}

// One commit, from setting the target to the commit's answer.
TEST(ActivationRuntimeWizard, CommitsOnlyACurrentReceiptAndLearnsOnlyAnAttributedSoleWrite) {
  enum class ReceiptKind { current, staleGeneration, otherTarget, none };
  const std::string learnedLine = "Wizard commit: confirmed multi-touch [03 02 00]";
  const std::string unattributedLine =
      "Independent multi-touch observed; activation attribution not verified; command not learned";
  const std::string nativeLine = "Wizard commit: confirmed native multi-touch";
  struct Case {
    const char* name;
    std::vector<Bytes> applied;          // the wizard's writes, in order
    std::optional<Bytes> committed;
    ReceiptKind receipt = ReceiptKind::current;
    bool attributed = true;
    bool knownIdentity = true;
    std::optional<ActivationSendResult> lastAnswer;  // the transport's answer to the last write
    std::optional<std::string> line;                 // nothing: the commit changes nothing
    bool learns = false;
  };
  // With a current, attributed receipt after one submitted write of kBytes, the commit logs
  // learnedLine. It records a learned command only when the controller has an identity. A prior
  // submission or an unverified attribution logs unattributedLine instead. No bytes, or empty
  // bytes, log nativeLine. A stale or foreign receipt, no receipt, bytes never written, or a
  // failed last write leave everything as it was.
  const Case cases[] = {
      {"learned bytes", {kBytes}, kBytes, ReceiptKind::current, true, true, std::nullopt, learnedLine, true},
      {"learned bytes of a controller without identity", {kBytes}, kBytes, ReceiptKind::current, true, false,
       std::nullopt, learnedLine, false},
      {"attribution not verified", {kBytes}, kBytes, ReceiptKind::current, false, true, std::nullopt,
       unattributedLine, false},
      {"a prior submission", {Bytes{3, 1, 0}, kBytes}, kBytes, ReceiptKind::current, true, true, std::nullopt,
       unattributedLine, false},
      {"no bytes: the current mode is confirmed", {}, std::nullopt, ReceiptKind::current, true, true, std::nullopt,
       nativeLine, false},
      {"empty bytes count as none", {kBytes}, Bytes{}, ReceiptKind::current, true, true, std::nullopt, nativeLine,
       false},
      {"a receipt of an older generation", {kBytes}, kBytes, ReceiptKind::staleGeneration, true, true, std::nullopt,
       std::nullopt, false},
      {"a receipt for another target", {kBytes}, kBytes, ReceiptKind::otherTarget, true, true, std::nullopt,
       std::nullopt, false},
      {"no receipt", {}, std::nullopt, ReceiptKind::none, true, true, std::nullopt, std::nullopt, false},
      {"bytes the wizard never wrote", {Bytes{3, 1, 0}}, kBytes, ReceiptKind::current, true, true, std::nullopt,
       std::nullopt, false},
      {"bytes whose write failed", {kBytes}, kBytes, ReceiptKind::current, true, true,
       ActivationSendResult::failed(-5), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RuntimeHarness h;
    h.admit(1, single, c.knownIdentity ? std::optional(Runtime::Identity{0x1234, 0x5678}) : std::nullopt);
    h.runtime->setWizardTarget(1);
    const Uuid targetGeneration = h.runtime->wizardGeneration();
    for (std::size_t i = 0; i < c.applied.size(); ++i) {
      // The queued answer only applies to the last write, so a failure case still leaves earlier
      // writes submitted.
      if (i + 1 == c.applied.size() && c.lastAnswer) h.answers.push_back(*c.lastAnswer);
      h.runtime->applyWizard(c.applied[i]);
    }
    std::optional<Receipt> receipt;
    switch (c.receipt) {
      case ReceiptKind::current:
        receipt = Receipt{1, h.runtime->wizardGeneration(), c.attributed};
        break;
      case ReceiptKind::staleGeneration:
        // The generation taken right after setting the target. Any write since then has replaced
        // it, so this receipt is stale.
        receipt = Receipt{1, targetGeneration, c.attributed};  // made before the write
        break;
      case ReceiptKind::otherTarget:
        // Key 2 was never admitted here, so this receipt names a different target than the
        // wizard's.
        receipt = Receipt{2, h.runtime->wizardGeneration(), c.attributed};
        break;
      case ReceiptKind::none:
        break;
    }
    const auto logBefore = h.log(1);
    const auto appliedBefore = h.state(1).appliedActivation;

    h.runtime->commitWizard(c.committed, receipt);

    // Whatever the case, the commit drops the target and the last application. Any logged line
    // also switches the mode to full and announces it, and never leaves the state provisional.
    EXPECT_EQ(h.runtime->wizardTargetKey(), std::nullopt) << "the target is cleared in every case";
    EXPECT_FALSE(h.runtime->lastWizardApplication().has_value());
    auto expectedLog = logBefore;
    if (c.line) expectedLog.push_back(*c.line);
    EXPECT_EQ(h.log(1), expectedLog);
    EXPECT_EQ(h.state(1).mode, c.line ? full : single);
    EXPECT_FALSE(h.state(1).provisional);
    EXPECT_EQ(h.announced, c.line ? std::vector{full} : std::vector<ConnectionMode>{});
    if (c.learns) {
      EXPECT_EQ(h.learned, (std::vector{std::tuple<std::int64_t, std::int64_t, Bytes>{0x1234, 0x5678, kBytes}}));
    } else {
      EXPECT_TRUE(h.learned.empty());
    }
    // Only a learned commit records kBytes as the applied activation with source learned. Every
    // other case leaves the earlier value untouched.
    if (c.line == learnedLine) {
      ASSERT_TRUE(h.state(1).appliedActivation.has_value());
      EXPECT_EQ(h.state(1).appliedActivation->bytes, kBytes);
      EXPECT_EQ(h.state(1).appliedActivation->source, Source::learned);
    } else {
      EXPECT_EQ(h.state(1).appliedActivation, appliedBefore);
    }
    h.expectMirrored(1);
  }
}

TEST(ActivationRuntimeWizard, ACommitNeedsTheTargetToBeTheOnlyConnection) {
  RuntimeHarness h;
  h.admit(1, single);
  h.admit(2, single);
  h.runtime->setWizardTarget(1);  // a target set while another touchscreen is connected
  // With two connections the commit changes nothing: the mode stays single and the log keeps its
  // one line. It still clears the target.
  h.runtime->commitWizard(std::nullopt, Receipt{1, h.runtime->wizardGeneration(), true});
  EXPECT_EQ(h.state(1).mode, single);
  EXPECT_EQ(h.log(1).size(), 1U);
  EXPECT_EQ(h.runtime->wizardTargetKey(), std::nullopt);
}

}  // namespace
}  // namespace orvelo
