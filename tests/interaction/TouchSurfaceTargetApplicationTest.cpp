/*
 * Checks which application a touch is routed to. finderCandidate keeps the given front application
 * unless a running file-manager process owns the topmost listed window under the point, on the
 * desktop-icon layer or layer 0; in that case it returns that process. Each case builds a fresh
 * simulated workspace and accessibility source, so nothing carries over between cases. The file
 * also checks that frontmost needs both a bundle identifier and a process. It also checks that the
 * optional extras of a probe seed take part in equality.
 */
#include "interaction/TouchSurfaceTargetApplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/ManualMainQueue.h"
#include "interaction/TouchSurfaceProbeSeed.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimWorkspace.h"

namespace orvelo {
namespace {

constexpr std::int32_t kFinderPid = 90;
constexpr Point kPoint{100, 100};
// Expected results carry the bundle path, so a match must return the running application's path,
// not only its identifier and process.
const TouchSurfaceApplication kPreviewApp{"com.apple.Preview", 20, "/Applications/Preview.app"};
const TouchSurfaceApplication kFileManagerApp{"com.apple.finder", kFinderPid, "/System/Finder.app"};

// Every running entry has the file manager's bundle identifier and only the process varies, which
// lets a case list two instances of it.
Workspace::Application running(std::int32_t pid) {
  return Workspace::Application{.bundleIdentifier = "com.apple.finder", .processIdentifier = pid,
                                .localizedName = "Finder", .bundleURL = "/System/Finder.app"};
}

// The default bounds hold kPoint (100,100); each case picks the desktop-icon level, layer 0 or
// another layer.
Accessibility::Window listed(std::int64_t number, std::int32_t pid, std::int64_t layer, Rect bounds = Rect(0, 0, 500, 500)) {
  return {.number = number, .ownerPid = pid, .bounds = bounds, .layer = layer, .alpha = 1};
}

TEST(TouchSurfaceTargetApplication, DesktopTouchesGoToTheFileManager) {
  const std::int64_t desktop = SimAccessibility::kDesktopIconLevel;
  const struct {
    const char* name;
    std::vector<Workspace::Application> running;
    std::vector<Accessibility::Window> windows;
    TouchSurfaceApplication expected;
  } cases[] = {
      {"file manager not running", {}, {listed(1, kFinderPid, desktop)}, kPreviewApp},
      {"its desktop topmost", {running(kFinderPid)}, {listed(1, kFinderPid, desktop), listed(2, 20, 0)}, kFileManagerApp},
      {"its ordinary window topmost", {running(kFinderPid)}, {listed(1, kFinderPid, 0)}, kFileManagerApp},
      {"another window topmost", {running(kFinderPid)}, {listed(2, 20, 0), listed(1, kFinderPid, desktop)}, kPreviewApp},
      {"its window on another layer", {running(kFinderPid)}, {listed(1, kFinderPid, 3)}, kPreviewApp},
      {"its window elsewhere", {running(kFinderPid)}, {listed(1, kFinderPid, desktop, Rect(600, 600, 10, 10))}, kPreviewApp},
      {"no process", {running(0)}, {listed(1, 0, desktop)}, kPreviewApp},
      {"first of several", {running(kFinderPid), running(91)}, {listed(1, kFinderPid, desktop)}, kFileManagerApp},
  };
  // Windows are listed front to back. In "its desktop topmost" the desktop window comes first and
  // wins. In "another window topmost" the window of process 20 comes first, so the front
  // application stays. With two running instances, the one owning the window (pid 90) is returned.
  for (const auto& c : cases) {
    SimWorkspace workspace(std::make_shared<ManualMainQueue>());
    SimAccessibility ax;
    workspace.setRunningApplications(c.running);
    ax.setWindows(c.windows);
    EXPECT_EQ(TouchSurfaceTargetApplication::finderCandidate(kPoint, kPreviewApp, workspace, ax), c.expected) << c.name;
  }
}

// The front application already has the file manager's identifier, so it comes back unchanged even
// with no running applications, no windows and no bundle path.
TEST(TouchSurfaceTargetApplication, AFileManagerInFrontStaysAsItIs) {
  SimWorkspace workspace(std::make_shared<ManualMainQueue>());
  SimAccessibility ax;
  const TouchSurfaceApplication front{"com.apple.finder", 12, std::nullopt};
  EXPECT_EQ(TouchSurfaceTargetApplication::finderCandidate(kPoint, front, workspace, ax), front);
}

// The third field is the localized name and the fourth the bundle path. A missing identifier
// (process 4) or a missing process each give nullopt, and only the complete entry yields
// kPreviewApp with its path.
TEST(TouchSurfaceApplication, TheFrontmostNeedsABundleIdentifierAndAProcess) {
  SimWorkspace workspace(std::make_shared<ManualMainQueue>());
  EXPECT_EQ(TouchSurfaceApplication::frontmost(workspace), std::nullopt);
  workspace.setFrontmostApplication(Workspace::Application{std::nullopt, 4, "Tool"});
  EXPECT_EQ(TouchSurfaceApplication::frontmost(workspace), std::nullopt);
  workspace.setFrontmostApplication(Workspace::Application{"com.apple.Preview", std::nullopt, "Preview"});
  EXPECT_EQ(TouchSurfaceApplication::frontmost(workspace), std::nullopt);
  workspace.setFrontmostApplication(Workspace::Application{
      "com.apple.Preview", 20, "Preview", "/Applications/Preview.app"});
  EXPECT_EQ(TouchSurfaceApplication::frontmost(workspace), kPreviewApp);
}

// A copy equals its source, while setting either optional extra, the file-click anchor or the
// foreground application, makes the seed differ.
TEST(TouchSurfaceProbeSeed, OptionalExtrasTakePartInEquality) {
  const TouchSurfaceProbeSeed seed{.application = kFileManagerApp, .targetBounds = Rect(0, 0, 1920, 1080), .position = kPoint};
  auto anchored = seed;
  anchored.fileClickAnchor = kPoint;
  auto routed = seed;
  routed.foregroundApplication = kPreviewApp;
  EXPECT_EQ(seed, TouchSurfaceProbeSeed(seed));
  EXPECT_NE(seed, anchored);
  EXPECT_NE(seed, routed);
}

}  // namespace
}  // namespace orvelo
