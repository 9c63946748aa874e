/*
 * Checks the readout parts of the touch setup wizard: whether the contact area shows a press
 * signal or the touch map, how a hybrid preview frame takes the place of the live frame and the
 * finger dots, how many indicator dots light up, what compact mode changes, and where touching
 * contacts land on the map. Each test fills a TouchSetupWizardTexts value through designated
 * initializers, passes it and a frame to a TouchSetupWizardReadout function, and compares the
 * result against fixed values.
 */
#include "app/setup/TouchSetupWizardReadout.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvelo {
namespace {

using ReadoutFacts = TouchSetupWizardTexts;
using ReadoutStep = TouchSetupWizardStep::Kind;
using ReadoutSignal = TouchSetupWizardTexts::TouchSignal;

// What the readout shows, in a word: the press signal's text, or "map".
std::string readoutShown(const WizardContactReadout& readout) {
  // The readout is a variant, and get_if returns null unless it holds a WizardPressSignal, so
  // every other alternative comes back as the single word "map".
  if (const auto* signal = std::get_if<WizardPressSignal>(&readout)) return std::string(signal->text);
  return "map";
}

// The first three rows vary only the signal. Each later row breaks exactly one condition of the
// "pressed" row (a contact is down, a preview is set, the signal is missing, the step is another
// one, or there is no step) and expects the map, so all four conditions must hold for the signal
// to show.
TEST(TouchSetupWizardReadout, ShowsThePressSignalOnlyWhileTheConfirmationWaitsWithNothingDown) {
  struct Case {
    const char* name;
    std::optional<ReadoutStep> step;
    std::optional<ReadoutSignal> signal;
    std::int64_t contacts;
    bool preview;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"pressed", ReadoutStep::confirmSingle, ReadoutSignal::pressed, 0, false, "Press detected"},
      {"released", ReadoutStep::confirmSingle, ReadoutSignal::released, 0, false, "Release detected"},
      {"waiting", ReadoutStep::confirmSingle, ReadoutSignal::waitingForPress, 0, false, "Waiting for your touch"},
      {"a finger down", ReadoutStep::confirmSingle, ReadoutSignal::pressed, 1, false, "map"},
      {"a preview", ReadoutStep::confirmSingle, ReadoutSignal::pressed, 0, true, "map"},
      {"no signal", ReadoutStep::confirmSingle, std::nullopt, 0, false, "map"},
      {"another step", ReadoutStep::checkingCurrentMultitouch, ReadoutSignal::pressed, 0, false, "map"},
      {"no step", std::nullopt, ReadoutSignal::pressed, 0, false, "map"},
  };
  for (const auto& c : cases) {
    ReadoutFacts facts{.wizardStep = c.step, .wizardContactCount = c.contacts, .wizardTouchSignal = c.signal};
    // The preview is set only on the preview row, and it is an empty TouchFrame, so even a preview
    // with no points is enough to hide the signal.
    if (c.preview) facts.wizardHybridPreview = TouchFrame{};
    EXPECT_EQ(readoutShown(TouchSetupWizardReadout::contactReadout(facts, {}, false)), c.shown) << c.name;
  }
  const ReadoutFacts pressed{.wizardStep = ReadoutStep::confirmSingle, .wizardTouchSignal = ReadoutSignal::pressed};
  const ReadoutFacts released{.wizardStep = ReadoutStep::confirmSingle, .wizardTouchSignal = ReadoutSignal::released};
  // std::get throws bad_variant_access when the readout is the map, so the facts used here must
  // meet every condition checked in the table above.
  const auto symbolOf = [](const ReadoutFacts& facts) {
    return std::get<WizardPressSignal>(TouchSetupWizardReadout::contactReadout(facts, {}, false)).symbol;
  };
  // A press is drawn as a filled circle and a release as an open circle.
  EXPECT_EQ(symbolOf(pressed), WizardPressSignal::Symbol::filledCircle);
  EXPECT_EQ(symbolOf(released), WizardPressSignal::Symbol::circle);
}

// The contact count is 1 and the live frame holds a touching point, so any change below comes from
// the preview alone.
TEST(TouchSetupWizardReadout, APreviewReplacesTheLiveFrameAndTheContactDots) {
  const TouchFrame live = {TouchPoint(true, 1, 100, 100)};
  ReadoutFacts facts{.wizardStep = ReadoutStep::awaitingMultiTouch, .wizardContactCount = 1};

  // An empty preview still switches the title, shows no points, reports that it is waiting, and
  // drops the indicator dots.
  facts.wizardHybridPreview = TouchFrame{};
  const auto empty = TouchSetupWizardReadout::liveTouchInput(facts, live, false);
  EXPECT_EQ(empty.title, "Touch data preview");
  EXPECT_TRUE(empty.points.empty());
  EXPECT_EQ(empty.previewLine, "Waiting for touch");
  EXPECT_FALSE(empty.indicators);

  // The third point is lifted, yet the line counts three and all three points are kept.
  // touchMapDots, by contrast, drops lifted points.
  facts.wizardHybridPreview = TouchFrame{TouchPoint(true, 1, 10, 10), TouchPoint(true, 2, 20, 20),
                                         TouchPoint(false, 3, 30, 30)};
  const auto three = TouchSetupWizardReadout::liveTouchInput(facts, live, false);
  EXPECT_EQ(three.previewLine, "3 touch points");
  EXPECT_EQ(three.points.size(), 3u);
  EXPECT_FALSE(three.indicators);

  // With the preview cleared, the live frame's single point at x 100 comes back, the preview line
  // goes away, and the indicators report the contact count of 1.
  facts.wizardHybridPreview.reset();
  const auto frame = TouchSetupWizardReadout::liveTouchInput(facts, live, false);
  EXPECT_EQ(frame.title, "Live touch input");
  ASSERT_EQ(frame.points.size(), 1u);
  EXPECT_EQ(frame.points.front().x, 100);
  EXPECT_FALSE(frame.previewLine);
  ASSERT_TRUE(frame.indicators);
  EXPECT_EQ(frame.indicators->status, "1 finger detected");
}

// The lit array has kDotCount entries. A count of 2 lights the first two, and any count at or
// above five lights all of them, so 7 gives the same result as 5.
TEST(TouchSetupWizardReadout, LightsOneDotPerContactUpToFive) {
  const auto lit = [](std::int64_t contacts) {
    return TouchSetupWizardReadout::contactIndicators(ReadoutFacts{.wizardContactCount = contacts}).lit;
  };
  using Dots = std::array<bool, WizardContactIndicators::kDotCount>;
  EXPECT_EQ(lit(0), (Dots{false, false, false, false, false}));
  EXPECT_EQ(lit(2), (Dots{true, true, false, false, false}));
  EXPECT_EQ(lit(5), (Dots{true, true, true, true, true}));
  EXPECT_EQ(lit(7), (Dots{true, true, true, true, true}));
}

// The same facts give a map height of 68 normally and 36 in compact mode, while the title and
// indicators stay equal.
TEST(TouchSetupWizardReadout, CompactOnlyLowersTheMap) {
  const ReadoutFacts facts{.wizardStep = ReadoutStep::checkingCurrentMultitouch, .wizardContactCount = 2};
  const auto full = TouchSetupWizardReadout::liveTouchInput(facts, {}, false);
  const auto compact = TouchSetupWizardReadout::liveTouchInput(facts, {}, true);
  EXPECT_EQ(full.mapHeight, 68);
  EXPECT_EQ(compact.mapHeight, 36);
  EXPECT_EQ(compact.title, full.title);
  EXPECT_EQ(compact.indicators, full.indicators);
}

TEST(TouchSetupWizardReadout, PlacesTouchingContactsOnTheMapInFrameOrder) {
  // Coordinates run from 0 to 32767 and are scaled into the map size minus the 12-point dot. For
  // 212 by 68 the range is 200 by 56, so 32767 maps to 200,56, 0 maps to 0,0, and 40000 is clamped
  // to 200.
  const TouchFrame frame = {
      TouchPoint(true, 4, 32767, 32767),  // bottom right corner
      TouchPoint(false, 1, 16000, 16000),  // lifted: not drawn
      TouchPoint(true, 2, 0, 0),           // top left corner
      TouchPoint(true, 3, 40000, 0),       // beyond the range: on the right edge
  };
  const auto dots = TouchSetupWizardReadout::touchMapDots(frame, Size{212, 68});
  // The lifted point is skipped and the remaining dots keep frame order (ids 4, 2, 3), not id
  // order.
  ASSERT_EQ(dots.size(), 3u);
  EXPECT_EQ(dots[0], Rect(200, 56, 12, 12));
  EXPECT_EQ(dots[1], Rect(0, 0, 12, 12));
  EXPECT_EQ(dots[2], Rect(200, 0, 12, 12));
  // For 112 by 36 the range is 100 by 24, so x is about 50.0015 and y about 6.0002. The 1e-9
  // tolerance shows the positions are not rounded to whole points.
  const auto middle = TouchSetupWizardReadout::touchMapDots(TouchFrame{TouchPoint(true, 1, 16384, 8192)}, Size{112, 36});
  ASSERT_EQ(middle.size(), 1u);
  EXPECT_NEAR(middle[0].origin.x, 100.0 * 16384 / 32767, 1e-9);
  EXPECT_NEAR(middle[0].origin.y, 24.0 * 8192 / 32767, 1e-9);
}

}  // namespace
}  // namespace orvelo
