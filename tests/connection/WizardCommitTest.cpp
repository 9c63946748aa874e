/*
 * Tests how DeviceSetupCheck ends a setup wizard session on a WizardTarget fixture: committing a
 * multi-touch result, committing a single-touch result, and cancelling. A multi-touch result is
 * confirmed only when the layer itself saw independent touch and any committed bytes match the
 * last write that reads back as applied; otherwise the controller's original mode is restored
 * where a write was made. The single-touch and framing cases check what the session gives back: a
 * descriptor route, a guided parser framing and a framing preference. Every case ends with
 * expectSessionEnded, and none teaches the store an activation command.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection/DeviceSetupCheck.h"
#include "connection/GuidedFramingFixture.h"
#include "connection/WizardTargetFixture.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using testsupport::ModeHistoryHarness;
using testsupport::WizardTarget;
using testsupport::alternativeTo;
using testsupport::contains;
using Access = DeviceConnectionTestAccess;
using Bytes = std::vector<std::uint8_t>;
using Origin = ObservedFrameOrigins::Origin;
using Recovery = SupportDiagnosticPackage::TouchCheckRecovery;
using Result = DeviceWizardResult;
using FlushConfig = HIDReportParser::FlushConfig;
using testsupport::guidedFraming;

// These are the activation-log lines the commit cases look for; only the single-touch line's
// absence is also checked.
constexpr const char* kNativeLine = "Wizard commit: confirmed native multi-touch";
constexpr const char* kUnattributedLine =
    "Independent multi-touch observed; activation attribution not verified; command not learned";
constexpr const char* kSingleTouchLine = "Basic touch confirmed; existing input mode retained";
// Both parser axes use this range in the framing and cancel cases.
constexpr AxisRange kRange{0, 4095};

// Two contacts that each move while the other holds still, then lift; the last frame of the
// pair comes from `lastOrigin`.
void proveIndependentTouch(InputStreamObservation& input, Origin lastOrigin = Origin::elementInterpreter) {
  // Frame 1 puts both contacts down; in frame 2 contact 1 moves from 1000 to 2000 while contact 2
  // holds; in frame 3 contact 2 moves from 20000 to 21000 while contact 1 holds; frame 4 repeats
  // frame 3; the empty frame 5 lifts both.
  const std::vector<TouchFrame> frames{TouchFrame{},
                                       TouchFrame{{true, 1, 1000, 1000}, {true, 2, 20000, 20000}},
                                       TouchFrame{{true, 1, 2000, 1000}, {true, 2, 20000, 20000}},
                                       TouchFrame{{true, 1, 2000, 1000}, {true, 2, 21000, 20000}},
                                       TouchFrame{{true, 1, 2000, 1000}, {true, 2, 21000, 20000}},
                                       TouchFrame{}};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Only frame 4 takes `lastOrigin`, so a caller can make exactly one frame of the proof come
    // from a descriptor report.
    input.observeFrame(frames[i], true, i == 4 ? lastOrigin : Origin::elementInterpreter);
  }
  // A fatal assertion in a void helper only returns from the helper, so a failed proof is still
  // reported but the calling test carries on.
  ASSERT_TRUE(input.independentTouchVerified());
}

// Each call makes a new route, so a case can keep its own and read its state afterwards.
std::shared_ptr<DescriptorInputRoute> activeRoute() {
  const auto decoder = DescriptorTouchReport::fromDescriptor(fixtures::touchScreen(2), 1);
  return std::make_shared<DescriptorInputRoute>(*decoder, true, false, false, true);
}

// Everything that says the check is over on the device side.
void expectSessionEnded(WizardTarget& w) {
  EXPECT_EQ(w.layer().runtime().wizardTargetKey(), std::nullopt);
  EXPECT_EQ(Access::wizardMouseButton(w.layer()), std::nullopt);
  EXPECT_FALSE(w.record().wizardOwnsDescriptorRoute);
  // The capture lease is optional; its guided-input flag is checked only when one exists.
  if (w.record().captureLease) {
    EXPECT_FALSE(w.record().captureLease->guidedInputActive);
  }
}

TEST(WizardCommit, AMultiTouchResultIsCheckedAgainstTheLayersOwnEvidence) {
  struct Case {
    std::string name;
    int plans;
    // Arranges the check and answers the bytes the coordinator commits.
    std::function<std::optional<Bytes>(WizardTarget&)> arrange;
    // Result holds whether the result was confirmed and which recovery, if any, was reached.
    Result expected;
    std::vector<std::string> logged;  // lines the activation log must hold afterwards
    // Bytes makes a `{}` entry an empty vector, which means no feature write was expected.
    Bytes lastWrite;                  // what the controller was sent last (empty: nothing)
  };
  const std::vector<Case> cases{
      {"the controller's own mode, no bytes", 1,
       [](WizardTarget& w) -> std::optional<Bytes> {
         proveIndependentTouch(*w.observation);
         return std::nullopt;
       },
       {true, std::nullopt}, {kNativeLine}, {}},
      {"a written mode that reads back as its update", 1,
       [](WizardTarget& w) -> std::optional<Bytes> {
         // The write reads back as kUpdated, which confirms the result but leaves it unattributed
         // to the activation.
         w.writeAndObserve();
         proveIndependentTouch(*w.observation);
         return w.report;
       },
       {true, std::nullopt}, {kUnattributedLine}, ModeHistoryHarness::kUpdated},
      {"the second of two submitted writes", 2,
       [](WizardTarget& w) -> std::optional<Bytes> {
         w.writeAndObserve();
         // The first plan got no response, so the second plan is written after an empty raw frame,
         // and its bytes are what gets committed.
         const auto next = w.noResponse().value();
         w.rawFrame({});
         const Bytes bytes = next.plan.candidate.wireReport();
         EXPECT_EQ(w.layer().setupCheck().applyWizardActivation(bytes), ActivationSendResult::submitted());
         proveIndependentTouch(*w.observation);
         return bytes;
       },
       {true, std::nullopt}, {kUnattributedLine}, Bytes{ModeHistoryHarness::kModeReport, 0x03, 0x00}},
      // The controller fell back to its original mode on its own: the proof was not the mode's.
      {"a written mode whose read-back differs", 1,
       [](WizardTarget& w) -> std::optional<Bytes> {
         w.writeAndObserve();
         proveIndependentTouch(*w.observation);
         // The read-back now shows the original mode: the result is refused with
         // originalModeConfirmed, and no extra write is needed because the last write stays
         // kUpdated.
         w.device->setFeatureAnswer(ModeHistoryHarness::kModeReport, {.bytes = ModeHistoryHarness::kOriginal});
         return w.report;
       },
       {false, Recovery::originalModeConfirmed}, {}, ModeHistoryHarness::kUpdated},
      {"bytes other than the written ones", 1,
       [](WizardTarget& w) -> std::optional<Bytes> {
         w.writeAndObserve();
         proveIndependentTouch(*w.observation);
         // Committing bytes that were never written is refused, and the original mode is written
         // back, which is why kOriginal is the last write.
         return alternativeTo(*w.record().modePlan).candidate.wireReport();
       },
       {false, Recovery::originalModeConfirmed}, {}, ModeHistoryHarness::kOriginal},
      {"no proof of independent touch", 1, [](WizardTarget&) -> std::optional<Bytes> { return std::nullopt; },
       {false, std::nullopt}, {}, {}},
      {"two touchscreens connected", 1,
       [](WizardTarget& w) -> std::optional<Bytes> {
         proveIndependentTouch(*w.observation);
         // Admitting the second one clears the target; the commit must refuse without one too.
         w.h.connect(w.h.plug());
         return std::nullopt;
       },
       {false, std::nullopt}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardTarget w(testsupport::WizardProfile::none, c.plans);
    const auto bytes = c.arrange(w);
    // The state is copied before committing so a refused result can be shown to leave the mode
    // unchanged.
    const auto stateBefore = *w.layer().runtime().state(w.key());

    EXPECT_EQ(w.layer().setupCheck().finishMultitouchWizardResult(bytes), c.expected);
    expectSessionEnded(w);
    ASSERT_TRUE(w.layer().runtime().state(w.key()));
    const auto& state = *w.layer().runtime().state(w.key());
    // Only a confirmed result moves the connection to fullDigitizer.
    EXPECT_EQ(state.mode, c.expected.confirmed ? ConnectionMode::fullDigitizer : stateBefore.mode);
    for (const auto& line : c.logged) EXPECT_TRUE(contains(w.log(), line)) << line;
    EXPECT_EQ(w.device->featureWrites().empty(), c.lastWrite.empty());
    if (!c.lastWrite.empty()) {
      EXPECT_EQ(w.device->featureWrites().back().bytes, c.lastWrite);
    }
    // The check never teaches a command on its own.
    EXPECT_EQ(w.h.store->activationFor(ModeHistoryHarness::kVendor, ModeHistoryHarness::kProduct), std::nullopt);
    EXPECT_FALSE(w.record().wizardOwnsModeChange);
    // A plan is recorded as applied only when the result was confirmed and something was written.
    EXPECT_EQ(w.record().appliedModePlan.has_value(), c.expected.confirmed && !c.lastWrite.empty());
  }
}

TEST(WizardCommit, AGuidedFramingIsKeptOnlyWhenItCarriedTheProofItself) {
  // The parser starts on `current`, and `trial` is the framing the guided session tries.
  const FlushConfig current = guidedFraming(true, false);
  const FlushConfig trial = guidedFraming(false, true);
  for (const auto origin : {Origin::elementInterpreter, Origin::descriptorReport}) {
    const bool fromElements = origin == Origin::elementInterpreter;
    SCOPED_TRACE(fromElements ? "every frame from the element parser" : "one frame from a descriptor report");
    WizardTarget w;
    const auto parser = HIDReportParser::create(kRange, kRange, current);
    Access::connection(w.layer(), w.key())->parser = parser;
    // Each framing gets its own preference key, so the commit can mark only the trial's key as
    // preferred.
    const ModeVerificationStore::PreferenceKey trialKey{sha256Hex("contact count framing"), std::nullopt};
    Access::connection(w.layer(), w.key())->framingPreferences = {{current, {sha256Hex("scan time framing"), std::nullopt}},
                                                                  {trial, trialKey}};
    // From here the parser frames reports with `trial`, so the proof below is observed under it.
    ASSERT_TRUE(parser->beginGuidedFraming(trial));
    proveIndependentTouch(*w.observation, origin);

    // With every proof frame from the element parser, the trial is kept and verified for the
    // session, and its key becomes preferred; with one descriptor-report frame, the parser returns
    // to `current` and nothing is recorded.
    EXPECT_EQ(w.layer().setupCheck().finishMultitouchWizardResult(std::nullopt), (Result{fromElements, std::nullopt}));
    expectSessionEnded(w);
    EXPECT_EQ(parser->config(), fromElements ? trial : current);
    EXPECT_EQ(parser->guidedFramingStatus(),
              fromElements ? std::optional(HIDReportParser::GuidedFramingStatus::verifiedForSession) : std::nullopt);
    const std::vector<ModeVerificationStore::PreferenceKey> keys{trialKey};
    EXPECT_EQ(w.layer().modeVerification().preferredKey(keys).has_value(), fromElements);
  }
}

TEST(WizardCommit, CancellingReportsWhatBecameOfAWrittenMode) {
  struct Case {
    std::string name;
    std::function<void(WizardTarget&)> arrange;
    std::optional<Recovery> recovery;
    bool keepsCapture;
  };
  // Each case sets up what the wizard owns and then cancels; the recovery reports what became of a
  // written mode.
  const std::vector<Case> cases{
      {"nothing written, a descriptor route and a framing given back",
       [](WizardTarget& w) {
         w.observation->setDescriptorInputRoute(activeRoute());
         w.record().wizardOwnsDescriptorRoute = true;
         const auto parser = HIDReportParser::create(kRange, kRange, guidedFraming(false, false));
         Access::connection(w.layer(), w.key())->parser = parser;
         // The guided framing started here must be undone by the cancel, leaving no previous
         // guided config behind.
         ASSERT_TRUE(parser->beginGuidedFraming(guidedFraming(false, true)));
       },
       std::nullopt, true},
      {"a written mode put back", [](WizardTarget& w) { w.writeAndObserve(); }, Recovery::originalModeConfirmed,
       true},
      {"a written mode that cannot be put back",
       [](WizardTarget& w) {
         w.writeAndObserve();
         // The write is answered with success but flagged as not taking effect, so the original
         // mode cannot be confirmed and the capture is released with modeWriteUnconfirmed.
         w.device->setFeatureWriteBehaviour(ModeHistoryHarness::kModeReport, HidStatus::success, false);
       },
       Recovery::originalModeUnconfirmed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardTarget w;
    c.arrange(w);
    Access::refreshRoute(w.layer(), w.h.record(w.device), true);
    EXPECT_EQ(w.layer().setupCheck().cancelWizardSession(), c.recovery);
    expectSessionEnded(w);
    EXPECT_EQ(Access::isConnected(w.layer(), w.key()), c.keepsCapture);
    if (!c.keepsCapture) {
      EXPECT_EQ(w.record().lastReleaseReason, CaptureReleaseReason::modeWriteUnconfirmed);
      continue;
    }
    EXPECT_FALSE(w.record().appliedModePlan);
    // Only the first case set a route, so the route's state is checked only when one exists.
    if (const auto& route = w.observation->descriptorInputRoute()) {
      EXPECT_EQ(route->state(), DescriptorRouteState::elementsRestored);
    }
    const auto* connection = Access::connection(w.layer(), w.key());
    // Only the first case put a HIDReportParser on the connection; in the others the cast gives
    // null and the framing check is skipped.
    if (const auto parser = std::dynamic_pointer_cast<HIDReportParser>(connection->parser)) {
      EXPECT_EQ(parser->config(), guidedFraming(false, false));
      EXPECT_EQ(parser->previousGuidedConfig(), std::nullopt);
    }
  }
}

TEST(WizardCommit, ASingleTouchResultKeepsASilentParsersDescriptorRouteOnlyWithTracking) {
  struct Case {
    std::string name;
    bool replacedSilentParser;
    bool trackingConfirmed;
    bool contactSeen;
    Result expected;
    DescriptorRouteState routeAfter;
  };
  // A single-touch result keeps the descriptor route only when it replaced a silent parser,
  // tracking was confirmed and a contact came through the connection; without the replacement, the
  // result can still be confirmed while the route is restored.
  const std::vector<Case> cases{
      {"silent parser replaced, tracking confirmed", true, true, true, {true, std::nullopt},
       DescriptorRouteState::descriptorActive},
      {"silent parser replaced, no tracking", true, false, true, {false, std::nullopt},
       DescriptorRouteState::elementsRestored},
      {"silent parser replaced, tracking but no contact on the connection", true, true, false, {false, std::nullopt},
       DescriptorRouteState::elementsRestored},
      {"route chosen on replacement evidence", false, true, true, {true, std::nullopt},
       DescriptorRouteState::elementsRestored},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardTarget w;
    const auto route = activeRoute();
    w.observation->setDescriptorInputRoute(route);
    w.record().wizardOwnsDescriptorRoute = true;
    w.record().wizardDescriptorReplacedSilentInput = c.replacedSilentParser;
    // The contact is recorded as coming from a descriptor report, which counts as a contact seen
    // on the connection.
    if (c.contactSeen) w.observation->observeFrame(TouchFrame{{true, 1, 500, 500}}, true, Origin::descriptorReport);

    EXPECT_EQ(w.layer().setupCheck().finishSingleTouchWizardResult(c.trackingConfirmed), c.expected);
    expectSessionEnded(w);
    // The replacement flag is cleared whatever the result.
    EXPECT_FALSE(w.record().wizardDescriptorReplacedSilentInput);
    EXPECT_EQ(route->state(), c.routeAfter);
    // The single-touch log line appears exactly when the result is confirmed.
    EXPECT_EQ(contains(w.log(), kSingleTouchLine), c.expected.confirmed);
  }
}

}  // namespace
}  // namespace orvelo
