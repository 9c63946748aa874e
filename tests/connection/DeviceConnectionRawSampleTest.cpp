// The device layer's raw touch sample session over a captured sim touchscreen: what refuses a
// start, how recording ends (deadline, full sample, the layer's own endings), what the caller
// hears, and saving.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "connection/CapturedTouchscreen.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionHarness.h"
#include "foundation/Base64.h"
#include "foundation/Files.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using testsupport::CapturedTouchscreen;
using Access = DeviceConnectionTestAccess;
using Status = RawTouchSampleStatus;
using Heard = std::vector<Status>;

// A captured two-finger touchscreen (report 1, 15 payload bytes, sent with its ID byte first).
struct Sampling : CapturedTouchscreen {
  // Two fingers and no feature report: the report shape the 16-byte counts below rely on.
  fixtures::MultiFingerTouchScreen screen{.fingers = 2, .featureReportId = std::nullopt};
  // Reassigned when a test plugs the screen again, so key() and the send helpers follow the
  // current device.
  std::shared_ptr<SimHidDevice> device;
  // Every status the sample callback passed, in the order heard.
  Heard heard;

  // `properties` replace the device's own (its descriptor's included).
  explicit Sampling(std::map<std::string, HidProperty, std::less<>> properties = {}) {
    // insert_or_assign lets a given property override the script's own value, descriptor included,
    // instead of being skipped as a duplicate.
    auto script = testsupport::touchScreenScript(screen);
    for (auto& [name, value] : properties) script.properties.insert_or_assign(name, value);
    device = capture(std::move(script));
  }

  std::optional<Uuid> start() {
    // Returns the new sample's id, or nullopt when the layer refuses the start; refusals never
    // call the callback.
    return layer->startRawTouchSample([this](const Status& status) { heard.push_back(status); });
  }
  std::vector<std::uint8_t> touchReport(std::int64_t x = 100) const {
    // One contact down at (x, 200). Varying x gives each report a distinct payload, so a saved
    // payload can be matched to the report that produced it.
    return screen.report({{.tip = true, .contactId = 1, .x = x, .y = 200}}, 1);
  }
  void touch(int reports) {
    // The reports carry x = 100, 101, …, so the first saved report equals touchReport(100).
    for (int i = 0; i < reports; ++i) send(device, touchReport(100 + i));
  }
  // Ends the contact. The refusal cases show that a contact left down blocks the next start.
  void lift() { send(device, screen.report({{.tip = false, .contactId = 1, .x = 100, .y = 200}}, 0)); }
  void advance(double seconds) { harness.mainQueue->advance(seconds); }
  HIDDeviceKey key() const { return device->key(); }
  // Every save in these tests writes this one path inside the harness's folder.
  std::filesystem::path file() const { return harness.folder.path() / "Orvelo-touch-sample.json"; }
  Expected<void, files::FileError> save(const Uuid& id) { return layer->saveRawTouchSample(id, file()); }
};

// 15 payload bytes plus the report ID byte sent first.
constexpr std::int64_t kReportBytes = 16;

// A missing, unready, finished or stale sample is reported as noSuchFile; a failing write reports
// its own error kind.
bool failsAsNoSample(const Expected<void, files::FileError>& saved) {
  return !saved && saved.error().kind == files::FileErrorKind::noSuchFile;
}

// The window lasts three seconds from the start: at 2.9 s nothing is heard, and at 3.0 s ready
// arrives with 3 reports and 3 × 16 = 48 bytes. The saved JSON holds the schema version, vendor
// and product IDs, and each report base64-encoded with its report ID.
TEST(DeviceConnectionRawSample, RecordsTheTouchscreenForThreeSecondsAndSavesTheSampleOnce) {
  Sampling s;
  const auto id = s.start();
  ASSERT_TRUE(id.has_value());
  s.touch(3);
  s.advance(2.9);
  EXPECT_TRUE(s.heard.empty()) << "recording until the deadline";
  s.advance(0.1);
  ASSERT_EQ(s.heard, Heard{Status::ready(3, 3 * kReportBytes)});
  s.touch(1);  // after the window: not recorded

  ASSERT_TRUE(s.save(*id).has_value());
  const auto bytes = files::readFileCapped(s.file(), 1 << 20);
  ASSERT_TRUE(bytes.has_value());
  const auto document = nlohmann::json::parse(bytes->begin(), bytes->end());
  EXPECT_EQ(document["schemaVersion"], 1);
  EXPECT_EQ(document["vendorID"], 0x1A2B);
  EXPECT_EQ(document["productID"], 0x00C4);
  ASSERT_EQ(document["reports"].size(), 3u);
  const auto first = base64Decode(document["reports"][0]["payload"].get<std::string>());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, s.touchReport(100));
  EXPECT_EQ(document["reports"][0]["reportID"], 1);
  struct stat info {};
  ASSERT_EQ(::stat(s.file().c_str(), &info), 0);
  // Only permission bits are compared: the file is readable and writable by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Saved: the session is over without another word, also when its minute would have run out.
  EXPECT_TRUE(failsAsNoSample(s.save(*id)));
  // 61 s reaches past the one-minute expiry, yet a saved session sends no expired status.
  s.advance(61);
  EXPECT_EQ(s.heard.size(), 1u);
  // Lifting clears the contact left down, which would otherwise refuse the next start.
  s.lift();
  EXPECT_TRUE(s.start().has_value());
}

// Recording stops at 256 reports: the 256th publishes ready at once and the other 44 are not kept.
// Expiry falls a minute after the 256th report at 2.048 s. 2.4 + 0.6 + 59 = 62.0 s is still inside
// it, and 62.1 s is 60.052 s after it, so expired is heard.
TEST(DeviceConnectionRawSample, AFullSampleIsReadyAtOnceAndExpiresAMinuteLater) {
  Sampling s;
  const auto id = s.start();
  ASSERT_TRUE(id.has_value());
  s.touch(300);  // 8 ms apart: the 256th report arrives at 2.048 s, the last at 2.4 s
  EXPECT_EQ(s.heard, Heard{Status::ready(256, 256 * kReportBytes)});
  s.advance(0.6);  // the deadline passes: nothing more
  EXPECT_EQ(s.heard.size(), 1u);

  // Exportable for a minute from the 256th report.
  s.advance(59.0);
  EXPECT_EQ(s.heard.size(), 1u);
  s.advance(0.1);
  EXPECT_EQ(s.heard, (Heard{Status::ready(256, 256 * kReportBytes), Status::expired()}));
  EXPECT_TRUE(failsAsNoSample(s.save(*id)));
  // A discard without an id targets whatever session runs. After expiry none does, so no status is
  // sent.
  s.layer->discardRawTouchSample(std::nullopt, Status::discarded());
  EXPECT_EQ(s.heard.size(), 2u) << "nothing left to discard";
}

// The empty callback starts a new sample from inside itself. The restart succeeds with a fresh id,
// so the first session has ended before its final callback runs.
TEST(DeviceConnectionRawSample, WithoutAReportTheCallerHearsEmptyAndMayStartAgainAtOnce) {
  Sampling s;
  std::optional<Uuid> restarted;
  const auto first = s.layer->startRawTouchSample([&](const Status& status) {
    s.heard.push_back(status);
    if (status == Status::empty()) {
      restarted = s.layer->startRawTouchSample([&](const Status& next) { s.heard.push_back(next); });
    }
  });
  ASSERT_TRUE(first.has_value());
  s.advance(3);
  EXPECT_EQ(s.heard, Heard{Status::empty()});
  ASSERT_TRUE(restarted.has_value());
  EXPECT_NE(*restarted, *first);

  // The first id no longer names anything; the second sample records on.
  s.layer->discardRawTouchSample(first, Status::discarded());
  s.touch(1);
  s.advance(3);
  // The second session hears only its own ready status, with one 16-byte report.
  EXPECT_EQ(s.heard, (Heard{Status::empty(), Status::ready(1, kReportBytes)}));
}

// Each case builds a fresh captured screen, checks that it is the only connection, applies one
// condition, and expects the start to return nullopt with no callback even after 4 s.
TEST(DeviceConnectionRawSample, AStartIsRefusedWithoutACallback) {
  using Properties = std::map<std::string, HidProperty, std::less<>>;
  // A touch-screen collection whose report 1 holds only a tip switch and a vendor-page field, used
  // by the no-eligible-report case.
  HidDescriptorBuilder vendorField;
  vendorField.usagePage(hid::kPageDigitizer).usage(hid::kUsageTouchScreen).collection(hid::kApplication).reportId(1);
  vendorField.usage(hid::kUsageTipSwitch).logical(0, 1).bits(1, 1).input(hid::kDataVariable);
  vendorField.usage(hid::kPageVendor, 0x01).bits(7, 1).input(hid::kDataVariable);
  vendorField.endCollection();
  struct Case {
    const char* name;
    std::function<void(Sampling&)> setUp;
    Properties properties = {};
  };
  // For cases whose refusal comes from the properties alone.
  const auto nothing = [](Sampling&) {};
  // The first case fills the single sample slot with an empty callback, so the second start is
  // refused.
  const std::vector<Case> cases{
      {"a sample exists", [](Sampling& s) { ASSERT_TRUE(s.layer->startRawTouchSample({}).has_value()); }},
      {"capture not allowed", [](Sampling& s) { Access::setCaptureAllowed(*s.layer, false); }},
      {"no connection", [](Sampling& s) { Access::removeConnection(*s.layer, s.key()); }},
      {"two connections", [](Sampling& s) { s.capture(testsupport::touchScreenScript(s.screen)); }},
      {"no attachment record", [](Sampling& s) { Access::removeAttachment(*s.layer, s.key()); }},
      {"a contact down", [](Sampling& s) { s.record(s.device)->contactDown = true; }},
      {"an automatic mode trial", [](Sampling& s) { s.record(s.device)->automaticModeTrial = AdaptationTrial{}; }},
      {"a mode trial's release pending", [](Sampling& s) { s.record(s.device)->modeTrialOutput.releasePending = true; }},
      {"the setup wizard's target", [](Sampling& s) { s.layer->runtime().setWizardTarget(s.key()); }},
      {"a fractional vendor ID", nothing, {{"VendorID", HidProperty{6699.5}}}},
      {"a text product ID", nothing, {{"ProductID", HidProperty{std::string("C4")}}}},
      {"a descriptor that is not data", nothing, {{"ReportDescriptor", HidProperty{std::int64_t{1}}}}},
      {"no eligible report", nothing, {{"ReportDescriptor", HidProperty{vendorField.bytes()}}}},
  };
  for (const auto& c : cases) {
    Sampling s(c.properties);
    // Holds for every case before setUp, since the two-connections case adds its second connection
    // only afterwards.
    ASSERT_EQ(s.layer->connectedDeviceCount(), 1) << c.name;
    c.setUp(s);
    EXPECT_EQ(s.start(), std::nullopt) << c.name;
    s.advance(4);
    EXPECT_TRUE(s.heard.empty()) << c.name;
  }
}

// Each ending runs once during recording and once after ready. Either way the caller hears
// discarded (after ready when it was ready), hears nothing more through the minute's expiry, and
// the id saves as no sample.
TEST(DeviceConnectionRawSample, TheSampledDevicesEndingsDiscardItWhileRecordingAndWhenReady) {
  struct Case {
    const char* name;
    std::function<void(Sampling&)> end;
  };
  const std::vector<Case> cases{
      {"input reset", [](Sampling& s) { Access::resetDeviceInput(*s.layer, s.key()); }},
      {"route input reset",
       [](Sampling& s) {
         // The same reset driven through the input routes for this connection, not through the
         // layer's own reset.
         Access::inputRoutes(*s.layer).resetDescriptorRouteInput(*Access::connection(*s.layer, s.key()), s.key(),
                                                                 s.harness.clock->hostTicks(), false);
       }},
      {"disconnect", [](Sampling& s) { Access::disconnect(*s.layer, s.device); }},
      {"a pending adaptation discarded before sleep", [](Sampling& s) { s.layer->prepareForSystemSleep(); }},
  };
  for (const bool ready : {false, true}) {
    for (const auto& c : cases) {
      Sampling s;
      const auto id = s.start();
      ASSERT_TRUE(id.has_value()) << c.name;
      s.touch(2);
      if (ready) s.advance(3);
      c.end(s);
      Heard expected;
      if (ready) expected.push_back(Status::ready(2, 2 * kReportBytes));
      expected.push_back(Status::discarded());
      EXPECT_EQ(s.heard, expected) << c.name << (ready ? ", ready" : ", recording");
      s.advance(61);
      EXPECT_EQ(s.heard, expected) << c.name << (ready ? ", ready" : ", recording");
      EXPECT_TRUE(failsAsNoSample(s.save(*id))) << c.name;
    }
  }
}

// Sends 257 reports so that one arrives after the handler has ended the connection. No connection
// remains, and the first status heard is the ready the 256th report published.
TEST(DeviceConnectionRawSample, AHandlerThatEndsTheCaptureWhenTheSampleFillsStopsTheReportThere) {
  // The full sample is published inside the 256th report; what the report does after the
  // handler must see that the connection is gone.
  struct Case {
    const char* name;
    std::function<void(Sampling&)> end;
  };
  const std::vector<Case> cases{
      {"disconnect", [](Sampling& s) { Access::disconnect(*s.layer, s.device); }},
      {"capture expired",
       [](Sampling& s) { Access::expireCapture(*s.layer, s.key(), CaptureReleaseReason::noUsableInput); }},
  };
  for (const auto& c : cases) {
    Sampling s;
    ASSERT_TRUE(s.layer->startRawTouchSample([&](const Status& status) {
      s.heard.push_back(status);
      // Compared by value, so only the full-sample ready triggers the ending.
      if (status == Status::ready(256, 256 * kReportBytes)) c.end(s);
    }));
    s.touch(257);
    EXPECT_EQ(s.layer->connectedDeviceCount(), 0) << c.name;
    EXPECT_EQ(s.heard.front(), Status::ready(256, 256 * kReportBytes)) << c.name;
  }
}

// Each scenario uses its own Sampling, so none inherits another's session or epoch.
TEST(DeviceConnectionRawSample, ANewInputEpochEndsRecordingAtTheNextReportAndBlocksTheSave) {
  // While recording: the next report of the new epoch discards the sample.
  Sampling recording;
  ASSERT_TRUE(recording.start().has_value());
  recording.touch(1);
  recording.observation(recording.device)->beginInputEpoch(recording.harness.clock->hostTicks(), {});
  recording.touch(1);
  EXPECT_EQ(recording.heard, Heard{Status::discarded()});

  // Ready: the sample belongs to the old epoch and can no longer be saved.
  Sampling ready;
  const auto id = ready.start();
  ASSERT_TRUE(id.has_value());
  ready.touch(1);
  ready.advance(3);
  ready.observation(ready.device)->beginInputEpoch(ready.harness.clock->hostTicks(), {});
  EXPECT_TRUE(failsAsNoSample(ready.save(*id)));
  // The refused save left no file at the path.
  EXPECT_FALSE(std::filesystem::exists(ready.file()));

  // Unplugged and plugged again before saving: gone with the old attachment.
  Sampling replugged;
  // Not asserted here; only the save after the replug is checked.
  const auto replugID = replugged.start();
  replugged.touch(1);
  replugged.advance(3);
  Access::disconnect(*replugged.layer, replugged.device);
  replugged.device = replugged.capture(testsupport::touchScreenScript(replugged.screen));
  EXPECT_TRUE(failsAsNoSample(replugged.save(*replugID)));
}

// A save needs the sample's own id, and only once it is ready. A write error other than noSuchFile
// keeps the ready sample for a later save, and no extra status is sent.
TEST(DeviceConnectionRawSample, ASaveNeedsTheRunningReadySampleAndAFailedWriteKeepsIt) {
  Sampling s;
  const auto id = s.start();
  ASSERT_TRUE(id.has_value());
  s.touch(1);
  EXPECT_TRUE(failsAsNoSample(s.save(*id))) << "still recording";
  s.advance(3);
  EXPECT_TRUE(failsAsNoSample(s.save(Uuid::random()))) << "another id";

  // A folder in the way: the write's own error, and the sample waits for another try.
  const auto blocked = s.layer->saveRawTouchSample(*id, s.harness.folder.path());
  ASSERT_FALSE(blocked.has_value());
  EXPECT_NE(blocked.error().kind, files::FileErrorKind::noSuchFile);
  EXPECT_TRUE(s.save(*id).has_value());
  EXPECT_EQ(s.heard, Heard{Status::ready(1, kReportBytes)});
}

// older ended empty at 3 s and newer started right after. Discarding by older's id is ignored, so
// newer's ready arrives at its own deadline with one report.
TEST(DeviceConnectionRawSample, DiscardingAnOlderSampleLeavesTheNewerOne) {
  Sampling s;
  const auto older = s.start();
  s.advance(3);  // empty: the session ends
  const auto newer = s.start();
  ASSERT_TRUE(older && newer);
  s.touch(1);
  s.layer->discardRawTouchSample(older, Status::discarded());
  s.advance(3);
  EXPECT_EQ(s.heard, (Heard{Status::empty(), Status::ready(1, kReportBytes)}));

  // A discard without an id ends whatever runs; the expiry then finds nothing.
  s.layer->discardRawTouchSample(std::nullopt, Status::discarded());
  s.advance(61);
  EXPECT_EQ(s.heard, (Heard{Status::empty(), Status::ready(1, kReportBytes), Status::discarded()}));
}

}  // namespace
}  // namespace orvelo
