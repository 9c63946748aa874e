// The coordinator's raw touch sample operations over its own device layer with a sim touchscreen.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "connection/DeviceConnectionHarness.h"
#include "coordinator/HIDManager.h"
#include "coordinator/HIDManagerHarness.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using testsupport::Coordinator;
using Access = HIDManagerTestAccess;
using LayerAccess = DeviceConnectionTestAccess;
using Status = RawTouchSampleStatus;
using Heard = std::vector<Status>;

// A coordinator allowed to capture, with one connected touchscreen.
struct Sampling {
  Coordinator c;
  std::shared_ptr<HIDManager> manager;
  fixtures::MultiFingerTouchScreen screen{.fingers = 2, .featureReportId = std::nullopt};
  std::shared_ptr<SimHidDevice> device;
  Heard heard;

  Sampling() {
    c.sim.permissions->setAccessibilityTrusted(true);
    manager = c.make(true);
    c.sim.mainQueue->runUntilIdle();
    SimHidDevice::Script script;
    script.descriptor = screen.descriptor();
    script.properties = {{"VendorID", HidProperty{std::int64_t{0x1A2B}}},
                         {"ProductID", HidProperty{std::int64_t{0x00C4}}}};
    device = c.sim.hid->plug(std::move(script));
    c.sim.mainQueue->runUntilIdle();
    EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
    // Without the hardware started the layer matches nothing itself: the attachment is added.
    LayerAccess::addAttachment(layer(), std::make_shared<DiscoveredTouchscreen>(device, 0.0));
    LayerAccess::connect(layer(), device);
    c.sim.mainQueue->runUntilIdle();
    EXPECT_TRUE(layer().captureAllowed());
  }
  DeviceConnection& layer() { return *manager->deviceConnection(); }
  std::optional<Uuid> start() {
    return manager->startRawTouchSample([this](const Status& status) { heard.push_back(status); });
  }
  void touch() {
    c.sim.clock->advance(0.008);
    device->sendReport(screen.report({{.tip = true, .contactId = 1, .x = 100, .y = 200}}, 1));
    c.sim.mainQueue->runUntilIdle();
    device->sendReport(screen.report({{.tip = false, .contactId = 1, .x = 100, .y = 200}}, 0));
    c.sim.mainQueue->runUntilIdle();
  }
};

TEST(HIDManagerRawSample, AStartIsRefusedDuringTheSetupCheckCalibrationOrATouch) {
  struct Case {
    const char* name;
    std::function<void(Sampling&, bool)> set;
  };
  const std::vector<Case> cases{
      {"setup check", [](Sampling& s, bool on) { s.manager->setupCheck().wizardActive().set(on); }},
      {"calibration", [](Sampling& s, bool on) { s.manager->setCalibrating(on); }},
      {"a contact in the tracker",
       [](Sampling& s, bool on) { Access::setActiveContacts(*s.manager, s.device->key(), on ? 1 : 0); }},
      {"a captured touch",
       [](Sampling& s, bool on) { LayerAccess::discovered(s.layer(), s.device->key())->contactDown = on; }},
  };
  for (const auto& c : cases) {
    Sampling s;
    c.set(s, true);
    EXPECT_EQ(s.start(), std::nullopt) << c.name;
    // Refused here, so the device layer holds no session: once the condition is gone a start works.
    c.set(s, false);
    EXPECT_TRUE(s.start().has_value()) << c.name;
    EXPECT_TRUE(s.heard.empty()) << c.name;
  }
}

TEST(HIDManagerRawSample, CalibrationAndTheViewDiscardTheSampleAndASaveWritesIt) {
  Sampling s;
  ASSERT_TRUE(s.start().has_value());
  s.manager->setCalibrating(true);
  EXPECT_EQ(s.heard, Heard{Status::discarded()});
  s.manager->setCalibrating(false);

  const auto discarded = s.start();
  ASSERT_TRUE(discarded.has_value());
  s.manager->discardRawTouchSample(discarded);
  EXPECT_EQ(s.heard, (Heard{Status::discarded(), Status::discarded()}));

  const auto saved = s.start();
  ASSERT_TRUE(saved.has_value());
  s.touch();
  s.c.sim.mainQueue->advance(3);
  EXPECT_EQ(s.heard.back(), Status::ready(2, 32));
  const auto file = s.c.folder.path() / "Orvelo-touch-sample.json";
  EXPECT_EQ(s.manager->saveRawTouchSample(*discarded, file).error().kind, files::FileErrorKind::noSuchFile);
  EXPECT_TRUE(s.manager->saveRawTouchSample(*saved, file).has_value());
  EXPECT_TRUE(std::filesystem::exists(file));
}

// The save the window calls: nothing is written on the main thread, the result comes on the main
// queue, a refused save never reaches the worker, and only a written sample ends without a status.
TEST(HIDManagerRawSample, TheWindowsSaveWritesOnTheWorkerAndAnswersOnTheMainQueue) {
  using Result = Expected<void, files::FileError>;
  Sampling s;
  const auto id = s.start();
  ASSERT_TRUE(id.has_value());
  s.touch();
  s.c.sim.mainQueue->advance(3);
  ASSERT_EQ(s.heard.back(), Status::ready(2, 32));
  auto& worker = *s.c.sim.fileWriteQueue;

  std::vector<Result> answers;
  const auto answer = [&answers](Result result) { answers.push_back(std::move(result)); };
  s.manager->saveRawTouchSample(Uuid::random(), s.c.folder.path() / "other.json", answer);
  EXPECT_TRUE(answers.empty()) << "answered inside the call";
  EXPECT_EQ(worker.pendingCount(), 0u);
  s.c.sim.mainQueue->runUntilIdle();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error().kind, files::FileErrorKind::noSuchFile);

  // A folder that does not exist: the write fails and the sample stays for another try.
  s.manager->saveRawTouchSample(*id, s.c.folder.path() / "missing" / "sample.json", answer);
  worker.runAll();
  s.c.sim.mainQueue->runUntilIdle();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1].has_value());

  const auto file = s.c.folder.path() / "Orvelo-touch-sample.json";
  s.manager->saveRawTouchSample(*id, file, answer);
  EXPECT_FALSE(std::filesystem::exists(file)) << "written on the main thread";
  worker.runAll();
  EXPECT_EQ(answers.size(), 2u) << "answered on the worker";
  s.c.sim.mainQueue->runUntilIdle();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[2].has_value());
  EXPECT_TRUE(std::filesystem::exists(file));
  // Ended silently: no later expiry or discard reaches the view.
  const auto heard = s.heard.size();
  s.manager->discardRawTouchSample(std::nullopt);
  s.c.sim.mainQueue->advance(120);
  EXPECT_EQ(s.heard.size(), heard);
}

}  // namespace
}  // namespace orvelo
