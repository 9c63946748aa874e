#include "output/MapsRotationBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "decoding/DispatchFlushScheduler.h"
#include "foundation/KeyValueStore.h"
#include "foundation/ManualMainQueue.h"
#include "output/InjectorFixture.h"
#include "platform/sim/SimEventOutput.h"

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using testing::brief;
using orvelo::nonfinite::kNaN;
using orvelo::nonfinite::kInf;

// The backend as the injector builds it: a release timer on the main queue, clock and interval
// read afresh at every press.
struct Rotation {
  explicit Rotation(MapsRotationBackend::ModifierFlags modifierFlags = {}) {
    backend = MapsRotationBackend::make({settings, output, EventSource::State::hidSystem,
                                         [c = clock] { return c->uptime(); }, [this] { return interval; },
                                         std::move(modifierFlags), std::make_shared<DispatchFlushScheduler>(queue),
                                         [o = output](SynthEvent e) { o->post(e); }});
  }

  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (const auto& e : output->posted()) out.push_back(brief(e));
    output->clearRecords();
    return out;
  }

  TouchSettings settings{KeyValueStore::inMemory()};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<SimEventOutput> output = std::make_shared<SimEventOutput>();
  double interval = 0.1;
  std::shared_ptr<MapsRotationBackend> backend;
};

using Events = std::vector<std::string>;

TEST(MapsRotationBackend, AQuickTurnMakesOnePressReleasedAfterSixtyMilliseconds) {
  Rotation r;
  ASSERT_DOUBLE_EQ(r.settings.rotateThresholdRadians.get(), 0.087);
  r.backend->changed(0.3);
  // 0.3 rad holds three steps of 0.087; one press, the rest dropped, 0.039 kept.
  EXPECT_EQ(r.output->posted().size(), 1u);
  EXPECT_TRUE(InteractionEventIdentity::isOwnEvent(r.output->posted().front()));
  EXPECT_EQ(r.take(), (Events{"keydown 124 0x80000"}));
  EXPECT_NEAR(r.backend->remainingAngle(), 0.039, 1e-12);
  EXPECT_EQ(r.backend->rightPairs(), 1);
  EXPECT_EQ(r.backend->leftPairs(), 0);

  r.queue->advance(0.059);
  EXPECT_TRUE(r.take().empty());
  EXPECT_TRUE(r.backend->isKeyHeld());
  r.queue->advance(0.001);
  EXPECT_EQ(r.take(), (Events{"keyup 124 0x0"}));
  EXPECT_FALSE(r.backend->isKeyHeld());
}

TEST(MapsRotationBackend, TurningBackWaitsForTheReleaseAndTheRepeatInterval) {
  Rotation r;
  r.backend->changed(0.1);
  EXPECT_EQ(r.take(), (Events{"keydown 124 0x80000"}));

  // Two steps back while the key is held: dropped, only the part below a step is kept.
  r.backend->changed(-0.2);
  EXPECT_TRUE(r.take().empty());
  EXPECT_NEAR(r.backend->remainingAngle(), -0.013, 1e-12);

  r.queue->advance(0.06);
  EXPECT_EQ(r.take(), (Events{"keyup 124 0x0"}));
  // Released, but 0.06 s after the press is still inside the 0.1 s interval.
  r.backend->changed(-0.1);
  EXPECT_TRUE(r.take().empty());

  r.queue->advance(0.05);
  r.backend->changed(-0.1);
  EXPECT_EQ(r.take(), (Events{"keydown 123 0x80000"}));
  EXPECT_EQ(r.backend->leftPairs(), 1);
  EXPECT_EQ(r.backend->rightPairs(), 1);
}

TEST(MapsRotationBackend, CancelAndDestructionReleaseAHeldKeyAtOnce) {
  Rotation r;
  r.backend->changed(0.2);
  r.take();
  r.backend->cancel();
  EXPECT_EQ(r.take(), (Events{"keyup 124 0x0"}));
  EXPECT_EQ(r.backend->rightPairs(), 0);
  EXPECT_EQ(r.backend->remainingAngle(), 0);
  r.queue->advance(1);
  EXPECT_TRUE(r.take().empty()) << "the cancelled release must not post a second key-up";

  // Cancelling forgets the last press, so the next step presses at once.
  r.backend->changed(-0.1);
  EXPECT_EQ(r.take(), (Events{"keydown 123 0x80000"}));
  r.backend.reset();
  EXPECT_EQ(r.take(), (Events{"keyup 123 0x0"}));
  EXPECT_EQ(r.queue->advance(1), 0u);
}

TEST(MapsRotationBackend, KeyDownCarriesOptionAloneAndKeyUpTheModifierAnswer) {
  {
    Rotation r;
    r.output->setModifierFlags(EventFlag::shift);
    r.backend->changed(0.1);
    r.queue->advance(0.06);
    // The key-up keeps what the user holds, the key-down is exactly Option.
    EXPECT_EQ(r.take(), (Events{"keydown 124 0x80000", "keyup 124 0x20000"}));
  }
  {
    Rotation r([](const SynthEvent&) { return EventFlag::control; });
    r.backend->changed(0.1);
    r.queue->advance(0.06);
    EXPECT_EQ(r.take(), (Events{"keydown 124 0x80000", "keyup 124 0x40000"}));
  }
}

TEST(MapsRotationBackend, BadInputCancelsAndBlockedPressesChangeNothing) {
  const struct {
    const char* name;
    double threshold;
    double interval;
    double angle;
    bool cancels;  // the held key is released and the counters cleared
  } cases[] = {
      {"NaN angle", 0.087, 0.1, kNaN, true},
      {"infinite angle", 0.087, 0.1, -kInf, true},
      {"zero threshold", 0, 0.1, 0.1, true},
      {"negative threshold", -0.087, 0.1, 0.1, true},
      {"NaN threshold", kNaN, 0.1, 0.1, true},
      {"zero angle", 0.087, 0.1, 0, false},
  };
  for (const auto& c : cases) {
    Rotation r;
    r.backend->changed(0.1);
    r.take();
    r.settings.rotateThresholdRadians.set(c.threshold);
    r.interval = c.interval;
    const double remaining = r.backend->remainingAngle();
    r.backend->changed(c.angle);
    if (c.cancels) {
      EXPECT_EQ(r.take(), (Events{"keyup 124 0x0"})) << c.name;
      EXPECT_EQ(r.backend->rightPairs(), 0) << c.name;
      EXPECT_EQ(r.backend->remainingAngle(), 0) << c.name;
    } else {
      EXPECT_TRUE(r.take().empty()) << c.name;
      EXPECT_TRUE(r.backend->isKeyHeld()) << c.name;
      EXPECT_EQ(r.backend->rightPairs(), 1) << c.name;
      EXPECT_EQ(r.backend->remainingAngle(), remaining) << c.name;
    }
  }

  // A sum that overflows cancels too.
  Rotation huge;
  huge.settings.rotateThresholdRadians.set(1.5e308);
  huge.backend->changed(1.4e308);
  EXPECT_EQ(huge.backend->remainingAngle(), 1.4e308);
  huge.backend->changed(1.4e308);
  EXPECT_EQ(huge.backend->remainingAngle(), 0);
  EXPECT_TRUE(huge.take().empty());

  // A key-repeat interval that is negative or unknown, or events that cannot be created, make no
  // press and count none.
  for (const double interval : {-0.1, kNaN, kInf}) {
    Rotation r;
    r.interval = interval;
    r.backend->changed(0.1);
    EXPECT_TRUE(r.take().empty()) << interval;
    EXPECT_EQ(r.backend->rightPairs(), 0) << interval;
  }
  Rotation refused;
  refused.output->refuseCreations(1, 1);
  refused.backend->changed(0.1);
  EXPECT_TRUE(refused.take().empty());
  EXPECT_FALSE(refused.backend->isKeyHeld());
  EXPECT_EQ(refused.backend->rightPairs(), 0);
}

}  // namespace
}  // namespace orvelo
