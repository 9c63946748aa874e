/*
 * Checks how FeatureReportProbe reads, writes and summarizes HID feature reports, using a
 * simulated device, a fake clock and a main queue that runs only when told to. World ties the
 * clock, the queue and the simulated HID system together, so time the device spends waiting counts
 * against the probe's budget. ReadRecorder sits between the probe and a sim device and notes every
 * feature read: its report ID, buffer size and time limit. The cases cover read order and
 * timeouts, buffer sizing from the device's stated maximum, length checks, the one-byte report ID
 * range, write checks, per-report capabilities and the text form of a report.
 */
#include "activation/FeatureReportProbe.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ManualMainQueue.h"
#include "platform/sim/SimHidSystem.h"
#include "support/HidDescriptorBuilder.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Fact = FeatureReportProbe::FeatureElementFact;
using Capability = FeatureReportProbe::ReportCapability;

// Each test or case builds its own World, so no clock time, queued work or plugged device carries
// over between cases.
struct World {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(100.0);
  // The queue and the system share one clock, so time the sim device spends shows up on the same
  // uptime the probe measures.
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  SimHidSystem system{queue, clock};

  std::shared_ptr<SimHidDevice> plug(SimHidDevice::Script script) {
    auto device = system.plug(std::move(script));
    // Running the queue until it is idle delivers whatever the plug posted before the test touches
    // the device.
    queue->runUntilIdle();
    return device;
  }
};

// Passes everything to a sim device and notes each feature read: its report ID and buffer size.
class ReadRecorder final : public HidDevice {
 public:
  explicit ReadRecorder(std::shared_ptr<SimHidDevice> device) : device_(std::move(device)) {}

  struct Read {
    std::uint8_t reportID;
    std::size_t bufferSize;
    friend bool operator==(const Read&, const Read&) = default;
  };
  std::vector<Read> reads;
  std::vector<double> timeLimits;  // of each read, in order

  HIDDeviceKey key() const override { return device_->key(); }
  std::optional<HidProperty> property(std::string_view name) const override { return device_->property(name); }
  std::span<const HIDElement> elements() const override { return device_->elements(); }
  bool conformsTo(std::uint32_t page, std::uint32_t usage) const override { return device_->conformsTo(page, usage); }
  HidStatus open(HidOpenMode mode) override { return device_->open(mode); }
  HidStatus close(HidOpenMode mode) override { return device_->close(mode); }
  void setInputValueCallback(InputValueCallback callback) override { device_->setInputValueCallback(std::move(callback)); }
  void setInputReportCallback(std::span<std::uint8_t> buffer, InputReportCallback callback) override {
    device_->setInputReportCallback(buffer, std::move(callback));
  }
  void deliverWholeReports() override { device_->deliverWholeReports(); }
  void schedule() override { device_->schedule(); }
  void unschedule() override { device_->unschedule(); }
  void discardQueuedInput() override { device_->discardQueuedInput(); }
  // The read is noted before it is forwarded, so reads that fail or never answer are recorded too.
  HidFeatureRead getFeatureReport(std::uint8_t reportID, std::span<std::uint8_t> buffer, double timeLimit) override {
    reads.push_back({reportID, buffer.size()});
    timeLimits.push_back(timeLimit);
    return device_->getFeatureReport(reportID, buffer, timeLimit);
  }
  HidStatus setFeatureReport(std::uint8_t reportID, std::span<const std::uint8_t> report) override {
    return device_->setFeatureReport(reportID, report);
  }
  std::uint64_t registryEntry() const override { return device_->registryEntry(); }

 private:
  std::shared_ptr<SimHidDevice> device_;
};

// A vendor-page feature element of two 8-bit fields; the cookie is a parameter so several elements
// can declare the same report ID without being identical.
HIDElement featureElement(std::uint32_t reportID, std::uint32_t cookie) {
  return {.type = HidElementType::feature, .usagePage = hid::kPageVendor, .usage = 1, .cookie = cookie,
          .reportID = reportID, .reportSize = 8, .reportCount = 2};
}

// Elements declare reports 3, 1, 3 and 5, plus an input element on ID 2. The expected reads are 1,
// 3 and 5, once each and in ascending order. Report 5 answers with an error, so it is missing from
// the results.
TEST(FeatureReportProbe, ReadsEachDeclaredFeatureReportOnceInAscendingOrderAndDropsFailedReads) {
  World world;
  HIDElement input = featureElement(2, 3);
  input.type = HidElementType::inputMisc;  // an input report of its own: never read as a feature
  auto sim = world.plug({.elements = std::vector<HIDElement>{featureElement(3, 1), featureElement(1, 2), input,
                                                             featureElement(3, 4), featureElement(5, 5)},
                         .featureAnswers = {{1, {.bytes = {0x01, 0xAA, 0xBB}}},
                                            {3, {.bytes = {0x03, 0x02, 0x00}}},
                                            {5, {.status = HidStatus::error}}}});
  ReadRecorder device(sim);

  const auto result = FeatureReportProbe::probe(device, *world.clock);

  // No MaxFeatureReportSize property is scripted, so every read uses the 256-byte default buffer.
  EXPECT_EQ(device.reads, (std::vector<ReadRecorder::Read>{{1, 256}, {3, 256}, {5, 256}}));
  EXPECT_EQ(result.reports,
            (std::vector<FeatureReportProbe::ReportInfo>{{1, {0x01, 0xAA, 0xBB}}, {3, {0x03, 0x02, 0x00}}}));
  // A read that fails with an error status is dropped outright; unread lists only reports that ran
  // out of time.
  EXPECT_TRUE(result.unread.empty());
  // With the budget far from spent, every read gets the full per-read limit.
  EXPECT_EQ(device.timeLimits, (std::vector<double>(3, FeatureReportProbe::kReadTimeLimit)));
}

// A controller that does not answer holds the main queue up for the probe's budget at most: each
// read waits no longer than its limit or what is left of the budget, reports there was no time
// left for are not asked, and both kinds are recorded as unreadable rather than tried again.
// Durations are binary fractions, so the fake clock adds them up exactly.
TEST(FeatureReportProbe, ReadsThatDoNotAnswerInTimeEndWithinTheBudgetAndAreRecordedUnreadable) {
  using Unread = FeatureReportProbe::UnreadReport;
  // timedOut marks a read that was asked but gave no answer in time; outOfTime marks a report the
  // budget left no time to ask.
  constexpr auto kTimedOut = Unread::Reason::timedOut;
  constexpr auto kOutOfTime = Unread::Reason::outOfTime;
  struct Case {
    const char* name;
    std::optional<double> answersAfter;  // of every report; none: never
    std::map<int, std::optional<double>> exceptions;  // answer times of single reports
    std::vector<int> read;
    std::vector<Unread> unread;
    std::vector<double> timeLimits;
    // Seconds of fake-clock time the probe used, compared exactly against the clock.
    double elapsed;
  };
  // Inclusive range of IDs, minus one optional ID: ids(1, 12, 3) gives 1, 2 and 4 through 12,
  // eleven IDs. With no exception, the comparison against nullopt is always unequal, so the whole
  // range is kept.
  const auto ids = [](int first, int last, std::optional<int> except = std::nullopt) {
    std::vector<int> out;
    for (int id = first; id <= last; ++id) {
      if (id != except) out.push_back(id);
    }
    return out;
  };
  // Appends the given IDs with one reason after the entries in `before`, so nesting builds an
  // ordered list: unread(ids(9, 12), kOutOfTime, unread(ids(1, 8), kTimedOut)) gives 1 through 8
  // timed out, then 9 through 12 out of time.
  const auto unread = [](const std::vector<int>& reportIDs, Unread::Reason reason, std::vector<Unread> before = {}) {
    for (const int id : reportIDs) before.push_back({id, reason});
    return before;
  };
  // The slow case traced: each report answers after 0.1875 s, inside the 0.25 s limit. Ten reads
  // use 1.875 s, which leaves 0.125 s of the 2-second budget the silent case shows. Read 11 gets
  // only that 0.125 s and times out, ending at exactly 2.0. Report 12 is never asked.
  std::vector<double> slowLimits(10, 0.25);
  slowLimits.push_back(0.125);
  // In the silent case, eight reads of 0.25 s each spend the 2.0 s budget, so reports 9 through 12
  // are never asked. In the one-silent case, only report 3 waits out its 0.25 s, and the other
  // eleven reports answer at once.
  const Case cases[] = {
      {"silent", std::nullopt, {}, {}, unread(ids(9, 12), kOutOfTime, unread(ids(1, 8), kTimedOut)),
       std::vector<double>(8, 0.25), 2.0},
      {"slow: the last read gets what is left", 0.1875, {}, ids(1, 10),
       unread({12}, kOutOfTime, unread({11}, kTimedOut)), slowLimits, 2.0},
      {"one report silent", 0.0, {{3, std::nullopt}}, ids(1, 12, 3), unread({3}, kTimedOut),
       std::vector<double>(12, 0.25), 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    // The sim reports time it spends waiting through this hook, which advances the shared fake
    // clock, so the probe sees its budget shrink.
    SimHidDevice::Script script{.spendTime = [clock = world.clock](double seconds) { clock->advance(seconds); }};
    std::vector<HIDElement> elements;
    for (int id = 1; id <= 12; ++id) {
      elements.push_back(featureElement(static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(id)));
      const auto exception = c.exceptions.find(id);
      // Each report answers its own ID and 0x01; an entry in the case's exceptions overrides the
      // case-wide answer time for that report.
      script.featureAnswers[static_cast<std::uint8_t>(id)] = {
          .bytes = {static_cast<std::uint8_t>(id), 0x01},
          .answersAfter = exception != c.exceptions.end() ? exception->second : c.answersAfter};
    }
    script.elements = std::move(elements);
    ReadRecorder device(world.plug(std::move(script)));
    const double start = world.clock->uptime();

    const auto result = FeatureReportProbe::probe(device, *world.clock);

    std::vector<int> read;
    for (const auto& report : result.reports) read.push_back(report.reportID);
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(result.unread, c.unread);
    EXPECT_EQ(device.timeLimits, c.timeLimits);
    // Exact equality holds because every duration here is a binary fraction that the clock adds up
    // without rounding.
    EXPECT_EQ(world.clock->uptime() - start, c.elapsed);
    // Whatever the case, the probe must finish within its budget.
    EXPECT_LE(world.clock->uptime() - start, FeatureReportProbe::kProbeBudget);
  }
}

// The buffer size comes from MaxFeatureReportSize. A whole number, stored as an integer or as a
// double like 64.0, is used as given. A missing, text or fractional value falls back to 256. Zero,
// negative values and anything above 65536 stop every read.
TEST(FeatureReportProbe, BufferLengthComesFromTheDeviceAndAnUnusableOneReadsNothing) {
  struct Case {
    const char* name;
    std::optional<HidProperty> maxFeatureReportSize;
    std::optional<std::size_t> bufferSize;  // none: the device is never asked
  };
  const Case cases[] = {
      {"stated 64", HidProperty{std::int64_t{64}}, 64},
      {"stated as a whole number", HidProperty{64.0}, 64},
      {"missing", std::nullopt, 256},
      {"text", HidProperty{std::string("64")}, 256},
      {"fraction", HidProperty{64.5}, 256},
      {"zero", HidProperty{std::int64_t{0}}, std::nullopt},
      {"negative", HidProperty{std::int64_t{-1}}, std::nullopt},
      {"largest", HidProperty{std::int64_t{65536}}, 65536},
      {"too large", HidProperty{std::int64_t{70000}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    SimHidDevice::Script script{.elements = std::vector<HIDElement>{featureElement(4, 1)},
                                .featureAnswers = {{4, {.bytes = {0x04, 0x01, 0x02}}}}};
    // The property is set only when the case has one, so the "missing" case runs with no property
    // at all.
    if (c.maxFeatureReportSize) script.properties["MaxFeatureReportSize"] = *c.maxFeatureReportSize;
    ReadRecorder device(world.plug(std::move(script)));

    const auto read = FeatureReportProbe::readReport(device, 4);

    if (c.bufferSize) {
      EXPECT_EQ(read, (Bytes{0x04, 0x01, 0x02}));
      EXPECT_EQ(device.reads, (std::vector<ReadRecorder::Read>{{4, *c.bufferSize}}));
    } else {
      EXPECT_EQ(read, std::nullopt);
      EXPECT_TRUE(device.reads.empty());
      // With an unusable size, the whole probe also gives an empty result: no reports and no
      // unread entries.
      EXPECT_EQ(FeatureReportProbe::probe(device, *world.clock), FeatureReportProbe::ProbeResult{});
    }
  }
}

// The stated maximum of 8 gives an 8-byte buffer. The device's claimed length decides how many
// bytes come back. A claim of 0, a claim of 9 (past the buffer) or an error status gives nothing,
// even when bytes were sent.
TEST(FeatureReportProbe, OnlyASuccessfulReadOfALengthWithinTheBufferGivesBytes) {
  struct Case {
    const char* name;
    SimHidDevice::FeatureAnswer answer;
    std::optional<Bytes> expected;
  };
  const Bytes sent{0x07, 0x10, 0x20, 0x30, 0x40};
  const Case cases[] = {
      {"as sent", {.bytes = sent}, sent},
      {"claims 3", {.bytes = sent, .claimedLength = 3}, Bytes{0x07, 0x10, 0x20}},
      {"claims 0", {.bytes = sent, .claimedLength = 0}, std::nullopt},
      {"claims the whole buffer", {.bytes = sent, .claimedLength = 8}, Bytes{0x07, 0x10, 0x20, 0x30, 0x40, 0, 0, 0}},
      {"claims more than the buffer", {.bytes = sent, .claimedLength = 9}, std::nullopt},
      {"fails", {.status = HidStatus::error, .bytes = sent}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    auto sim = world.plug({.properties = {{"MaxFeatureReportSize", HidProperty{std::int64_t{8}}}},
                           .elements = std::vector<HIDElement>{featureElement(7, 1)},
                           .featureAnswers = {{7, c.answer}}});
    EXPECT_EQ(FeatureReportProbe::readReport(*sim, 7), c.expected);
  }
}

// IDs arrive as int64. Any value outside 0–255 is refused before the device: reads give nullopt
// and writes give badArgument.
TEST(FeatureReportProbe, ReportIDsOutsideOneByteNeverReachTheDevice) {
  World world;
  ReadRecorder device(world.plug({.elements = std::vector<HIDElement>{featureElement(0, 1)}}));
  for (const std::int64_t id : {std::int64_t{256}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    EXPECT_EQ(FeatureReportProbe::readReport(device, id), std::nullopt) << id;
    EXPECT_EQ(FeatureReportProbe::writeReport(device, id, Bytes{0x00, 0x02}), HidStatus::badArgument) << id;
  }
  // The recorder confirms that none of the refused reads reached the device.
  EXPECT_TRUE(device.reads.empty());
}

// A write passes the device's own status through unchanged, as with busy for report 9, which no
// element declares. A write refused by the probe's own checks is not sent to the device.
TEST(FeatureReportProbe, WritesOnlyWireFormReportsAndAnswersTheDevicesStatus) {
  World world;
  auto sim = world.plug({.elements = std::vector<HIDElement>{featureElement(3, 1), featureElement(0, 2)},
                         .featureWriteResults = {{9, HidStatus::busy}}});

  EXPECT_EQ(FeatureReportProbe::writeReport(*sim, 3, Bytes{0x03, 0x02, 0x00}), HidStatus::success);
  // The sim keeps what was written, so reading report 3 back returns the same three bytes.
  EXPECT_EQ(FeatureReportProbe::readReport(*sim, 3), (Bytes{0x03, 0x02, 0x00}));
  // Report 0 travels without an ID byte, so any first byte is payload.
  EXPECT_EQ(FeatureReportProbe::writeReport(*sim, 0, Bytes{0x02, 0x00}), HidStatus::success);
  EXPECT_EQ(FeatureReportProbe::writeReport(*sim, 9, Bytes{0x09, 0x02}), HidStatus::busy);
  // Refused before the device: a numbered report without its ID byte first, or nothing at all.
  EXPECT_EQ(FeatureReportProbe::writeReport(*sim, 3, Bytes{0x02, 0x00}), HidStatus::badArgument);
  // Empty input is refused for numbered reports and for report 0 alike.
  EXPECT_EQ(FeatureReportProbe::writeReport(*sim, 3, Bytes{}), HidStatus::badArgument);
  EXPECT_EQ(FeatureReportProbe::writeReport(*sim, 0, Bytes{}), HidStatus::badArgument);

  // Only the three writes that passed the checks appear in the device's log, in the order they
  // were sent.
  EXPECT_EQ(sim->featureWrites(), (std::vector<SimHidDevice::FeatureWrite>{
                                      {3, {0x03, 0x02, 0x00}, HidStatus::success},
                                      {0, {0x02, 0x00}, HidStatus::success},
                                      {9, {0x09, 0x02}, HidStatus::busy}}));
}

// Report 2 answers a read with an error. It still gets a capability entry, but its last field is
// false, while report 3, which reads successfully, shows true. Sizes are in bytes: 1 for report 2,
// 2 for report 3.
TEST(FeatureReportProbe, CapabilitiesOfADescriptorWithATouchScreenAndADeviceConfiguration) {
  World world;
  auto sim = world.plug({.descriptor = fixtures::touchScreenWithDeviceConfiguration(),
                         .featureAnswers = {{2, {.status = HidStatus::error}}}});

  // Report 2 holds Contact Count Maximum alone; report 3 Device Mode and Device Identifier.
  EXPECT_EQ(FeatureReportProbe::capabilities(*sim, *world.clock),
            (std::vector<Capability>{
                {2, Capability::ReportType::feature, 1, hid::kPageDigitizer, hid::kUsageContactCountMaximum, false},
                {3, Capability::ReportType::feature, 2, hid::kPageDigitizer, hid::kUsageDeviceMode, true}}));
}

// Facts are grouped per report into one capability each, in ascending ID order. Each report's bits
// are the sum of size × count over its valid facts, rounded up to whole bytes.
TEST(FeatureReportProbe, AggregatesDeclaredElementsPerReport) {
  // 2^40; kHuge × kHuge is 2^80, past what 64 bits hold.
  constexpr std::int64_t kHuge = std::int64_t{1} << 40;
  constexpr auto kFeature = Fact::ReportType::feature;
  const std::vector<Fact> facts{
      // 8 + 4 bits: two bytes; a vendor usage beside Device Mode still reads as Device Mode.
      {2, kFeature, 8, 1, hid::kPageVendor, 0x01},
      {2, kFeature, 1, 4, hid::kPageDigitizer, hid::kUsageDeviceMode},
      // Two vendor usages: no usage.
      {4, kFeature, 8, 1, hid::kPageVendor, 0x01},
      {4, kFeature, 8, 1, hid::kPageVendor, 0x02},
      // One usage repeated over several elements: that usage.
      {5, kFeature, 8, 3, hid::kPageVendor, 0x07},
      {5, kFeature, 16, 1, hid::kPageVendor, 0x07},
      // Ignored: another type, an ID outside one byte, a size or count below 1.
      {5, Fact::ReportType::input, 8, 1, hid::kPageVendor, 0x08},
      {5, kFeature, 0, 4, hid::kPageVendor, 0x08},
      {5, kFeature, 8, -1, hid::kPageVendor, 0x08},
      {256, kFeature, 8, 1, hid::kPageVendor, 0x01},
      {-1, kFeature, 8, 1, hid::kPageVendor, 0x01},
      // Size × count beyond 64 bits drops the report for good, small facts after it included.
      {6, kFeature, 8, 1, hid::kPageVendor, 0x01},
      {6, kFeature, kHuge, kHuge, hid::kPageVendor, 0x01},
      {6, kFeature, 8, 1, hid::kPageVendor, 0x01},
      // So does a sum beyond 64 bits; the bits that fit are not rounded up past the range either.
      {7, kFeature, std::numeric_limits<std::int64_t>::max(), 1, hid::kPageVendor, 0x01},
      {7, kFeature, 1, 1, hid::kPageVendor, 0x01},
      {8, kFeature, std::numeric_limits<std::int64_t>::max(), 1, hid::kPageVendor, 0x01},
      // A report whose first fact overflows.
      {9, kFeature, kHuge, kHuge, hid::kPageVendor, 0x01},
  };

  // The second argument lists the reports whose last field should be true. Report 4 is marked
  // true. Report 6 is listed but dropped for overflow. Report 200 has no facts and gives no entry.
  const auto capabilities = FeatureReportProbe::aggregateCapabilities(facts, {4, 6, 200});

  constexpr auto kType = Capability::ReportType::feature;
  // Report 5 traced: 8 × 3 + 16 × 1 = 40 bits, or 5 bytes; its ignored facts add nothing. Report
  // 2: 8 + 4 = 12 bits, rounded up to 2 bytes.
  EXPECT_EQ(capabilities, (std::vector<Capability>{
                              {2, kType, 2, hid::kPageDigitizer, hid::kUsageDeviceMode, false},
                              {4, kType, 2, std::nullopt, std::nullopt, true},
                              {5, kType, 5, hid::kPageVendor, 0x07, false},
                              {8, kType, std::numeric_limits<std::int64_t>::max() / 8 + 1, hid::kPageVendor, 0x01, false},
                          }));
}

// The ID is written in decimal, then each byte as two uppercase hex digits separated by spaces.
// With no bytes, the text ends right after ": ".
TEST(FeatureReportProbe, ReportInfoTextShowsTheIDInDecimalAndTheBytesInHexadecimal) {
  EXPECT_EQ((FeatureReportProbe::ReportInfo{2, {0x02, 0x00, 0x10}}).description(), "Feature Report 2: 02 00 10");
  EXPECT_EQ((FeatureReportProbe::ReportInfo{10, {0x0A, 0xFF}}).description(), "Feature Report 10: 0A FF");
  EXPECT_EQ((FeatureReportProbe::ReportInfo{4, {}}).description(), "Feature Report 4: ");
}

}  // namespace
}  // namespace orvelo
