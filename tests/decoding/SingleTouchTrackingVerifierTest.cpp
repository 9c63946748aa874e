/*
 * Tests SingleTouchTrackingVerifier, which follows one contact across frames and proves a swipe
 * only when an all-up frame ends a long enough track with a wide enough sweep. swipe feeds evenly
 * spaced frames for contact 4. Each case then lifts and checks verified, and checks that the lift
 * cleared bounds and the frame count. Disqualifying frames block the track until the next lift,
 * and verified stays true once reached.
 */
#include "decoding/SingleTouchTrackingVerifier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvelo {
namespace {

TouchFrame one(std::uint8_t id, std::uint16_t x, std::uint16_t y, bool tip = true) {
  TouchFrame frame;
  frame.emplace_back(tip, id, x, y);
  return frame;
}

// One finger (id 4) swiping from (5000, 5000) by (dx, dy) in total over `frames` evenly spaced
// frames; the last frame lands exactly on the end point.
void swipe(SingleTouchTrackingVerifier& verifier, int frames, int dx, int dy) {
  for (int i = 0; i < frames; ++i) {
    // A single frame uses step 0 over span 1 to avoid dividing by zero. Otherwise frame i lands
    // i/(frames-1) along the path, e.g. 6 frames over 3200 move 640 per frame.
    const int step = frames == 1 ? 0 : i;
    const int span = frames == 1 ? 1 : frames - 1;
    verifier.observe(one(4, static_cast<std::uint16_t>(5000 + dx * step / span),
                         static_cast<std::uint16_t>(5000 + dy * step / span)));
  }
}

TEST(SingleTouchTrackingVerifier, FrameAndSweepThresholds) {
  struct Case {
    int frames;
    int dx;
    int dy;
    bool verified;
  };
  // Cases pin at least 5 frames (4 fails) and a sweep of at least 3000 along either axis, in
  // either direction. 2999 on both axes fails, so the two axes are not combined.
  const std::vector<Case> cases{
      {6, 3200, 0, true},    {4, 3200, 0, false},  {5, 3200, 0, true},    {12, 3200, 0, true},
      {6, 2999, 0, false},   {6, 3000, 0, true},   {6, 3001, 0, true},    {6, 0, -3000, true},
      {6, 2999, 2999, false}, {6, -3000, 2999, true},
  };
  for (const auto& c : cases) {
    SingleTouchTrackingVerifier verifier;
    swipe(verifier, c.frames, c.dx, c.dy);
    EXPECT_FALSE(verifier.verified()) << "nothing is proven before the lift";
    verifier.observe({});
    EXPECT_EQ(verifier.verified(), c.verified) << c.frames << " frames, " << c.dx << "/" << c.dy;
    EXPECT_FALSE(verifier.bounds().has_value()) << "the lift ends the track";
    EXPECT_EQ(verifier.frames(), 0);
  }
}

TEST(SingleTouchTrackingVerifier, TracksBoundsAndSaturatesFrames) {
  SingleTouchTrackingVerifier verifier;
  verifier.observe(one(4, 500, 700));
  verifier.observe(one(4, 300, 900, /*tip=*/false));  // every point counts, whatever its tip switch
  for (int i = 0; i < 10; ++i) verifier.observe(one(4, 400, 800));
  ASSERT_TRUE(verifier.bounds().has_value());
  // The three points (500, 700), (300, 900) and (400, 800) give X 300...500 and Y 700...900.
  EXPECT_EQ(*verifier.bounds(), (SingleTouchTrackingVerifier::Bounds{300, 700, 500, 900}));
  // Twelve frames were observed, but the count stops at 5, the frame minimum from the thresholds
  // above.
  EXPECT_EQ(verifier.frames(), 5);
  EXPECT_EQ(verifier.contactID(), std::optional<std::uint8_t>(4));
}

TEST(SingleTouchTrackingVerifier, DisqualifiedTouchBlocksUntilRelease) {
  struct Case {
    const char* name;
    TouchFrame intruder;
    bool blocks;
  };
  TouchFrame twoFingers = one(4, 2500, 2000);
  twoFingers.emplace_back(true, 5, 9000, 9000);
  // 32767 on both axes is still accepted; 32768 on either axis blocks the track.
  const std::vector<Case> cases{
      {"second finger", twoFingers, true},
      {"changed id", one(5, 2500, 2000), true},
      {"x above 32767", one(4, 32768, 2000), true},
      {"y above 32767", one(4, 2500, 32768), true},
      {"coordinates at 32767", one(4, 32767, 32767), false},
  };
  for (const auto& c : cases) {
    SingleTouchTrackingVerifier verifier;
    swipe(verifier, 3, 1500, 0);
    verifier.observe(c.intruder);
    EXPECT_EQ(verifier.blockedUntilRelease(), c.blocks) << c.name;
    // This swipe is long enough on its own, so a false verified shows that the block decided the
    // result, not the motion.
    swipe(verifier, 6, 3200, 0);
    verifier.observe({});
    EXPECT_EQ(verifier.verified(), !c.blocks) << c.name << ": the lift after a block proves nothing";
    EXPECT_FALSE(verifier.blockedUntilRelease()) << c.name << ": the lift ends the block";

    swipe(verifier, 6, 3200, 0);
    verifier.observe({});
    EXPECT_TRUE(verifier.verified()) << c.name << ": the next touch starts fresh";
  }
}

TEST(SingleTouchTrackingVerifier, VerifiedIsFinal) {
  SingleTouchTrackingVerifier verifier;
  swipe(verifier, 6, 3200, 0);
  verifier.observe({});
  ASSERT_TRUE(verifier.verified());
  // After verification even an out-of-range point is ignored: no block is set and no contact ID is
  // tracked.
  verifier.observe(one(4, 40000, 1));
  EXPECT_TRUE(verifier.verified());
  EXPECT_FALSE(verifier.blockedUntilRelease());
  EXPECT_FALSE(verifier.contactID().has_value());
}

}  // namespace
}  // namespace orvelo
