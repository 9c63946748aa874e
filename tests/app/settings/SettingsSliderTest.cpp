#include "app/settings/SettingsSlider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/NonFiniteValues.h"

namespace orvelo {
namespace {

using nonfinite::kInf;
using nonfinite::kNaN;

TEST(SettingsSlider, TheValueColumnIsFixedPointOrCutWithoutTheLocale) {
  struct Case {
    double value;
    int decimals;
    const char* unit;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {2.5, 1, "×", "2.5×"},     {0.85, 2, "", "0.85"},    {15, 0, "px", "15px"},
      {15.7, 0, "px", "15px"},   {0.003, 3, "", "0.003"},  {0.125, 2, "", "0.12"},
      {0.92, 2, "", "0.92"},     {0.99000000000001, 2, "", "0.99"},
      {-0.4, 0, "", "0"},        {2e9 + 0.9, 0, "px", "2000000000px"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatSliderValue(c.value, c.decimals, c.unit), c.shown) << c.value;
  }
}

struct Row {
  double bound = 5;
  std::vector<double> writes;
  int changes = 0;
  SettingsSlider slider{{"Drag threshold", 4, 30, 1, "px", 0},
                        [this] { return bound; },
                        [this](double value) {
                          writes.push_back(value);
                          bound = value;
                        },
                        [this] { ++changes; }};
};

TEST(SettingsSlider, TheChangeActionRunsOncePerRedrawThatShowsANewValueWhileOnScreen) {
  Row row;
  // First shown: the value is taken without a change.
  row.slider.redraw();
  EXPECT_EQ(row.changes, 0);
  EXPECT_EQ(row.slider.formatted(), "5px");

  // A drag: every redraw with a new value runs it once, a redraw without one does not.
  row.slider.moveTo(3);
  row.slider.moveTo(4);
  row.slider.redraw();
  EXPECT_EQ(row.writes, (std::vector<double>{7, 8}));
  EXPECT_EQ(row.changes, 1);
  row.slider.moveTo(5);
  row.slider.redraw();
  row.slider.redraw();
  EXPECT_EQ(row.changes, 2);

  // Another writer (a reset) while shown counts as well.
  row.bound = 12;
  row.slider.redraw();
  EXPECT_EQ(row.changes, 3);
  EXPECT_EQ(row.slider.formatted(), "12px");
  EXPECT_EQ(row.slider.ticks(), 8);

  // Changed while off screen: taken silently when shown again.
  row.slider.hide();
  row.bound = 20;
  row.slider.redraw();
  EXPECT_EQ(row.changes, 3);
  EXPECT_EQ(row.slider.formatted(), "20px");
}

TEST(SettingsSlider, OnlyFiniteValuesInTheRangeAreWrittenAndANonFiniteOneIsNeverShown) {
  Row row;
  row.slider.redraw();
  row.slider.write(kNaN);
  row.slider.write(kInf);
  row.slider.write(-kInf);
  EXPECT_TRUE(row.writes.empty());
  row.slider.write(100);
  row.slider.write(-3);
  row.slider.moveTo(99);
  EXPECT_EQ(row.writes, (std::vector<double>{30, 4, 30}));
  row.slider.redraw();

  // A damaged setting: the row keeps its last valid value and runs no change for it.
  const int changes = row.changes;
  for (const double damaged : {kNaN, kInf, -kInf}) {
    row.bound = damaged;
    row.slider.redraw();
    EXPECT_EQ(row.slider.formatted(), "30px");
    EXPECT_EQ(row.slider.ticks(), row.slider.tickCount());
  }
  EXPECT_EQ(row.changes, changes);

  // Never valid: the range's lower end.
  double bound = kNaN;
  SettingsSlider fresh({"Scroll speed", 0.5, 10, 0.5, "×", 1}, [&] { return bound; }, [](double) {}, [] {});
  fresh.redraw();
  EXPECT_EQ(fresh.formatted(), "0.5×");
  EXPECT_EQ(fresh.ticks(), 0);
  EXPECT_EQ(fresh.tickCount(), 19);
}

}  // namespace
}  // namespace orvelo
