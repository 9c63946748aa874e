/*
 * Drives the simulated HID system from end to end. Devices are plugged from scripts that give a
 * descriptor, timed reports and scripted answers, and managers with matching rules hear about
 * plugs and removals only once they are open. A device that is open and scheduled passes each
 * report first to the report callback and then to the value callback as element values. Every time
 * in the tests comes from one fake clock that starts at 100 seconds and is shared with the manual
 * main queue, so advancing the queue moves the clock and delivers due reports. The tests also
 * cover open and seize rules, feature report reads and writes, and properties derived from the
 * descriptor.
 */
#include "platform/sim/SimHidDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimHidSystem.h"
#include "support/HidDescriptorBuilder.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One finger with Contact Count: Tip, padding, Contact Identifier, X, Y, Contact Count on report 1.
const fixtures::MultiFingerTouchScreen kOneFingerScreen{.fingers = 1, .withScanTime = false, .featureReportId = std::nullopt};

// The queue and the system share the clock, so queue advances are what move simulated time forward
// and make scripted reports come due.
struct HidWorld {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(100.0);
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  SimHidSystem system{queue, clock};
};

// Converts a timestamp in ticks to seconds through the clock's timebase and formats it as "@" with
// three decimals; for example, a report at 101.5 seconds prints "@101.500".
std::string at(const Clock& clock, std::uint64_t ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "@%.3f", clock.timebase().secondsForTicks(ticks));
  return text;
}

// Names the usages of the one-finger fixture so that value lines read "x=100"; any other usage
// prints as its number.
std::string usageName(const HIDElement& e) {
  switch (e.usage) {
    case hid::kUsageTipSwitch: return "tip";
    case hid::kUsageContactIdentifier: return "id";
    case hid::kUsageX: return "x";
    case hid::kUsageY: return "y";
    case hid::kUsageContactCount: return "count";
    default: return std::to_string(e.usage);
  }
}

// Records both callbacks of one device as readable lines.
struct Listener {
  // Report and value lines, interleaved in the order the callbacks fired.
  std::vector<std::string> events;
  // The report buffer; a report longer than this is cut to what fits.
  Bytes buffer = Bytes(64);
  // An optional hook run inside the report callback, so tests can act on the device mid-report.
  std::function<void(const HidInputReport&)> duringReport;

  void attach(HidDevice& device, const Clock& clock) {
    // Report lines read "report <ID> <copied>/<full length>", plus " failed" for a non-success
    // result, followed by the timestamp.
    device.setInputReportCallback(buffer, [this, &clock](const HidInputReport& r) {
      events.push_back("report " + std::to_string(r.reportID) + " " + std::to_string(r.bytes.size()) + "/" +
                       std::to_string(r.length) + (r.result == HidStatus::success ? "" : " failed") + at(clock, r.timestamp));
      if (duringReport) duringReport(r);
    });
    device.setInputValueCallback([this, &clock](HidStatus, const HidInputValue& v) {
      events.push_back(usageName(*v.element) + "=" + std::to_string(v.integerValue) + at(clock, v.timestamp));
    });
  }
};

TEST(SimHidDevice, PlaysAScriptedTouchThroughBothCallbacksAtItsTimes) {
  HidWorld world;
  auto manager = world.system.makeManager();
  manager->setMatching({.usagePairs = {{hid::kPageDigitizer, hid::kUsageTouchScreen}}});
  Listener listener;
  std::shared_ptr<HidDevice> matched;
  manager->setMatchingCallback([&](const std::shared_ptr<HidDevice>& device) {
    matched = device;
    ASSERT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
    listener.attach(*device, *world.clock);
    device->schedule();
  });
  // Matching only reports devices after the manager is open, so opening here is what lets the plug
  // below be heard.
  ASSERT_EQ(manager->open(), HidStatus::success);
  // Work the report callback posts runs after that report's values.
  listener.duringReport = [&](const HidInputReport&) {
    world.queue->post([&] { listener.events.emplace_back("posted"); });
  };

  // The device is plugged 1.0 second from now and its reports follow 0.5 to 0.516 seconds after
  // that, so with the clock at 100 they are stamped 101.500, 101.508 and 101.516.
  world.system.plug({.descriptor = kOneFingerScreen.descriptor(),
                     .reports = {{0.5, kOneFingerScreen.report({{true, 7, 100, 200}}, 1)},
                                 {0.508, kOneFingerScreen.report({{true, 7, 110, 200}}, 1)},
                                 {0.516, kOneFingerScreen.report({{false, 7, 110, 200}}, 0)}}},
                    1.0);
  world.queue->advance(2.0);

  ASSERT_TRUE(matched);
  // The first report gives every value; later ones list only the tip, ID, X or Y values that
  // changed, while the contact count is listed for each report.
  EXPECT_EQ(listener.events, (std::vector<std::string>{
                                 "report 1 8/8@101.500", "tip=1@101.500", "id=7@101.500", "x=100@101.500",
                                 "y=200@101.500", "count=1@101.500", "posted",                             //
                                 "report 1 8/8@101.508", "x=110@101.508", "count=1@101.508", "posted",     //
                                 "report 1 8/8@101.516", "tip=0@101.516", "count=0@101.516", "posted",  //
                             }));
}

// A long script is queued one report at a time, each queuing the next, so the queue does not grow
// with the script; reports sharing a time still arrive in script order.
TEST(SimHidDevice, QueuesALongScriptOneReportAtATimeInScriptOrder) {
  HidWorld world;
  auto manager = world.system.makeManager();
  manager->setMatching({.usagePairs = {{hid::kPageDigitizer, hid::kUsageTouchScreen}}});
  std::vector<std::int64_t> xs;
  std::shared_ptr<HidDevice> matched;
  manager->setMatchingCallback([&](const std::shared_ptr<HidDevice>& device) {
    matched = device;
    ASSERT_EQ(device->open(HidOpenMode::seize), HidStatus::success);
    device->setInputValueCallback([&](HidStatus, const HidInputValue& v) {
      if (v.element->usage == hid::kUsageX) xs.push_back(v.integerValue);
    });
    device->schedule();
  });
  ASSERT_EQ(manager->open(), HidStatus::success);

  // Reports are due at 0.1 + 0.01 * (i / 2) seconds, so i = 998 and 999 share the last slot at
  // 5.09 seconds.
  SimHidDevice::Script script{.descriptor = kOneFingerScreen.descriptor()};
  for (int i = 0; i < 1000; ++i) {
    // Pairs of reports share a time; the first comes once the device has been opened.
    script.reports.push_back({0.1 + 0.01 * (i / 2), kOneFingerScreen.report({{true, 7, i + 1, 200}}, 1)});
  }
  world.system.plug(std::move(script));
  world.queue->runUntilIdle();
  ASSERT_TRUE(matched);
  // Only the next report waits in the queue, however long the script is.
  EXPECT_EQ(world.queue->pendingCount(), 1u);
  world.queue->advance(2.0);
  EXPECT_EQ(world.queue->pendingCount(), 1u);
  // The first advance reaches 102 seconds, before the last report is due at about 105.09; this one
  // reaches 106, past it, so the queue is empty.
  world.queue->advance(4.0);
  EXPECT_EQ(world.queue->pendingCount(), 0u);
  ASSERT_EQ(xs.size(), 1000u);
  // X runs 1 to 1000 in order, which shows that reports sharing a time keep their script order.
  for (std::size_t i = 0; i < xs.size(); ++i) ASSERT_EQ(xs[i], static_cast<std::int64_t>(i + 1)) << i;
}

TEST(SimHidDevice, DeliversOnlyWhileOpenScheduledAndRegistered) {
  HidWorld world;
  // With no reports in its script, this device sends only what the test pushes with sendReport.
  auto device = world.system.plug({.descriptor = kOneFingerScreen.descriptor()});
  world.queue->runUntilIdle();
  Listener listener;
  listener.attach(*device, *world.clock);
  const auto send = [&](std::int64_t x) {
    device->sendReport(kOneFingerScreen.report({{true, 7, x, 200}}, 1));
    world.queue->runUntilIdle();
  };

  // Until the device is both open and scheduled, sent reports are not delivered at all.
  send(1);  // not open
  ASSERT_EQ(device->open(HidOpenMode::shared), HidStatus::success);
  send(2);  // not scheduled
  EXPECT_TRUE(listener.events.empty());

  device->schedule();
  send(3);
  EXPECT_EQ(listener.events.size(), 6u);  // the report and all five values the first time

  // Closing inside the report callback stops the values of that very report.
  listener.events.clear();
  listener.duringReport = [&](const HidInputReport&) { device->close(HidOpenMode::shared); };
  send(4);
  // The report line is kept, but none of that report's values follow once the device is closed.
  EXPECT_EQ(listener.events, (std::vector<std::string>{"report 1 8/8@100.000"}));

  // So does unregistering the value callback; a failed report carries no values at all.
  listener.events.clear();
  ASSERT_EQ(device->open(HidOpenMode::shared), HidStatus::success);
  listener.duringReport = [&](const HidInputReport&) { device->setInputValueCallback({}); };
  // Only the report line appears here, because the value callback was cleared mid-report.
  send(5);
  listener.duringReport = nullptr;
  listener.attach(*device, *world.clock);
  // A report sent with an error status reaches the report callback marked as failed, and no values
  // follow.
  device->sendReport(kOneFingerScreen.report({{true, 7, 6, 200}}, 1), HidStatus::error);
  world.queue->runUntilIdle();
  EXPECT_EQ(listener.events, (std::vector<std::string>{"report 1 8/8@100.000", "report 1 8/8 failed@100.000"}));

  // A buffer smaller than the report gets what fits and the true length.
  listener.events.clear();
  listener.buffer.resize(3);
  listener.attach(*device, *world.clock);
  send(7);
  // Only 3 of the 8 bytes are copied, but the values are still read from the whole report; only X,
  // which changed, and the count appear.
  EXPECT_EQ(listener.events, (std::vector<std::string>{"report 1 3/8@100.000", "x=7@100.000", "count=1@100.000"}));

  // A value callback that unschedules the device gets no further value of that report.
  listener.events.clear();
  device->setInputValueCallback([&](HidStatus, const HidInputValue& v) {
    listener.events.push_back(usageName(*v.element));
    device->unschedule();
  });
  device->sendReport(kOneFingerScreen.report({{false, 8, 1, 1}}, 0));
  world.queue->runUntilIdle();
  // The report line still comes from the report callback set up earlier, and only the first value,
  // the tip, arrives before the unschedule stops the rest.
  EXPECT_EQ(listener.events, (std::vector<std::string>{"report 1 3/8@100.000", "tip"}));

  listener.events.clear();
  // The device is unscheduled, so this report is lost.
  send(8);
  device->schedule();
  device->setInputReportCallback({}, {});
  device->sendReport(kOneFingerScreen.report({{true, 7, 9, 200}}, 1));
  // Unplugging cancels the delivery that was already queued, so the value callback set above never
  // runs.
  world.system.unplug(device);  // after the report was sent, before it is delivered
  world.queue->runUntilIdle();
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(device->open(HidOpenMode::shared), HidStatus::noDevice);
  Bytes feature(8);
  // An unplugged device answers noDevice for feature reads as well as for opens.
  EXPECT_EQ(device->getFeatureReport(2, feature, 1.0).status, HidStatus::noDevice);
}

TEST(SimHidDevice, SeizesOnceAndAnswersScriptedOpenResults) {
  HidWorld world;
  // Each scripted open result answers one open call, so only the first open is refused.
  auto device = world.system.plug({.descriptor = kOneFingerScreen.descriptor(), .openResults = {HidStatus::notPermitted}});
  world.queue->runUntilIdle();

  struct Step {
    const char* what;
    bool open;
    HidOpenMode mode;
    HidStatus expected;
  };
  const std::vector<Step> steps{
      {"refused by the script", true, HidOpenMode::shared, HidStatus::notPermitted},
      {"then allowed", true, HidOpenMode::shared, HidStatus::success},
      {"a seize takes over a shared open", true, HidOpenMode::seize, HidStatus::success},
      {"a second seize", true, HidOpenMode::seize, HidStatus::exclusiveAccess},
      {"a shared open of a seized device", true, HidOpenMode::shared, HidStatus::exclusiveAccess},
      {"release the seize", false, HidOpenMode::seize, HidStatus::success},
      {"seize again", true, HidOpenMode::seize, HidStatus::success},
      {"close what was opened", false, HidOpenMode::seize, HidStatus::success},
      {"close the shared open", false, HidOpenMode::shared, HidStatus::success},
      {"close what is not open", false, HidOpenMode::shared, HidStatus::error},
  };
  // Steps run in order, and each one depends on the open and seize state left by the steps before
  // it.
  for (const Step& step : steps) {
    const HidStatus status = step.open ? device->open(step.mode) : device->close(step.mode);
    EXPECT_EQ(status, step.expected) << step.what << ": " << toString(status);
  }
  // The shared open and the seize were both closed, so nothing is left open.
  EXPECT_FALSE(device->isOpen());

  device->setOpenResults({HidStatus::busy});
  // A failed seize leaves the device unseized.
  EXPECT_EQ(device->open(HidOpenMode::seize), HidStatus::busy);
  EXPECT_FALSE(device->isSeized());
}

TEST(SimHidDevice, ManagersHearOfMatchingPlugsAndTheirRemovals) {
  HidWorld world;
  std::vector<std::string> heard;
  const auto makeManager = [&](const char* name, HidMatching matching) {
    auto manager = world.system.makeManager();
    manager->setMatching(std::move(matching));
    // Each line names the manager, "+" for a match or "-" for a removal, and the device key.
    manager->setMatchingCallback([&heard, name](const std::shared_ptr<HidDevice>& d) {
      heard.push_back(std::string(name) + " + " + std::to_string(d->key().raw));
    });
    manager->setRemovalCallback([&heard, name](const std::shared_ptr<HidDevice>& d) {
      heard.push_back(std::string(name) + " - " + std::to_string(d->key().raw));
    });
    return manager;
  };
  auto touch = makeManager("touch", {.usagePairs = {{hid::kPageDigitizer, hid::kUsageTouchScreen}}});
  // This manager matches on properties instead of usages, so only the mouse plugged with these IDs
  // is heard by it.
  auto vendor = makeManager("vendor", {.vendorID = 0x1234, .productID = 0x0001});
  const auto key = [](const std::shared_ptr<SimHidDevice>& d) { return std::to_string(d->key().raw); };

  // The screen descriptor also declares a mouse, yet it carries no vendor properties, so only the
  // touch manager hears it.
  const auto screenWithMouse = fixtures::TouchScreenWithMouse{}.descriptor();
  HidDescriptorBuilder mouseOnly;
  mouseOnly.usagePage(hid::kPageGenericDesktop).usage(hid::kUsageMouse).collection(hid::kApplication).endCollection();
  auto first = world.system.plug({.descriptor = screenWithMouse});
  auto mouse = world.system.plug({.descriptor = mouseOnly.bytes(),
                                  .properties = {{"VendorID", HidProperty{std::int64_t{0x1234}}},
                                                 {"ProductID", HidProperty{std::int64_t{1}}}}});
  // Plugged one second from now and unplugged two seconds after that, which the two advances below
  // follow step by step.
  auto later = world.system.plug({.descriptor = kOneFingerScreen.descriptor(), .unplugAfter = 2.0}, 1.0);
  world.queue->runUntilIdle();
  EXPECT_TRUE(heard.empty());  // nothing before open

  // The scripted manager open results apply per call: the first open is refused and hears nothing,
  // the retry succeeds.
  world.system.setManagerOpenResults({HidStatus::notPermitted});
  EXPECT_EQ(touch->open(), HidStatus::notPermitted);
  world.queue->runUntilIdle();
  EXPECT_TRUE(heard.empty());
  ASSERT_EQ(touch->open(), HidStatus::success);
  ASSERT_EQ(vendor->open(), HidStatus::success);
  world.queue->runUntilIdle();
  // Devices plugged before the managers opened are reported once they open.
  EXPECT_EQ(heard, (std::vector<std::string>{"touch + " + key(first), "vendor + " + key(mouse)}));

  heard.clear();
  world.queue->advance(1.0);
  EXPECT_EQ(heard, (std::vector<std::string>{"touch + " + key(later)}));
  world.queue->advance(2.0);
  EXPECT_EQ(heard, (std::vector<std::string>{"touch + " + key(later), "touch - " + key(later)}));

  // A re-plugged device is a new device object with a new key.
  heard.clear();
  world.system.unplug(first);
  auto again = world.system.plug({.descriptor = screenWithMouse});
  world.queue->runUntilIdle();
  EXPECT_NE(again->key(), first->key());
  EXPECT_EQ(heard, (std::vector<std::string>{"touch - " + key(first), "touch + " + key(again)}));

  // After close nothing arrives, not even what was already on its way.
  heard.clear();
  world.system.unplug(again);
  auto third = world.system.plug({.descriptor = screenWithMouse});
  world.queue->runUntilIdle();
  world.system.unplug(mouse);
  touch->close();
  vendor->close();
  world.queue->runUntilIdle();
  // The mouse removal was already queued for the vendor manager when it closed, yet it is never
  // heard.
  EXPECT_EQ(heard, (std::vector<std::string>{"touch - " + key(again), "touch + " + key(third)}));
}

TEST(SimHidDevice, FeatureReportsAnswerWhatWasLastWritten) {
  HidWorld world;
  auto device = world.system.plug({.descriptor = fixtures::touchScreenWithDeviceConfiguration(),
                                   .featureAnswers = {{2, {.bytes = {2, 10}}}},
                                   .featureWriteResults = {{2, HidStatus::busy}}});
  world.queue->runUntilIdle();
  Bytes buffer(64, 0xEE);
  // Fills the buffer with 0xEE first, so any byte not written by the read shows up, and keeps only
  // the bytes reported, capped at the buffer size.
  const auto read = [&](std::uint8_t id) -> std::pair<HidStatus, Bytes> {
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    const auto answer = device->getFeatureReport(id, buffer, 1.0);
    return {answer.status, Bytes(buffer.begin(), buffer.begin() + std::min(answer.length, buffer.size()))};
  };

  // Device Mode and Device Identifier on report 3 read as zeros until written.
  EXPECT_EQ(read(3), std::make_pair(HidStatus::success, Bytes{3, 0, 0}));
  // A write in wire form, with ID byte 3 first, becomes what later reads of report 3 return.
  EXPECT_EQ(device->setFeatureReport(3, Bytes{3, 2, 0}), HidStatus::success);
  EXPECT_EQ(read(3), std::make_pair(HidStatus::success, Bytes{3, 2, 0}));
  // Not in wire form for its report ID, or refused by the script: recorded, nothing changes.
  EXPECT_EQ(device->setFeatureReport(3, Bytes{2, 0, 0}), HidStatus::badArgument);
  // The script's busy answer for report 2 keeps the scripted read {2, 10} in place.
  EXPECT_EQ(device->setFeatureReport(2, Bytes{2, 1}), HidStatus::busy);
  EXPECT_EQ(read(3), std::make_pair(HidStatus::success, Bytes{3, 2, 0}));
  EXPECT_EQ(read(2), std::make_pair(HidStatus::success, Bytes{2, 10}));
  // Every write is logged with the bytes and the result, including the refused ones.
  EXPECT_EQ(device->featureWrites(), (std::vector<SimHidDevice::FeatureWrite>{
                                         {3, {3, 2, 0}, HidStatus::success},
                                         {3, {2, 0, 0}, HidStatus::badArgument},
                                         {2, {2, 1}, HidStatus::busy},
                                     }));
  // Report 9 is not declared by the descriptor, so reading it is an error.
  EXPECT_EQ(read(9).first, HidStatus::error);  // not declared

  // A device may claim more than the buffer holds, or fail a read.
  device->setFeatureAnswer(3, {.bytes = {3, 1, 0}, .claimedLength = 100});
  // The claimed length 100 is returned as it is, even though the buffer holds only 64 bytes.
  EXPECT_EQ(device->getFeatureReport(3, buffer, 1.0).length, 100u);
  device->setFeatureAnswer(3, {.status = HidStatus::notReady});
  EXPECT_EQ(read(3).first, HidStatus::notReady);

  // Report ID 0 travels without an ID byte; a device may ignore what it is told.
  HidDescriptorBuilder b;
  b.usagePage(hid::kPageVendor).usage(1).collection(hid::kApplication);
  // Two 8-bit feature fields and no report ID give a 2-byte report with no ID byte.
  b.usage(2).logical(0, 255).bits(8, 2).feature(hid::kDataVariable).endCollection();
  auto plain = world.system.plug({.descriptor = b.bytes(), .featureWritesIgnored = {0}});
  world.queue->runUntilIdle();
  EXPECT_EQ(plain->setFeatureReport(0, Bytes{5, 6}), HidStatus::success);
  const auto answer = plain->getFeatureReport(0, buffer, 1.0);
  EXPECT_EQ(answer.status, HidStatus::success);
  // The write succeeded but was ignored, so the read returns the initial zeros and not {5, 6}.
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + answer.length), (Bytes{0, 0}));
}

TEST(SimHidDevice, DerivesItsPropertiesFromTheDescriptor) {
  HidWorld world;
  const auto descriptor = fixtures::touchScreenWithDeviceConfiguration();
  auto device = world.system.plug({.descriptor = descriptor,
                                   .properties = {{"VendorID", HidProperty{std::int64_t{0x27C0}}},
                                                  {"MaxFeatureReportSize", HidProperty{std::int64_t{64}}},
                                                  {"Product", HidProperty{std::string("Panel")}}},
                                   .registryEntry = 77});
  const auto integer = [&](const char* name) { return device->property(name)->integer(); };
  EXPECT_EQ(*device->property("ReportDescriptor")->data(), descriptor);
  EXPECT_EQ(integer("PrimaryUsagePage"), hid::kPageDigitizer);
  EXPECT_EQ(integer("PrimaryUsage"), hid::kUsageTouchScreen);
  // The plus one is the report ID byte in front of the payload.
  EXPECT_EQ(integer("MaxInputReportSize"), fixtures::MultiFingerTouchScreen{}.payloadLength() + 1);
  EXPECT_EQ(integer("MaxFeatureReportSize"), 64);  // the script's word over the descriptor's
  EXPECT_EQ(integer("VendorID"), 0x27C0);
  EXPECT_EQ(*device->property("Product")->text(), "Panel");
  EXPECT_FALSE(device->property("ProductID"));
  EXPECT_FALSE(device->property("MaxOutputReportSize"));
  EXPECT_TRUE(device->conformsTo(hid::kPageDigitizer, hid::kUsageTouchScreen));
  EXPECT_TRUE(device->conformsTo(hid::kPageDigitizer, hid::kUsageDeviceConfiguration));
  // The device conforms only to usages of application collections, and Finger is not one.
  EXPECT_FALSE(device->conformsTo(hid::kPageDigitizer, hid::kUsageFinger));  // not an application
  EXPECT_EQ(device->registryEntry(), 77u);

  // A descriptor that does not parse gives no elements, and says why.
  auto broken = world.system.plug({.descriptor = {0x05, 0x0D, 0xC0}});
  EXPECT_TRUE(broken->elements().empty());
  ASSERT_TRUE(broken->elementTreeError());
  EXPECT_EQ(broken->elementTreeError()->failure, HIDElementTree::Failure::unbalancedCollection);
  EXPECT_EQ(*broken->property("ReportDescriptor")->data(), (Bytes{0x05, 0x0D, 0xC0}));

  // A real-valued property gives an integer only when it is whole and fits in 64 bits, and text
  // never gives one.
  EXPECT_EQ(HidProperty{3.0}.integer(), 3);
  EXPECT_EQ(HidProperty{3.5}.integer(), std::nullopt);
  // 9.3e18 is beyond the largest 64-bit signed value, about 9.22e18, so no integer is returned.
  EXPECT_EQ(HidProperty{9.3e18}.integer(), std::nullopt);
  EXPECT_EQ(HidProperty{std::string("3")}.integer(), std::nullopt);
}

}  // namespace
}  // namespace orvelo
