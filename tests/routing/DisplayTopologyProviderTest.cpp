// Reading the screens into a topology, and which reported display UUIDs the provider trusts over
// a sequence of screen configurations.
#include "routing/DisplayTopologyProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/SimDisplayServices.h"
#include "support/DisplayModelFixtures.h"

namespace orvelo {
namespace {

using Screen = SimDisplayServices::SimScreen;

constexpr const char* kShared = "6F1C2B3A-0000-4000-8000-00000000AAAA";
constexpr const char* kOther = "6F1C2B3A-0000-4000-8000-00000000BBBB";

// The "ZZZ" maker's model `product`.
DisplayModelKey model(std::uint16_t product) { return {testing::modelKey("ZZZ0001").manufacturer, product}; }

// An external display at a distinct place per runtime ID; `product` 0 with `vendor` 0 is a
// display that reports no model.
Screen screen(std::uint32_t id, std::optional<std::string> uuid, std::uint32_t product = 1,
              std::uint32_t vendor = model(1).manufacturer) {
  Screen s;
  s.frame = Rect(1920.0 * (id - 1), 0, 1920, 1080);
  s.name = "Display " + std::to_string(id);
  s.displayID = id;
  s.vendorNumber = vendor;
  s.modelNumber = product;
  s.uuid = std::move(uuid);
  return s;
}

DisplayIdentity identity(const char* text) { return *DisplayIdentity::fromString(text); }

PlistValue stored(PlistArray values) { return PlistValue(std::move(values)); }

class DisplayTopologyProviderTest : public ::testing::Test {
 protected:
  // A provider over the scripted screens that remembers in `defaults`.
  std::unique_ptr<DisplayTopologyProvider> provider(bool withDefaults = true) {
    auto made = std::make_unique<DisplayTopologyProvider>(displays, nullptr);
    if (withDefaults) made->useConfirmedTouchDisplayModels(defaults);
    return made;
  }
  // The trusted identity of each display of the current topology.
  static std::vector<std::optional<DisplayIdentity>> identities(DisplayTopologyProvider& p) {
    std::vector<std::optional<DisplayIdentity>> out;
    for (const auto& d : p.current().displays()) out.push_back(d.identity);
    return out;
  }
  void confirm(const char* uuid, DisplayModelKey key) {
    ASSERT_TRUE(defaults.set(DisplayIdentityContinuity::preferenceKey(identity(uuid)),
                             stored({PlistValue(key.manufacturer), PlistValue(key.product)})));
  }

  std::shared_ptr<SimDisplayServices> displays = std::make_shared<SimDisplayServices>();
  KeyValueStore defaults = KeyValueStore::inMemory();
};

TEST_F(DisplayTopologyProviderTest, ReadsEveryScreenWithWhatTheDisplayServicesReport) {
  Screen builtin = screen(7, "6f1c2b3a-0000-4000-8000-00000000aaaa", 0x0012, testing::modelKey("ZZZ0012").manufacturer);
  builtin.builtin = true;
  builtin.rotation = 90;
  builtin.name = "Built-in Panel";
  Screen bare;  // a screen without a display ID: nothing else can be asked of it
  bare.frame = Rect(0, 1080, 800, 600);
  bare.name = "Projector";
  Screen badUuid = screen(9, "not a uuid", 0, 0);
  displays->setScreens({builtin, bare, badUuid});

  const auto catalog = std::make_shared<const DisplayModelCatalog>(testing::displayModelFixture());
  DisplayTopologyProvider named(displays, catalog);
  const auto topology = named.current();
  ASSERT_EQ(topology.displays().size(), 3u);

  const DisplayInfo& first = topology.displays()[0];
  EXPECT_EQ(first.identity, identity(kShared));
  EXPECT_EQ(first.reportedIdentity, identity(kShared));
  EXPECT_EQ(first.runtimeID, 7u);
  EXPECT_EQ(first.modelKey, testing::modelKey("ZZZ0012"));
  EXPECT_EQ(first.isBuiltin, true);
  EXPECT_EQ(first.rotationDegrees, 90);
  EXPECT_EQ(first.systemName, "Built-in Panel");
  EXPECT_EQ(first.name, catalog->presentationName(testing::modelKey("ZZZ0012"), "Built-in Panel"));
  EXPECT_NE(first.name, "Built-in Panel");  // the catalog named it

  const DisplayInfo expectedBare(Rect(0, 1080, 800, 600), std::nullopt, "Projector");
  EXPECT_EQ(topology.displays()[1], expectedBare);

  const DisplayInfo& third = topology.displays()[2];
  EXPECT_EQ(third.identity, std::nullopt);
  EXPECT_EQ(third.modelKey, std::nullopt);  // vendor 0 is no EDID maker
  EXPECT_EQ(third.isBuiltin, false);
  EXPECT_EQ(third.name, "Display 9");

  // Without a catalog the window system's name stands.
  EXPECT_EQ(DisplayTopologyProvider(displays, nullptr).current().displays()[0].name, "Built-in Panel");

  // The catalog's names are remembered by model key and system name: a screen that changes
  // either is named afresh.
  displays->scriptedScreens()[0].vendorNumber = 0;
  displays->scriptedScreens()[2].name = "Display 10";
  const auto changed = named.current();
  EXPECT_EQ(changed.displays()[0].name, "Built-in Panel");
  EXPECT_EQ(changed.displays()[2].name, "Display 10");
}

TEST_F(DisplayTopologyProviderTest, KeepsOnlyQuarterTurnsTheServicesStateAsWholeDegrees) {
  const struct {
    double reported;
    std::optional<std::int64_t> rotation;
  } cases[] = {
      {0, 0},
      {270, 270},
      {-90, 270},
      {450, 90},
      {-720, 0},
      {45, std::nullopt},
      {90.5, std::nullopt},
      {std::nan(""), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {1e300, std::nullopt},
      {-9223372036854775808.0, std::nullopt},  // -2^63 is whole and in range, but not a quarter turn
  };
  auto p = provider(false);
  for (const auto& c : cases) {
    Screen s = screen(1, std::nullopt);
    s.rotation = c.reported;
    displays->setScreens({s});
    EXPECT_EQ(p->current().displays()[0].rotationDegrees, c.rotation) << c.reported;
  }
}

TEST_F(DisplayTopologyProviderTest, ASharedUuidStaysOnlyWithTheRuntimeDisplayThatLastCarriedIt) {
  const struct {
    const char* name;
    std::vector<Screen> afterUnplug;
    bool keeps;
  } cases[] = {
      {"the display that carried it alone before stays", {screen(1, kShared)}, true},
      {"the display that joined later stays", {screen(2, kShared)}, false},
      {"a new display reuses the runtime ID of the gone one", {screen(3, kShared), screen(1, kOther)}, false},
  };
  for (const auto& c : cases) {
    displays->setScreens({screen(1, kShared)});
    auto p = provider();
    EXPECT_EQ(identities(*p), (std::vector<std::optional<DisplayIdentity>>{identity(kShared)})) << c.name;

    // An identical monitor arrives: both carry the UUID, which from now on is shared.
    displays->setScreens({screen(1, kShared), screen(2, kShared)});
    EXPECT_EQ(identities(*p), (std::vector<std::optional<DisplayIdentity>>{identity(kShared), identity(kShared)}))
        << c.name;

    displays->setScreens(c.afterUnplug);
    const auto topology = p->current();
    EXPECT_EQ(topology.displays()[0].identity.has_value(), c.keeps) << c.name;
    EXPECT_EQ(topology.displays()[0].reportedIdentity, identity(kShared)) << c.name;
  }
}

TEST_F(DisplayTopologyProviderTest, AConfirmedModelThatNoCarrierShowsWithdrawsTheUuid) {
  // Confirmed for product 1, now on product 2: withdrawn, and shared for good, so even the
  // confirmed model on a new runtime display does not get it back.
  confirm(kShared, model(1));
  displays->setScreens({screen(1, kShared, 2)});
  auto p = provider();
  auto topology = p->current();
  EXPECT_EQ(topology.displays()[0].identity, std::nullopt);
  EXPECT_EQ(topology.displays()[0].reportedIdentity, identity(kShared));
  displays->setScreens({screen(2, kShared, 1)});
  EXPECT_EQ(identities(*p)[0], std::nullopt);

  // A carrier without a model (or with product 0) proves nothing against the UUID: it loses it,
  // but the confirmed model brings it back.
  for (const Screen& modelless : {screen(1, kShared, 0, 0), screen(1, kShared, 0)}) {
    displays->setScreens({modelless});
    p = provider();
    EXPECT_EQ(identities(*p)[0], std::nullopt);
    displays->setScreens({screen(2, kShared, 1)});
    EXPECT_EQ(identities(*p)[0], identity(kShared));
  }
}

TEST_F(DisplayTopologyProviderTest, AUuidSeenOnOneModelAndThenAnotherIsWithdrawn) {
  displays->setScreens({screen(1, kShared, 1)});
  auto p = provider();
  EXPECT_EQ(identities(*p)[0], identity(kShared));
  displays->setScreens({screen(1, kShared, 2)});
  EXPECT_EQ(identities(*p)[0], std::nullopt);
  // Shared from then on, and with no runtime display recorded for it.
  displays->setScreens({screen(1, kShared, 1)});
  EXPECT_EQ(identities(*p)[0], std::nullopt);

  // Installing the defaults starts over: nothing learned before survives.
  p->useConfirmedTouchDisplayModels(defaults);
  displays->setScreens({screen(1, kShared, 2)});
  EXPECT_EQ(identities(*p)[0], identity(kShared));
}

TEST_F(DisplayTopologyProviderTest, ReadsEachStoredModelOnceAndAnUnchangedScreenListNotAgain) {
  confirm(kShared, model(1));
  displays->setScreens({screen(1, kShared, 1)});
  auto p = provider();
  const auto first = p->current();
  EXPECT_EQ(first.displays()[0].identity, identity(kShared));

  // A stored value changed after its first read is not read again, neither for the same
  // screens nor for new ones.
  confirm(kShared, model(2));
  EXPECT_EQ(p->current(), first);
  displays->scriptedScreens()[0].frame.origin.x = 100;
  EXPECT_EQ(identities(*p)[0], identity(kShared));

  // A new process reads the new value.
  EXPECT_EQ(identities(*provider())[0], std::nullopt);
}

TEST_F(DisplayTopologyProviderTest, IgnoresStoredValuesThatAreNotTwoWholeNumbersOfAValidModel) {
  const std::uint16_t maker = model(1).manufacturer;
  const struct {
    const char* name;
    PlistValue value;
    bool used;
  } cases[] = {
      {"the confirmed model", stored({PlistValue(maker), PlistValue(2)}), true},
      {"whole reals", stored({PlistValue(double(maker)), PlistValue(2.0)}), true},
      {"a text element", stored({PlistValue("ZZZ"), PlistValue(2)}), false},
      {"product 0", stored({PlistValue(maker), PlistValue(0)}), false},
      {"three elements", stored({PlistValue(maker), PlistValue(2), PlistValue(6)}), false},
      {"one element", stored({PlistValue(maker)}), false},
      {"not an EDID maker", stored({PlistValue(0x8000 | maker), PlistValue(2)}), false},
      {"a product beyond 16 bits", stored({PlistValue(maker), PlistValue(0x10002)}), false},
      {"a negative number", stored({PlistValue(-1), PlistValue(2)}), false},
      {"beyond 32 bits", stored({PlistValue(maker + (std::int64_t{1} << 32)), PlistValue(2)}), false},
      {"a fraction", stored({PlistValue(maker), PlistValue(2.5)}), false},
      {"a Boolean", stored({PlistValue(maker), PlistValue(true)}), false},
      {"not an array", PlistValue(maker), false},
  };
  for (const auto& c : cases) {
    defaults = KeyValueStore::inMemory();
    ASSERT_TRUE(defaults.set(DisplayIdentityContinuity::preferenceKey(identity(kShared)), c.value));
    // The display shows product 1; a usable stored product 2 withdraws its UUID.
    displays->setScreens({screen(1, kShared, 1)});
    EXPECT_EQ(identities(*provider())[0].has_value(), !c.used) << c.name;
    // Nothing is deleted or rewritten.
    EXPECT_EQ(defaults.object(DisplayIdentityContinuity::preferenceKey(identity(kShared))), c.value) << c.name;
  }
}

TEST_F(DisplayTopologyProviderTest, RemembersAConfirmedDisplayOnceAndOnlyWhenItIsTrustworthy) {
  const std::string key = DisplayIdentityContinuity::preferenceKey(identity(kShared));
  ASSERT_EQ(key.size(), std::string("confirmedTouchDisplayModel.").size() + 64);
  EXPECT_EQ(key.rfind("confirmedTouchDisplayModel.", 0), 0u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef", 27), std::string::npos);

  displays->setScreens({screen(1, kShared, 1)});
  auto p = provider();
  const DisplayInfo display = p->current().displays()[0];
  p->rememberConfirmedDisplay(display);
  EXPECT_EQ(defaults.object(key), stored({PlistValue(model(1).manufacturer), PlistValue(1)}));
  // A model confirmed once is not written again in this process.
  ASSERT_TRUE(defaults.remove(key));
  p->rememberConfirmedDisplay(display);
  EXPECT_FALSE(defaults.contains(key));

  // A later process withdraws the UUID from another model.
  confirm(kShared, model(1));
  displays->setScreens({screen(1, kShared, 2)});
  EXPECT_EQ(identities(*provider())[0], std::nullopt);
}

TEST_F(DisplayTopologyProviderTest, RefusesToRememberWhatIsNotAConfirmedTrustworthyDisplay) {
  const std::string key = DisplayIdentityContinuity::preferenceKey(identity(kShared));
  const struct {
    const char* name;
    std::vector<Screen> screens;
    // Picks the display to remember after the screens were read.
    DisplayInfo (*pick)(const DisplayTopology&);
  } cases[] = {
      {"a shared UUID", {screen(1, kShared), screen(2, kShared)}, [](const DisplayTopology& t) { return t.displays()[0]; }},
      {"a display without model", {screen(1, kShared, 0, 0)}, [](const DisplayTopology& t) { return t.displays()[0]; }},
      {"product 0", {screen(1, kShared, 0)}, [](const DisplayTopology& t) { return t.displays()[0]; }},
      {"a display of an older topology",
       {screen(1, kShared, 1)},
       [](const DisplayTopology& t) {
         DisplayInfo moved = t.displays()[0];
         moved.appKitFrame.origin.y = 5;
         return moved;
       }},
  };
  for (const auto& c : cases) {
    defaults = KeyValueStore::inMemory();
    displays->setScreens(c.screens);
    auto p = provider();
    p->rememberConfirmedDisplay(c.pick(p->current()));
    EXPECT_FALSE(defaults.contains(key)) << c.name;
  }
}

TEST_F(DisplayTopologyProviderTest, ResolvesASelectionInTheCurrentTopology) {
  displays->setScreens({screen(1, kOther), screen(2, kShared)});
  auto p = provider();
  const auto resolved = p->resolve(DisplayTargetSelection{identity(kShared), 0});
  EXPECT_EQ(resolved.topology, p->current());
  EXPECT_EQ(resolved.resolution, DisplayTargetResolution::matchedIdentity(1));
  EXPECT_EQ(resolved.appKitFrame, Rect(1920, 0, 1920, 1080));
  EXPECT_EQ(resolved.cgEventFrame, Rect(1920, 0, 1920, 1080));
}

}  // namespace
}  // namespace orvelo
