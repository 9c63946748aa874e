/*
 * Tests DisplayPickerModel, built from a display topology and a stored DisplayTargetSelection of
 * identity and index, through the rows it lists, the token it selects, and the selection each row
 * maps back to. Rows are DisplayPickerToken cases: connected identified or unidentified displays,
 * displays disabled by a shared identity, an unavailable stored display, and a waiting
 * placeholder. selection() gives nothing for rows that cannot be chosen or are not listed. A last
 * test checks that tokens hash by case and values so they can sit in an unordered set.
 */
#include "routing/DisplayPickerModel.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "support/DisplayFixtures.h"

namespace orvelo {
namespace {

using testing::display;
using testing::displayIdentity;
using testing::topology;
using P = DisplayPickerToken;

const Rect kPrimary(0, 0, 1920, 1080);
// Starts at x 1920 where kPrimary ends, so the two frames never coincide; the shared-identity
// tests rely on that.
const Rect kRight(1920, 0, 1280, 1024);

TEST(DisplayPickerModel, ListsConnectedDisplaysAndSelectsTheStoredOne) {
  const auto a = displayIdentity(1), b = displayIdentity(2);
  const auto t = topology({display(kPrimary, a), display(kRight, b), display(Rect(3200, 0, 800, 600), std::nullopt)});
  // The stored index 0 is stale: b now sits at index 1, and the selected token follows b's
  // identity there.
  const DisplayPickerModel model(t, {b, 0});
  EXPECT_EQ(model.rows, (std::vector<P>{P::connectedIdentified(a, 0), P::connectedIdentified(b, 1),
                                        P::connectedUnidentified(2)}));
  EXPECT_EQ(model.selectedToken, P::connectedIdentified(b, 1));
  // An identified row maps back to its identity and its current index.
  EXPECT_EQ(model.selection(P::connectedIdentified(a, 0)), (DisplayTargetSelection{a, 0}));
  EXPECT_EQ(model.selection(P::connectedUnidentified(2)), (DisplayTargetSelection{std::nullopt, 2}));
  // A well-formed token that is not among the rows maps to no selection.
  EXPECT_EQ(model.selection(P::connectedUnidentified(5)), std::nullopt);  // not a row
}

TEST(DisplayPickerModel, SharedIdentities) {
  const auto u = displayIdentity(1);
  const DisplayPickerModel differentFrames(topology({display(kPrimary, u), display(kRight, u)}), {u, 0});
  // One identity on two different frames cannot tell the displays apart, so both rows are
  // disabled.
  EXPECT_EQ(differentFrames.rows, (std::vector<P>{P::duplicateDisabled(u, 0), P::duplicateDisabled(u, 1)}));
  // The stored display's row exists but cannot be chosen; the selected row is still that one.
  EXPECT_EQ(differentFrames.selectedToken, P::duplicateDisabled(u, 0));
  EXPECT_EQ(differentFrames.selection(P::duplicateDisabled(u, 0)), std::nullopt);

  // Identical frames mirror one display, so the first carrier stays choosable and only the second
  // is disabled.
  const DisplayPickerModel mirrored(topology({display(kPrimary, u), display(kPrimary, u)}), {u, 1});
  EXPECT_EQ(mirrored.rows, (std::vector<P>{P::connectedIdentified(u, 0), P::duplicateDisabled(u, 1)}));
  // Stored index 1 still selects row 0, the choosable carrier of that identity.
  EXPECT_EQ(mirrored.selectedToken, P::connectedIdentified(u, 0));
}

TEST(DisplayPickerModel, StoredDisplayNotConnected) {
  const auto a = displayIdentity(1), gone = displayIdentity(9);
  const DisplayPickerModel model(topology({display(kPrimary, a)}), {gone, 0});
  // The stored identity is absent, so its unavailable row is placed ahead of the connected ones.
  EXPECT_EQ(model.rows, (std::vector<P>{P::unavailableStored(gone), P::connectedIdentified(a, 0)}));
  EXPECT_EQ(model.selectedToken, P::unavailableStored(gone));
  EXPECT_EQ(model.selection(P::unavailableStored(gone)), std::nullopt);
}

TEST(DisplayPickerModel, IndexOnlyChoices) {
  const auto a = displayIdentity(1);
  // One display with an unusable frame: nothing without identity is listed, and the picker waits.
  const DisplayPickerModel incomplete(
      topology({display(kPrimary, std::nullopt), display(Rect(0, 0, 0, 0), a), display(kRight, std::nullopt)}),
      {std::nullopt, 0});
  // The zero-sized frame gives the identified display no row, and with no identified row left only
  // the placeholder is listed.
  EXPECT_EQ(incomplete.rows, (std::vector<P>{P::waitingForDisplay()}));
  EXPECT_EQ(incomplete.selectedToken, P::waitingForDisplay());
  EXPECT_EQ(incomplete.selection(P::waitingForDisplay()), std::nullopt);

  // An index beyond the list selects the primary display's row.
  const DisplayPickerModel beyond(topology({display(kPrimary, std::nullopt), display(kRight, a)}), {std::nullopt, 9});
  EXPECT_EQ(beyond.rows, (std::vector<P>{P::connectedUnidentified(0), P::connectedIdentified(a, 1)}));
  // Index 9 exceeds the three-row list, so the primary display at index 0 is selected.
  EXPECT_EQ(beyond.selectedToken, P::connectedUnidentified(0));

  // The selected display has no row (unusable frame): wait, but keep the other rows.
  const DisplayPickerModel noRow(topology({display(kPrimary, displayIdentity(2)), display(Rect(0, 0, 0, 0), a)}),
                                 {a, 1});
  // The placeholder is placed first and stands in for the selected display's missing row.
  EXPECT_EQ(noRow.rows, (std::vector<P>{P::waitingForDisplay(), P::connectedIdentified(displayIdentity(2), 0)}));
  EXPECT_EQ(noRow.selectedToken, P::waitingForDisplay());
}

TEST(DisplayPickerModel, EmptyTopologyHasNoRows) {
  const DisplayPickerModel model(DisplayTopology(), {displayIdentity(1), 0});
  EXPECT_TRUE(model.rows.empty());
  // With no displays, nothing is selected even though a selection was stored.
  EXPECT_FALSE(model.selectedToken);
}

TEST(DisplayPickerToken, HashesByCaseAndValues) {
  const auto u = displayIdentity(1);
  const std::unordered_set<P> tokens{P::connectedIdentified(u, 0), P::duplicateDisabled(u, 0),
                                     P::connectedUnidentified(0), P::unavailableStored(u), P::waitingForDisplay(),
                                     P::connectedIdentified(u, 1)};
  // All six tokens are distinct: some share a case and identity but differ in index, others share
  // identity and index but differ in case.
  EXPECT_EQ(tokens.size(), 6u);
  EXPECT_TRUE(tokens.contains(P::connectedIdentified(u, 1)));
  EXPECT_EQ(std::hash<P>{}(P::connectedIdentified(u, 0)), std::hash<P>{}(P::connectedIdentified(u, 0)));
}

}  // namespace
}  // namespace orvelo
