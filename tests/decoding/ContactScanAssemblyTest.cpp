// Scans split over several reports: one frame per scan, contacts named by Contact Identifier,
// a lost continuation costing at most one frame and never holding a finger down.

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "decoding/ContactScanAssembly.h"

namespace orvelo {
namespace {

using Slot = ContactScanAssembly::SlotContact;
using Contacts = std::vector<std::pair<int, int>>;  // (contactID, x), sorted

Slot down(std::uint8_t id, std::uint16_t x) { return {id, true, x, 100}; }
Slot up(std::uint8_t id) { return {id, false, 0, 0}; }
const Slot kPadding{};

Contacts contactsOf(const std::optional<TouchFrame>& frame) {
  Contacts out;
  if (frame) {
    for (const auto& p : *frame) out.emplace_back(p.contactID, p.x);
  }
  return out;
}

TEST(ContactScanAssembly, CapacityIsTheDeclaredMaximumCappedAndNeverBelowTheSlots) {
  struct Case {
    std::size_t slots;
    std::optional<std::int64_t> countMaximum;
    std::optional<std::int64_t> countMax;
    std::int64_t capacity;
  };
  for (const auto& c : std::vector<Case>{{2, 10, 255, 10},
                                         {2, std::nullopt, 5, 5},
                                         {3, std::nullopt, 255, ContactScanAssembly::kMaxCapacity},
                                         {10, 2, 10, 10},
                                         {2, std::nullopt, std::nullopt, 2}}) {
    EXPECT_EQ(ContactScanAssembly::capacityOf(c.slots, c.countMaximum, c.countMax), c.capacity)
        << c.slots << " slots";
  }
}

// Five fingers on two slots: three reports make one frame, published when the last arrives.
TEST(ContactScanAssembly, OneFramePerScanKeyedByIdentifier) {
  ContactScanAssembly scans(2, 10);
  ASSERT_TRUE(scans.takes(5));
  const std::vector<Slot> first{down(7, 10), down(2, 20)};
  const std::vector<Slot> second{down(9, 30), down(4, 40)};
  const std::vector<Slot> last{down(0, 50), kPadding};
  EXPECT_FALSE(scans.observe(5, 1, first).completed);
  EXPECT_TRUE(scans.awaitsReport());
  EXPECT_FALSE(scans.observe(0, 1, second).completed);
  const auto frames = scans.observe(0, 1, last);
  EXPECT_FALSE(frames.interrupted);
  EXPECT_EQ(contactsOf(frames.completed), (Contacts{{0, 50}, {2, 20}, {4, 40}, {7, 10}, {9, 30}}));
  EXPECT_FALSE(scans.awaitsReport());

  // While those contacts are down, a report that fits its slots is a scan of its own; lifted
  // contacts leave the frame, and once none is down such reports are no longer taken.
  EXPECT_TRUE(scans.takes(2));
  EXPECT_EQ(contactsOf(scans.observe(2, 2, std::vector<Slot>{down(7, 11), up(2)}).completed), (Contacts{{7, 11}}));
  EXPECT_EQ(contactsOf(scans.observe(1, 3, std::vector<Slot>{up(7), kPadding}).completed), Contacts{});
  EXPECT_FALSE(scans.takes(2));
  EXPECT_TRUE(scans.takes(3));
}

// A parallel layout (capacity within its slots) never splits a scan.
TEST(ContactScanAssembly, AParallelLayoutTakesNothing) {
  ContactScanAssembly scans(10, 10);
  EXPECT_FALSE(scans.splitsScans());
  EXPECT_FALSE(scans.takes(10));
  EXPECT_FALSE(scans.takes(11));
}

// Three fingers on two slots, the second report of one scan lost: the next scan publishes the
// cut one with the missing finger where it was, then its own frame is complete again.
TEST(ContactScanAssembly, ALostContinuationCostsOneFrame) {
  ContactScanAssembly scans(2, 5);
  scans.observe(3, 10, std::vector<Slot>{down(1, 10), down(2, 20)});
  EXPECT_EQ(contactsOf(scans.observe(0, 10, std::vector<Slot>{down(3, 30), kPadding}).completed),
            (Contacts{{1, 10}, {2, 20}, {3, 30}}));

  scans.observe(3, 11, std::vector<Slot>{down(1, 11), down(2, 21)});  // its continuation is lost
  const auto next = scans.observe(3, 12, std::vector<Slot>{down(1, 12), down(2, 22)});
  EXPECT_EQ(contactsOf(next.interrupted), (Contacts{{1, 11}, {2, 21}, {3, 30}}));
  EXPECT_FALSE(next.completed);
  EXPECT_EQ(contactsOf(scans.observe(0, 12, std::vector<Slot>{down(3, 32), kPadding}).completed),
            (Contacts{{1, 12}, {2, 22}, {3, 32}}));
}

// A continuation of another scan than the open one (its Scan Time differs) cuts the open scan
// short and cannot add a contact.
TEST(ContactScanAssembly, AContinuationOfAnotherScanCutsTheOpenOne) {
  ContactScanAssembly scans(2, 5);
  scans.observe(3, 10, std::vector<Slot>{down(1, 10), down(2, 20)});
  const auto frames = scans.observe(0, 11, std::vector<Slot>{down(3, 30), kPadding});
  EXPECT_EQ(contactsOf(frames.interrupted), (Contacts{{1, 10}, {2, 20}}));
  EXPECT_FALSE(frames.completed);
  EXPECT_FALSE(scans.awaitsReport());
}

// The last scan's continuation, which lifts the fingers, is lost and nothing follows: the scan
// wait publishes what arrived with the missing finger kept, and one more wait lets it go.
TEST(ContactScanAssembly, ALostLiftNeverHoldsAFingerDown) {
  ContactScanAssembly scans(2, 5);
  scans.observe(3, 10, std::vector<Slot>{down(1, 10), down(2, 20)});
  scans.observe(0, 10, std::vector<Slot>{down(3, 30), kPadding});
  scans.observe(3, 11, std::vector<Slot>{up(1), up(2)});
  ASSERT_TRUE(scans.awaitsReport());
  EXPECT_EQ(contactsOf(scans.scanWaitElapsed()), (Contacts{{3, 30}}));
  ASSERT_TRUE(scans.awaitsReport());
  EXPECT_EQ(contactsOf(scans.scanWaitElapsed()), Contacts{});
  EXPECT_FALSE(scans.awaitsReport());
  EXPECT_FALSE(scans.takes(2));
}

// A late continuation after its scan was published may confirm a lift, never move or add.
TEST(ContactScanAssembly, AStrayContinuationOnlyLifts) {
  ContactScanAssembly scans(2, 5);
  scans.observe(3, 10, std::vector<Slot>{down(1, 10), down(2, 20)});
  scans.observe(0, 10, std::vector<Slot>{down(3, 30), kPadding});
  const auto moved = scans.observe(0, 10, std::vector<Slot>{down(3, 99), kPadding});
  EXPECT_FALSE(moved.completed);
  EXPECT_EQ(contactsOf(scans.observe(0, 10, std::vector<Slot>{up(3), kPadding}).completed),
            (Contacts{{1, 10}, {2, 20}}));
}

// A count above what the controller can track is unreadable: the report opens nothing.
TEST(ContactScanAssembly, ACountAboveTheCapacityIsDropped) {
  ContactScanAssembly scans(2, 5);
  const auto frames = scans.observe(6, 1, std::vector<Slot>{down(1, 10), down(2, 20)});
  EXPECT_FALSE(frames.interrupted);
  EXPECT_FALSE(frames.completed);
  EXPECT_FALSE(scans.awaitsReport());
}

// A single-slot controller before its proof: every report comes here, and of two fingers only the
// first down shows, until it lifts; the second shows only after every finger was up.
TEST(ContactScanAssembly, OneSlotFollowsTheFirstFingerDown) {
  ContactScanAssembly scans(1, 10, true);
  ASSERT_TRUE(scans.takes(1));
  ASSERT_TRUE(scans.takes(0));
  EXPECT_EQ(contactsOf(scans.observe(1, std::nullopt, std::vector<Slot>{down(4, 10)}).completed), (Contacts{{4, 10}}));
  // The second finger lands, carried first.
  scans.observe(2, std::nullopt, std::vector<Slot>{down(1, 50)});
  EXPECT_EQ(contactsOf(scans.observe(0, std::nullopt, std::vector<Slot>{down(4, 11)}).completed), (Contacts{{4, 11}}));
  scans.observe(2, std::nullopt, std::vector<Slot>{down(1, 51)});
  EXPECT_EQ(contactsOf(scans.observe(0, std::nullopt, std::vector<Slot>{up(4)}).completed), Contacts{});
  // The other finger alone is still left out until it lifts too.
  EXPECT_EQ(contactsOf(scans.observe(1, std::nullopt, std::vector<Slot>{down(1, 52)}).completed), Contacts{});
  EXPECT_EQ(contactsOf(scans.observe(1, std::nullopt, std::vector<Slot>{up(1)}).completed), Contacts{});
  EXPECT_EQ(contactsOf(scans.observe(1, std::nullopt, std::vector<Slot>{down(1, 60)}).completed), (Contacts{{1, 60}}));

  // Two fingers landing in one scan: the one carried first is followed.
  ContactScanAssembly fresh(1, 10, true);
  fresh.observe(2, std::nullopt, std::vector<Slot>{down(7, 70)});
  EXPECT_EQ(contactsOf(fresh.observe(0, std::nullopt, std::vector<Slot>{down(3, 30)}).completed), (Contacts{{7, 70}}));
}

}  // namespace
}  // namespace orvelo
