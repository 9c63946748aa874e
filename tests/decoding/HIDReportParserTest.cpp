#include "decoding/DispatchFlushScheduler.h"
#include "decoding/HIDReportParser.h"
#include "decoding/HidUsages.h"
#include "foundation/Clock.h"
#include "foundation/ManualMainQueue.h"
#include "support/ManualFlushScheduler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace orvelo {
namespace {

using FlushConfig = HIDReportParser::FlushConfig;
using Status = HIDReportParser::GuidedFramingStatus;

// What a test compares of a published point (ids are random by design).
struct Contact {
  unsigned id;
  unsigned x;
  unsigned y;
  friend bool operator==(const Contact&, const Contact&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Contact& c) {
    return out << "#" << c.id << "(" << c.x << "," << c.y << ")";
  }
};
using Frame = std::vector<Contact>;

Contact contact(const TouchPoint& p) {
  EXPECT_TRUE(p.tipSwitch);
  return {p.contactID, p.x, p.y};
}

// The framing configurations the interpreter factory derives from device profiles.
FlushConfig boundaryUsages() { return {false, true, true, true, std::nullopt, false}; }
FlushConfig tipSwitchEdge() { return {true, true, true, false, std::nullopt, false}; }
FlushConfig watchdogPolicy(std::int64_t ms = 16) { return {false, true, true, true, ms, false}; }
FlushConfig automatic(std::int64_t ms = 16) { return {false, true, true, true, ms, true}; }

// Feeds element values the way the device layer does and records every published frame. Ranges
// default to 0...32767, so published coordinates equal the raw values.
class Feeder {
 public:
  explicit Feeder(FlushConfig config, std::shared_ptr<FlushScheduler> scheduler = nullptr,
                  AxisRange rangeX = {0, 32767}, AxisRange rangeY = {0, 32767})
      : parser(HIDReportParser::create(rangeX, rangeY, std::move(config), std::move(scheduler))) {
    parser->setOnFrame([this](const TouchFrame& frame) {
      Frame out;
      for (const auto& p : frame) out.push_back(contact(p));
      frames.push_back(out);
    });
  }

  void tip(std::uint8_t slot, bool down) { parser->handleElement(hid::kPageDigitizer, hid::kUsageTipSwitch, down ? 1 : 0, slot); }
  void x(std::uint8_t slot, std::int64_t value) { parser->handleElement(hid::kPageGenericDesktop, hid::kUsageX, value, slot); }
  void y(std::uint8_t slot, std::int64_t value) { parser->handleElement(hid::kPageGenericDesktop, hid::kUsageY, value, slot); }
  // One finger collection of a report: Tip Switch, X, Y.
  void finger(std::uint8_t slot, bool down, std::int64_t xValue, std::int64_t yValue) {
    tip(slot, down);
    x(slot, xValue);
    y(slot, yValue);
  }
  void contactCount(std::int64_t n = 0) { parser->handleElement(hid::kPageDigitizer, hid::kUsageContactCount, n, 0); }
  void scanTime(std::int64_t t = 0) { parser->handleElement(hid::kPageDigitizer, hid::kUsageScanTime, t, 0); }

  // Frames published since the last call.
  std::vector<Frame> take() { return std::exchange(frames, {}); }

  std::shared_ptr<HIDReportParser> parser;
  std::vector<Frame> frames;
};

using Frames = std::vector<Frame>;

// ---- Configuration and its texts

TEST(HIDReportParserFlushConfig, DiagnosticSummary) {
  EXPECT_EQ(boundaryUsages().diagnosticSummary(),
            "Tip press=false, release=true, Scan Time=true, Contact Count=true, watchdog(ms)=none, "
            "automatic boundaryless=false");
  EXPECT_EQ(automatic(25).diagnosticSummary(),
            "Tip press=false, release=true, Scan Time=true, Contact Count=true, watchdog(ms)=25, "
            "automatic boundaryless=true");
  EXPECT_EQ(tipSwitchEdge().diagnosticSummary(),
            "Tip press=true, release=true, Scan Time=true, Contact Count=false, watchdog(ms)=none, "
            "automatic boundaryless=false");
}

TEST(HIDReportParserFlushConfig, JsonLeavesOutAnAbsentWatchdog) {
  const nlohmann::json without = tipSwitchEdge();
  EXPECT_EQ(without, nlohmann::json::parse(R"({"flushOnTipPress": true, "flushOnTipRelease": true,
      "flushOnScanTime": true, "flushOnContactCount": false,
      "usesAutomaticBoundarylessAssembly": false})"));
  const nlohmann::json with = automatic(-4);
  EXPECT_EQ(with.size(), 6u);
  EXPECT_TRUE(with.at("watchdogMs").is_number_integer());
  EXPECT_EQ(with.at("watchdogMs"), -4);
  EXPECT_EQ(with.at("usesAutomaticBoundarylessAssembly"), true);
}

TEST(HIDReportParserFlushConfig, EqualityCoversEveryField) {
  EXPECT_EQ(boundaryUsages(), boundaryUsages());
  EXPECT_NE(watchdogPolicy(16), watchdogPolicy(8));
  EXPECT_NE(watchdogPolicy(16), automatic(16));
  EXPECT_NE(watchdogPolicy(16), boundaryUsages());  // a watchdog against none
}

TEST(HIDReportParserFlushConfig, GuidedFramingStatusTexts) {
  EXPECT_EQ(nlohmann::json(Status::awaitingVerification), "awaitingVerification");
  EXPECT_EQ(enumFromString<Status>("restoredPreference"), Status::restoredPreference);
  EXPECT_EQ(toString(Status::verifiedForSession), "verifiedForSession");
}

// ---- Ranges

TEST(HIDReportParser, RangesWithoutSpanFallBackToTheFullScale) {
  struct Case {
    AxisRange declared;
    AxisRange used;
  };
  const std::vector<Case> cases{
      {{0, 4095}, {0, 4095}}, {{100, 100}, {0, 32767}}, {{10, 5}, {0, 32767}}, {{-50, 50}, {-50, 50}}};
  for (const auto& c : cases) {
    const auto parser = HIDReportParser::create(c.declared, c.declared, boundaryUsages());
    EXPECT_EQ(parser->rangeX(), c.used) << c.declared.logicalMin << "..." << c.declared.logicalMax;
    EXPECT_EQ(parser->rangeY(), c.used);
  }
}

TEST(HIDReportParser, PublishedCoordinatesAreNormalisedFromTheDeclaredRange) {
  Feeder feed(boundaryUsages(), nullptr, {0, 4095}, {100, 100});
  feed.finger(0, true, 2048, 40000);  // Y falls back to 0...32767 and clamps
  feed.contactCount();
  EXPECT_EQ(feed.take(), (Frames{{{0, 16387, 32767}}}));
}

// ---- Frame boundaries

TEST(HIDReportParser, ContactCountPublishesEveryDownFingerAtItsNewestPosition) {
  Feeder feed(boundaryUsages());
  // Slots arrive out of order; the frame is sorted by contact id.
  feed.finger(3, true, 300, 301);
  feed.finger(1, true, 100, 101);
  feed.contactCount(2);
  feed.finger(3, true, 310, 311);
  feed.finger(1, true, 110, 111);
  feed.contactCount(2);
  EXPECT_EQ(feed.take(), (Frames{{{1, 100, 101}, {3, 300, 301}}, {{1, 110, 111}, {3, 310, 311}}}));

  // Finger 3 lifts in the next report: the release publishes the remaining finger at once, the
  // boundary again with its newest position.
  feed.finger(3, false, 310, 311);
  feed.finger(1, true, 120, 121);
  feed.contactCount(1);
  EXPECT_EQ(feed.take(), (Frames{{{1, 110, 111}}, {{1, 120, 121}}}));
}

TEST(HIDReportParser, BoundaryElementsPublishOnlyWhenTheirFlagIsSet) {
  struct Case {
    const char* name;
    FlushConfig config;
    std::uint32_t usagePage;
    std::uint32_t usage;
    bool publishes;
  };
  FlushConfig scanOnly{false, false, true, false, std::nullopt, false};
  FlushConfig countOnly{false, false, false, true, std::nullopt, false};
  const std::vector<Case> cases{
      {"scan time, flag on", scanOnly, hid::kPageDigitizer, hid::kUsageScanTime, true},
      {"scan time, flag off", countOnly, hid::kPageDigitizer, hid::kUsageScanTime, false},
      {"contact count, flag on", countOnly, hid::kPageDigitizer, hid::kUsageContactCount, true},
      {"contact count, flag off", scanOnly, hid::kPageDigitizer, hid::kUsageContactCount, false},
      {"contact identifier", boundaryUsages(), hid::kPageDigitizer, hid::kUsageContactIdentifier, false},
      {"scan time usage on another page", boundaryUsages(), 0x01, 0x56, false},
      {"X usage on the digitizer page", boundaryUsages(), hid::kPageDigitizer, hid::kUsageX, false},
  };
  for (const auto& c : cases) {
    Feeder feed(c.config);
    feed.finger(0, true, 10, 20);
    feed.parser->handleElement(c.usagePage, c.usage, 1, 0);
    EXPECT_EQ(feed.take(), (c.publishes ? Frames{{{0, 10, 20}}} : Frames{})) << c.name;
  }
}

// The port delivers a report's boundaries after its other values, on every report: one report's
// Contact Count and Scan Time close one frame together, while a resting finger's reports (nothing
// but their boundaries) close one frame each.
TEST(HIDReportParser, EachReportsBoundariesCloseOneFrame) {
  enum class Boundary { count, scan };
  struct Case {
    const char* name;
    FlushConfig config;
    std::vector<Boundary> report;
  };
  const FlushConfig scanOnly{false, true, true, false, std::nullopt, false};
  const FlushConfig countOnly{false, true, false, true, std::nullopt, false};
  const std::vector<Case> cases{
      {"Contact Count, then Scan Time", boundaryUsages(), {Boundary::count, Boundary::scan}},
      {"Scan Time, then Contact Count", boundaryUsages(), {Boundary::scan, Boundary::count}},
      {"both, Contact Count framing", countOnly, {Boundary::count, Boundary::scan}},
      {"both, Scan Time framing", scanOnly, {Boundary::count, Boundary::scan}},
      {"Contact Count alone", boundaryUsages(), {Boundary::count}},
      {"Scan Time alone", boundaryUsages(), {Boundary::scan}},
  };
  for (const auto& c : cases) {
    Feeder feed(c.config);
    feed.finger(0, true, 10, 20);
    for (int report = 0; report < 3; ++report) {
      for (const Boundary boundary : c.report) boundary == Boundary::count ? feed.contactCount(1) : feed.scanTime(report);
    }
    EXPECT_EQ(feed.take(), (Frames(3, Frame{{0, 10, 20}}))) << c.name;
  }
}

TEST(HIDReportParser, WithoutReleaseFlushingTheNextBoundaryPublishesTheRemainingFingers) {
  Feeder feed({false, false, false, true, std::nullopt, false});
  feed.finger(0, true, 10, 10);
  feed.finger(1, true, 20, 20);
  feed.contactCount();
  feed.tip(1, false);
  EXPECT_EQ(feed.take().size(), 1u);  // nothing at the release
  feed.contactCount();
  feed.tip(0, false);
  feed.contactCount();
  EXPECT_EQ(feed.take(), (Frames{{{0, 10, 10}}, {}}));
}

TEST(HIDReportParser, ReleaseFrameHoldsOnlyPublishedFingersAtTheirCommittedPositions) {
  Feeder feed(boundaryUsages());
  feed.finger(0, true, 10, 10);
  feed.finger(1, true, 20, 20);
  feed.contactCount();
  feed.take();
  feed.x(0, 15);                   // pending, not yet committed
  feed.finger(2, true, 30, 30);    // down but never published
  feed.tip(1, false);
  EXPECT_EQ(feed.take(), (Frames{{{0, 10, 10}}}));
}

// ---- Releases that never reached a frame

TEST(HIDReportParser, ReleaseBeforeAnyCoordinateCountsAsIncompleteAndIsReported) {
  Feeder feed(boundaryUsages());
  std::vector<std::pair<bool, bool>> reported;
  feed.parser->setOnUnpublishedReleaseAxes([&](bool x, bool y) { reported.emplace_back(x, y); });
  feed.tip(4, true);
  feed.tip(4, false);
  feed.contactCount();
  EXPECT_EQ(feed.parser->observedTipReleases(), 1);
  EXPECT_EQ(feed.parser->unpublishedIncompleteReleases(), 1);
  EXPECT_EQ(feed.parser->unpublishedCompleteReleases(), 0);
  EXPECT_EQ(reported, (std::vector<std::pair<bool, bool>>{{false, false}}));
  for (const auto& frame : feed.take()) EXPECT_TRUE(frame.empty());
}

TEST(HIDReportParser, OnlyTheFirstEightIncompleteReleasesAreReported) {
  Feeder feed(boundaryUsages());
  std::vector<std::pair<bool, bool>> reported;
  feed.parser->setOnUnpublishedReleaseAxes([&](bool x, bool y) { reported.emplace_back(x, y); });
  for (int i = 0; i < 10; ++i) {
    feed.tip(0, true);
    feed.x(0, 5);  // X after the press, Y never
    feed.tip(0, false);
    // Reset between attempts: the counters survive it.
    feed.parser->resetInputState();
  }
  EXPECT_EQ(feed.parser->unpublishedIncompleteReleases(), 10);
  EXPECT_EQ(feed.parser->observedTipReleases(), 10);
  EXPECT_EQ(reported, (std::vector<std::pair<bool, bool>>(8, {true, false})));
}

TEST(HIDReportParser, ReleaseCountersDistinguishPublishedCompleteAndIncompleteFingers) {
  Feeder feed(boundaryUsages());
  feed.finger(0, true, 1, 1);
  feed.contactCount();
  feed.tip(0, false);  // published: no unpublished counter moves
  feed.finger(1, true, 2, 2);
  feed.tip(1, false);  // both coordinates after the press, never published
  feed.tip(2, true);
  feed.y(2, 3);
  feed.tip(2, false);  // only Y
  EXPECT_EQ(feed.parser->observedTipReleases(), 3);
  EXPECT_EQ(feed.parser->unpublishedCompleteReleases(), 1);
  EXPECT_EQ(feed.parser->unpublishedIncompleteReleases(), 1);
}

// ---- Tip-press flushing

TEST(HIDReportParser, TipPressPublishesTheNewFingerOnceItsCoordinatesArrive) {
  Feeder feed(tipSwitchEdge());
  feed.finger(0, true, 10, 20);  // press publishes nothing yet; X and Y make the early frame
  EXPECT_EQ(feed.take(), (Frames{{}, {{0, 10, 20}}}));
  feed.x(0, 11);
  feed.y(0, 21);
  feed.scanTime();
  EXPECT_EQ(feed.take(), (Frames{{{0, 11, 21}}}));
}

TEST(HIDReportParser, TipPressCommitsValuesThatPrecedeTheTipSwitch) {
  // Some controllers put X and Y before Tip Switch in the finger collection.
  Feeder feed(tipSwitchEdge());
  feed.x(0, 10);
  feed.y(0, 20);
  feed.tip(0, true);
  EXPECT_EQ(feed.take(), (Frames{{{0, 10, 20}}}));
}

TEST(HIDReportParser, AnEarlyOnlyPositionDoesNotSeedTheSlotsNextContact) {
  Feeder feed(tipSwitchEdge());
  feed.finger(0, true, 10, 20);
  feed.tip(0, false);  // lifted before any boundary confirmed the early frame
  feed.tip(0, true);   // next contact on the same slot, coordinates still to come
  EXPECT_EQ(feed.take(), (Frames{{}, {{0, 10, 20}}, {}, {}}));
}

// ---- Watchdog

TEST(HIDReportParser, WatchdogPolicyFiresItsIntervalAfterTheLastValue) {
  for (const std::int64_t gap : {15, 16, 17}) {
    auto scheduler = std::make_shared<ManualFlushScheduler>();
    Feeder feed(watchdogPolicy(16), scheduler);
    feed.finger(0, true, 10, 20);
    scheduler->advance(10);
    feed.x(0, 11);  // pushes the flush back
    scheduler->advance(gap);
    EXPECT_EQ(feed.take(), (gap < 16 ? Frames{} : Frames{{{0, 11, 20}}})) << gap;
  }
}

TEST(HIDReportParser, AutomaticAssemblyPublishesEarlyThenKeepsAFixedCadence) {
  auto scheduler = std::make_shared<ManualFlushScheduler>();
  Feeder feed(automatic(16), scheduler);
  int motionQuestions = 0;
  feed.parser->setOnUnpublishedPressMotion([&](const TouchPoint&, const TouchPoint&) {
    ++motionQuestions;
    return false;
  });

  feed.finger(0, true, 10, 20);
  EXPECT_EQ(feed.take(), (Frames{{{0, 10, 20}}}));  // the early frame, at once
  EXPECT_FALSE(scheduler->isPending());

  feed.x(0, 11);
  EXPECT_EQ(scheduler->pendingDelayMs(), 16);
  scheduler->advance(10);
  feed.y(0, 21);  // does not push the flush back
  scheduler->advance(5);
  EXPECT_TRUE(feed.take().empty());
  scheduler->advance(1);
  EXPECT_EQ(feed.take(), (Frames{{{0, 11, 21}}}));

  // The watchdog frame confirmed the position: moving and lifting now asks nothing.
  feed.x(0, 12);
  feed.tip(0, false);
  EXPECT_EQ(motionQuestions, 0);
  EXPECT_EQ(feed.take(), (Frames{{}}));
}

TEST(HIDReportParser, ReleaseRearmsTheWatchdogForAFingerNotYetPublished) {
  auto scheduler = std::make_shared<ManualFlushScheduler>();
  Feeder feed(watchdogPolicy(16), scheduler);
  feed.finger(0, true, 10, 10);
  feed.contactCount();
  // Finger 1 gets its position committed by a boundary before its own press is published.
  feed.x(1, 50);
  feed.y(1, 50);
  feed.contactCount();
  feed.tip(1, true);   // arms the watchdog; its values are already committed
  feed.take();
  feed.tip(0, false);  // the release frame leaves finger 1 out but must not forget it
  EXPECT_EQ(feed.take(), Frames{{}});
  EXPECT_TRUE(scheduler->isPending());
  scheduler->advance(16);
  EXPECT_EQ(feed.take(), (Frames{{{1, 50, 50}}}));
}

TEST(HIDReportParser, WatchdogOnTheMainQueue) {
  auto clock = std::make_shared<FakeClock>(100.0);
  auto queue = std::make_shared<ManualMainQueue>(clock);
  Feeder feed(watchdogPolicy(16), std::make_shared<DispatchFlushScheduler>(queue));
  feed.finger(0, true, 10, 20);
  queue->advance(0.015);
  EXPECT_TRUE(feed.take().empty());
  queue->advance(0.002);
  EXPECT_EQ(feed.take(), (Frames{{{0, 10, 20}}}));

  // An interval of 0 flushes on the next turn of the queue, never inside handleElement.
  Feeder zero(watchdogPolicy(0), std::make_shared<DispatchFlushScheduler>(queue));
  zero.finger(0, true, 1, 2);
  EXPECT_TRUE(zero.take().empty());
  queue->runUntilIdle();
  EXPECT_EQ(zero.take(), (Frames{{{0, 1, 2}}}));
}

TEST(HIDReportParser, WithoutASchedulerTheWatchdogNeverRuns) {
  Feeder feed(automatic(16));
  feed.finger(0, true, 10, 20);
  feed.x(0, 30);
  EXPECT_EQ(feed.take(), (Frames{{{0, 10, 20}}}));  // the early frame only
}

TEST(HIDReportParser, LeavingFramesWithContactsUnbuiltChangesNothingThatFollows) {
  // The same values go to two assemblers; one leaves frames with contacts out until the end.
  Feeder all(tipSwitchEdge());
  Feeder sparse(tipSwitchEdge());
  sparse.parser->setDeliversContactFrames(false);
  for (Feeder* feed : {&all, &sparse}) {
    feed->finger(0, true, 10, 10);
    feed->finger(1, true, 500, 500);
    feed->scanTime();
    feed->finger(0, false, 10, 10);
    feed->finger(1, false, 500, 500);
    feed->scanTime();
    feed->finger(0, true, 30, 30);
    feed->finger(1, true, 700, 700);
    feed->scanTime();
  }
  Frames empty;
  for (const Frame& frame : all.take()) {
    if (frame.empty()) empty.push_back(frame);
  }
  ASSERT_FALSE(empty.empty());
  EXPECT_EQ(sparse.take(), empty) << "empty frames still arrive";

  sparse.parser->setDeliversContactFrames(true);
  for (Feeder* feed : {&all, &sparse}) {
    feed->x(0, 40);
    feed->scanTime();
  }
  EXPECT_EQ(all.take(), (Frames{{{0, 40, 30}, {1, 700, 700}}}));
  EXPECT_EQ(sparse.take(), (Frames{{{0, 40, 30}, {1, 700, 700}}}));
}

// ---- Early sequences in automatic assembly

TEST(HIDReportParser, IncompleteEarlySequenceWithholdsOutputUntilAllFingersAreUp) {
  auto scheduler = std::make_shared<ManualFlushScheduler>();
  Feeder feed(automatic(16), scheduler);
  int incomplete = 0;
  feed.parser->setOnIncompleteEarlySequence([&] { ++incomplete; });

  feed.finger(0, true, 10, 10);
  EXPECT_EQ(feed.take(), (Frames{{{0, 10, 10}}}));
  feed.tip(1, true);
  feed.x(1, 50);
  feed.tip(0, false);  // finger 1 still lacks Y
  EXPECT_EQ(incomplete, 1);
  feed.y(1, 50);
  scheduler->advance(100);
  feed.x(1, 60);
  scheduler->advance(100);
  EXPECT_TRUE(feed.take().empty());
  feed.tip(1, false);
  EXPECT_EQ(feed.take(), Frames{{}});
  EXPECT_EQ(incomplete, 1);

  // Output flows again afterwards.
  feed.finger(2, true, 5, 5);
  EXPECT_EQ(feed.take(), (Frames{{{2, 5, 5}}}));
}

TEST(HIDReportParser, ResetEndsWithholding) {
  auto scheduler = std::make_shared<ManualFlushScheduler>();
  Feeder feed(automatic(16), scheduler);
  int incomplete = 0;
  feed.parser->setOnIncompleteEarlySequence([&] { ++incomplete; });
  feed.finger(0, true, 10, 10);
  feed.tip(1, true);
  feed.x(1, 50);
  feed.tip(0, false);  // withholding starts; finger 1 is still down
  ASSERT_EQ(incomplete, 1);
  feed.take();

  feed.parser->resetInputState();
  feed.finger(2, true, 5, 5);
  EXPECT_EQ(feed.take(), (Frames{{{2, 5, 5}}})) << "the new stream is not withheld";
}

TEST(HIDReportParser, EarlyFrameWaitsForEveryDownFingerToSettle) {
  auto scheduler = std::make_shared<ManualFlushScheduler>();
  Feeder feed(automatic(16), scheduler);
  feed.tip(0, true);
  feed.x(0, 10);                // finger 0 lacks Y
  feed.finger(1, true, 20, 20);  // complete, but another finger is unsettled
  EXPECT_TRUE(feed.take().empty());
  feed.y(0, 10);
  EXPECT_EQ(feed.take(), (Frames{{{0, 10, 10}, {1, 20, 20}}}));
}

TEST(HIDReportParser, WatchdogRearmsForValuesAnEmissionLeftPending) {
  auto scheduler = std::make_shared<ManualFlushScheduler>();
  Feeder feed(automatic(16), scheduler);
  feed.finger(0, true, 10, 10);
  ASSERT_EQ(feed.take(), (Frames{{{0, 10, 10}}}));
  scheduler->advance(16);
  feed.take();
  feed.x(0, 15);                 // pending on finger 0
  feed.finger(1, true, 20, 20);  // its early frame commits finger 1 only
  EXPECT_EQ(feed.take(), (Frames{{{0, 10, 10}, {1, 20, 20}}}));
  ASSERT_TRUE(scheduler->isPending()) << "finger 0's new X still waits for a frame";
  scheduler->advance(16);
  EXPECT_EQ(feed.take(), (Frames{{{0, 15, 10}, {1, 20, 20}}}));
}

TEST(HIDReportParser, UnpublishedPressMotionIsAskedWhetherToWithhold) {
  struct Case {
    const char* name;
    std::optional<bool> answer;  // absent: no callback
    Frames afterLift;
  };
  const std::vector<Case> cases{
      {"withhold", true, {}},
      {"keep going", false, {{{1, 20, 20}}}},
      {"no callback", std::nullopt, {{{1, 20, 20}}}},
  };
  for (const auto& c : cases) {
    auto scheduler = std::make_shared<ManualFlushScheduler>();
    Feeder feed(automatic(16), scheduler);
    std::vector<std::pair<Contact, Contact>> asked;
    if (c.answer) {
      feed.parser->setOnUnpublishedPressMotion([&](const TouchPoint& early, const TouchPoint& latest) {
        asked.emplace_back(contact(early), contact(latest));
        return *c.answer;
      });
    }
    feed.finger(0, true, 10, 10);
    feed.finger(1, true, 20, 20);
    EXPECT_EQ(feed.take(), (Frames{{{0, 10, 10}}, {{0, 10, 10}, {1, 20, 20}}})) << c.name;
    feed.x(0, 15);       // finger 0 moves, known only from early frames
    feed.tip(0, false);  // and lifts before any watchdog frame
    if (c.answer) {
      EXPECT_EQ(asked, (std::vector<std::pair<Contact, Contact>>{{{0, 10, 10}, {0, 15, 10}}})) << c.name;
    }
    EXPECT_EQ(feed.take(), c.afterLift) << c.name;
    feed.x(1, 25);
    scheduler->advance(16);
    feed.tip(1, false);
    const Frames rest = feed.take();
    if (c.answer == true) {
      EXPECT_EQ(rest, Frames{{}}) << c.name;  // withheld until all up, then one empty frame
    } else {
      EXPECT_EQ(rest, (Frames{{{1, 25, 20}}, {}})) << c.name;
    }
  }
}

// ---- Input reset and re-entrancy

TEST(HIDReportParser, ResetDropsThePendingWatchdogButKeepsTheCounters) {
  auto scheduler = std::make_shared<ManualFlushScheduler>();
  Feeder feed(watchdogPolicy(16), scheduler);
  feed.tip(3, true);
  feed.tip(3, false);
  feed.finger(0, true, 10, 20);
  EXPECT_TRUE(scheduler->isPending());
  feed.parser->resetInputState();
  EXPECT_FALSE(scheduler->isPending());
  scheduler->advance(100);
  feed.contactCount();  // finger 0 belongs to the old stream
  EXPECT_EQ(feed.take(), (Frames{{}, {}}));  // the release frame before the reset, then the boundary
  EXPECT_EQ(feed.parser->observedTipReleases(), 1);
  EXPECT_EQ(feed.parser->unpublishedIncompleteReleases(), 1);
}

// A scheduler that ignores cancel() and lets the test run any action it was ever given, as a
// watchdog action already dequeued when the reset happened would run.
class KeepEverythingScheduler final : public FlushScheduler {
 public:
  void schedule(std::int64_t, Action action) override { actions.push_back(std::move(action)); }
  void cancel() override {}
  std::vector<Action> actions;
};

TEST(HIDReportParser, AWatchdogActionFromBeforeAResetPublishesNothing) {
  auto scheduler = std::make_shared<KeepEverythingScheduler>();
  Feeder feed(watchdogPolicy(16), scheduler);
  feed.finger(0, true, 10, 20);
  ASSERT_FALSE(scheduler->actions.empty());
  const auto stale = scheduler->actions.back();
  feed.parser->resetInputState();
  feed.finger(0, true, 30, 40);
  stale();
  EXPECT_TRUE(feed.take().empty());
  scheduler->actions.back()();
  EXPECT_EQ(feed.take(), (Frames{{{0, 30, 40}}}));
}

TEST(HIDReportParser, FrameCallbackThatResetsMidEmissionArmsNothingStale) {
  auto scheduler = std::make_shared<ManualFlushScheduler>();
  Feeder feed(watchdogPolicy(16), scheduler);
  // As in the re-arm case above: finger 0 published and moving, finger 1 pressed with a
  // position that no frame has shown yet, the watchdog pending.
  feed.finger(0, true, 10, 10);
  feed.contactCount();
  feed.x(1, 50);
  feed.y(1, 50);
  feed.contactCount();
  feed.tip(1, true);
  feed.x(0, 11);
  feed.take();

  int calls = 0;
  feed.parser->setOnFrame([&](const TouchFrame&) {
    ++calls;
    feed.parser->resetInputState();
  });
  feed.tip(0, false);  // the release frame: the callback resets in the middle of it
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(scheduler->isPending());

  // The new stream starts clean: finger 1 is gone.
  feed.parser->setOnFrame([&](const TouchFrame& frame) {
    EXPECT_TRUE(frame.empty());
    ++calls;
  });
  feed.contactCount();
  EXPECT_EQ(calls, 2);
}

TEST(HIDReportParser, ReleaseCallbacksThatResetEndTheRelease) {
  // Each callback of the release path resets the assembler; no release frame may follow, and
  // the new stream starts without withholding.
  for (const bool automaticAssembly : {false, true}) {
    auto scheduler = std::make_shared<ManualFlushScheduler>();
    Feeder feed(automaticAssembly ? automatic(16) : boundaryUsages(), scheduler);
    feed.parser->setOnUnpublishedReleaseAxes([&](bool, bool) { feed.parser->resetInputState(); });
    feed.parser->setOnUnpublishedPressMotion([&](const TouchPoint&, const TouchPoint&) {
      feed.parser->resetInputState();
      return true;
    });
    feed.finger(1, true, 20, 20);
    if (automaticAssembly) {
      feed.x(1, 25);
      feed.tip(1, false);  // early-only finger moved: the motion callback resets
    } else {
      feed.contactCount();
      feed.tip(0, true);
      feed.tip(0, false);  // incomplete, unpublished: the axes callback resets
    }
    EXPECT_EQ(feed.take(), (Frames{{{1, 20, 20}}})) << automaticAssembly;
    EXPECT_FALSE(scheduler->isPending()) << automaticAssembly;
    feed.finger(2, true, 5, 5);
    feed.contactCount();
    EXPECT_EQ(feed.take().back(), (Frame{{2, 5, 5}})) << automaticAssembly;
  }
}

TEST(HIDReportParser, OwnerMayLetGoOfTheAssemblerInsideACallback) {
  auto scheduler = std::make_shared<ManualFlushScheduler>();
  auto parser = HIDReportParser::create({0, 100}, {0, 100}, watchdogPolicy(16), scheduler);
  std::weak_ptr<HIDReportParser> weak = parser;
  int frames = 0;
  parser->setOnFrame([&](const TouchFrame&) {
    ++frames;
    parser->setOnFrame(nullptr);  // replacing the running callback is allowed too
    parser.reset();
  });
  parser->handleElement(hid::kPageDigitizer, hid::kUsageTipSwitch, 1, 0);
  parser->handleElement(hid::kPageGenericDesktop, hid::kUsageX, 5, 0);
  parser->handleElement(hid::kPageGenericDesktop, hid::kUsageY, 5, 0);
  parser->handleElement(hid::kPageGenericDesktop, hid::kUsageX, 6, 0);
  // The device layer calls through its own pointer, which the callback then drops.
  HIDReportParser* const raw = parser.get();
  raw->handleElement(hid::kPageDigitizer, hid::kUsageContactCount, 1, 0);
  EXPECT_EQ(frames, 1);
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(scheduler->isPending());  // destruction cancelled the watchdog
}

// ---- Guided framing

TEST(HIDReportParser, GuidedFramingRefusals) {
  struct Case {
    const char* name;
    FlushConfig inForce;
    FlushConfig candidate;
  };
  const std::vector<Case> cases{
      {"candidate already in force", boundaryUsages(), boundaryUsages()},
      {"configuration in force has a watchdog", watchdogPolicy(), boundaryUsages()},
      {"candidate has a watchdog", boundaryUsages(), watchdogPolicy()},
  };
  for (const auto& c : cases) {
    const auto parser = HIDReportParser::create({0, 100}, {0, 100}, c.inForce);
    EXPECT_FALSE(parser->beginGuidedFraming(c.candidate)) << c.name;
    EXPECT_EQ(parser->config(), c.inForce) << c.name;
    EXPECT_FALSE(parser->guidedFramingStatus()) << c.name;
  }

  const auto parser = HIDReportParser::create({0, 100}, {0, 100}, boundaryUsages());
  ASSERT_TRUE(parser->beginGuidedFraming(tipSwitchEdge()));
  EXPECT_FALSE(parser->beginGuidedFraming({false, true, false, true, std::nullopt, false}));
  EXPECT_EQ(parser->config(), tipSwitchEdge());
}

TEST(HIDReportParser, GuidedFramingTrialConfirmAndRestore) {
  Feeder feed(boundaryUsages());
  feed.finger(0, true, 10, 10);
  ASSERT_TRUE(feed.parser->beginGuidedFraming(tipSwitchEdge()));
  EXPECT_EQ(feed.parser->guidedFramingStatus(), Status::awaitingVerification);
  EXPECT_EQ(feed.parser->previousGuidedConfig(), boundaryUsages());
  EXPECT_EQ(feed.parser->config(), tipSwitchEdge());
  feed.scanTime();
  EXPECT_EQ(feed.take(), Frames{{}});  // the trial began with a fresh input stream

  feed.parser->confirmGuidedFraming();
  EXPECT_EQ(feed.parser->guidedFramingStatus(), Status::verifiedForSession);
  EXPECT_FALSE(feed.parser->previousGuidedConfig());
  EXPECT_EQ(feed.parser->config(), tipSwitchEdge());
  feed.parser->restorePreviousFraming();  // no trial pending: ignored
  EXPECT_EQ(feed.parser->config(), tipSwitchEdge());

  // A confirmed assembler may start another trial; going back keeps the settled status.
  ASSERT_TRUE(feed.parser->beginGuidedFraming(boundaryUsages()));
  feed.finger(0, true, 10, 10);
  feed.parser->restorePreviousFraming();
  EXPECT_EQ(feed.parser->config(), tipSwitchEdge());
  EXPECT_EQ(feed.parser->guidedFramingStatus(), Status::verifiedForSession);
  EXPECT_FALSE(feed.parser->previousGuidedConfig());
  feed.take();
  feed.scanTime();
  EXPECT_EQ(feed.take(), Frames{{}});  // restoring reset the input too
  feed.parser->confirmGuidedFraming();  // no trial pending: ignored
  EXPECT_EQ(feed.parser->guidedFramingStatus(), Status::verifiedForSession);
}

TEST(HIDReportParser, RestoredPreferenceKeepsTheInputStream) {
  Feeder feed(boundaryUsages());
  feed.finger(0, true, 10, 10);
  feed.parser->applyRestoredFraming(tipSwitchEdge());
  EXPECT_EQ(feed.parser->config(), tipSwitchEdge());
  EXPECT_EQ(feed.parser->guidedFramingStatus(), Status::restoredPreference);
  feed.scanTime();
  EXPECT_EQ(feed.take(), (Frames{{{0, 10, 10}}}));

  // Restoring after a failed trial goes back to the restored preference and its status.
  ASSERT_TRUE(feed.parser->beginGuidedFraming(boundaryUsages()));
  feed.parser->restorePreviousFraming();
  EXPECT_EQ(feed.parser->config(), tipSwitchEdge());
  EXPECT_EQ(feed.parser->guidedFramingStatus(), Status::restoredPreference);
}

}  // namespace
}  // namespace orvelo
