// The setup check losing its capture, its display or its touchscreen, pausing and resuming, and
// restarting once what it lost is back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coordinator/WizardModeCheckFixture.h"

namespace orvelo {
namespace {

using testsupport::Kind;
using testsupport::WizardModeCheck;
using testing::displayIdentity;
using Access = HIDManagerTestAccess;
using LayerAccess = DeviceConnectionTestAccess;
using Step = TouchSetupWizardStep;

TEST(HIDManagerWizardInterruptions, LosingTheCaptureKeepsTheCheckAndLosingTheTouchscreenShowsTheDisplayGone) {
  for (const bool unplugged : {false, true}) {
    SCOPED_TRACE(unplugged ? "unplugged" : "capture released");
    WizardModeCheck w;
    w.manager().wizardActive().set(true);
    w.manager().wizardStep().set(Step::confirmSingle());

    if (unplugged) LayerAccess::removeAttachment(w.layer(), w.device->key());
    LayerAccess::disconnect(w.layer(), w.device);
    w.settle();

    EXPECT_TRUE(w.manager().wizardActive().get());
    EXPECT_EQ(w.manager().wizardCaptureEnded().get(), !unplugged);
    EXPECT_EQ(Access::wizardTouchControllerDisconnected(w.manager()), unplugged);
    EXPECT_EQ(w.step(), unplugged ? Kind::targetDisplayUnavailable : Kind::confirmSingle);
    // The window offers to continue (by reopening capture) only for the released capture.
    EXPECT_EQ(w.manager().wizardWaitingToContinue(), !unplugged);
  }
}

TEST(HIDManagerWizardInterruptions, AfterACaptureEndTwoReleasedTouchscreensRefuseTheRetry) {
  WizardModeCheck w;
  const auto other = w.plug("TS-2");
  w.manager().wizardActive().set(true);
  w.manager().wizardStep().set(Step::confirmSingle());
  LayerAccess::disconnect(w.layer(), other);
  LayerAccess::disconnect(w.layer(), w.device);
  w.settle();
  ASSERT_TRUE(w.manager().wizardCaptureEnded().get());

  // The user would first have to choose one of them by touch.
  EXPECT_FALSE(w.manager().wizardCanRetryAfterDisplayReconnect());
  EXPECT_FALSE(w.manager().retryWizardAfterDisplayReconnect());
  EXPECT_EQ(w.layer().connectedDeviceCount(), 0);
  EXPECT_FALSE(w.layer().captureSelection().has_value());
}

TEST(HIDManagerWizardInterruptions, ADisplayLeavingEndsOnlyAModeTrialAndRemembersTheBinding) {
  struct Case {
    std::string name;
    Step step;
    Kind shown;
  };
  const std::vector<Case> cases{
      {"intro", Step::intro(false), Kind::intro},
      // The display choice asks for a display there.
      {"input check", Step::confirmSingle(), Kind::confirmSingle},
      {"mode in force", Step::checkingCurrentMultitouch(), Kind::targetDisplayUnavailable},
      {"written mode", Step::awaitingMultiTouch(0, 1), Kind::targetDisplayUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WizardModeCheck w;
    // Two touchscreens once connected together: each drives its own display from then on.
    const auto other = w.plug("TS-2");
    LayerAccess::removeAttachment(w.layer(), other->key());
    LayerAccess::disconnect(w.layer(), other);
    ASSERT_TRUE(w.manager().setScreenBinding(w.r.token(w.device), displayIdentity(1), 0));
    ASSERT_EQ(w.manager().touchscreenScreenBindings().get().size(), 1u);
    w.manager().wizardActive().set(true);
    w.manager().wizardStep().set(c.step);

    w.r.changeScreens({});
    w.manager().wizardDisplayTopologyDidChange(w.r.topology());

    EXPECT_TRUE(w.manager().wizardActive().get());
    EXPECT_EQ(w.step(), c.shown);
    const bool ended = c.shown == Kind::targetDisplayUnavailable;
    EXPECT_EQ(Access::wizardInterruptedDisplayBinding(w.manager()),
              ended ? std::optional(std::pair(w.r.token(w.device), displayIdentity(1))) : std::nullopt);
    EXPECT_FALSE(Access::wizardTouchControllerDisconnected(w.manager()));
  }
}

}  // namespace
}  // namespace orvelo
