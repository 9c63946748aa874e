// The Linux bundle of platform services: on a session without X, without a system bus and
// without uinput every service still answers (nothing crashes, a coordinator can be built on it)
// and each missing piece is named; on an X display the displays and the event output come from
// that display.

#include "platform/linux/LinuxSystemServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "coordinator/HIDManager.h"
#include "foundation/KeyValueStore.h"
#include "knowledge/LearnedDeviceStore.h"
#include "output/InteractionEventIdentity.h"
#include "platform/linux/ChooseEventOutput.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XInput2InputMonitor.h"
#include "platform/linux/XTestEventOutput.h"
#include "settings/TouchSettings.h"
#include "support/PollingMainQueue.h"
#include "support/TemporaryFolder.h"
#include "support/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace orvelo {
namespace {

using testing::PollingMainQueue;
using testing::TemporaryFolder;
using testing::XvfbServer;

// Options that reach nothing of this machine: no bus, no uinput node, an empty sysfs.
LinuxSystemServicesOptions isolated(const TemporaryFolder& folder, std::string displayName) {
  LinuxSystemServicesOptions options;
  options.displayName = std::move(displayName);
  options.systemBusAddress = "unix:path=" + (folder / "no-bus").string();
  options.accessibilityBusAddress = "unix:path=" + (folder / "no-accessibility-bus").string();
  options.sysfsRoot = folder / "sys";
  options.devRoot = folder / "dev";
  options.uinputPath = (folder / "uinput").string();
  return options;
}

bool mentions(const std::vector<std::string>& limitations, std::string_view words) {
  return std::any_of(limitations.begin(), limitations.end(),
                     [words](const std::string& sentence) { return sentence.find(words) != std::string::npos; });
}

TEST(LinuxSystemServices, WithoutADesktopEveryServiceAnswersAndEachGapIsNamed) {
  TemporaryFolder folder;
  const auto queue = std::make_shared<PollingMainQueue>();
  // A display number no server listens on.
  const auto bundle = makeLinuxSystemServices(queue, isolated(folder, ":64999"));
  const auto& services = bundle.services;

  ASSERT_TRUE(services.mainQueue && services.clock && services.eventOutput && services.displays &&
              services.workspace && services.permissions && services.hid && services.inputPreferences &&
              services.accessibility && services.systemInfo && services.usbRegistry &&
              services.http && services.environment && services.loginItems && services.updater);
  EXPECT_TRUE(services.displays->screens().empty());
  EXPECT_NE(std::dynamic_pointer_cast<UnavailableEventOutput>(services.eventOutput), nullptr);
  EXPECT_FALSE(services.permissions->isAccessibilityTrusted());
  EXPECT_EQ(services.workspace->frontmostApplication(), std::nullopt);
  EXPECT_EQ(services.accessibility->onScreenWindows(), std::nullopt);
  // Without a watch on outside input no touch can act directly.
  ASSERT_NE(services.inputMonitor, nullptr);
  const std::array watched{InputMonitor::EventType::mouseMoved};
  EXPECT_EQ(services.inputMonitor->addGlobal(watched, [](const InputMonitor::Event&) {}), std::nullopt);
  for (const std::string_view gap :
       {"No displays", "No input can be posted", "Sleep and wake", "No X display", "Outside input is not watched"}) {
    EXPECT_TRUE(mentions(bundle.limitations, gap)) << gap;
  }

  // The coordinator runs on it as it stands, touchscreen search included.
  auto settings = std::make_shared<TouchSettings>(KeyValueStore::inMemory());
  auto store = LearnedDeviceStore::open(folder / "support", queue, services.clock);
  auto manager = HIDManager::create(settings, store, true, true, services);
  queue->runUntilIdle();
  EXPECT_FALSE(manager->status().connection.isConnected);
}

TEST(LinuxSystemServices, OnAnXDisplayTheDisplaysAndTheOutputComeFromIt) {
  if (!XvfbServer::program()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
  auto server = XvfbServer::start(1280, 800);
  ASSERT_TRUE(server) << server.error();
  TemporaryFolder folder;
  const auto queue = std::make_shared<PollingMainQueue>();
  const auto bundle = makeLinuxSystemServices(queue, isolated(folder, (*server)->displayName()));
  const auto& services = bundle.services;

  const auto screens = services.displays->screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens.front().frame, Rect(0, 0, 1280, 800));
  EXPECT_NE(std::dynamic_pointer_cast<XTestEventOutput>(services.eventOutput), nullptr);
  EXPECT_TRUE(services.permissions->isAccessibilityTrusted());
  EXPECT_TRUE(std::dynamic_pointer_cast<X11Workspace>(services.workspace)->hasDisplay());
  // The window list is the display's; without an accessibility bus no tree can be read.
  Display* client = XOpenDisplay((*server)->displayName().c_str());
  ASSERT_NE(client, nullptr);
  const Window window = XCreateSimpleWindow(client, DefaultRootWindow(client), 30, 40, 200, 100, 0, 0, 0);
  const unsigned long pid = 4321;
  XChangeProperty(client, window, XInternAtom(client, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(client, window);
  XSync(client, False);
  EXPECT_EQ(services.accessibility->onScreenWindows(),
            (std::vector<Accessibility::Window>{{static_cast<std::int64_t>(window), 4321, Rect(30, 40, 200, 100), 0, 1}}));
  EXPECT_FALSE(services.accessibility->isTrusted());
  EXPECT_EQ(services.accessibility->elementAtPosition(services.accessibility->systemWideElement(), Point{50, 50}).error,
            AXError::apiDisabled);
  XCloseDisplay(client);
  // Only the bus is missing.
  ASSERT_EQ(bundle.limitations.size(), 1u);
  EXPECT_TRUE(mentions(bundle.limitations, "Sleep and wake"));

  // Outside input is watched on the same display, and what the driver posts through XTest comes
  // back marked as its own.
  std::vector<InputMonitor::Event> heard;
  const std::array watched{InputMonitor::EventType::mouseMoved};
  ASSERT_TRUE(services.inputMonitor->addGlobal(watched, [&heard](const InputMonitor::Event& event) {
    heard.push_back(event);
  }));
  const auto move =
      services.eventOutput->createMouseEvent(std::nullopt, SynthEvent::Type::mouseMoved, {10, 10}, MouseButton::left);
  ASSERT_TRUE(move.has_value());
  services.eventOutput->post(*move);
  ASSERT_TRUE(queue->pumpUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(heard.front().userData, InteractionEventIdentity::marker());
}

}  // namespace
}  // namespace orvelo
