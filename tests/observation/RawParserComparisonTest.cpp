/*
 * Exercises RawParserComparison, which is created only when a catalog plan for the device's
 * vendor, product and report ID names the parallel HID input parser. Each report of that ID is
 * decoded from the descriptor and compared with the production WCH result passed in alongside it.
 * Each side that shows independent touch after an all-up is verified. The window opens at the
 * report that arms and closes at an eight-second deadline, after 4096 reports, or once report
 * bytes pass 512 KiB. rawStatistics counts compared reports, rejections on each side and
 * disagreements.
 */
#include "observation/RawParserComparison.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Crypto.h"
#include "foundation/ManualMainQueue.h"
#include "knowledge/CompatibilityCatalog.h"
#include "support/CatalogFixtures.h"
#include "support/HidFixtures.h"

namespace orvelo {
namespace {

using namespace catalogfx;
using Strategy = ParserComparisonSnapshot::Strategy;
using ComparisonState = ParserComparisonSnapshot::State;
using Bytes = std::vector<std::uint8_t>;

// Must match the controller in the catalog plan for create() to succeed.
constexpr int kVendor = 0x27C0;
constexpr int kProduct = 0x0859;

// A two-finger touch screen on report 13; its own decoder stands in for the WCH one, so the two
// sides agree unless a test says otherwise.
const fixtures::MultiFingerTouchScreen kScreen{.fingers = 2, .reportId = 13, .featureReportId = std::nullopt};

// Builds one source, one reviewed-protocol evidence and one controller whose plan ties together
// the report ID, the descriptor's SHA-256 and the parser name; a catalog that fails to load throws
// with its error described.
CompatibilityCatalog catalogWithPlan(const std::string& parser, int reportID = 13) {
  Json doc = emptyDocument();
  doc["sources"] = {source("src")};
  doc["evidence"] = {evidence("ev-rev", "src", "descriptorReview", "reviewedProtocol")};
  const auto hash = sha256Hex(kScreen.descriptor());
  doc["controllers"] = {controller("ctl", kVendor, kProduct, {"ev-rev"}, {plan("plan-13", "ev-rev", reportID, hash, parser)})};
  auto catalog = CompatibilityCatalog::fromData(bytesOf(doc));
  if (!catalog) throw std::runtime_error(describe(catalog.error()));
  return std::move(*catalog);
}

struct RawComparisonHarness {
  // The clock starts at 50 s, so arming right away gives a deadline of 58.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(50.0);
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  CompatibilityCatalog catalog = catalogWithPlan("parallel-hid-input");
  std::shared_ptr<RawParserComparison> comparison = RawParserComparison::create(
      kVendor, kProduct, kScreen.descriptor(), std::nullopt, &catalog, [c = clock] { return c->uptime(); }, queue);
  DescriptorTouchReport decoder = *DescriptorTouchReport::fromDescriptor(kScreen.descriptor(), 13);

  // Decodes with the same descriptor decoder, so the production side agrees by construction; a
  // decode that fails becomes a Failure.
  WCHRawTouchReport::Result agreeing(const Bytes& report) const {
    if (auto frame = decoder.decode(report, {}, false)) return WCHRawTouchReport::Contacts{std::move(*frame)};
    return WCHRawTouchReport::Failure{"rejected"};
  }
  void send(const Bytes& report) { comparison->observe(13, report, agreeing(report)); }
  void send(const Bytes& report, const WCHRawTouchReport::Result& production) {
    comparison->observe(13, report, production);
  }
  Bytes pair(std::int64_t x0, std::int64_t x1) const {
    return kScreen.report({{true, 1, x0, 500}, {true, 2, x1, 3000}}, 2);
  }
  void allUp() { send(kScreen.report({}, 0)); }
  // Two contacts taking turns moving, then lifting one after the other.
  void independentTouch() {
    send(pair(500, 3000));
    send(pair(700, 3000));
    send(pair(700, 3200));
    send(pair(900, 3200));
    // Contact 1 lifts while contact 2 stays down, with a count of 1.
    send(kScreen.report({{false, 1, 900, 500}, {true, 2, 900, 3000}}, 1));
    allUp();
  }
};

TEST(RawParserComparison, NeedsACatalogPlanOfTheParallelParser) {
  RawComparisonHarness h;
  EXPECT_TRUE(h.comparison);
  EXPECT_EQ(h.comparison->snapshot().state, ComparisonState::waitingForTouch);
  const auto descriptor = kScreen.descriptor();
  // create() fails with no catalog, with a plan that names another parser, and for a product that
  // has no plan.
  EXPECT_FALSE(RawParserComparison::create(kVendor, kProduct, descriptor, std::nullopt, nullptr));
  const auto otherParser = catalogWithPlan("another-parser");
  EXPECT_FALSE(RawParserComparison::create(kVendor, kProduct, descriptor, std::nullopt, &otherParser));
  EXPECT_FALSE(RawParserComparison::create(kVendor, kProduct + 1, descriptor, std::nullopt, &h.catalog));
}

TEST(RawParserComparison, BothDecodersProvingContactsAreAmbiguous) {
  RawComparisonHarness h;
  // Reports of another ID are ignored entirely.
  h.comparison->observe(7, h.pair(1, 2), WCHRawTouchReport::Failure{"x"});
  EXPECT_EQ(h.comparison->snapshot().rawStatistics->wchRejections, 0);
  h.allUp();
  h.independentTouch();
  EXPECT_EQ(h.comparison->deadline(), 58.0);
  h.queue->advance(8.0);
  const auto snapshot = h.comparison->snapshot();
  EXPECT_EQ(snapshot.state, ComparisonState::ambiguous);
  EXPECT_EQ(snapshot.strategies, (std::vector<Strategy>{Strategy::wchRaw, Strategy::descriptorRaw}));
  EXPECT_EQ(snapshot.verifiedStrategies, (std::vector<Strategy>{Strategy::wchRaw, Strategy::descriptorRaw}));
  // Six reports are compared: the arming pair, three more pairs, the lift and the final all-up.
  // The first all-up comes before arming and is not counted.
  EXPECT_EQ(snapshot.rawStatistics, (ParserComparisonSnapshot::RawStatistics{"plan-13", 1, 6, 0, 0, 0}));

  // Finished: later reports change nothing.
  h.send(h.pair(1, 2), WCHRawTouchReport::Failure{"late"});
  EXPECT_EQ(h.comparison->snapshot(), snapshot);

  // A restart compares the same plan afresh, on the same clock and queue.
  const auto restarted = h.comparison->restarted();
  EXPECT_EQ(restarted->snapshot().state, ComparisonState::waitingForTouch);
  EXPECT_EQ(restarted->snapshot().rawStatistics, (ParserComparisonSnapshot::RawStatistics{"plan-13", 1, 0, 0, 0, 0}));
  restarted->observe(13, kScreen.report({}, 0), h.agreeing(kScreen.report({}, 0)));
  restarted->observe(13, h.pair(500, 3000), h.agreeing(h.pair(500, 3000)));
  EXPECT_EQ(restarted->deadline(), 66.0) << "armed at the clock's time";
}

TEST(RawParserComparison, RejectionsAndDisagreementsAreCounted) {
  RawComparisonHarness h;
  h.allUp();
  h.send(h.pair(500, 3000));
  h.send(h.pair(700, 3000));
  // The production decoder rejects one report: its side cannot count as verified.
  h.send(h.pair(700, 3200), WCHRawTouchReport::Failure{"Unexpected WCH report length or prefix"});
  h.send(h.pair(900, 3200));
  // The descriptor side sees one contact more than the production side.
  const auto report = kScreen.report({{false, 1, 900, 500}, {true, 2, 900, 3000}}, 1);
  // An empty production result against the descriptor's one touching contact counts as one
  // disagreement.
  h.send(report, WCHRawTouchReport::Contacts{});
  h.allUp();
  h.queue->advance(8.0);
  const auto snapshot = h.comparison->snapshot();
  EXPECT_EQ(snapshot.state, ComparisonState::oneStrategyObserved);
  EXPECT_EQ(snapshot.verifiedStrategies, std::vector<Strategy>{Strategy::descriptorRaw});
  EXPECT_EQ(snapshot.rawStatistics->wchRejections, 1);
  EXPECT_EQ(snapshot.rawStatistics->descriptorRejections, 0);
  EXPECT_EQ(snapshot.rawStatistics->disagreements, 1);
}

TEST(RawParserComparison, WindowEndsAtTheReportAndByteLimits) {
  {
    RawComparisonHarness h;
    h.allUp();
    h.send(h.pair(500, 3000));
    // The arming pair is report 1 and this loop brings the count to 4095, still observing; the
    // next report ends the window as inconclusive at 4096.
    for (int i = 1; i < 4095; ++i) h.send(h.pair(500, 3000));
    EXPECT_EQ(h.comparison->snapshot().state, ComparisonState::observing);
    h.send(h.pair(500, 3000));
    EXPECT_EQ(h.comparison->snapshot().state, ComparisonState::inconclusive);
    EXPECT_EQ(h.comparison->snapshot().rawStatistics->reportsCompared, 4096);
  }
  {
    // Oversized reports (the descriptor side rejects them) fill 512 KiB after a few.
    RawComparisonHarness h;
    h.allUp();
    h.send(h.pair(500, 3000));
    // The descriptor side rejects each 100,000-byte report. The arming pair plus five of them stay
    // under 512 KiB (524,288 bytes), but a sixth would pass it. The window therefore ends as
    // invalidInput with six reports compared, and the remaining reports are ignored.
    const Bytes big(100'000, 0x0D);
    for (int i = 0; i < 10; ++i) h.send(big, WCHRawTouchReport::Contacts{});
    const auto snapshot = h.comparison->snapshot();
    EXPECT_EQ(snapshot.state, ComparisonState::invalidInput);
    EXPECT_EQ(snapshot.rawStatistics->reportsCompared, 6);
    EXPECT_EQ(snapshot.rawStatistics->descriptorRejections, 5);
  }
}

}  // namespace
}  // namespace orvelo
