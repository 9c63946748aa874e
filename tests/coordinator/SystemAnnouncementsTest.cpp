// The system's announcements on their own, over the sim workspace and displays.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/SystemAnnouncements.h"
#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimDisplayServices.h"
#include "platform/sim/SimWorkspace.h"

namespace orvelo {
namespace {

// The workspace and displays post onto this one manual queue, so no handler runs until announceAll
// drains it.
struct AnnouncementRig {
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  SimWorkspace workspace{queue};
  SimDisplayServices displays{{}, queue};
  std::vector<std::string> heard;

  std::unique_ptr<SystemAnnouncements> make(Workspace* withWorkspace, const DisplayServices* withDisplays) {
    // Each handler appends its fixed label to heard, so the order of labels records the order in
    // which the handlers ran.
    const auto note = [this](const char* what) { return [this, what] { heard.emplace_back(what); }; };
    return std::make_unique<SystemAnnouncements>(
        withWorkspace, withDisplays,
        SystemAnnouncements::Handlers{.applicationActivated = note("activated"),
                                      .willSleep = note("will sleep"),
                                      .didWake = note("did wake"),
                                      .screenConfigurationChanged = note("screens changed")});
  }
  void announceAll() {
    workspace.activate(Workspace::Application{});
    workspace.announceWillSleep();
    workspace.announceDidWake();
    displays.notifyScreensChanged();
    // All four announcements are raised first and delivered together here, so the expected list
    // below follows the order they were raised.
    queue->runUntilIdle();
  }
};

TEST(SystemAnnouncements, EachReachesItsOwnHandlerUntilTheObjectGoesAndAnAbsentPortIsSkipped) {
  AnnouncementRig rig;
  auto announcements = rig.make(&rig.workspace, &rig.displays);
  rig.announceAll();
  EXPECT_EQ(rig.heard, (std::vector<std::string>{"activated", "will sleep", "did wake", "screens changed"}));

  // Destroying the object must unsubscribe it: both subscriber counts drop to zero and a further
  // round reaches no handler.
  announcements.reset();
  EXPECT_EQ(rig.workspace.activationSubscriberCount(), 0u);
  EXPECT_EQ(rig.displays.screenChangeSubscriberCount(), 0u);
  rig.heard.clear();
  rig.announceAll();
  EXPECT_TRUE(rig.heard.empty());

  // Each partial object lives for one iteration only, so at most one set of handlers is subscribed
  // when announceAll runs.
  for (const bool withWorkspace : {false, true}) {
    // The trace names the port left out: withWorkspace true means the displays are passed as null.
    SCOPED_TRACE(withWorkspace ? "no displays" : "no workspace");
    auto partial = withWorkspace ? rig.make(&rig.workspace, nullptr) : rig.make(nullptr, &rig.displays);
    rig.heard.clear();
    rig.announceAll();
    // With the workspace alone the three workspace announcements arrive and the screen change is
    // skipped; with the displays alone only the screen change arrives.
    EXPECT_EQ(rig.heard, withWorkspace ? (std::vector<std::string>{"activated", "will sleep", "did wake"})
                                       : (std::vector<std::string>{"screens changed"}));
  }
}

}  // namespace
}  // namespace orvelo
