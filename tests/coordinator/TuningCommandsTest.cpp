// The tuning commands on their own, over in-memory settings and a scripted host: what the
// coordinator's tuning tests cannot see from outside (the input monitors of the automatic
// interaction).

#include <gtest/gtest.h>

#include <memory>

#include "coordinator/TuningCommands.h"
#include "foundation/KeyValueStore.h"
#include "settings/TouchSettings.h"

namespace orvelo {
namespace {

using Mode = TouchInteractionPreference::Mode;

struct Commands {
  std::shared_ptr<TouchSettings> settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
  int interactionsEnded = 0;
  int monitorsStopped = 0;
  TuningCommands tuning{TuningCommands::Host{
                            .hasActiveTouchSequence = [] { return false; },
                            .calibrating = [] { return false; },
                            .setupCheckRunning = [] { return false; },
                            .modeTrialInProgress = [] { return false; },
                            .endPointerInteraction = [this] { ++interactionsEnded; },
                            .stopInteractionInputMonitoring = [this] { ++monitorsStopped; },
                        },
                        settings};
};

// The automatic interaction watches input; classic does not, so its monitors stop whenever
// classic takes effect, by a switch or by an undo, and only then.
TEST(TuningCommands, TheInputMonitorsStopWheneverClassicTakesEffect) {
  Commands c;
  ASSERT_EQ(c.settings->interactionPreference().get().mode, Mode::automatic);

  ASSERT_TRUE(c.tuning.useClassicTouchInteraction(true));
  EXPECT_EQ(c.monitorsStopped, 1);
  ASSERT_TRUE(c.tuning.undoTouchInteractionChange());  // back to automatic
  EXPECT_EQ(c.monitorsStopped, 1);

  ASSERT_TRUE(c.tuning.useClassicTouchInteraction(true));
  ASSERT_TRUE(c.tuning.useClassicTouchInteraction(false));
  EXPECT_EQ(c.monitorsStopped, 2);
  ASSERT_TRUE(c.tuning.undoTouchInteractionChange());  // back to classic
  EXPECT_EQ(c.settings->interactionPreference().get().mode, Mode::classic);
  EXPECT_EQ(c.monitorsStopped, 3);
  EXPECT_EQ(c.interactionsEnded, 5);
}

}  // namespace
}  // namespace orvelo
