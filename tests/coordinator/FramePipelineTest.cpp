// The frame pipeline on its own: frames in, outcomes out, over a real recognizer, a fake host
// standing for the coordinator and the manual main queue's time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coordinator/FramePipeline.h"
#include "foundation/Clock.h"
#include "foundation/KeyValueStore.h"
#include "foundation/ManualMainQueue.h"
#include "gestures/GestureRecognizer.h"
#include "settings/TouchSettings.h"
#include "support/DisplayFixtures.h"

// A namespace of its own: the coordinator's tests are compiled together.
namespace orvelo::frame_pipeline_test {
namespace {

using Consumer = FrameOutcome::Consumer;
using Stop = FrameOutcome::Stop;
using Kind = GestureEvent::Kind;

// Two side-by-side 1000×800 displays; A's and B's shared sequences report `kLeft` as their bounds,
// and a rebinding to index 1 yields `kRight`.
const Rect kLeft{0, 0, 1000, 800};
const Rect kRight{1000, 0, 1000, 800};

// The coordinator as the pipeline sees it: every answer a field, every call recorded.
struct FakeHost final : FramePipeline::Host {
  // Set by `Pipeline`'s constructor, because `resetPointerInteraction` and `contactsChanged` reach
  // back into these objects.
  FramePipeline* pipeline = nullptr;
  GestureRecognizer* recognizer = nullptr;
  const ContactSequenceTracker<HIDDeviceKey>* contacts = nullptr;

  // Flags read by `frameConsumer`; the counters record how many frames reached the setup check and
  // calibration.
  bool diagnostics = false;
  bool setupCheck = false;
  bool calibrating = false;
  int setupCheckFrames = 0;
  int calibrationFrames = 0;

  // The capture epoch of each touchscreen; a key missing here has no epoch. Replacing an entry
  // drops that touchscreen's queued publications.
  std::map<HIDDeviceKey, Uuid> epochs;
  bool blocked = false;
  bool gestures = true;
  // Display 1 is at index 0 (`kLeft`) and display 2 at index 1 (`kRight`); `boundDisplay` indexes
  // into this list.
  DisplayTopology topology = testing::topology(
      {testing::display(kLeft, testing::displayIdentity(1), 1),
       testing::display(kRight, testing::displayIdentity(2), 2)});
  // Shared routing while `sourceRouting` is false: every touchscreen drives `shared`.
  std::optional<Rect> shared = kLeft;
  bool sourceRouting = false;
  // Per-touchscreen routing: the display index each touchscreen's binding names.
  std::map<std::uint64_t, std::int64_t> boundDisplay;
  // Bumping `routing` makes the pipeline rebuild a per-touchscreen route on the next frame.
  SourceOutputRevision revision;

  // `invalidated` answers `directInteractionInvalidated`; `heldTapCurrent` answers
  // `releaseHeldFileTap`.
  bool invalidated = false;
  bool heldTapCurrent = true;
  // Records each begun sequence: its per-touchscreen route's bounds, or nullopt when the sequence
  // began under shared routing.
  std::vector<std::optional<Rect>> sequencesBegun;
  int withdrawn = 0;
  int resets = 0;

  // Mirrors the tracker's global count at the last `contactsChanged`, so a test can see that the
  // callback ran after the count changed.
  bool contactsActive = false;
  std::optional<DeviceConnectionToken> lastTouched;
  std::vector<FramePublication> shown;

  // The token is the key's raw value, so a test can compare `touchedController` against a
  // touchscreen's key.
  static DeviceConnectionToken tokenOf(HIDDeviceKey key) { return DeviceConnectionToken{key.raw}; }

  // The first set flag wins in the order diagnostics, setup check, calibration; with none set, the
  // pointer takes the frame.
  Consumer frameConsumer() const override {
    if (diagnostics) return Consumer::diagnostics;
    if (setupCheck) return Consumer::setupCheck;
    return calibrating ? Consumer::calibration : Consumer::pointer;
  }
  void setupCheckReceiveFrame(const TouchFrame&, HIDDeviceKey) override { ++setupCheckFrames; }
  void calibrationReceiveFrame(const TouchFrame&, HIDDeviceKey, std::optional<DeviceConnectionToken>) override {
    ++calibrationFrames;
  }
  // Unknown keys give nullopt instead of inserting an entry.
  std::optional<Uuid> captureInputEpoch(HIDDeviceKey key) const override {
    const auto found = epochs.find(key);
    return found == epochs.end() ? std::nullopt : std::optional(found->second);
  }
  std::optional<DeviceConnectionToken> routingToken(HIDDeviceKey key) const override { return tokenOf(key); }
  bool captureBlocked() const override { return blocked; }
  bool gesturesEnabled() const override { return gestures; }
  DisplayTopology currentTopology() const override { return topology; }
  bool sourceRoutingEnabled() const override { return sourceRouting; }
  // Ignores the topology and returns `shared`, so `play` moves the shared display, or loses it, by
  // assigning that field before each frame.
  std::optional<Rect> refreshPointerTarget(const DisplayTopology&) override { return shared; }
  bool hasRouting() const override { return sourceRouting; }
  // An unbound touchscreen has no output. A bound one maps to the display at its index, addressed
  // by that display's stable identity, with rotation 0 and no calibration.
  std::optional<SourceOutput> sourceOutput(DeviceConnectionToken token,
                                           const DisplayTopology& displays) const override {
    const auto found = boundDisplay.find(token.raw);
    if (found == boundDisplay.end()) return std::nullopt;
    const auto identity = displays.displays()[static_cast<std::size_t>(found->second)].identity;
    return SourceOutput{.target = TouchscreenDisplayTarget::stable(*identity),
                        .selection = DisplayTargetSelection{identity, found->second},
                        .rotation = 0,
                        .calibration = std::nullopt};
  }
  std::optional<SourceOutputRevision> sourceOutputRevision() const override { return revision; }
  void cancelSelectionMenu() override {}
  void settlePendingInteraction() override {}
  bool directInteractionInvalidated() override { return invalidated; }
  // Counts the reset and clears both the recognizer and the pipeline's record of the sequence
  // owner, so the next frame starts with no sequence.
  void resetPointerInteraction() override {
    ++resets;
    recognizer->reset();
    pipeline->forgetSequence();
  }
  void withdrawPointerTarget() override { ++withdrawn; }
  void beginPointerSequence(const SourcePointerRoute* route) override {
    sequencesBegun.push_back(route ? std::optional(route->bounds) : std::nullopt);
  }
  bool releaseHeldFileTap() override { return heldTapCurrent; }
  void dropInteractionSnapshot() override {}
  std::optional<Rect> interactionPointerBounds() const override { return shared; }
  void contactsChanged() override { contactsActive = contacts->globalActiveContacts() > 0; }
  // True only when the controller differs from the last one touched; a repeat touch by the same
  // controller gives false, so the outcome names a controller only when the controller changes.
  bool touchedController(DeviceConnectionToken token) override {
    if (lastTouched == token) return false;
    lastTouched = token;
    return true;
  }
  void showPublication(const FramePublication& publication) override { shown.push_back(publication); }
};

// Contact ids are assigned 1, 2, … in list order, and every point is a touching one.
TouchFrame fingers(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> at) {
  TouchFrame frame;
  std::uint8_t id = 1;
  for (const auto& [x, y] : at) frame.emplace_back(true, id++, x, y);
  return frame;
}
// An empty frame: every finger lifted.
const TouchFrame kLifted{};

struct Pipeline {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  TouchSettings settings{KeyValueStore::inMemory()};
  std::shared_ptr<GestureRecognizer> recognizer =
      GestureRecognizer::create(settings, [c = clock] { return c->uptime(); }, nullptr);
  ContactSequenceTracker<HIDDeviceKey> contacts;
  // The pipeline's liveness token. Once this is reset, a publication that is already queued shows
  // nothing.
  std::shared_ptr<int> owner = std::make_shared<int>(0);
  FakeHost host;
  FramePipeline pipeline{host, *recognizer, contacts, queue, nullptr, owner};
  HIDDeviceKey a = HIDDeviceKey::next();
  HIDDeviceKey b = HIDDeviceKey::next();

  Pipeline() {
    host.pipeline = &pipeline;
    host.recognizer = recognizer.get();
    host.contacts = &contacts;
    host.epochs = {{a, Uuid::random()}, {b, Uuid::random()}};
    // Feeds each recognized gesture back to the pipeline, which lists it in the outcome of the
    // frame being processed.
    recognizer->setOnGesture([this](const GestureEvent& event) { pipeline.noteGesture(event.kind()); });
  }
  // One frame 8 ms after the previous one; the main queue runs what fell due meanwhile.
  // A copy: the pipeline's own record lasts until the next frame.
  FrameOutcome frame(HIDDeviceKey key, const TouchFrame& points) {
    // The queue advances before the frame is processed, so work that fell due in the gap runs
    // first. At 8 ms per frame, one frame after another stays well inside the 0.1 s summary
    // window.
    queue->advance(0.008);
    return pipeline.process(points, key);
  }
};

// What a step of a table expects of its frame's outcome.
struct Expect {
  // The defaults describe an ordinary pointer frame: no stop, no claim, no finish, no reset and no
  // bounds.
  Stop stop = Stop::none;
  bool claimed = false;
  bool finished = false;
  bool reset = false;
  std::optional<Rect> bounds = std::nullopt;
};

struct Step {
  const char* what;
  bool onB;  // the frame is touchscreen B's (else A's)
  TouchFrame points;
  Expect expect;
  // Defaults to `kLeft`; a step with nullopt plays a frame while the shared display is gone.
  std::optional<Rect> sharedDisplay = kLeft;  // the shared display during this frame
};

// Every step must be taken by the pointer consumer and must queue a publication, whatever its
// stop.
void play(Pipeline& p, const std::vector<Step>& steps) {
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    p.host.shared = step.sharedDisplay;
    const auto outcome = p.frame(step.onB ? p.b : p.a, step.points);
    EXPECT_EQ(outcome.consumer, Consumer::pointer);
    EXPECT_EQ(outcome.stop, step.expect.stop);
    EXPECT_EQ(outcome.claimed, step.expect.claimed);
    EXPECT_EQ(outcome.finished, step.expect.finished);
    EXPECT_EQ(outcome.reset, step.expect.reset);
    EXPECT_EQ(outcome.bounds, step.expect.bounds);
    EXPECT_TRUE(outcome.publicationQueued);
  }
}

// Under shared routing one touchscreen owns the sequence. A raw value of 32767 is still in range,
// while 40000 is out of range. When the other touchscreen reports out of range, only its contacts
// are counted; when the owner reports out of range, the owner's interaction is reset.
TEST(FramePipeline, SequencesOfSharedRoutingAcrossTwoTouchscreens) {
  Pipeline p;
  play(p, {
              {"A lands: its sequence begins on the shared display", false, fingers({{3000, 3000}}),
               {.claimed = true, .bounds = kLeft}},
              {"B lands while A owns the sequence", true, fingers({{9000, 9000}}), {.stop = Stop::otherTouchscreen}},
              {"A moves", false, fingers({{3200, 3000}}), {.bounds = kLeft}},
              {"A reaches the right edge: the top of the range is a touch", false, fingers({{32767, 3000}}),
               {.bounds = kLeft}},
              {"A reaches the bottom edge", false, fingers({{3200, 32767}}), {.bounds = kLeft}},
              {"B's misread report only counts its contacts", true, fingers({{40000, 9000}}),
               {.stop = Stop::outOfRange}},
              {"A lifts and gives the sequence up", false, kLifted, {.finished = true, .bounds = kLeft}},
              {"B, down since before, may not begin one", true, fingers({{9000, 9000}}), {.stop = Stop::noSequence}},
              {"B lifts", true, kLifted, {.stop = Stop::noSequence}},
              {"B lands again: A's interaction ends and B's sequence begins", true, fingers({{9000, 9000}}),
               {.claimed = true, .reset = true, .bounds = kLeft}},
              {"B's own misread report ends its interaction", true, fingers({{9000, 40000}}),
               {.stop = Stop::outOfRange, .reset = true}},
          });
  // Both sequences, A's and then B's, began without a per-touchscreen route.
  EXPECT_EQ(p.host.sequencesBegun, (std::vector<std::optional<Rect>>{std::nullopt, std::nullopt}));
}

// Once the display is lost under a finger, frames stop with `waitingForLift` even after the
// display returns, and the lift itself is absorbed. Only the following touch reaches the
// recognizer, and it continues A's old sequence without a claim.
TEST(FramePipeline, FingersOnALostSharedDisplayAreIgnoredUntilAllLift) {
  Pipeline p;
  play(p, {
              {"A lands", false, fingers({{3000, 3000}}), {.claimed = true, .bounds = kLeft}},
              {"the display goes", false, fingers({{3100, 3000}}), {.stop = Stop::noDisplay}, std::nullopt},
              {"it returns under the same finger", false, fingers({{3200, 3000}}), {.stop = Stop::waitingForLift}},
              {"the finger lifts", false, kLifted, {.stop = Stop::waitingForLift}},
              // A still owns the sequence it began: the lift never reached the recognizer.
              {"a new touch goes on", false, fingers({{3000, 3000}}), {.bounds = kLeft}},
          });
}

// With per-touchscreen routing, A is bound to index 0. Rebuilding a route to the same display
// keeps the sequence, while rebinding to index 1 mid-sequence ends it. The touch after the lift
// claims on `kRight`.
TEST(FramePipeline, ADisplayChangeUnderAPerTouchscreenSequenceEndsIt) {
  Pipeline p;
  p.host.sourceRouting = true;
  p.host.boundDisplay = {{p.a.raw, 0}};
  auto outcome = p.frame(p.a, fingers({{3000, 3000}}));
  EXPECT_TRUE(outcome.claimed);
  ASSERT_EQ(outcome.bounds, kLeft);
  // The first frame names A, because no controller had been touched before.
  EXPECT_EQ(outcome.touchedController, FakeHost::tokenOf(p.a));
  EXPECT_EQ(p.host.sequencesBegun, (std::vector<std::optional<Rect>>{kLeft}));

  // B has no binding: no display, though it is now the last touched controller.
  outcome = p.frame(p.b, fingers({{3000, 3000}}));
  // B is unbound. A still owns the sequence, so B's frame stops as another touchscreen's, but B
  // still becomes the last touched controller.
  EXPECT_EQ(outcome.stop, Stop::otherTouchscreen);
  EXPECT_EQ(outcome.touchedController, FakeHost::tokenOf(p.b));

  // The same route again (rebuilt for a new routing revision) keeps A's sequence.
  ++p.host.revision.routing;
  outcome = p.frame(p.a, fingers({{3100, 3000}}));
  EXPECT_EQ(outcome.stop, Stop::none);
  EXPECT_EQ(outcome.touchedController, FakeHost::tokenOf(p.a));

  // A is rebound to the right display mid-sequence: nothing of it may land there.
  p.host.boundDisplay[p.a.raw] = 1;
  ++p.host.revision.routing;
  outcome = p.frame(p.a, fingers({{3200, 3000}}));
  // The rebuilt route points at another display, so the frame stops with a reset and the host
  // withdraws the pointer target once.
  EXPECT_EQ(outcome.stop, Stop::displayChanged);
  EXPECT_TRUE(outcome.reset);
  // A touched again, but A was the last touched controller, so `touchedController` is not
  // reported.
  EXPECT_EQ(outcome.touchedController, std::nullopt);  // still A
  EXPECT_EQ(p.host.withdrawn, 1);

  // Its next touch begins on the new display.
  (void)p.frame(p.a, kLifted);
  outcome = p.frame(p.a, fingers({{3000, 3000}}));
  EXPECT_TRUE(outcome.claimed);
  EXPECT_EQ(outcome.bounds, kRight);
}

// Each case uses a fresh pipeline with one flag set. The recognizer never sees the contact. A
// publication is queued for diagnostics and for the pointer's stops, but not when the setup check
// or calibration takes the frame.
TEST(FramePipeline, ConsumersAheadOfThePointerTakeTheFrame) {
  struct Case {
    const char* what;
    void (*set)(FakeHost&);
    Consumer consumer;
    Stop stop;
    bool published;
  };
  const Case cases[] = {
      {"diagnostics", [](FakeHost& h) { h.diagnostics = true; }, Consumer::diagnostics, Stop::none, true},
      {"the setup check", [](FakeHost& h) { h.setupCheck = true; }, Consumer::setupCheck, Stop::none, false},
      {"calibration", [](FakeHost& h) { h.calibrating = true; }, Consumer::calibration, Stop::none, false},
      {"a blocked capture", [](FakeHost& h) { h.blocked = true; }, Consumer::pointer, Stop::captureBlocked, true},
      {"closed gestures", [](FakeHost& h) { h.gestures = false; }, Consumer::pointer, Stop::gesturesDisabled, true},
      {"an invalidated interaction", [](FakeHost& h) { h.invalidated = true; }, Consumer::pointer,
       Stop::interactionInvalidated, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pipeline p;
    c.set(p.host);
    const auto outcome = p.frame(p.a, fingers({{3000, 3000}}));
    EXPECT_EQ(outcome.consumer, c.consumer);
    EXPECT_EQ(outcome.stop, c.stop);
    EXPECT_FALSE(outcome.claimed);
    EXPECT_EQ(outcome.publicationQueued, c.published);
    // Zero contacts shows that the frame never reached the recognizer.
    EXPECT_EQ(p.recognizer->currentContactCount(), 0u);
  }
}

// A touch down publishes a mouse move, and lifting without moving publishes a tap.
// `contactsActive` is reported in the outcome and pushed to the host.
TEST(FramePipeline, TheOutcomeListsWhatTheRecognizerPublishedDuringTheFrame) {
  Pipeline p;
  const auto down = p.frame(p.a, fingers({{3000, 3000}}));
  EXPECT_EQ(down.contactsActive, true);
  EXPECT_TRUE(p.host.contactsActive);
  const auto up = p.frame(p.a, kLifted);
  EXPECT_EQ(up.contactsActive, false);
  EXPECT_FALSE(p.host.contactsActive);
  EXPECT_TRUE(up.finished);
  EXPECT_EQ(down.gestures.list(), (std::vector<Kind>{Kind::mouseMove}));
  EXPECT_EQ(up.gestures.list(), (std::vector<Kind>{Kind::tap}));

  // A drag: the finger stays down and moves well past the tap tolerance.
  std::vector<Kind> drag;
  // Thirteen frames step x from 3000 to 9000 by 500. The gestures are collected across all frames,
  // since the drag may begin on any one of them.
  for (std::uint16_t x = 3000; x <= 9000; x += 500) {
    const auto outcome = p.frame(p.a, fingers({{x, 3000}}));
    const auto kinds = outcome.gestures.list();
    drag.insert(drag.end(), kinds.begin(), kinds.end());
  }
  EXPECT_NE(std::find(drag.begin(), drag.end(), Kind::dragBegan), drag.end());
}

// A publication is queued during the frame and shown on a later main-queue turn, and only while
// the frame's capture epoch and the pipeline's owner still hold.
TEST(FramePipeline, AFrameShowsItsPointsOneTurnLaterWhileItsEpochHolds) {
  Pipeline p;
  const auto first = p.frame(p.a, fingers({{3000, 3000}}));
  EXPECT_TRUE(first.summaryRefreshed);
  EXPECT_TRUE(p.host.shown.empty());
  p.queue->runUntilIdle();
  ASSERT_EQ(p.host.shown.size(), 1u);
  ASSERT_EQ(p.host.shown[0].points.size(), 1u);
  EXPECT_EQ(p.host.shown[0].points[0].x, 3000);
  // The summary counts the points of the frame, here one.
  EXPECT_EQ(p.host.shown[0].summary, "[1 pts]");

  // The next frame within a tenth of a second keeps the summary; a new capture epoch drops it.
  const auto second = p.frame(p.a, fingers({{3100, 3000}}));
  EXPECT_FALSE(second.summaryRefreshed);
  // The epoch changes before the queued publication runs, so the second frame's publication is
  // dropped.
  p.host.epochs[p.a] = Uuid::random();
  p.queue->runUntilIdle();
  EXPECT_EQ(p.host.shown.size(), 1u);

  // Once the pipeline's owner is gone, a queued publication shows nothing.
  (void)p.frame(p.a, fingers({{3200, 3000}}));
  // The third frame's publication is queued before the owner goes, so it runs but shows nothing.
  p.owner.reset();
  p.queue->runUntilIdle();
  EXPECT_EQ(p.host.shown.size(), 1u);
}

// Ten pushes leave the list full at `kCapacity` and count two in `overflow`; the list keeps the
// earliest events, so the tap pushed last is dropped.
TEST(FramePipeline, EventsPastTheListsCapacityAreCounted) {
  FrameGestures gestures;
  for (int i = 0; i < 10; ++i) gestures.push(i == 9 ? Kind::tap : Kind::mouseMove);
  EXPECT_EQ(gestures.size, FrameGestures::kCapacity);
  EXPECT_EQ(gestures.overflow, 2);
  EXPECT_EQ(gestures.list(), std::vector<Kind>(FrameGestures::kCapacity, Kind::mouseMove));
}

}  // namespace
}  // namespace orvelo::frame_pipeline_test
