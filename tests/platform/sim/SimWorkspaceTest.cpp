/*
 * Checks the simulated workspace. Activation, sleep and wake announcements are posted to the main
 * queue and reach only the subscriptions still held when the queue runs. Files, running
 * applications and bundle strings are answered from what the test scripted. Applications opened,
 * processes launched and URLs opened are recorded in call order and answered with the scripted
 * results.
 */
#include "platform/sim/SimWorkspace.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ManualMainQueue.h"

namespace orvelo {
namespace {

TEST(SimWorkspace, AnnouncesThroughTheMainQueueToCurrentSubscribersOnly) {
  auto queue = std::make_shared<ManualMainQueue>();
  SimWorkspace workspace(queue);
  std::vector<std::string> heard;
  auto activation = workspace.subscribeApplicationActivation([&] {
    // The handler reads the frontmost application when it runs, which is after activate() has set
    // it.
    heard.push_back("activated " + workspace.frontmostApplication()->bundleIdentifier.value_or("?"));
  });
  auto sleep = workspace.subscribeWillSleep([&] { heard.push_back("sleep"); });
  auto wake = workspace.subscribeDidWake([&] { heard.push_back("wake"); });

  workspace.activate({"com.example.App", 3, "App"});
  workspace.announceWillSleep();
  workspace.announceDidWake();
  EXPECT_TRUE(heard.empty()) << "never inside the call that announces";
  // A handler dropped after the announcement but before delivery is not called.
  wake.reset();
  queue->runUntilIdle();
  EXPECT_EQ(heard, (std::vector<std::string>{"activated com.example.App", "sleep"}));
}

TEST(SimWorkspace, RecordsWhatWasOpenedOrLaunchedWithTheScriptedAnswers) {
  SimWorkspace workspace(std::make_shared<ManualMainQueue>());
  EXPECT_FALSE(workspace.fileExists("/opt/x"));
  workspace.addFile("/opt/x");
  EXPECT_TRUE(workspace.fileExists("/opt/x"));

  // openApplication succeeds here, and the failure set with setLaunchResult applies only to
  // launch().
  EXPECT_TRUE(workspace.openApplication("/opt/x"));
  workspace.setLaunchResult(false);
  EXPECT_FALSE(workspace.launch("/usr/bin/tool", {"-a", "two words"}));
  const auto url = Url::parse("https://example.com/help");
  ASSERT_TRUE(url);
  EXPECT_TRUE(workspace.openURL(*url));

  EXPECT_EQ(workspace.openedApplications(), (std::vector<std::string>{"/opt/x"}));
  // Arguments are recorded as they were given, so "two words" stays a single argument.
  EXPECT_EQ(workspace.launches(), (std::vector<SimWorkspace::Launch>{{"/usr/bin/tool", {"-a", "two words"}}}));
  EXPECT_EQ(workspace.openedURLs(), (std::vector<Url>{*url}));
}

TEST(SimWorkspace, AnswersRunningApplicationsAndBundleStrings) {
  SimWorkspace workspace(std::make_shared<ManualMainQueue>());
  workspace.setRunningApplications({{"com.example.Finder", 4, "Finder", "/F.app"},
                                    {"com.example.Other", 5, "Other"},
                                    {"com.example.Finder", 6, "Finder", "/F2.app"}});
  // Only entries with a matching bundle identifier are returned, in the order they were set.
  const auto found = workspace.runningApplications("com.example.Finder");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].processIdentifier, 4);
  EXPECT_EQ(found[1].bundleURL, "/F2.app");

  const std::string_view keys[] = {"CFBundleVersion", "CFBundleShortVersionString"};
  // An unknown bundle gives no result at all, not a list of empty entries.
  EXPECT_EQ(workspace.bundleInfoStrings("/F.app", keys), std::nullopt);
  workspace.setBundle("/F.app", std::map<std::string, std::string>{{"CFBundleVersion", "12"}});
  // A known bundle answers each key in order, with an empty entry for a key it does not define.
  EXPECT_EQ(workspace.bundleInfoStrings("/F.app", keys),
            (std::vector<std::optional<std::string>>{"12", std::nullopt}));
}

}  // namespace
}  // namespace orvelo
