/*
 * Tests small parts the device connection builds on, each exercised directly without a device
 * layer: token allocation, report buffer sizing, text tables, diagnostic counters and passive
 * contact checks. deviceWith supplies a simulated HID device scripted only with the given
 * properties, so a test controls exactly what a part reads from it. Each case checks one bound or
 * mapping and names itself in its failure message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/CaptureReleaseReason.h"
#include "connection/DeviceConnection.h"
#include "connection/DeviceConnectionToken.h"
#include "connection/DiscoveredTouchscreen.h"
#include "connection/InputReportBuffer.h"
#include "diagnostics/SupportDiagnosticPackage.h"
#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimHidDevice.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

// Each call makes a new fake clock, shared by the device and its manual queue; nothing but the
// properties is scripted.
std::shared_ptr<SimHidDevice> deviceWith(std::map<std::string, HidProperty, std::less<>> properties) {
  auto clock = std::make_shared<FakeClock>();
  SimHidDevice::Script script;
  script.properties = std::move(properties);
  return std::make_shared<SimHidDevice>(std::move(script), std::make_shared<ManualMainQueue>(clock), clock);
}

// Tokens count up from zero. With next set to max − 1, that value is handed out. After it,
// allocate yields nullopt and next stays at max, so the largest value is never a token and the
// counter never wraps.
TEST(DeviceConnectionToken, CountsFromZeroAndNeverHandsOutTheLargestValue) {
  DeviceConnectionTokenAllocator allocator;
  EXPECT_EQ(allocator.allocate(), DeviceConnectionToken{0});
  EXPECT_EQ(allocator.allocate(), DeviceConnectionToken{1});
  EXPECT_EQ(allocator.next, 2u);

  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  allocator.next = kMax - 1;
  EXPECT_EQ(allocator.allocate(), DeviceConnectionToken{kMax - 1});
  EXPECT_EQ(allocator.allocate(), std::nullopt);
  EXPECT_EQ(allocator.allocate(), std::nullopt);
  EXPECT_EQ(allocator.next, kMax);
}

// The capacity is the declared MaxInputReportSize clamped between a floor and the given limit, and
// a missing or non-integer property uses the fallback. In the touchscreen cases 8 and −5 rise to
// 64 and 200000 drops to 65536. A companion's 10000 drops to its 4096 limit.
TEST(InputReportBuffer, IsSizedFromTheDeclaredMaximumWithinItsBounds) {
  struct Case {
    const char* name;
    std::optional<HidProperty> declared;
    std::int64_t fallback;
    std::int64_t limit;
    std::int64_t capacity;
  };
  using B = InputReportBuffer;
  const std::vector<Case> cases{
      {"small declared size raised", HidProperty{std::int64_t{8}}, B::kTouchscreenFallback, B::kTouchscreenLimit, 64},
      {"huge declared size lowered", HidProperty{std::int64_t{200000}}, B::kTouchscreenFallback, B::kTouchscreenLimit,
       65536},
      {"no property: fallback", std::nullopt, B::kTouchscreenFallback, B::kTouchscreenLimit, 4096},
      {"text property: fallback", HidProperty{std::string("64")}, B::kTouchscreenFallback, B::kTouchscreenLimit, 4096},
      {"negative size raised", HidProperty{std::int64_t{-5}}, B::kTouchscreenFallback, B::kTouchscreenLimit, 64},
      {"companion limit", HidProperty{std::int64_t{10000}}, B::kCompanionFallback, B::kCompanionLimit, 4096},
      {"companion fallback", std::nullopt, B::kCompanionFallback, B::kCompanionLimit, 64},
  };
  for (const auto& c : cases) {
    std::map<std::string, HidProperty, std::less<>> properties;
    if (c.declared) properties.emplace("MaxInputReportSize", *c.declared);
    const auto device = deviceWith(properties);
    InputReportBuffer buffer(*device, c.fallback, c.limit);
    EXPECT_EQ(buffer.capacity(), c.capacity) << c.name;
    EXPECT_EQ(static_cast<std::int64_t>(buffer.bytes().size()), c.capacity) << c.name;
    // The buffer is allocated at full capacity and zero-filled.
    EXPECT_TRUE(std::all_of(buffer.bytes().begin(), buffer.bytes().end(), [](auto b) { return b == 0; })) << c.name;
  }
}

// Each reason's text parses back to the same reason, and every message ends with a period. Parsing
// matches the case name exactly, so the capitalised spelling is rejected.
TEST(CaptureReleaseReason, TextsAreTheCaseNamesAndEveryReasonHasItsSentence) {
  for (const auto reason : allCases<CaptureReleaseReason>()) {
    EXPECT_EQ(enumFromString<CaptureReleaseReason>(toString(reason)), reason);
    EXPECT_TRUE(message(reason).ends_with(".")) << toString(reason);
  }
  EXPECT_EQ(enumFromString<CaptureReleaseReason>("NoUsableInput"), std::nullopt);
  EXPECT_EQ(message(CaptureReleaseReason::targetUnavailable),
            "Touch capture released because its display route remained unavailable.");
  EXPECT_EQ(message(CaptureReleaseReason::noUsableInput),
            "Exclusive capture released when the observation window ended without usable touch.");
}

// record(success, output) tallies one callback. A failed transfer counts only as a transport
// failure and clears the incomplete flag. Ignored reports leave the flag as it was. Decoded frames
// count, and those with points also count as reports with contacts. The final rejected report
// clears the flag the last partial set.
TEST(PassiveDescriptorReport, CountsEachCallbackByTransportAndOutcome) {
  using Kind = HybridTouchObservation::Output::Kind;
  using Report = SupportDiagnosticPackage::PassiveDescriptorReport;
  // Builds an output of the given kind with that many points, numbered from 0.
  auto out = [](Kind kind, std::size_t contacts = 0) {
    HybridTouchObservation::Output output;
    output.kind = kind;
    for (std::size_t i = 0; i < contacts; ++i) output.points.emplace_back(true, static_cast<std::uint8_t>(i), 10, 10);
    return output;
  };
  Report report{.reportID = 4};
  report.record(true, out(Kind::partialFrame));
  EXPECT_TRUE(report.incompleteAtLastCallback);
  report.record(true, out(Kind::ignoredReport));  // leaves the flag
  EXPECT_TRUE(report.incompleteAtLastCallback);
  report.record(false, out(Kind::decodedFrame, 2));  // a failed transfer is not looked at further
  EXPECT_FALSE(report.incompleteAtLastCallback);
  report.record(true, out(Kind::decodedFrame, 2));
  report.record(true, out(Kind::decodedFrame, 0));
  report.record(true, out(Kind::partialFrame));
  report.record(true, out(Kind::rejectedReport));

  const Report expected{.reportID = 4,
                        .decodedReports = 2,
                        .rejectedReports = 1,
                        .reportsWithContacts = 1,
                        .transportFailures = 1,
                        .partialReports = 2,
                        .ignoredReports = 1,
                        .incompleteAtLastCallback = false};
  EXPECT_EQ(report, expected);

  // The transport-failure counter saturates at its maximum instead of wrapping to zero.
  Report full{.transportFailures = std::numeric_limits<std::uint64_t>::max()};
  full.record(false, out(Kind::ignoredReport));
  EXPECT_EQ(full.transportFailures, std::numeric_limits<std::uint64_t>::max());
}

// Passive contacts exist when any tip is recorded as pressed, or when the passive descriptor
// listener's contact is down or waiting for release. A fresh listener has neither.
TEST(DiscoveredTouchscreen, PassiveContactsComeFromTipsOrTheReportListener) {
  const auto device = deviceWith({});
  DiscoveredTouchscreen record(device, 1.0);
  EXPECT_FALSE(record.hasPassiveContacts());
  record.pressedTips.insert(7);
  EXPECT_TRUE(record.hasPassiveContacts());
  record.pressedTips.clear();

  const auto descriptor = fixtures::MultiFingerTouchScreen{.fingers = 2}.descriptor();
  auto decoder = DescriptorTouchReport::fromDescriptor(descriptor, 1);
  ASSERT_TRUE(decoder.has_value());
  record.passiveDescriptorInput = std::make_unique<PassiveDescriptorInput>(descriptor, *decoder, *device);
  EXPECT_FALSE(record.hasPassiveContacts());
  record.passiveDescriptorInput->contact.waitingForRelease = true;
  EXPECT_TRUE(record.hasPassiveContacts());
  record.passiveDescriptorInput->contact.waitingForRelease = false;
  record.passiveDescriptorInput->contact.isDown = true;
  EXPECT_TRUE(record.hasPassiveContacts());
}

// Known statuses map to fixed sentences. Others, busy and 0 included, print as IOReturn with their
// 32 bits in uppercase hex, so −1 shows as 0xFFFFFFFF.
TEST(DeviceConnectionTexts, HidResultsReadAsTheirTableText) {
  struct Case {
    std::int32_t status;
    const char* text;
  };
  const std::vector<Case> cases{
      {statusCode(HidStatus::notPermitted),
       "Permission denied — install this touchscreen's udev access rule (written to the log when its open was "
       "refused)"},
      {statusCode(HidStatus::exclusiveAccess), "Another app holds the device exclusively"},
      {statusCode(HidStatus::noDevice), "Device not found"},
      {statusCode(HidStatus::offline), "Device is offline (disconnected)"},
      {statusCode(HidStatus::busy), "IOReturn 0xE00002D5"},
      {0, "IOReturn 0x0"},
      {0x1F, "IOReturn 0x1F"},
      {-1, "IOReturn 0xFFFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceConnection::ioReturnDescription(c.status), c.text) << c.status;
}

// A missing key reads as "?", so the text keeps the shape "short (build)" with either part
// replaced.
TEST(DeviceConnectionTexts, AppVersionIsShortVersionAndBuild) {
  EXPECT_EQ(DeviceConnection::appVersionString(AppInfo(AppInfo::Values{{"CFBundleShortVersionString", "1.4"},
                                                                          {"CFBundleVersion", "27"}})),
            "1.4 (27)");
  EXPECT_EQ(DeviceConnection::appVersionString(AppInfo(AppInfo::Values{{"CFBundleVersion", "27"}})), "? (27)");
  EXPECT_EQ(DeviceConnection::appVersionString(AppInfo(AppInfo::Values{})), "? (?)");
}

}  // namespace
}  // namespace orvelo
