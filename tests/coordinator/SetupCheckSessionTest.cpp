// The setup check session on its own: a bare device layer with one captured touchscreen, and a
// host that binds it to a display, hands out support packages and keeps posted work until the
// test runs it. No coordinator is built.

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
#include "coordinator/SetupCheckSessionTestAccess.h"
#include "wizard/TouchSetupWizard.h"

namespace orvelo {
namespace {

using SessionAccess = SetupCheckSessionTestAccess;
using SessionStep = TouchSetupWizardStep;

class FakeSetupCheckHost final : public SetupCheckHost {
 public:
  FakeSetupCheckHost(DeviceConnection& layer, std::shared_ptr<const Clock> clock)
      : layer_(layer), clock_(std::move(clock)) {}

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

  SetupCheckDevices& devices() override { return layer_.setupCheck(); }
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
  DeviceConnection& layer_;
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
    host = std::make_unique<FakeSetupCheckHost>(*layer, harness.clock);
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
  ASSERT_TRUE(layer->isSoleSetupCheckTarget(screen.key));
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

}  // namespace
}  // namespace orvelo
