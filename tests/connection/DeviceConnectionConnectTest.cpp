/*
 * Tests connecting a touchscreen to the layer. It checks what the delegate receives, what the
 * connect line logs, how missing identity or axis data is filled in, and what happens when routing
 * tokens run out. It also covers rejection of reports stamped before a fresh connection,
 * installation of the descriptor route, and replacement of a second connection of the same key.
 * CapturedTouchscreen plugs and seizes simulated devices built from fixture screens, while Access
 * calls the layer's connect and onInputReport directly with chosen arguments.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "connection/CapturedTouchscreen.h"
#include "foundation/Logger.h"

namespace orvelo {
namespace {

using Access = DeviceConnectionTestAccess;
using testsupport::CapturedTouchscreen;
using testsupport::tenContacts;
using testsupport::touchScreenScript;
using Properties = std::map<std::string, HidProperty, std::less<>>;

// A thin wrapper; the search over records is done by the sink itself.
bool anyRecordContains(const CaptureLogSink& logs, std::string_view needle) { return logs.contains(needle); }

TEST(DeviceConnectionConnect, ATenFingerTouchOnASeizedDeviceReachesTheDelegateWithItsKey) {
  CapturedTouchscreen t;
  const fixtures::MultiFingerTouchScreen screen;
  const auto device = t.capture(touchScreenScript(screen));

  ASSERT_EQ(t.delegate->connected.size(), 1u);
  // The reported info carries the product name, vendor ID, product ID and the screen's maximum
  // contact count.
  EXPECT_EQ(t.delegate->connected[0].info, (DeviceInfo{"USB Touchscreen", 0x1A2B, 0x00C4, 10}));
  // The first connection gets token 0, and the device is left scheduled for input.
  EXPECT_EQ(t.delegate->connected[0].token, DeviceConnectionToken{0});
  EXPECT_TRUE(device->isScheduled());

  const auto slots = tenContacts();
  // A report with all ten slots active must reach the delegate as a frame carrying the device's
  // key and ten active contacts.
  t.send(device, screen.report(slots, 10, 100));
  ASSERT_FALSE(t.delegate->frames.empty());
  const auto& last = t.delegate->frames.back();
  EXPECT_EQ(last.key, device->key());
  EXPECT_EQ(testsupport::activeContacts(last.points), 10u);
  EXPECT_EQ(t.observation(device)->maxContacts(), 10);
  EXPECT_EQ(t.observation(device)->reports().at(1), 1u);

  // Lifting every finger is delivered too, as a frame without active contacts.
  std::vector<fixtures::Slot> lifted = slots;
  // Every slot keeps its position but loses its tip, so the frame is all-up and the record no
  // longer shows a contact down.
  for (auto& slot : lifted) slot.tip = false;
  t.send(device, screen.report(lifted, 0, 200));
  EXPECT_EQ(testsupport::activeContacts(t.delegate->frames.back().points), 0u);
  EXPECT_FALSE(t.record(device)->contactDown);
}

struct ConnectCase {
  const char* name;
  Properties properties;
  fixtures::MultiFingerTouchScreen screen;
  DeviceInfo info;
  const char* line;
  // The connect log line each case must contain, matched as a substring.
  bool learned;  // the learned-device store gets a record
};

TEST(DeviceConnectionConnect, NameIdentityAndRangesFollowWhatTheDeviceStates) {
  fixtures::MultiFingerTouchScreen twoFingers;
  twoFingers.fingers = 2;
  const std::vector<ConnectCase> cases{
      {"identified",
       {{"VendorID", HidProperty{std::int64_t{0x1A2B}}}, {"ProductID", HidProperty{std::int64_t{0x00C4}}}},
       twoFingers,
       {"USB Touchscreen", 0x1A2B, 0xC4, 2},
       "Connected: USB Touchscreen VID=0x1A2B PID=0xC4 maxX=4095 maxY=4095 hasCC=true slots=2 mode=",
       true},
      {"no vendor ID",
       {{"ProductID", HidProperty{std::int64_t{0x00C4}}}},
       twoFingers,
       {"USB Touchscreen (unidentified)", 0, 0, 2},
       "Connected: USB Touchscreen (unidentified) VID=0x0 PID=0x0 maxX=4095",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedTouchscreen t;
    // Private values are revealed only around the capture so that the log shows the name and IDs;
    // the setting is turned off again for later tests.
    Logger::setRevealPrivate(true);
    CaptureLogSink logs;
    const auto device = t.capture(touchScreenScript(c.screen, c.properties));
    Logger::setRevealPrivate(false);
    ASSERT_EQ(t.delegate->connected.size(), 1u);
    EXPECT_EQ(t.delegate->connected[0].info, c.info);
    EXPECT_TRUE(anyRecordContains(logs, c.line)) << c.line;
    // The learned-device store is only counted after the queue runs idle.
    t.harness.mainQueue->runUntilIdle();
    // Only the identified device gets a learned record; a device without a vendor ID is named
    // unidentified, logged with zero IDs and not learned.
    EXPECT_EQ(t.harness.store->devices().size(), c.learned ? 1u : 0u);
  }
}

TEST(DeviceConnectionConnect, AMissingXAxisIsReadAsTheFullRange) {
  CapturedTouchscreen t;
  fixtures::MultiFingerTouchScreen screen;
  screen.fingers = 2;
  auto script = touchScreenScript(screen);
  // The element tree without its X elements: the descriptor no longer declares an X range.
  script.elements = [&] {
    const auto unplugged = t.harness.device(touchScreenScript(screen));
    std::vector<HIDElement> kept;
    for (const auto& element : unplugged->elements()) {
      if (!(element.usagePage == hid::kPageGenericDesktop && element.usage == hid::kUsageX)) kept.push_back(element);
    }
    return kept;
  }();
  CaptureLogSink logs;
  t.capture(std::move(script));
  // Without an X element the X range falls back to 32767, while Y keeps its declared 4095.
  EXPECT_TRUE(logs.contains("maxX=32767 maxY=4095"));
}

TEST(DeviceConnectionConnect, AfterTheLastTokenConnectionsAreAdmittedWithoutOne) {
  CapturedTouchscreen t;
  // Setting the next token to the largest value makes this connection find no token left.
  Access::setNextToken(*t.layer, std::numeric_limits<std::uint64_t>::max());
  CaptureLogSink logs;
  Logger::setRevealPrivate(true);
  const auto device = t.capture(touchScreenScript(fixtures::MultiFingerTouchScreen{}));
  Logger::setRevealPrivate(false);
  // The delegate is not told of a connection without a token; it gets one exhausted call instead,
  // while the layer still keeps the connection.
  EXPECT_TRUE(t.delegate->connected.empty());
  EXPECT_EQ(t.delegate->exhausted, 1);
  EXPECT_TRUE(logs.contains("Routing token space exhausted — USB Touchscreen admitted without a routing token"));
  ASSERT_NE(Access::connection(*t.layer, device->key()), nullptr);
  EXPECT_FALSE(Access::connection(*t.layer, device->key())->routingToken);
  // The connection works without a token.
  t.send(device, fixtures::MultiFingerTouchScreen{}.report({{.tip = true, .contactId = 1, .x = 10, .y = 10}}, 1));
  EXPECT_FALSE(t.delegate->frames.empty());
}

TEST(DeviceConnectionConnect, FreshInputRejectsReportsStampedBeforeTheConnection) {
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh);
    CapturedTouchscreen t;
    const fixtures::MultiFingerTouchScreen screen;
    const auto device = t.plug(touchScreenScript(screen));
    // The report is stamped with the tick taken before the clock moves 0.5 s and the connection is
    // made.
    const std::uint64_t before = t.harness.clock->hostTicks();
    t.harness.clock->advance(0.5);
    Access::connect(*t.layer, device, /*requireFreshInput=*/fresh);
    const auto report = screen.report({{.tip = true, .contactId = 1, .x = 100, .y = 100}}, 1);
    Access::onInputReport(*t.layer, device->key(), HidStatus::success, 1, report,
                          static_cast<std::int64_t>(report.size()), before);
    const auto observation = t.observation(device);
    // Only a connection that requires fresh input counts that report as rejected and drops it;
    // otherwise it is recorded.
    EXPECT_EQ(observation->inputEpoch().rejected(), fresh ? 1u : 0u);
    EXPECT_EQ(observation->reports().size(), fresh ? 0u : 1u);
  }
}

TEST(DeviceConnectionConnect, ASoleCoveringReportBecomesTheDescriptorRoute) {
  // One report carries every contact: the descriptor route is installed at once, waiting for
  // touch; with a Tip Switch among the elements it never starts active from passive evidence.
  for (const bool passive : {false, true}) {
    SCOPED_TRACE(passive);
    CapturedTouchscreen t;
    const fixtures::MultiFingerTouchScreen screen;
    const auto device = t.plug(touchScreenScript(screen));
    std::optional<std::vector<std::uint8_t>> verified;
    if (passive) verified = screen.descriptor();
    // In the passive case the screen's own descriptor is passed as the verified one.
    Access::connect(*t.layer, device, false, false, verified);
    const auto route = t.observation(device)->descriptorInputRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->state(), DescriptorRouteState::waitingForTouch);
    EXPECT_TRUE(route->canTryReplacingElements());
    EXPECT_FALSE(route->startedFromPassiveReport());
    EXPECT_TRUE(t.observation(device)->descriptorComparisons().empty());
  }
}

TEST(DeviceConnectionConnect, AVerifiedPassiveReleaseWithoutElementTipsStartsTheRouteActive) {
  CapturedTouchscreen t;
  const fixtures::MultiFingerTouchScreen screen;
  auto script = touchScreenScript(screen);
  // A controller whose element tree leaves out its Tip Switches: only the report shows them.
  script.elements = [&] {
    const auto unplugged = t.harness.device(touchScreenScript(screen));
    std::vector<HIDElement> kept;
    for (const auto& element : unplugged->elements()) {
      if (!(element.usagePage == hid::kPageDigitizer && element.usage == hid::kUsageTipSwitch)) kept.push_back(element);
    }
    return kept;
  }();
  const auto device = t.plug(std::move(script));
  Access::connect(*t.layer, device, false, false, screen.descriptor());
  const auto observation = t.observation(device);
  const auto route = observation->descriptorInputRoute();
  ASSERT_NE(route, nullptr);
  // With no element tips, passive evidence starts the route active at once and records that in its
  // activation log.
  EXPECT_EQ(route->state(), DescriptorRouteState::descriptorActive);
  EXPECT_TRUE(route->startedFromPassiveReport());
  const auto snapshot = t.layer->liveDiagnosticSnapshot(device->key());
  ASSERT_TRUE(snapshot);
  const auto& log = snapshot->activationLog;
  EXPECT_NE(std::find(log.begin(), log.end(), "Current descriptor input selected after a passive contact and release"),
            log.end());
}

TEST(DeviceConnectionConnect, ASecondConnectionOfTheKeyReplacesTheParserAndItsFrames) {
  CapturedTouchscreen t;
  const fixtures::MultiFingerTouchScreen screen;
  const auto device = t.capture(touchScreenScript(screen));
  // The parser of the first connection is kept so that it can be driven after it is replaced.
  const auto first = Access::connection(*t.layer, device->key())->parser;
  Access::connect(*t.layer, device);
  const auto second = Access::connection(*t.layer, device->key())->parser;
  ASSERT_NE(first, second);
  // The old parser's frames no longer reach anybody.
  const auto before = t.delegate->frames.size();
  // A tip and a contact count fed to the old parser produce no frame, while a real report goes
  // through the new parser.
  first->handleElement(hid::kPageDigitizer, hid::kUsageTipSwitch, 1, 0);
  first->handleElement(hid::kPageDigitizer, hid::kUsageContactCount, 1, 0);
  EXPECT_EQ(t.delegate->frames.size(), before);
  t.send(device, screen.report({{.tip = true, .contactId = 1, .x = 100, .y = 100}}, 1));
  EXPECT_GT(t.delegate->frames.size(), before);
}

}  // namespace
}  // namespace orvelo
