/*
 * Tests of ActiveAuthorityCoordinator and SessionRoutingCoordinator. ActiveAuthorityCoordinator
 * picks one authority among connected devices and keeps a generation counter and a topology
 * generation counter. SessionRoutingCoordinator keeps a routing override tied to one exact
 * authority and topology generation, and hands out session IDs. Each connect, disconnect and
 * generation advance raises the generation, so an earlier authority reading no longer compares
 * equal. A counter pushed past its maximum leaves the coordinator exhausted for good.
 * IdentifySession staleness is checked against the same two values.
 */
#include "routing/SessionRouting.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/DisplayFixtures.h"

namespace orvelo {
namespace {

// Serves both as a device key and as a counter's starting value at the top of its range.
constexpr std::uint64_t kMaxKey = std::numeric_limits<std::uint64_t>::max();

// Serial-number keys that share vendor and product and differ only by component.
InstanceKey serial(std::string component) {
  return InstanceKey{InstanceKeyTier::serialNumber, 0x1234, 0x5678, std::move(component)};
}

// A connected device is a device key, an instance key and a connection ordinal.
ActiveAuthorityCoordinator::ConnectedDevice device(std::uint64_t key, std::uint64_t ordinal,
                                                   InstanceKey instance = serial("SN-1")) {
  return {DeviceKey{key}, std::move(instance), ordinal};
}

TEST(ActiveAuthorityTest, EarliestOrdinalHoldsAuthorityAndTiesGoToTheSmallerKey) {
  struct Case {
    const char* name;
    std::vector<ActiveAuthorityCoordinator::ConnectedDevice> devices;
    std::uint64_t expectedKey;
  };
  const Case cases[] = {
      {"ordinal 3 beats 5 though connected later", {device(1, 5), device(2, 3)}, 2},
      {"equal ordinals: smaller key", {device(9, 4), device(7, 4)}, 7},
      {"keys compare unsigned", {device(kMaxKey, 1), device(1ULL << 63, 1)}, 1ULL << 63},
  };
  for (const auto& c : cases) {
    ActiveAuthorityCoordinator coordinator;
    for (const auto& d : c.devices) coordinator.connect(d);
    const auto authority = coordinator.authority();
    ASSERT_TRUE(authority) << c.name;
    EXPECT_EQ(authority->deviceKey.raw, c.expectedKey) << c.name;
    // A default coordinator starts at generation 0 and each connect adds one, so two connects give
    // generation 2.
    EXPECT_EQ(authority->generation, c.devices.size()) << c.name;
    EXPECT_EQ(coordinator.authorityStatus(), AuthorityStatus::active(*authority)) << c.name;
  }
}

TEST(ActiveAuthorityTest, WithoutDevicesNoAuthorityButTheTopologyGenerationIsReported) {
  // Generation 10 and topology generation 4: connect, two disconnects and one more connect take
  // the generation to 14, while the topology generation stays at 4.
  ActiveAuthorityCoordinator coordinator(10, 4);
  coordinator.connect(device(1, 1));
  coordinator.disconnect(DeviceKey{1});
  coordinator.disconnect(DeviceKey{42});  // absent: still moves the generation
  EXPECT_FALSE(coordinator.authority());
  EXPECT_EQ(coordinator.routingContext(), (RoutingContext{AuthorityContext{AuthorityStatus::noActiveDevice(), 0}, 4}));
  coordinator.connect(device(2, 2));
  EXPECT_EQ(coordinator.authority()->generation, 14u);
}

TEST(ActiveAuthorityTest, AnyConnectionOrTopologyEventMakesAnEarlierReadingUnequal) {
  ActiveAuthorityCoordinator coordinator;
  coordinator.connect(device(1, 1));
  coordinator.connect(device(2, 2, serial("SN-2")));
  const auto before = *coordinator.authority();

  coordinator.disconnect(DeviceKey{2});
  const auto afterDisconnect = *coordinator.authority();
  EXPECT_EQ(afterDisconnect.deviceKey, before.deviceKey);
  // The same device keeps authority, but the disconnect raised the generation, so the reading is
  // unequal.
  EXPECT_NE(afterDisconnect, before);

  coordinator.topologyChanged();
  EXPECT_EQ(coordinator.topologyGeneration(), 1u);
  // topologyChanged raises both the topology generation and the authority generation.
  EXPECT_EQ(coordinator.authority()->generation, afterDisconnect.generation + 1);

  coordinator.advanceGeneration();
  // advanceGeneration raises only the authority generation.
  EXPECT_EQ(coordinator.topologyGeneration(), 1u);
  EXPECT_EQ(coordinator.authority()->generation, afterDisconnect.generation + 2);
}

TEST(ActiveAuthorityTest, MultiplicityCountsDevicesSharingTheActiveIdentity) {
  const InstanceKey shared{InstanceKeyTier::modelOnly, 0x1234, 0x5678, ""};
  ActiveAuthorityCoordinator coordinator;
  coordinator.connect(device(1, 1, shared));
  coordinator.connect(device(2, 2, shared));
  coordinator.connect(device(3, 3, serial("other")));
  // Devices 1 and 2 share the model-only key of authority device 1, so the multiplicity is 2;
  // device 3's key is not counted.
  EXPECT_EQ(coordinator.authorityContext().activeInstanceKeyMultiplicity, 2);
  coordinator.connect(device(2, 2, serial("replaced")));  // same key: the record is replaced
  EXPECT_EQ(coordinator.authorityContext().activeInstanceKeyMultiplicity, 1);
}

TEST(ActiveAuthorityTest, ACounterAtTheMaximumStaysThereAndRoutingFailsClosedForGood) {
  struct Case {
    const char* name;
    std::uint64_t generation;
    std::uint64_t topologyGeneration;
    void (*advance)(ActiveAuthorityCoordinator&);
  };
  const Case cases[] = {
      {"generation by connect", kMaxKey, 0, [](ActiveAuthorityCoordinator& c) { c.connect(device(5, 5)); }},
      {"generation by unidentified connection", kMaxKey, 0, [](ActiveAuthorityCoordinator& c) { c.advanceGeneration(); }},
      {"topology generation", 0, kMaxKey, [](ActiveAuthorityCoordinator& c) { c.topologyChanged(); }},
  };
  for (const auto& c : cases) {
    ActiveAuthorityCoordinator coordinator(c.generation, c.topologyGeneration);
    // In the first two cases this connect already pushes the generation past the maximum.
    coordinator.connect(device(1, 1));  // may already exhaust: the generation starts at the maximum
    c.advance(coordinator);
    EXPECT_EQ(coordinator.authorityStatus(), AuthorityStatus::exhausted()) << c.name;
    EXPECT_FALSE(coordinator.authority()) << c.name;
    EXPECT_EQ(coordinator.authorityContext(), (AuthorityContext{AuthorityStatus::exhausted(), 0})) << c.name;
    // The topology generation stays at its starting value, whether that is 0 or the maximum.
    EXPECT_EQ(coordinator.routingContext().topologyGeneration, c.topologyGeneration) << c.name;

    // Terminal: nothing brings the authority back.
    coordinator.disconnect(DeviceKey{1});
    coordinator.disconnect(DeviceKey{5});
    // Even a device with ordinal 0 does not restore an authority.
    coordinator.connect(device(8, 0));
    EXPECT_EQ(coordinator.authorityStatus(), AuthorityStatus::exhausted()) << c.name;
  }
}

class SessionRoutingTest : public ::testing::Test {
 protected:
  // The authority is fixed as device 1 with key SN-1 and ordinal 1, so only its generation varies
  // between calls.
  ActiveAuthority authority(std::uint64_t generation) const { return ActiveAuthority{DeviceKey{1}, serial("SN-1"), 1, generation}; }
  SessionRoutingOverride override(std::uint64_t generation, std::uint64_t topologyGeneration) const {
    // The override ties a selection of identity 1 at index 0 to that authority and to a topology
    // generation.
    return SessionRoutingOverride{authority(generation), DisplayTargetSelection{testing::displayIdentity(1), 0},
                                  topologyGeneration, SessionRoutingOverride::Reason::modelOnlyConfirmed, std::nullopt};
  }
  SessionRoutingCoordinator session;
};

TEST_F(SessionRoutingTest, CurrentKeepsOnlyTheOverrideOfThisAuthorityAndTopologyAndDropsAnyOtherForGood) {
  session.setOverride(override(3, 7));
  // current returns the override only while both the authority and the topology generation match.
  EXPECT_EQ(session.current(authority(3), 7), override(3, 7));
  EXPECT_EQ(session.current(authority(3), 8), std::nullopt);  // a newer topology generation
  // A mismatch clears the stored override rather than just hiding it.
  EXPECT_EQ(session.override(), std::nullopt);
  EXPECT_EQ(session.current(authority(3), 7), std::nullopt);  // and it does not come back

  session.setOverride(override(3, 7));
  EXPECT_EQ(session.current(authority(4), 7), std::nullopt);  // the same device, a newer generation
  EXPECT_EQ(session.override(), std::nullopt);
}

TEST_F(SessionRoutingTest, AuthorityChangeKeepsTheOverrideOnlyForExactlyItsAuthority) {
  session.setOverride(override(3, 7));
  // An equal authority keeps the override; a newer generation or no authority clears it.
  session.authorityChanged(authority(3));
  EXPECT_EQ(session.override(), override(3, 7));
  session.authorityChanged(authority(4));
  EXPECT_EQ(session.override(), std::nullopt);

  session.setOverride(override(3, 7));
  session.authorityChanged(std::nullopt);
  EXPECT_EQ(session.override(), std::nullopt);
}

TEST_F(SessionRoutingTest, SessionIdsCountFromTheStartAndStopAtTheMaximum) {
  EXPECT_EQ(session.takeSessionId(), 0u);
  EXPECT_EQ(session.takeSessionId(), 1u);
  // Starting one below the maximum, one ID is handed out and then none, while nextSessionId reads
  // the maximum, which is never handed out.
  SessionRoutingCoordinator nearEnd(kMaxKey - 1);
  EXPECT_EQ(nearEnd.takeSessionId(), kMaxKey - 1);
  EXPECT_EQ(nearEnd.takeSessionId(), std::nullopt);
  EXPECT_EQ(nearEnd.nextSessionId(), kMaxKey);
}

TEST_F(SessionRoutingTest, ASessionIsStaleWhenTheAuthorityOrTopologyMoved) {
  const IdentifySession identify{authority(3), 7, {}, IdentifyPurpose::stableDisplay(), 0};
  EXPECT_FALSE(IdentifySession::isStale(identify, authority(3), 7));
  EXPECT_TRUE(IdentifySession::isStale(identify, authority(4), 7));
  EXPECT_TRUE(IdentifySession::isStale(identify, authority(3), 8));
  // A session with no current authority counts as stale.
  EXPECT_TRUE(IdentifySession::isStale(identify, std::nullopt, 7));
}

}  // namespace
}  // namespace orvelo
