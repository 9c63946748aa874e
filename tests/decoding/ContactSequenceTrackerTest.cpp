/*
 * Tests a tracker that keeps the latest contact count per device and reports when a new touch
 * sequence begins. observe returns true only when the summed total rises from zero. A count of
 * zero or below drops a device's entry. remove and forceIdle take devices out, and the total stops
 * at the int64 maximum instead of wrapping.
 */
#include "decoding/ContactSequenceTracker.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace orvelo {
namespace {

TEST(ContactSequenceTracker, NewSequenceOnlyWhenTotalRisesFromZero) {
  ContactSequenceTracker<std::string> tracker;
  EXPECT_EQ(tracker.globalActiveContacts(), 0);

  EXPECT_TRUE(tracker.observe("A", 2));
  EXPECT_FALSE(tracker.observe("B", 1)) << "a sequence is already running";
  // observe replaces a device's count rather than adding to it. A's 2 plus B's 1 gives 3, and once
  // A reports 3 instead, 3 + 1 gives 4.
  EXPECT_EQ(tracker.globalActiveContacts(), 3);
  EXPECT_FALSE(tracker.observe("A", 3)) << "a changed count is not a new sequence";
  EXPECT_EQ(tracker.globalActiveContacts(), 4);

  EXPECT_FALSE(tracker.observe("A", 0));
  EXPECT_FALSE(tracker.perDevice().contains("A")) << "a count of 0 removes the entry";
  EXPECT_FALSE(tracker.observe("B", -4));
  EXPECT_TRUE(tracker.perDevice().empty()) << "a negative count removes the entry too";
  EXPECT_FALSE(tracker.observe("B", 0)) << "staying idle starts nothing";

  // Both entries are gone, so the total is 0 again and the rise to 1 counts as a new start.
  EXPECT_TRUE(tracker.observe("B", 1)) << "every device went to 0, so this starts a new sequence";
}

TEST(ContactSequenceTracker, RemoveAndForceIdle) {
  ContactSequenceTracker<int> tracker;
  EXPECT_FALSE(tracker.remove(7)) << "unknown device";

  tracker.observe(1, 2);
  tracker.observe(2, 1);
  EXPECT_TRUE(tracker.remove(1));
  EXPECT_EQ(tracker.globalActiveContacts(), 1);
  EXPECT_FALSE(tracker.remove(1)) << "already gone";
  EXPECT_FALSE(tracker.observe(1, 1)) << "device 2 still holds a contact";

  // Nearly a thousand devices grow the map's bucket table, so the later bucket check can tell
  // released storage from a map that was only cleared.
  for (int device = 10; device < 1000; ++device) tracker.observe(device, 1);
  tracker.forceIdle();
  EXPECT_EQ(tracker.globalActiveContacts(), 0);
  EXPECT_TRUE(tracker.perDevice().empty());
  EXPECT_EQ(tracker.perDevice().bucket_count(), ContactSequenceTracker<int>().perDevice().bucket_count())
      << "forceIdle releases the storage instead of keeping the buckets of a busy moment";
  EXPECT_TRUE(tracker.observe(2, 1)) << "after forceIdle the next contact starts a sequence";
}

TEST(ContactSequenceTracker, HugeCountsSaturateInsteadOfOverflowing) {
  ContactSequenceTracker<int> tracker;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Two maximal counts would overflow a signed 64-bit sum, and the test expects the total to stay
  // at kMax.
  EXPECT_TRUE(tracker.observe(1, kMax));
  EXPECT_FALSE(tracker.observe(2, kMax));
  EXPECT_EQ(tracker.globalActiveContacts(), kMax);
}

}  // namespace
}  // namespace orvelo
