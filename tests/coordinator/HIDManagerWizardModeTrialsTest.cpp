// The setup check's Device Mode trials in the coordinator, over its own device layer and a sim
// touchscreen whose firmware answers Device Mode writes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/WizardModeCheckFixture.h"

namespace orvelo {
namespace {

using testsupport::Kind;
using testsupport::WizardModeCheck;
using Access = HIDManagerTestAccess;

TEST(HIDManagerWizardModeTrials, AResumeRequestIsKeptOnlyForTheCapturedEndpoint) {
  WizardModeCheck w;
  auto& request = Access::wizardModeResumeRequest(w.manager());
  const auto captured = w.layer().soleCapturedAttachment();
  ASSERT_TRUE(captured);

  // The captured endpoint is not ready to check a mode (no check made it its target): the write waits.
  request = WizardModeResumeRequest{*captured, {0x03, 0x02, 0x00}};
  Access::resumePreparedWizardModeCheckIfReady(w.manager());
  EXPECT_EQ(request, (WizardModeResumeRequest{*captured, {0x03, 0x02, 0x00}}));

  request = WizardModeResumeRequest{Uuid::random(), {0x03, 0x02, 0x00}};
  Access::resumePreparedWizardModeCheckIfReady(w.manager());
  EXPECT_FALSE(request.has_value());
  EXPECT_TRUE(w.writes().empty());
}

// A check that tries the touchscreen's first mode candidate at once, shown on that step.
std::shared_ptr<TouchSetupWizard> installModeTrial(WizardModeCheck& w) {
  auto machine = TouchSetupWizard::create(false, w.layer().wizardCandidates(), false);
  machine->begin(/*readInputFirst=*/false, /*contactsAlreadyDown=*/false);
  EXPECT_EQ(machine->step().kind(), Kind::awaitingMultiTouch);
  EXPECT_TRUE(machine->activationToSend().has_value());
  Access::installWizard(w.manager(), machine, machine->step());
  return machine;
}

TEST(HIDManagerWizardModeTrials, NoWriteGoesOutWithAFingerDownOrWhileTheWindowShowsAnotherStep) {
  struct Case {
    std::string name;
    std::function<void(WizardModeCheck&)> hold;
  };
  const std::vector<Case> cases{
      {"a contact counted by the tracker",
       [](WizardModeCheck& w) { Access::setActiveContacts(w.manager(), w.device->key(), 1); }},
      {"a captured touch on the touchscreen", [](WizardModeCheck& w) { w.record()->contactDown = true; }},
      {"another step shown",
       [](WizardModeCheck& w) { w.manager().wizardStep().set(TouchSetupWizardStep::checkingCurrentMultitouch()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardModeCheck w;
    const auto machine = installModeTrial(w);
    ASSERT_TRUE(w.manager().wizardCanStartModeCheck());
    c.hold(w);
    const auto shown = w.manager().wizardStep().get();

    w.manager().startWizardModeCheck();
    EXPECT_TRUE(w.writes().empty());
    EXPECT_EQ(w.manager().wizardModeSubmissionWasAttempted().get(), std::nullopt);
    EXPECT_EQ(w.manager().wizardStep().get(), shown);
    EXPECT_TRUE(machine->activationToSend().has_value()) << "the candidate is still to be written";
  }
}

TEST(HIDManagerWizardModeTrials, AnotherModeWrittenAndProvenByTwoFingersCommitsTheRun) {
  WizardModeCheck w;
  CaptureLogSink logs(LogLevel::info);
  w.runToCurrentModeCheck();
  // The mode in force showed no second finger; the user asks for another one.
  ASSERT_TRUE(w.manager().wizardCanTryAnotherMode());
  w.manager().tryWizardAlternateMode();
  ASSERT_EQ(w.step(), Kind::awaitingMultiTouch);
  ASSERT_TRUE(w.manager().wizardCanStartModeCheck());

  w.manager().startWizardModeCheck();
  ASSERT_EQ(w.writes().size(), 1u);
  EXPECT_EQ(w.writes().front().bytes, (std::vector<std::uint8_t>{0x03, 0x02, 0x00}));
  EXPECT_EQ(w.manager().wizardModeSubmissionWasAttempted().get(), true);
  EXPECT_EQ(testsupport::coordinatorInfoLines(logs, "Guided touch mode write attempted: true; confirmed by readback: true"),
            1u);
  EXPECT_EQ(w.step(), Kind::awaitingMultiTouch);

  w.wait(0.2);
  w.independentPair();
  EXPECT_EQ(w.step(), Kind::success);
  EXPECT_TRUE(w.logged("Independent multi-touch observed; activation attribution not verified; command not learned"));
  EXPECT_EQ(w.layer().runtime().wizardTargetKey(), std::nullopt) << "committed";
}

}  // namespace
}  // namespace orvelo
