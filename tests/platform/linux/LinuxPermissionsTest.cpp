/*
 * Exercises LinuxPermissions against a fake sysfs and /dev tree built by SysfsFixture, running
 * each check through UnprivilegedFileAccess so that file modes decide what opens. Input access is
 * granted when at least one touchscreen hidraw node opens read-write, denied when none does, and
 * unknown when no touchscreen exists; nodes whose descriptor is not a touchscreen never count.
 * While a LinuxHidSystem manager is open, its discovered node list replaces the sysfs walk.
 * missingAccess names each refused controller and uinput, and accessHelpState turns that into one
 * udev rule file each.
 */
#include "platform/linux/LinuxPermissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/ManualMainQueue.h"
#include "platform/linux/ChooseEventOutput.h"
#include "platform/linux/LinuxHidSystem.h"
#include "platform/linux/PresentHidrawNodes.h"
#include "platform/linux/SysfsFixture.h"
#include "platform/sim/SimEventOutput.h"
#include "support/HidFixtures.h"
#include "support/UnprivilegedFileAccess.h"

namespace orvelo {
namespace {

using testing::SysfsFixture;
using testing::UnprivilegedFileAccess;
using Access = Permissions::InputAccess;

// A descriptor with only a device-configuration collection, so hidraw5 sits in sysfs like the
// screens but is never listed as a touchscreen.
std::vector<std::uint8_t> deviceConfigurationOnly() {
  HidDescriptorBuilder builder;
  fixtures::DeviceConfiguration{}.appendTo(builder);
  return builder.bytes();
}

// Two touchscreens and a non-touch digitizer node, each with a device node of the test's choice.
class LinuxPermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto usb = sys.addUsbDevice({});
    const auto screen = fixtures::MultiFingerTouchScreen{}.descriptor();
    sys.addHid(sys.addInterface(usb, 0), {.hidraw = "hidraw0", .sequence = "0001", .descriptor = screen});
    sys.addHid(sys.addInterface(usb, 1), {.hidraw = "hidraw1", .sequence = "0002", .descriptor = screen});
    sys.addHid(sys.addInterface(usb, 2), {.hidraw = "hidraw5", .sequence = "0003", .descriptor = deviceConfigurationOnly()});
    // devRoot starts empty; each test creates only the nodes it needs through node().
    std::filesystem::create_directories(sys.devRoot());
    // An unprivileged reader must be able to walk the tree.
    ::chmod(sys.root().c_str(), 0755);
  }

  // Removes the node first so a case can change its mode or drop it entirely; a nullopt mode
  // leaves no node in /dev.
  void node(const std::string& name, std::optional<mode_t> mode) {
    const auto path = sys.devRoot() / name;
    std::filesystem::remove(path);
    if (!mode) return;
    testing::writeFile(path, "");
    ::chmod(path.c_str(), *mode);
  }

  // No event output is given, so only touchscreen node access is under test here.
  Access access() { return access(LinuxPermissions(nullptr, {.sysfsRoot = sys.sysRoot(), .devRoot = sys.devRoot()})); }
  static Access access(const LinuxPermissions& permissions) {
    // Privileges must really be dropped: as root every mode opens and the 0000 cases would read as
    // granted.
    UnprivilegedFileAccess unprivileged;
    EXPECT_TRUE(unprivileged.effective());
    return permissions.inputMonitoringAccess();
  }

  SysfsFixture sys;
};

TEST_F(LinuxPermissionsTest, ListsOnlyTheTouchscreenNodes) {
  EXPECT_EQ(touchscreenHidrawNodes(sys.sysRoot(), sys.devRoot()),
            (std::vector<std::filesystem::path>{sys.devRoot() / "hidraw0", sys.devRoot() / "hidraw1"}));
}

TEST_F(LinuxPermissionsTest, InputAccessFollowsWhetherAnyTouchscreenNodeOpens) {
  struct Case {
    std::optional<mode_t> first;
    std::optional<mode_t> second;
    Access expected;
  };
  const std::vector<Case> cases{
      {0666, 0666, Access::granted},
      {0000, 0666, Access::granted},  // one openable touchscreen is enough
      {0444, 0000, Access::denied},   // read-only is not enough
      {0000, 0000, Access::denied},
      {std::nullopt, 0000, Access::denied},  // a node sysfs shows but /dev lacks
  };
  // Every case rewrites all three nodes so the modes of one case never carry into the next.
  for (const auto& c : cases) {
    node("hidraw0", c.first);
    node("hidraw1", c.second);
    node("hidraw5", 0666);  // not a touchscreen: never counts
    EXPECT_EQ(access(), c.expected) << std::oct << (c.first ? *c.first : 07777) << " " << (c.second ? *c.second : 07777);
  }
}

TEST_F(LinuxPermissionsTest, TheHidSystemsNodeListStandsInForTheSysfsWalkWhileAManagerIsOpen) {
  // udev knows only the refused hidraw0; sysfs also shows the openable hidraw1.
  node("hidraw0", 0000);
  node("hidraw1", 0666);
  auto clock = std::make_shared<FakeClock>();
  auto queue = std::make_shared<ManualMainQueue>(clock);
  // The discovery hook reports only hidraw0 to the HID system, although sysfs also holds hidraw1.
  auto hid = std::make_shared<LinuxHidSystem>(
      queue, clock,
      LinuxHidSystem::Options{.sysfsRoot = sys.sysRoot(),
                              .devRoot = sys.devRoot(),
                              .discovery = [] { return std::make_unique<testing::PresentHidrawNodes>(std::vector<std::string>{"hidraw0"}); }});
  const LinuxPermissions permissions(nullptr, {.sysfsRoot = sys.sysRoot(), .devRoot = sys.devRoot(), .hid = hid});
  // With no manager open the sysfs walk runs and finds the openable hidraw1.
  EXPECT_EQ(access(permissions), Access::granted) << "no manager open: the sysfs walk";

  const auto manager = hid->makeManager();
  ASSERT_EQ(manager->open(), HidStatus::success);
  // Running the queue lets the opened manager finish discovery before access is checked again.
  queue->runUntilIdle();
  EXPECT_EQ(access(permissions), Access::denied);
  manager->close();
  // Closing the manager returns the check to the sysfs walk.
  EXPECT_EQ(access(permissions), Access::granted);
}

TEST_F(LinuxPermissionsTest, MissingAccessNamesEachRefusedControllerByItsInterfaceAndUinputWhenOutputNeedsIt) {
  const auto bluetooth = sys.sysRoot() / "devices/virtual/misc/uhid";
  // This controller has an id with bus 0005 and no USB interface, so its rule file names the bus
  // instead of an interface.
  sys.addHid(bluetooth, {.hidraw = "hidraw7",
                         .hidID = "0005:00001234:000000AB",
                         .sequence = "0009",
                         .name = "Pen & Touch $(id)",
                         .descriptor = fixtures::MultiFingerTouchScreen{}.descriptor(),
                         .eventNodes = {"event9"}});
  const auto missing = [this] {
    UnprivilegedFileAccess unprivileged;
    EXPECT_TRUE(unprivileged.effective());
    return LinuxPermissions(nullptr, {.sysfsRoot = sys.sysRoot(), .devRoot = sys.devRoot()}).missingAccess();
  };
  // A second controller of the same model on the same interface: one rule covers both.
  sys.addHid(sys.addInterface(sys.addUsbDevice({.name = "1-1.5", .devnum = 6}), 0),
             {.hidraw = "hidraw8", .sequence = "0008", .descriptor = fixtures::MultiFingerTouchScreen{}.descriptor()});
  node("hidraw8", 0000);
  // event9 is listed under input/, so that folder must exist before node() writes into it.
  std::filesystem::create_directories(sys.devRoot() / "input");
  node("hidraw0", 0000);
  node("hidraw1", 0666);
  node("hidraw5", 0000);  // not a touchscreen: never named
  node("hidraw7", 0666);
  node("input/event9", 0000);  // its hidraw node opens, its input node does not
  node("uinput", 0000);
  // hidraw0 and hidraw8 share model and interface 0, so they merge into one entry under the
  // fixture panel's name. hidraw7 is listed although its hidraw node opens, because its event9
  // node is refused. The openable hidraw1 does not clear hidraw0.
  const MissingAccess expected{
      .touchscreens = {{"Orvelo Test Panel", {.busType = 0x03, .vendorID = 0x1234, .productID = 0x5678, .usbInterface = 0}},
                       {"Pen & Touch $(id)", {.busType = 0x05, .vendorID = 0x1234, .productID = 0x00ab}}},
      .uinput = true};
  EXPECT_EQ(missing(), expected);
  const auto state = accessHelpState(expected);
  ASSERT_EQ(state.rules.size(), 3u);
  // Rule names come from the ids: vendor 0x1234, product 0x5678 and interface 0 give
  // 1234-5678-if00. The entry without an interface puts its bus first, 0005-1234-00ab, and uinput
  // gets its own rule last.
  EXPECT_EQ(state.rules[0].filePath, "/etc/udev/rules.d/70-orvelo-1234-5678-if00.rules");
  EXPECT_EQ(state.rules[1].filePath, "/etc/udev/rules.d/70-orvelo-0005-1234-00ab.rules");
  EXPECT_EQ(state.rules[2].filePath, "/etc/udev/rules.d/70-orvelo-uinput.rules");

  // Opening every refused node, the event node and uinput included, empties the report.
  node("hidraw0", 0666);
  node("hidraw8", 0666);
  node("input/event9", 0666);
  node("uinput", 0666);
  EXPECT_EQ(missing(), MissingAccess{}) << "everything opens";
}

TEST(LinuxPermissions, NoTouchscreenIsUnknownAndTrustFollowsTheEventOutput) {
  testing::TemporaryFolder empty;
  LinuxPermissions none(nullptr, {.sysfsRoot = empty.path(), .devRoot = empty.path()});
  // An empty tree has no touchscreen at all, so access is unknown rather than denied.
  EXPECT_EQ(none.inputMonitoringAccess(), Access::unknown);
  // A null event output means input cannot be posted, so trust is not reported.
  EXPECT_FALSE(none.isAccessibilityTrusted());

  // Nothing to open here: each anchor says once what grants it on this computer.
  CaptureLogSink log;
  // Two rounds over both anchors prove each message is logged only on the first call.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(none.openPrivacyPane(Permissions::kAccessibilityPaneAnchor));
    EXPECT_FALSE(none.openPrivacyPane(Permissions::kInputMonitoringPaneAnchor));
  }
  std::vector<std::string> said;
  for (const auto& record : log.records()) said.push_back(record.message);
  EXPECT_EQ(said, (std::vector<std::string>{
                      "No privacy settings to open: posting input needs an X display with XTest or write access "
                      "to /dev/uinput",
                      "No privacy settings to open: touchscreen access comes from the udev rule the driver logs"}));

  auto output = std::make_shared<SimEventOutput>();
  // An injected touchscreenNodes function replaces the sysfs walk, so no roots are needed.
  LinuxPermissions trusted(output, {.touchscreenNodes = [] { return std::vector<std::filesystem::path>{}; }});
  EXPECT_TRUE(trusted.isAccessibilityTrusted());
  EXPECT_TRUE(trusted.promptForAccessibility());
  // An UnavailableEventOutput counts as having no way to post input.
  LinuxPermissions untrusted(std::make_shared<UnavailableEventOutput>("no display"), {});
  EXPECT_FALSE(untrusted.isAccessibilityTrusted());
}

}  // namespace
}  // namespace orvelo
