/*
 * Checks which frames WCHInputSourcePolicy publishes when a mouse source and a digitizer source
 * both deliver contacts. Each test builds a policy, feeds frames through mouse() and digitizer()
 * in a set order, and compares the contact ids of the returned frames, where an empty result means
 * the input was held back. The constructor flag decides whether the policy starts out waiting for
 * a lift; the state queries (mouseContactDown, prefersDigitizer, isWaitingForLift) are checked
 * between calls to pin the transitions.
 */
#include "decoding/WCHInputSourcePolicy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvelo {
namespace {

// Every contact is built with a first argument of true, and its third argument depends on the id
// so that ids stay distinguishable: id 2 gives 1000 * (2 + 1) = 3000.
TouchFrame contacts(std::initializer_list<std::uint8_t> ids) {
  TouchFrame frame;
  for (auto id : ids) frame.emplace_back(true, id, static_cast<std::uint16_t>(1000 * (id + 1)), 500);
  return frame;
}

// The contact ids of each published frame, in order.
std::vector<std::vector<int>> ids(const std::vector<TouchFrame>& frames) {
  std::vector<std::vector<int>> out;
  for (const auto& frame : frames) {
    auto& row = out.emplace_back();
    for (const auto& point : frame) row.push_back(point.contactID);
  }
  return out;
}

using Frames = std::vector<std::vector<int>>;

TEST(WCHInputSourcePolicy, DigitizerTakingOverLiftsTheMouseContactFirst) {
  WCHInputSourcePolicy policy(false);
  EXPECT_EQ(ids(policy.mouse(contacts({0}))), (Frames{{0}}));
  EXPECT_TRUE(policy.mouseContactDown());

  // Taking over returns two frames: an empty one that lifts the mouse contact, then the
  // digitizer's own frame.
  EXPECT_EQ(ids(policy.digitizer(contacts({2, 5}))), (Frames{{}, {2, 5}})) << "empty frame lifts the pointer";
  EXPECT_TRUE(policy.prefersDigitizer());

  // From here on, the digitizer is preferred for good; mouse input, even an empty frame, publishes
  // nothing.
  EXPECT_TRUE(policy.mouse(contacts({0})).empty()) << "mouse frames are ignored for good";
  EXPECT_TRUE(policy.mouse({}).empty());
  EXPECT_EQ(ids(policy.digitizer({})), (Frames{{}}));
  EXPECT_EQ(ids(policy.digitizer(contacts({1}))), (Frames{{1}})) << "no second switch";
}

TEST(WCHInputSourcePolicy, MouseKeepsItsContactUntilTheDigitizerReportsOne) {
  WCHInputSourcePolicy policy(false);
  policy.mouse(contacts({0}));
  // The digitizer may not take over while the mouse contact is still down, so its empty frame is
  // dropped and no switch happens.
  EXPECT_TRUE(policy.digitizer({}).empty()) << "the mouse source still owns the contact";
  EXPECT_TRUE(policy.mouseContactDown());
  EXPECT_FALSE(policy.prefersDigitizer());

  EXPECT_EQ(ids(policy.mouse({})), (Frames{{}}));
  EXPECT_FALSE(policy.mouseContactDown());
  EXPECT_EQ(ids(policy.digitizer({})), (Frames{{}})) << "with the pointer up, empty frames pass";
}

TEST(WCHInputSourcePolicy, FirstDigitizerContactsWithoutMouseContactPassAlone) {
  WCHInputSourcePolicy policy(false);
  EXPECT_EQ(ids(policy.mouse({})), (Frames{{}}));
  EXPECT_EQ(ids(policy.digitizer(contacts({3}))), (Frames{{3}}));
  EXPECT_TRUE(policy.prefersDigitizer());
}

TEST(WCHInputSourcePolicy, EachSourceWaitsForItsOwnLift) {
  // true starts the policy waiting for a lift, so frames with contacts are held back from both
  // sources.
  WCHInputSourcePolicy policy(true);
  EXPECT_TRUE(policy.isWaitingForLift());
  EXPECT_TRUE(policy.digitizer(contacts({1, 2})).empty());
  EXPECT_TRUE(policy.mouse(contacts({0})).empty());
  EXPECT_FALSE(policy.mouseContactDown()) << "a held-back mouse frame records nothing";
  EXPECT_TRUE(policy.isWaitingForLift());

  // The first empty frame from either source ends the shared wait, but each source must still
  // report its own lift before its contacts pass.
  EXPECT_EQ(ids(policy.digitizer({})), (Frames{{}})) << "the ending empty frame is published";
  EXPECT_FALSE(policy.isWaitingForLift()) << "one source's lift ends the capture wait";
  EXPECT_TRUE(policy.mouse(contacts({0})).empty()) << "the mouse source still waits for its own lift";
  EXPECT_EQ(ids(policy.digitizer(contacts({1}))), (Frames{{1}}));
}

TEST(WCHInputSourcePolicy, MouseLiftEndsTheWaitToo) {
  WCHInputSourcePolicy policy(true);
  EXPECT_EQ(ids(policy.mouse({})), (Frames{{}}));
  EXPECT_FALSE(policy.isWaitingForLift());
  EXPECT_EQ(ids(policy.mouse(contacts({0}))), (Frames{{0}}));
  EXPECT_TRUE(policy.digitizer(contacts({1})).empty()) << "the digitizer still waits for its own lift";
  EXPECT_TRUE(policy.mouseContactDown());
}

}  // namespace
}  // namespace orvelo
