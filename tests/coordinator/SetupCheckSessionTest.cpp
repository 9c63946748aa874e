// The setup check session on its own, over a host that binds the touchscreen to a display, hands
// out support packages and keeps posted work until the test runs it, and either a bare device
// layer with one captured touchscreen or a scripted one. No coordinator is built.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "connection/CapturedInputFixture.h"
#include "connection/HybridFeedFixture.h"
#include "connection/DeviceSetupCheck.h"
#include "coordinator/SetupCheckSession.h"
#include "coordinator/ScriptedSetupCheckDevices.h"
#include "coordinator/SetupCheckSessionTestAccess.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {
namespace {

using SessionAccess = SetupCheckSessionTestAccess;
using SessionStep = TouchSetupWizardStep;

class FakeSetupCheckHost final : public SetupCheckHost {
 public:
  FakeSetupCheckHost(SetupCheckDevices& devices, std::shared_ptr<const Clock> clock)
      : devices_(devices), clock_(std::move(clock)) {}

  // The touchscreen drives a display.
  bool bound = true;
  // Runs inside every support package the session asks for.
  std::function<void()> onSupportPackage;
  std::vector<std::function<void()>> posted;
  Published<TouchFrame> shownTouches{};

  void runPosted() {
    auto tasks = std::exchange(posted, {});
    for (auto& task : tasks) task();
  }

  SetupCheckDevices& devices() override { return devices_; }
  DisplayTopology currentTopology() const override { return {}; }
  bool sourceRoutingEnabled() const override { return true; }
  std::optional<Route> sourceRoute(DeviceConnectionToken, const DisplayTopology&) const override {
    if (!bound) return std::nullopt;
    return Route{Rect{0, 0, 800, 600}, TouchscreenDisplayTarget::session(7, display_)};
  }
  std::optional<DisplayTargetSelection> usableSharedSelection(const DisplayTopology&) override { return std::nullopt; }
  const std::vector<TouchscreenScreenBinding>& screenBindings() const override { return bindings_; }
  std::vector<TouchscreenDisplayOption> screenBindingDisplayOptions(const DisplayTopology&) override { return {}; }
  bool bindCheckedTouchscreen(DeviceConnectionToken, const TouchscreenDisplayTarget&, const DisplayTopology&) override {
    return false;
  }
  ManualSelectionOutcome applyManualDisplaySelection(const DisplayTargetSelection&) override {
    return ManualSelectionOutcome::rejected(ManualSelectionOutcome::ManualRejection::invalidSelection);
  }
  std::optional<WizardDisplaySuggestion> routingDisplaySuggestion(
      DeviceConnectionToken, const DisplayTopology&, std::optional<std::int64_t>,
      MonitorAutoDetector::DocumentedDisplays) const override {
    return std::nullopt;
  }
  const DisplayModelCatalog* displayModelCatalog() const override { return nullptr; }
  void refreshPointerTarget() override {}
  std::int64_t globalActiveContacts() const override { return 0; }
  bool hasActiveTouchSequence() const override { return false; }
  void resetPointerInteraction() override {}
  void forceIdlePointerContacts() override {}
  Published<TouchFrame>& touchPoints() override { return shownTouches; }
  bool otherTouchWorkAllowsCheck() const override { return true; }
  bool inputPermissionBlocks() const override { return false; }
  bool mayListenToInput() const override { return true; }
  ConnectionMode connectionMode() const override { return ConnectionMode::singlePointMouse; }
  std::optional<TouchSetupPermission> touchSetupPermission() const override { return std::nullopt; }
  const std::vector<TouchConnectionStatus>& touchConnectionStatuses() const override { return statuses_; }
  std::optional<Uuid> pendingGuidedModeAttachment() const override { return std::nullopt; }
  std::optional<Uuid> deferredModeRetryAttachment() const override { return std::nullopt; }
  SupportDiagnosticPackage makeSupportPackage() override {
    if (onSupportPackage) onSupportPackage();
    return SupportDiagnosticPackage::create("1.0", true, true, std::nullopt, {}, *clock_);
  }
  double uptime() const override { return 1.0; }
  void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
  void announceChange() override {}

 private:
  SetupCheckDevices& devices_;
  std::shared_ptr<const Clock> clock_;
  Uuid display_ = Uuid::random();
  std::vector<TouchscreenScreenBinding> bindings_{bindingOf(DeviceConnectionToken{1})};

  static TouchscreenScreenBinding bindingOf(DeviceConnectionToken token) {
    TouchscreenScreenBinding binding;
    binding.id = token;
    return binding;
  }
  std::vector<TouchConnectionStatus> statuses_;
};

class SetupCheckSessionTest : public testsupport::CapturedInputTest {
 protected:
  void SetUp() override {
    CapturedInputTest::SetUp();
    screen = capture({.descriptor = testsupport::hybridDescriptor()});
    host = std::make_unique<FakeSetupCheckHost>(layer->setupCheck(), harness.clock);
    session = std::make_shared<SetupCheckSession>(*host);
  }
  std::optional<SessionStep::Kind> published() const {
    const auto& step = session->wizardStep().get();
    return step ? std::optional(step->kind()) : std::nullopt;
  }

  testsupport::CapturedInput screen;
  std::unique_ptr<FakeSetupCheckHost> host;
  std::shared_ptr<SetupCheckSession> session;
};

TEST_F(SetupCheckSessionTest, AFrameContinuationOfAnEndedRunLeavesTheNextRunAlone) {
  session->startTouchWizard();
  ASSERT_TRUE(session->beginWizard());
  ASSERT_TRUE(layer->setupCheck().isReadyTarget(screen.key));
  session->receiveFrame({TouchPoint(true, 1, 1000, 1000)}, screen.key);
  ASSERT_EQ(host->posted.size(), 1u);

  // The window ends the check and starts another before the frame's turn comes.
  session->stopTouchWizard();
  session->startTouchWizard();
  ASSERT_TRUE(session->beginWizard());
  const auto next = SessionAccess::machine(*session);
  const auto nextStep = next->step();
  host->runPosted();

  EXPECT_EQ(SessionAccess::machine(*session), next);
  EXPECT_EQ(next->step(), nextStep);
  EXPECT_EQ(session->wizardContactCount().get(), 0);
  EXPECT_TRUE(host->shownTouches.get().empty());
}

TEST_F(SetupCheckSessionTest, AStepTheSessionShowsOfItsOwnIsNotReplacedUntilTheMachineMoves) {
  auto machine = TouchSetupWizard::create(false, {}, false);
  SessionAccess::install(*session, machine, machine->step(), std::nullopt);
  // The session shows its own step (the display went away) while the machine stays on the intro.
  session->wizardStep().set(SessionStep::targetDisplayUnavailable());

  SessionAccess::syncWizardStep(*session);
  EXPECT_EQ(published(), SessionStep::Kind::targetDisplayUnavailable);
  EXPECT_EQ(SessionAccess::syncedStep(*session), SessionStep::intro(false));

  machine->begin(true, false);
  SessionAccess::syncWizardStep(*session);
  EXPECT_EQ(session->wizardStep().get(), std::optional(machine->step()));
  EXPECT_EQ(SessionAccess::syncedStep(*session), std::optional(machine->step()));
}

// A result reached while the run is ended from inside its commit (here: while the package is made)
// shows nothing of itself: the ended run stays ended and is not committed again.
TEST_F(SetupCheckSessionTest, ARunEndedDuringItsCommitShowsNothingOfTheResult) {
  session->startTouchWizard();
  const auto machine = SessionAccess::machine(*session);
  ASSERT_TRUE(machine);
  const Uuid epoch = Uuid::random();
  machine->begin(true, false);
  machine->reuseVerifiedInput(epoch, true);
  machine->finishConfirm(epoch);
  ASSERT_EQ(machine->step().kind(), SessionStep::Kind::success);

  int packages = 0;
  host->onSupportPackage = [&] {
    ++packages;
    session->stopTouchWizard();
  };
  SessionAccess::syncWizardStep(*session);

  EXPECT_EQ(packages, 1);
  EXPECT_FALSE(session->wizardActive().get());
  EXPECT_EQ(session->wizardStep().get(), std::nullopt);
  EXPECT_EQ(SessionAccess::machine(*session), nullptr);
  EXPECT_EQ(SessionAccess::failureReport(*session), std::nullopt);
  EXPECT_FALSE(SessionAccess::isCommittingWizardResult(*session));
}

// The window may end the run while it hears a failure step: the ended run then keeps no failure
// package, asks for no support package and shows nothing more.
TEST_F(SetupCheckSessionTest, ARunEndedWhileItsFailureStepIsShownKeepsNothingOfIt) {
  auto machine = TouchSetupWizard::create(false, {}, false);
  const Uuid epoch = Uuid::random();
  machine->begin(true, false);
  machine->reuseVerifiedInput(epoch, true);
  machine->finishConfirm(epoch);
  SessionAccess::install(*session, machine, machine->step(), std::nullopt);
  ASSERT_TRUE(machine->refuseResult(false));

  const auto ending = session->wizardStep().subscribe([&](const auto& step) {
    if (step && step->kind() == SessionStep::Kind::resultUnconfirmed) session->stopTouchWizard();
  });
  int packages = 0;
  host->onSupportPackage = [&] { ++packages; };
  SessionAccess::syncWizardStep(*session);

  EXPECT_EQ(packages, 0);
  EXPECT_EQ(SessionAccess::failureReport(*session), std::nullopt);
  EXPECT_EQ(session->wizardStep().get(), std::nullopt);
  EXPECT_FALSE(session->wizardActive().get());
}

// ---- Over the scripted device layer ----

using Writes = std::vector<std::vector<std::uint8_t>>;

ActivationCandidate modeCandidate(std::uint8_t other) {
  return ActivationCandidate{3, {2, other}, ActivationCandidate::Source::descriptorField};
}

// The session over the scripted layer: one captured touchscreen with one mode to try.
struct ScriptedRig {
  ScriptedRig() { devices.candidates = {modeCandidate(0)}; }

  std::optional<SessionStep::Kind> published() const {
    const auto& step = session->wizardStep().get();
    return step ? std::optional(step->kind()) : std::nullopt;
  }
  void frame(const TouchFrame& points) {
    session->receiveFrame(points, devices.key);
    host.runPosted();
  }
  // Runs the check up to the written first mode: the input check passes on verified input, the
  // mode in force shows no second finger, the user asks for another mode and it is written.
  void writeFirstMode() {
    session->startTouchWizard();
    ASSERT_TRUE(session->beginWizard());
    SessionAccess::machine(*session)->reuseVerifiedInput(devices.epoch, false);
    session->finishWizardConfirm();
    ASSERT_EQ(published(), SessionStep::Kind::checkingCurrentMultitouch);
    session->tryWizardAlternateMode();
    ASSERT_EQ(published(), SessionStep::Kind::awaitingMultiTouch);
    session->startWizardModeCheck();
    ASSERT_EQ(devices.writes, Writes{modeCandidate(0).reportBytes()});
  }

  testsupport::ScriptedSetupCheckDevices devices;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  FakeSetupCheckHost host{devices, clock};
  std::shared_ptr<SetupCheckSession> session = std::make_shared<SetupCheckSession>(host);
};

// A frame reaches the machine at once and the rest of its handling one main-queue turn later, only
// while the run it arrived in goes on and the target's input epoch is still the one it was read in.
TEST(ScriptedSetupCheckSessionTest, AFrameTurnRunsOnlyForItsOwnRunAndInputEpoch) {
  struct Case {
    const char* name;
    std::function<void(ScriptedRig&)> meanwhile;
    bool shown;
  };
  const Case cases[] = {
      {"nothing moved on", [](ScriptedRig&) {}, true},
      {"the run ended and another began",
       [](ScriptedRig& rig) {
         rig.session->stopTouchWizard();
         rig.session->startTouchWizard();
         ASSERT_TRUE(rig.session->beginWizard());
       },
       false},
      {"the target's input epoch changed", [](ScriptedRig& rig) { rig.devices.epoch = Uuid::random(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRig rig;
    rig.session->startTouchWizard();
    ASSERT_TRUE(rig.session->beginWizard());
    rig.session->receiveFrame({TouchPoint(true, 1, 1000, 1000)}, rig.devices.key);
    ASSERT_EQ(rig.host.posted.size(), 1u);

    c.meanwhile(rig);
    const auto machine = SessionAccess::machine(*rig.session);
    const auto step = machine->step();
    rig.host.runPosted();

    EXPECT_EQ(SessionAccess::machine(*rig.session), machine);
    EXPECT_EQ(machine->step(), step);
    EXPECT_EQ(rig.session->wizardContactCount().get(), c.shown ? 1 : 0);
    EXPECT_EQ(rig.host.shownTouches.get().size(), c.shown ? 1u : 0u);
  }
}

// The user says the written mode shows no multi-touch: the next mode the layer prepares is written
// once input is at rest under that mode's own epoch, and not before.
TEST(ScriptedSetupCheckSessionTest, AModeWithoutResponseMovesToTheNextModeAtItsIdleBoundary) {
  ScriptedRig rig;
  rig.devices.nextMode = modeCandidate(1);
  rig.writeFirstMode();

  rig.session->reportWizardNoMultitouch();
  EXPECT_EQ(rig.devices.noResponses, 1);
  ASSERT_TRUE(rig.devices.prepared);
  EXPECT_EQ(rig.published(), SessionStep::Kind::confirmSingle);
  EXPECT_TRUE(rig.session->wizardPreparingNextMode());
  EXPECT_EQ(SessionAccess::failureReport(*rig.session), std::nullopt);

  // All up, but the layer has not yet seen every contact up under the prepared mode's epoch.
  rig.frame({});
  EXPECT_EQ(rig.devices.writes.size(), 1u);

  rig.devices.idleUnderPreparedMode = true;
  rig.frame({});
  EXPECT_EQ(rig.devices.writes, (Writes{modeCandidate(0).reportBytes(), modeCandidate(1).reportBytes()}));
  EXPECT_EQ(rig.published(), SessionStep::Kind::awaitingMultiTouch);
  EXPECT_FALSE(rig.session->wizardPreparingNextMode());
}

// With no mode left, the same answer ends the run: it keeps its failure package and writes nothing more.
TEST(ScriptedSetupCheckSessionTest, AModeWithoutResponseAndNoneLeftEndsTheRunWithItsPackage) {
  ScriptedRig rig;
  rig.writeFirstMode();

  rig.session->reportWizardNoMultitouch();
  EXPECT_EQ(rig.devices.noResponses, 1);
  EXPECT_FALSE(rig.session->wizardPreparingNextMode());
  EXPECT_NE(SessionAccess::failureReport(*rig.session), std::nullopt);
  EXPECT_NE(rig.published(), SessionStep::Kind::awaitingMultiTouch);
  rig.devices.idleUnderPreparedMode = true;
  rig.frame({});
  EXPECT_EQ(rig.devices.writes.size(), 1u);
}

// The capture ends during the input check: the run waits, "continue" asks the layer for the
// capture, and the run starts over once that very touchscreen is captured again, not when another is.
TEST(ScriptedSetupCheckSessionTest, ARunThatLostItsCaptureRestartsOnceThatTouchscreenIsBack) {
  for (const bool sameTouchscreen : {true, false}) {
    SCOPED_TRACE(sameTouchscreen ? "the checked touchscreen is captured" : "another touchscreen is captured");
    ScriptedRig rig;
    rig.session->startTouchWizard();
    ASSERT_TRUE(rig.session->beginWizard());
    const auto interrupted = SessionAccess::machine(*rig.session);

    rig.devices.release();
    rig.session->touchscreenDisconnected(rig.devices.key);
    EXPECT_TRUE(rig.session->wizardCaptureEnded().get());
    ASSERT_TRUE(rig.session->wizardWaitingToContinue());
    // The capture is asked for; the run restarts only once it is there.
    EXPECT_FALSE(rig.session->continueWizardWaitingCheck());
    EXPECT_EQ(rig.devices.captureRequests, 1);
    EXPECT_EQ(SessionAccess::machine(*rig.session), interrupted);

    if (!sameTouchscreen) rig.devices.attachment = Uuid::random();
    rig.devices.recapture();
    rig.session->touchscreenCaptured(rig.devices.soleCapturedAttachment());

    if (sameTouchscreen) {
      EXPECT_NE(SessionAccess::machine(*rig.session), interrupted);
      EXPECT_EQ(rig.published(), SessionStep::Kind::confirmSingle);
      EXPECT_FALSE(rig.session->wizardCaptureEnded().get());
      EXPECT_EQ(rig.devices.observationsBegun, 2);
    } else {
      EXPECT_EQ(SessionAccess::machine(*rig.session), interrupted);
      EXPECT_TRUE(rig.session->wizardCaptureEnded().get());
      EXPECT_EQ(rig.devices.observationsBegun, 1);
    }
  }
}

}  // namespace
}  // namespace orvelo
