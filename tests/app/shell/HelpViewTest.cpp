/*
 * Checks the Help window's fixed content: its title, the gesture reference starting collapsed, the
 * three sections with heading, symbol name and paragraph count in order, chosen paragraph texts,
 * and the four gesture rows. It also checks that the first paragraph names the way to Overview
 * from where the panel actually lives. When the panel is a window, no paragraph in any section
 * mentions the tray.
 */
#include "app/shell/HelpView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelo {
namespace {

TEST(HelpView, SectionsAndGestureReferenceInOrderWithTheirTypography) {
  EXPECT_FALSE(HelpView{}.gestureReferenceExpanded);
  EXPECT_EQ(HelpView::kWindowTitle, "Orvelo \u2014 Help");

  const HelpView view;
  std::vector<std::string> headings;
  for (const auto& section : view.sections()) {
    // Each section becomes "heading / symbol / paragraph count", so one comparison checks order,
    // symbol names and sizes together.
    headings.push_back(std::string(section.heading) + " / " + std::string(section.symbol) + " / " +
                       std::to_string(section.paragraphs.size()));
  }
  EXPECT_EQ(headings, (std::vector<std::string>{"Connect and use your screen / hand.tap / 3",
                                                "When touch needs attention / wrench.and.screwdriver / 4",
                                                "Choose how touch feels / slider.horizontal.3 / 2"}));
  EXPECT_EQ(view.sections()[0].paragraphs[2],
            "Orvelo\u2019s updates come with this computer\u2019s system packages: install them with the system\u2019s software updates.");
  const auto attention = view.sections()[1].paragraphs;
  EXPECT_NE(attention[2].find("press Ctrl+Shift+P."), std::string_view::npos);
  EXPECT_EQ(attention[3], "If you need to share connection details, use Review Support Report under Support & diagnostics.");
  EXPECT_EQ(view.sections()[2].paragraphs[1],
            "In Overview, use Ctrl+Alt+1 for Everyday, Ctrl+Alt+2 for Precise control, or Ctrl+Alt+3 for Reading & "
            "browsing. Ctrl+Z undoes the latest experience change.");

  // The way to the panel is the one that exists: without a tray the panel is a window.
  EXPECT_EQ(view.sections()[0].paragraphs[0],
            "Connect the USB touch cable and use the touchscreen normally. Open Overview from the Orvelo icon in the "
            "tray to see what input has been detected.");
  // Only the panel place changes. Every other member keeps its default, so any difference in the
  // texts comes from that one field.
  const HelpView withoutTray{.panel = HelpView::PanelPlace::window};
  EXPECT_EQ(withoutTray.sections()[0].paragraphs[0],
            "Connect the USB touch cable and use the touchscreen normally. Open Overview in the Orvelo window to see "
            "what input has been detected.");
  // Every paragraph of every section is scanned, not just the first, so no other text may still
  // point at a tray.
  for (const auto& section : withoutTray.sections()) {
    for (const auto paragraph : section.paragraphs) EXPECT_EQ(paragraph.find("tray"), std::string_view::npos) << paragraph;
  }

  std::vector<std::string> rows;
  // Rows are joined as "fingers: description", and the expected list fixes their order from one
  // finger to four.
  for (const auto& row : HelpView::gestureRows()) rows.push_back(std::string(row.fingers) + ": " + std::string(row.description));
  EXPECT_EQ(rows, (std::vector<std::string>{"One finger: Move, tap, or hold and drag",
                                            "Two fingers: Scroll, pinch to zoom, or tap for a right click",
                                            "Three fingers: Swipe for navigation or system actions",
                                            "Four fingers: Swipe for workspaces or the window overview"}));
}

}  // namespace
}  // namespace orvelo
