/*
 * Tests how the wizard offers a choice of target display. `WizardDisplaySelection::make` turns a
 * display topology, the touchscreen options, an optional recommendation, the current epoch,
 * whether a finger is down, a message and whether badges can be shown into tile buttons and footer
 * facts. `NumberedDisplays::of` decides which display numbers get badges. `refusal` picks the text
 * for a choice that was not applied, and `afterLayoutChange` decides whether a layout change
 * warns. The `layout` and `option` fixtures build the displays and options the cases share.
 */
#include "app/setup/TouchSetupWizardDisplayChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/DisplayFixtures.h"

namespace orvelo {
namespace {

using testing::display;
using testing::displayIdentity;
using testing::topology;

// Places `count` displays of 1920x1080 side by side from the left, each with identity, number and
// name taken from n. For example, `layout(3)` puts "Panel 3" at x = 3840.
DisplayTopology layout(unsigned count) {
  std::vector<DisplayInfo> displays;
  for (unsigned n = 1; n <= count; ++n) {
    // The y coordinate is 0 for every display, so the layout is a single row.
    displays.push_back(display(Rect{{1920.0 * (n - 1), 0}, {1920, 1080}}, displayIdentity(n), n, "Panel " + std::to_string(n)));
  }
  return topology(std::move(displays));
}

// Targets the stable identity of display `number`, so an option's number matches the display of
// the same number in `layout`. An empty name falls back to "Panel n".
TouchscreenDisplayOption option(unsigned number, std::string name = {}) {
  return {TouchscreenDisplayTarget::stable(displayIdentity(number)), name.empty() ? "Panel " + std::to_string(number) : name,
          number, std::nullopt, false};
}

TEST(TouchSetupWizardDisplayChoice, ASingleDisplayIsChosenByNameWithoutNumbers) {
  const auto one = layout(1);
  const std::vector<TouchscreenDisplayOption> options = {option(1)};
  const auto selection = WizardDisplaySelection::make(one, options, std::nullopt, Uuid::random(), false, std::nullopt, true);
  ASSERT_EQ(selection.buttons.size(), 1u);
  EXPECT_EQ(selection.buttons[0].label, "Panel 1");
  EXPECT_TRUE(selection.buttons[0].enabled);
  // With only one display, the label carries no "Display n" prefix and no badges are offered, even
  // though a choice is needed and there is an epoch.
  EXPECT_FALSE(selection.showsDisplayNumbersButton);
  EXPECT_EQ(NumberedDisplays::of(true, Uuid::random(), one, options), std::nullopt);
}

TEST(TouchSetupWizardDisplayChoice, SeveralDisplaysAreNumberedAndTheRecommendationStandsUnderItsTile) {
  const auto three = layout(3);
  // Display 2 has no option, so the three displays give only two tiles. Option 3 carries its own
  // name instead of the "Panel 3" fallback.
  const std::vector<TouchscreenDisplayOption> options = {option(1), option(3, "Display 3")};
  const SetupCheckSession::WizardDisplayRecommendation recommended{options[1].id, "Listed as a touchscreen"};
  const auto epoch = Uuid::random();
  const auto selection =
      WizardDisplaySelection::make(three, options, recommended, epoch, false, std::string("Layout changed."), true);
  ASSERT_EQ(selection.buttons.size(), 2u);
  // With several displays, an option named after its panel gets a "Display n · " prefix. The
  // custom-named option 3 is shown without that prefix.
  EXPECT_EQ(selection.buttons[0].label, "Display 1 · Panel 1");
  EXPECT_EQ(selection.buttons[0].reason, std::nullopt);
  EXPECT_EQ(selection.buttons[0].accessibilityLabel(), "Display 1 · Panel 1");
  EXPECT_EQ(selection.buttons[1].label, "Display 3");
  // The recommendation's reason is not part of the visible label; it is appended to the
  // accessibility label after ". ".
  EXPECT_EQ(selection.buttons[1].accessibilityLabel(), "Display 3. Listed as a touchscreen");
  EXPECT_EQ(selection.message, "Layout changed.");
  EXPECT_EQ(selection.guidance, touchSelectionGuidance(three, options));
  EXPECT_TRUE(selection.showsDisplayNumbersButton);
  // The numbers come from the options, so display 2, which has no tile, gets no number.
  EXPECT_EQ(selection.displayNumbers(), (std::set<std::int64_t>{1, 3}));

  const auto numbered = NumberedDisplays::of(true, epoch, three, options);
  ASSERT_TRUE(numbered);
  // `NumberedDisplays` compares by epoch, topology and the number set, here {1, 3}.
  EXPECT_EQ(*numbered, (NumberedDisplays{epoch, three, {1, 3}}));
  // Each of the three following lines removes one condition, and each removal alone yields no
  // badges.
  EXPECT_EQ(NumberedDisplays::of(false, epoch, three, options), std::nullopt) << "no choice needed";
  EXPECT_EQ(NumberedDisplays::of(true, std::nullopt, three, options), std::nullopt) << "no epoch";
  EXPECT_EQ(NumberedDisplays::of(true, epoch, three, {}), std::nullopt) << "nothing to choose";

  EXPECT_FALSE(WizardDisplaySelection::make(three, options, std::nullopt, epoch, false, std::nullopt, false)
                   .showsDisplayNumbersButton)
      << "no way to show the badges";
  // Even with a message passed in, an empty option list drops that message and the badge button.
  const auto empty = WizardDisplaySelection::make(three, {}, std::nullopt, epoch, false, std::string("Layout changed."), true);
  EXPECT_EQ(empty.message, std::nullopt) << "the message explains tiles; without tiles the guidance does";
  EXPECT_FALSE(empty.showsDisplayNumbersButton);
}

TEST(TouchSetupWizardDisplayChoice, TilesAreDisabledWithoutAnEpochOrWhileAFingerIsDown) {
  const auto two = layout(2);
  const std::vector<TouchscreenDisplayOption> options = {option(1), option(2)};
  struct Case {
    std::optional<Uuid> epoch;
    bool touching;
    bool enabled;
  };
  // There are three cases: an epoch with no touch enables the tiles, a missing epoch disables
  // them, and a touch in progress disables them.
  for (const auto& c : {Case{Uuid::random(), false, true}, Case{std::nullopt, false, false}, Case{Uuid::random(), true, false}}) {
    const auto selection = WizardDisplaySelection::make(two, options, std::nullopt, c.epoch, c.touching, std::nullopt, true);
    for (const auto& button : selection.buttons) EXPECT_EQ(button.enabled, c.enabled) << c.touching;
  }
}

TEST(TouchSetupWizardDisplayChoice, ARefusalNamesWhatChangedSinceTheChoiceWasDrawn) {
  const auto drawn = layout(2);
  const auto moved = layout(3);
  const auto epoch = Uuid::random();
  struct Case {
    std::optional<Uuid> drawnEpoch;
    std::optional<Uuid> currentEpoch;
    std::optional<DisplayTopology> observed;
    std::string_view message;
  };
  // An epoch mismatch, including one side missing, yields `kConnectionChanged` even when the
  // topology also moved. `kLayoutChanged` needs equal epochs and a different observed topology.
  // Two missing epochs count as equal.
  const std::vector<Case> cases = {
      {epoch, epoch, drawn, WizardDisplaySelection::kChoiceNotApplied},
      {std::nullopt, std::nullopt, drawn, WizardDisplaySelection::kChoiceNotApplied},
      {epoch, epoch, moved, WizardDisplaySelection::kLayoutChanged},
      {epoch, Uuid::random(), moved, WizardDisplaySelection::kConnectionChanged},
      {epoch, std::nullopt, drawn, WizardDisplaySelection::kConnectionChanged},
      {std::nullopt, epoch, drawn, WizardDisplaySelection::kConnectionChanged},
  };
  for (const auto& c : cases) {
    // Every case compares against the same drawn topology, `layout(2)`; only the observed topology
    // varies.
    EXPECT_EQ(WizardDisplaySelection::refusal(c.drawnEpoch, c.currentEpoch, drawn, c.observed), c.message);
  }
}

TEST(TouchSetupWizardDisplayChoice, ALayoutChangeWarnsOnlyWhileAChoiceAmongSeveralDisplaysIsOpen) {
  const std::vector<TouchscreenDisplayOption> options = {option(1)};
  // A warning needs a choice in progress, more than one display and at least one option. Each of
  // the next three lines drops one of these conditions.
  EXPECT_EQ(WizardDisplaySelection::afterLayoutChange(true, layout(2), options), WizardDisplaySelection::kDisplaysChanged);
  EXPECT_EQ(WizardDisplaySelection::afterLayoutChange(false, layout(2), options), std::nullopt);
  EXPECT_EQ(WizardDisplaySelection::afterLayoutChange(true, layout(1), options), std::nullopt);
  EXPECT_EQ(WizardDisplaySelection::afterLayoutChange(true, layout(2), {}), std::nullopt);
}

}  // namespace
}  // namespace orvelo
