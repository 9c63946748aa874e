#include "platform/linux/XRandRDisplayServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/linux/EdidFixtures.h"
#include "routing/DisplayTopologyProvider.h"
#include "support/PollingMainQueue.h"
#include "support/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace orvelo {
namespace {

using testing::PollingMainQueue;
using testing::XvfbServer;

// The test's own connection, acting as the user's display settings tool.
class DisplaySettings {
 public:
  explicit DisplaySettings(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~DisplaySettings() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ready() const { return display_ != nullptr; }

  RROutput firstOutput() {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root());
    const RROutput output = resources->noutput > 0 ? resources->outputs[0] : 0;
    XRRFreeScreenResources(resources);
    return output;
  }

  void setEdid(RROutput output, const std::vector<std::uint8_t>& bytes) {
    XRRChangeOutputProperty(display_, output, XInternAtom(display_, "EDID", False), XA_INTEGER, 8, PropModeReplace,
                            bytes.data(), static_cast<int>(bytes.size()));
    XSync(display_, False);
  }

  // Adds a mode of this size to the output, shows it on the output's CRTC and fits the screen to it.
  bool resize(unsigned width, unsigned height) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root());
    RROutput output = resources->outputs[0];
    std::string name = std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo mode{};
    mode.width = width;
    mode.height = height;
    mode.dotClock = 40'000'000;
    mode.hTotal = width + 200;
    mode.vTotal = height + 30;
    mode.name = name.data();
    mode.nameLength = static_cast<unsigned>(name.size());
    const RRMode id = XRRCreateMode(display_, root(), &mode);
    XRRAddOutputMode(display_, output, id);
    const Status status =
        XRRSetCrtcConfig(display_, resources, resources->crtcs[0], CurrentTime, 0, 0, id, RR_Rotate_0, &output, 1);
    XRRFreeScreenResources(resources);
    XRRSetScreenSize(display_, root(), static_cast<int>(width), static_cast<int>(height), 200, 150);
    XSync(display_, False);
    return status == RRSetConfigSuccess;
  }

 private:
  Window root() const { return DefaultRootWindow(display_); }
  Display* display_;
};

class XRandRDisplayServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbServer::program()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    auto started = XvfbServer::start(1024, 768);
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
    auto connected = XRandRDisplayServices::connect(queue_, server_->displayName());
    ASSERT_TRUE(connected.has_value()) << connected.error();
    displays_ = *connected;
    settings_ = std::make_unique<DisplaySettings>(server_->displayName());
    ASSERT_TRUE(settings_->ready());
  }

  // Waits for one announcement of a change.
  bool changeAnnounced() {
    int changes = 0;
    const auto subscription = displays_->subscribeScreenChanges([&] { ++changes; });
    return queue_->pumpUntil([&] { return changes > 0; });
  }

  std::shared_ptr<PollingMainQueue> queue_ = std::make_shared<PollingMainQueue>();
  std::unique_ptr<XvfbServer> server_;
  std::shared_ptr<XRandRDisplayServices> displays_;
  std::unique_ptr<DisplaySettings> settings_;
};

TEST_F(XRandRDisplayServicesTest, ReadsTheOutputAndItsFactsBack) {
  const RROutput output = settings_->firstOutput();
  const auto screens = displays_->screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame, Rect(0, 0, 1024, 768));
  EXPECT_FALSE(screens[0].localizedName.empty());
  EXPECT_EQ(screens[0].displayID, static_cast<std::uint32_t>(output));
  const std::uint32_t id = *screens[0].displayID;
  EXPECT_EQ(displays_->backingScaleFactor(id), 1);
  EXPECT_EQ(displays_->rotation(id), 0);
  EXPECT_EQ(displays_->uuidString(id), std::nullopt);  // Xvfb's output has no EDID
  EXPECT_EQ(displays_->vendorNumber(id), 0u);

  // The monitor's EDID appears (as when a driver reads it): the facts follow.
  const auto edid = testing::makeEdid({.product = 0x2468, .serial = 77});
  settings_->setEdid(output, edid);
  ASSERT_TRUE(changeAnnounced());
  const auto parsed = *EdidInfo::parse(edid);
  EXPECT_EQ(displays_->vendorNumber(id), parsed.manufacturerID);
  EXPECT_EQ(displays_->modelNumber(id), 0x2468u);
  EXPECT_EQ(displays_->uuidString(id), parsed.displayUuid().toString());

  // Another ID answers the unknown values.
  EXPECT_EQ(displays_->vendorNumber(id + 1000), 0u);
  EXPECT_EQ(displays_->uuidString(id + 1000), std::nullopt);
  EXPECT_EQ(displays_->backingScaleFactor(id + 1000), 0);
}

TEST_F(XRandRDisplayServicesTest, TheTopologyProviderTakesItsDisplaysFromTheOutputs) {
  const RROutput output = settings_->firstOutput();
  DisplayTopologyProvider provider(displays_, nullptr);
  auto topology = provider.current();
  ASSERT_EQ(topology.displays().size(), 1u);
  EXPECT_EQ(topology.displays()[0].runtimeID, static_cast<std::uint32_t>(output));
  EXPECT_EQ(topology.displays()[0].reportedIdentity, std::nullopt);  // no EDID, no UUID
  EXPECT_EQ(topology.displays()[0].modelKey, std::nullopt);
  EXPECT_EQ(topology.displays()[0].rotationDegrees, 0);

  const auto edid = testing::makeEdid({.product = 0x2468, .serial = 77});
  settings_->setEdid(output, edid);
  ASSERT_TRUE(changeAnnounced());
  const auto parsed = *EdidInfo::parse(edid);
  topology = provider.current();
  ASSERT_EQ(topology.displays().size(), 1u);
  EXPECT_EQ(topology.displays()[0].identity, DisplayIdentity(parsed.displayUuid()));
  EXPECT_EQ(topology.displays()[0].modelKey, DisplayModelKey::make(parsed.manufacturerID, 0x2468));
  EXPECT_EQ(topology.displays()[0].appKitFrame, Rect(0, 0, 1024, 768));
}

TEST_F(XRandRDisplayServicesTest, AnnouncesAResizeAndReadsTheNewFrame) {
  int changes = 0;
  const auto subscription = displays_->subscribeScreenChanges([&] { ++changes; });
  ASSERT_TRUE(settings_->resize(800, 600));
  ASSERT_TRUE(queue_->pumpUntil([&] { return changes > 0; }));
  const auto screens = displays_->screens();
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(screens[0].frame, Rect(0, 0, 800, 600));

}

TEST_F(XRandRDisplayServicesTest, ALostServerLeavesNoScreens) {
  int changes = 0;
  const auto subscription = displays_->subscribeScreenChanges([&] { ++changes; });
  settings_.reset();
  server_->stop();
  ASSERT_TRUE(queue_->pumpUntil([&] { return changes > 0; }));
  EXPECT_TRUE(displays_->screens().empty());
  EXPECT_EQ(displays_->primaryRootOrigin(), Point{});
}

}  // namespace
}  // namespace orvelo
