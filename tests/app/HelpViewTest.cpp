/*
 * Checks HelpView's fixed content: the gesture reference starts collapsed, the window title, and
 * the three sections in order with their headings, symbol names and paragraph counts. It also
 * checks chosen paragraph texts and the four gesture rows. Each item is flattened into one string,
 * so a single vector comparison checks the order and the text together.
 */
#include "app/HelpView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelo {
namespace {

TEST(HelpView, SectionsAndGestureReferenceInOrderWithTheirTypography) {
  EXPECT_FALSE(HelpView{}.gestureReferenceExpanded);
  EXPECT_EQ(HelpView::kWindowTitle, "Orvelo \u2014 Help");

  std::vector<std::string> headings;
  for (const auto& section : HelpView::sections()) {
    headings.push_back(std::string(section.heading) + " / " + std::string(section.symbol) + " / " +
                       std::to_string(section.paragraphs.size()));
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"Connect and use your screen / hand.tap / 2",
                                                "When touch needs attention / wrench.and.screwdriver / 4",
                                                "Choose how touch feels / slider.horizontal.3 / 2"}));
  // Index 1 is the second section, which has four paragraphs according to the headings check, so
  // indexes 2 and 3 are in range.
  const auto attention = HelpView::sections()[1].paragraphs;
  // Only the shortcut sentence has to appear inside the paragraph; the rest of its text is not
  // checked.
  EXPECT_NE(attention[2].find("press Shift\u2013Command\u2013P."), std::string_view::npos);
  EXPECT_EQ(attention[3], "If you need to share connection details, use Review Support Report under Support & diagnostics.");
  EXPECT_EQ(HelpView::sections()[2].paragraphs[1],
            "In Overview, use \u2325\u23181 for Everyday, \u2325\u23182 for Precise control, or \u2325\u23183 for "
            "Reading & browsing. \u2318Z undoes the latest experience change.");

  std::vector<std::string> rows;
  for (const auto& row : HelpView::gestureRows()) rows.push_back(std::string(row.fingers) + ": " + std::string(row.description));
  EXPECT_EQ(rows, (std::vector<std::string>{"One finger: Move, tap, or hold and drag",
                                            "Two fingers: Scroll, pinch to zoom, or tap for a right click",
                                            "Three fingers: Swipe for navigation or system actions",
                                            "Four fingers: Swipe for Spaces or Mission Control"}));
}

}  // namespace
}  // namespace orvelo
