/*
 * Tests how a descriptor input route on a captured touchscreen moves between observing, active,
 * recovering and retained states. The fixture captures a two-contact screen, installs a route that
 * is not active, and feeds it reports through test access. runVerifiedPair drives an all-up, the
 * independent pair and a release so that the route's verifier passes while it is still observing.
 * Each test then advances the main queue to reach the timed checks. Later tests cover recovery
 * after a rejected report, an epoch reset at the largest timestamp, and a route promoted over
 * other report IDs that ends the capture when one of those reports turns active or unreadable.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connection/CapturedInputFixture.h"
#include "foundation/Logger.h"
#include "support/TouchLayoutFixtures.h"

namespace orvelo {
namespace {

using testsupport::CapturedInput;
using State = DescriptorRouteState;

// Both lines are matched exactly, against the per-key log and the log sink. The first marks a
// selection by the early silent check and the second a selection by the later comparison check.
constexpr const char* kSilentLine = "Descriptor input selected after independent raw touch and no parsed contacts";
constexpr const char* kComparedLine = "Descriptor input selected after same-report comparison and all-up";

// Each {id, x, y} triple becomes one active contact. The id is narrowed to 8 bits and the
// coordinates to 16 bits, so the fixture values must stay within those ranges.
TouchFrame frameOf(std::vector<std::array<int, 3>> contacts) {
  TouchFrame frame;
  for (const auto& [id, x, y] : contacts) {
    frame.emplace_back(true, static_cast<std::uint8_t>(id), static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
  }
  return frame;
}

// Two contacts that each move while the other holds still.
const std::vector<TouchFrame> kIndependentPair{
    frameOf({{1, 1000, 1000}, {2, 20000, 20000}}), frameOf({{1, 2000, 1000}, {2, 20000, 20000}}),
    frameOf({{1, 2000, 1000}, {2, 21000, 20000}}), frameOf({{1, 2000, 1000}, {2, 21000, 20000}})};

// Looped tests call SetUp again for every case, which gives each case a fresh screen, observation
// and route.
class DescriptorRouteSelection : public testsupport::CapturedInputTest {
 protected:
  void SetUp() override {
    CapturedInputTest::SetUp();
    // The descriptor is the same two-contact fixture that makeRoute decodes, so the route's
    // decoder matches the reports the screen would send.
    screen = capture({.descriptor = fixtures::touchScreen(2)});
    // The route starts not active, so a test only reaches descriptorActive through the selection
    // checks.
    route = makeRoute(false);
    screen.input->setDescriptorInputRoute(route);
  }

  // The route decodes report ID 1 of the two-contact descriptor, and `active` is passed as the
  // route's last constructor argument. The recovery test uses true to start from an active route.
  static std::shared_ptr<DescriptorInputRoute> makeRoute(bool active) {
    auto decoder = DescriptorTouchReport::fromDescriptor(fixtures::touchScreen(2), 1);
    return std::make_shared<DescriptorInputRoute>(*decoder, true, false, false, active);
  }

  // Reports go straight to the layer with the fixture's route and the screen's key. Passing
  // std::nullopt is how the recovery test feeds in a report the route rejects.
  void report(std::optional<TouchFrame> points, std::uint64_t timestamp) {
    DeviceConnectionTestAccess::observeDescriptorInput(*layer, route, std::move(points), timestamp, screen.key);
  }

  // All-up at t=1 arms the proof, the pair runs at t=2...5 (with an element single-contact frame
  // at each of them when `elementSingles`), and the lift comes at t=6.
  void runVerifiedPair(bool elementSingles) {
    report(TouchFrame{}, 1);
    std::uint64_t t = 2;
    for (const auto& frame : kIndependentPair) {
      // The single element contact is stamped with the same timestamp as the descriptor frame, so
      // the element path is seen working alongside the route.
      if (elementSingles) route->observeElements(1, t);
      report(frame, t++);
    }
    // After the four frames at 2 to 5, t is 6, which is the release that the stale-report check in
    // the first test relies on.
    report(TouchFrame{}, t);
    // A failed ASSERT here returns only from this helper; the calling test keeps running its later
    // expectations.
    ASSERT_TRUE(route->verifier().verified());
    ASSERT_EQ(route->state(), State::observing);
  }

  // Holds the device, its key, its input observation and its capture record, which the tests read
  // after each step.
  CapturedInput screen;
  // The route that SetUp installed; the looped tests reassign it per case.
  std::shared_ptr<DescriptorInputRoute> route;
};

TEST_F(DescriptorRouteSelection, SilentElementPathIsReplacedShortlyAfterTheVerifiedRelease) {
  CaptureLogSink logs;
  runVerifiedPair(false);
  // 0.03 s is still short of the 0.05 s check; the second advance brings the total to 0.06 s, past
  // it.
  harness.mainQueue->advance(0.03);
  EXPECT_EQ(route->state(), State::observing) << "the check waits 0.05 s";
  harness.mainQueue->advance(0.03);

  EXPECT_EQ(route->state(), State::descriptorActive);
  EXPECT_TRUE(logged(screen.key, kSilentLine));
  EXPECT_TRUE(logs.contains(kSilentLine));
  EXPECT_TRUE(delegate->saw("switch"));
  // The release was reported at t=6, so after the switch the epoch admits only timestamps from 7
  // on.
  EXPECT_EQ(screen.input->inputEpoch().minimumTimestamp(), 7u) << "reports up to the releasing one are stale";
  // The switch leaves no contact marked down on the capture record.
  EXPECT_FALSE(screen.record->contactDown);
}

TEST_F(DescriptorRouteSelection, OneParsedContactLeavesTheChoiceToTheLaterCheck) {
  // An element frame seen before the pair, together with the single element contacts, means the
  // element path did not stay silent, so the early check must not select.
  screen.input->observeFrame(1, ObservedFrameOrigins::Origin::elementInterpreter);
  runVerifiedPair(true);
  harness.mainQueue->advance(1.0);
  EXPECT_EQ(route->state(), State::observing) << "the silent check needs an element path that saw nothing";

  harness.mainQueue->advance(7.0);  // 8 s after the route began observing at the pair's first report
  // The later comparison check selects the route and logs the comparison line, never the silent
  // one.
  EXPECT_EQ(route->state(), State::descriptorActive);
  EXPECT_TRUE(logged(screen.key, kComparedLine));
  EXPECT_FALSE(logged(screen.key, kSilentLine));
}

TEST_F(DescriptorRouteSelection, ChecksArmedForAnEarlierInputDoNothing) {
  // Each disruption invalidates the input the pending checks were armed for: the input is reset,
  // the route is swapped, or the connection is removed.
  const std::vector<std::pair<std::string, std::function<void()>>> disruptions{
      {"input reset",
       [this] {
         const ConnectedDevice connection{.device = screen.device, .inputObservation = screen.input};
         // The reset is at timestamp 6, the release of the verified pair.
         DeviceConnectionTestAccess::inputRoutes(*layer).resetDescriptorRouteInput(connection, screen.key, 6, true);
       }},
      {"route replaced", [this] { screen.input->setDescriptorInputRoute(makeRoute(false)); }},
      {"connection gone", [this] { DeviceConnectionTestAccess::removeConnection(*layer, screen.key); }},
  };
  for (const auto& [name, disrupt] : disruptions) {
    SCOPED_TRACE(name);
    SetUp();
    runVerifiedPair(false);
    disrupt();
    // 9 s is past both the 0.05 s silent check and the later check at 8 s.
    harness.mainQueue->advance(9.0);
    // Only the absence of a selection is asserted, because the route's final state may differ by
    // disruption.
    EXPECT_NE(route->state(), State::descriptorActive);
    EXPECT_FALSE(logged(screen.key, kSilentLine));
  }
}

TEST_F(DescriptorRouteSelection, RefusedSelectionCancelsTheObservationAtTheLaterCheck) {
  // With selection refused, the silent check declines and the later check gives the choice back to
  // the element path.
  delegate->allowsSelection = false;
  runVerifiedPair(false);
  harness.mainQueue->advance(0.05);
  EXPECT_EQ(route->state(), State::observing) << "the silent check only declines";
  harness.mainQueue->advance(8.0);
  // elementsRetained is the outcome of a refusal, unlike the observing state that the early check
  // leaves.
  EXPECT_EQ(route->state(), State::elementsRetained);
  EXPECT_FALSE(logged(screen.key, kSilentLine));
}

TEST_F(DescriptorRouteSelection, WizardTargetHearsTheComparisonInsteadOfASelection) {
  // As the wizard target, the device is not asked about a selection; the comparison result goes to
  // the guided flow instead.
  layer->runtime().setWizardTarget(screen.key);
  runVerifiedPair(false);
  harness.mainQueue->advance(9.0);
  EXPECT_EQ(route->state(), State::observing);
  EXPECT_EQ(delegate->selectionQuestions, 0);

  // Completing the comparison reports completion and an all-up end to the delegate but still
  // leaves the route observing.
  DeviceConnectionTestAccess::completeDescriptorComparison(*layer, screen.key);
  EXPECT_TRUE(delegate->saw("completeComparison"));
  EXPECT_TRUE(delegate->saw("endGuidedComparison(allUp)"));
  EXPECT_EQ(route->state(), State::observing);
}

TEST_F(DescriptorRouteSelection, RejectedActiveReportEndsTheCaptureUnlessAllUpComesWithinASecond) {
  struct Case {
    std::string name;
    std::optional<TouchFrame> followUp;  // none: nothing more arrives
    bool expires;
  };
  const std::vector<Case> cases{
      {"silence", std::nullopt, true},
      {"valid all-up", TouchFrame{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // An active route, so a rejected report moves it to recovering instead of being ignored.
    route = makeRoute(true);
    screen.input->setDescriptorInputRoute(route);

    // The report rejected at t=10 stops output and makes every timestamp up to 10 stale.
    report(std::nullopt, 10);
    EXPECT_EQ(route->state(), State::recovering);
    EXPECT_EQ(screen.input->lastError(), "Descriptor input rejected a report; output stopped pending all-up");
    EXPECT_EQ(screen.input->inputEpoch().minimumTimestamp(), 11u);
    // 0.5 s plus 0.6 s totals 1.1 s, past the one-second limit; the follow-up at t=20 arrives at
    // 0.5 s and is admitted because 20 is at least 11.
    harness.mainQueue->advance(0.5);
    if (c.followUp) report(c.followUp, 20);
    harness.mainQueue->advance(0.6);

    // Only silence ends the capture with the recovery timeout; a valid all-up restores element
    // input instead.
    EXPECT_EQ(screen.record->lastReleaseReason == CaptureReleaseReason::descriptorRecoveryTimedOut, c.expires);
    if (!c.expires) {
      EXPECT_TRUE(logged(screen.key, "Restored element input after descriptor report rejection and all-up"));
    }
  }
}

TEST_F(DescriptorRouteSelection, ResetAfterTheLargestTimestampKeepsEverythingStale) {
  const ConnectedDevice connection{.device = screen.device, .inputObservation = screen.input};
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // A reset at the largest timestamp leaves the minimum at that value and does not move past it.
  // So 0 is refused as well as kMax - 1, and only kMax itself is admitted.
  DeviceConnectionTestAccess::inputRoutes(*layer).resetDescriptorRouteInput(connection, screen.key, kMax, false);
  auto& epoch = screen.input->inputEpoch();
  EXPECT_EQ(epoch.minimumTimestamp(), kMax);
  EXPECT_FALSE(epoch.admit(kMax - 1));
  EXPECT_FALSE(epoch.admit(0));
  EXPECT_TRUE(epoch.admit(kMax));
}

// A captured touchscreen with touch reports 1, 2 and 3 whose descriptor route runs on report 1,
// promoted over 2 and 3, which stayed idle.
struct AlternativeReports {
  // The harness that captures the device and holds its layer, delegate and records.
  testsupport::CapturedTouchscreen t;
  std::shared_ptr<SimHidDevice> device;
  std::shared_ptr<DescriptorInputRoute> route;
  // One decoder per report ID, kept so that touch() can encode reports for a chosen ID.
  std::map<std::uint8_t, DescriptorTouchReport> decoders;

  // Three copies of the two-contact descriptor, for report IDs 1 to 3, are joined into a single
  // descriptor for the simulated device.
  AlternativeReports() {
    SimHidDevice::Script script;
    std::map<std::uint32_t, std::shared_ptr<DescriptorInputRoute>> routes;
    for (std::uint8_t id = 1; id <= 3; ++id) {
      const auto descriptor = fixtures::touchScreen(2, {}, {}, id);
      script.descriptor.insert(script.descriptor.end(), descriptor.begin(), descriptor.end());
      decoders.emplace(id, *DescriptorTouchReport::fromDescriptor(descriptor, id));
      routes[id] = std::make_shared<DescriptorInputRoute>(decoders.at(id), true, false, false);
    }
    script.properties = {{"VendorID", HidProperty{std::int64_t{0x1A2B}}}, {"ProductID", HidProperty{std::int64_t{0xC4}}}};
    device = t.capture(std::move(script));
    std::uint64_t at = 1;
    // Route 1 sees an all-up at 1, the independent pair at 2 to 5 and an all-up at 6; routes 2 and
    // 3 see only a single all-up each, so only route 1 has verified evidence.
    routes[1]->observeRaw(TouchFrame{}, at++);
    for (const auto& frame : kIndependentPair) routes[1]->observeRaw(frame, at++);
    routes[1]->observeRaw(TouchFrame{}, at++);
    routes[2]->observeRaw(TouchFrame{}, 2);
    routes[3]->observeRaw(TouchFrame{}, 3);
    // The test asserts the promoted route suppresses element input, which makes any later activity
    // on reports 2 or 3 a conflict.
    route = DescriptorInputRoute::promoteUniqueComparison(routes, 0, false);
    t.observation(device)->setDescriptorInputRoute(route);
  }
  // Encodes one contact with id 1 at (500, 500) in report `id`. tip is also passed as the trailing
  // argument, so tip 0 gives an all-up report and tip 1 a touched one.
  std::vector<std::uint8_t> touch(std::uint8_t id, std::int64_t tip) const {
    return fixtures::encodeReport(decoders.at(id), {{.tip = tip, .id = 1, .x = 500, .y = 500}}, tip);
  }
};

TEST(DescriptorAlternativeReports, AnotherTouchReportThatBecomesActiveOrUnreadableEndsTheCapture) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> (*bytes)(const AlternativeReports&);
    std::optional<DescriptorConflict> conflict;
    const char* error;
  };
  const std::vector<Case> cases{
      {"active contacts", [](const AlternativeReports& a) { return a.touch(2, 1); }, DescriptorConflict::activeContacts,
       "Alternate descriptor report contained active contacts"},
      {"unreadable",
       [](const AlternativeReports& a) {
         auto bytes = a.touch(2, 1);
         // Dropping the last byte leaves report 2 too short for its decoder.
         bytes.pop_back();
         return bytes;
       },
       DescriptorConflict::unreadableReport, "Alternate descriptor report could not be decoded"},
      {"all up", [](const AlternativeReports& a) { return a.touch(2, 0); }, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    AlternativeReports a;
    ASSERT_TRUE(a.route && a.route->suppressesElements()) << c.name;
    const auto record = a.t.record(a.device);
    const auto observation = a.t.observation(a.device);
    const int switches = a.t.delegate->sourceSwitches;
    a.t.send(a.device, c.bytes(a));
    // An all-up on another report is no conflict: the device stays connected and no trial release
    // is pending.
    if (!c.conflict) {
      EXPECT_FALSE(record->modeTrialOutput.releasePending) << c.name;
      EXPECT_EQ(a.t.layer->connectedDeviceCount(), 1) << c.name;
      continue;
    }
    // Ended on the next turn of the queue, not inside the report.
    EXPECT_EQ(a.t.layer->connectedDeviceCount(), 0) << c.name;
    EXPECT_EQ(record->lastReleaseReason, CaptureReleaseReason::descriptorAlternativeBecameActive) << c.name;
    // The conflict is recorded against report 2, the one that was sent.
    EXPECT_EQ(record->recovery.descriptorConflictReportID, 2) << c.name;
    EXPECT_EQ(record->recovery.descriptorConflict, c.conflict) << c.name;
    EXPECT_EQ(observation->lastError(), std::optional<std::string>(c.error)) << c.name;
    // A conflict causes exactly one source switch on the delegate.
    EXPECT_EQ(a.t.delegate->sourceSwitches, switches + 1) << c.name;
  }

  // A second conflict before the capture ends changes nothing: the first report is the one kept.
  AlternativeReports a;
  const auto record = a.t.record(a.device);
  // The second report, on ID 3, arrives 8 ms later, before the queue runs the end of the capture,
  // so the first conflict already recorded wins.
  a.device->sendReport(a.touch(2, 1));
  a.t.harness.clock->advance(0.008);
  a.device->sendReport(a.touch(3, 1));
  a.t.harness.mainQueue->runUntilIdle();
  EXPECT_EQ(record->recovery.descriptorConflictReportID, 2);
  EXPECT_EQ(a.t.layer->connectedDeviceCount(), 0);
  EXPECT_EQ(record->lastReleaseReason, CaptureReleaseReason::descriptorAlternativeBecameActive);
}

}  // namespace
}  // namespace orvelo
