// The display number badges: where a badge goes on a screen, which badges a request shows, and
// what removes them; and the panel window the presenter remembers.

#include "app/identify/IdentifyPresenter.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/ManualMainQueue.h"
#include "support/DisplayFixtures.h"
#include "support/FakeWindowSystem.h"

namespace orvelo {
namespace {

using testing::FakeWindowHandle;
using testing::FakeWindowSystem;

// Every case implies a 160×60 badge. The badge is centred across the visible rect, so on the
// 1000-wide screen x = (1000 − 160) / 2 = 420. It sits 28 below the top edge, with y growing
// upward: 800 − 28 − 60 = 712. Fallback spots keep an 8 margin from the edges. On the 3000-wide
// rect top-left is x 8, top-right is 3000 − 160 − 8 = 2832, and top-row y is 1000 − 28 − 60 = 912.
TEST(IdentifyPresenterNumberFrame, PlacesTheBadgeAtTopCentreOrWhereItOverlapsTheAvoidedWindowStrictlyLeast) {
  // In the 70-high case the top-centre y would be 70 − 28 − 60 = −18, so the badge drops to y 0
  // instead.
  const Rect screen(0, 0, 1000, 800);
  // On the wide rect a window over x 1000–2000 covers both top-centre and bottom-centre, since
  // both sit at x 1420. Only top-left clears it, and only top-right clears a window over x 0–2000.
  const Rect wide(0, 0, 3000, 1000);
  const struct {
    const char* name;
    Rect visible;
    std::optional<Rect> avoiding;
    Rect expected;
  } cases[] = {
      {"nothing to avoid: top-centre, 28 below the top", screen, std::nullopt, Rect(420, 712, 160, 60)},
      {"avoided window away from top-centre", screen, Rect(0, 0, 100, 100), Rect(420, 712, 160, 60)},
      {"a screen smaller than the badge gets a badge of its size", Rect(10, 20, 100, 40), std::nullopt, Rect(10, 20, 100, 40)},
      {"too low for the 28-point gap: at the bottom edge", Rect(0, 0, 1000, 70), std::nullopt, Rect(420, 0, 160, 60)},
      {"window over the top half: bottom-centre", screen, Rect(0, 400, 1000, 400), Rect(420, 8, 160, 60)},
      {"window over the middle third: top-left", wide, Rect(1000, 0, 1000, 1000), Rect(8, 912, 160, 60)},
      {"window over the left and middle: top-right", wide, Rect(0, 0, 2000, 1000), Rect(2832, 912, 160, 60)},
      {"window over everything: equal overlaps keep top-centre", screen, screen, Rect(420, 712, 160, 60)},
  };
  // Each expectation is tagged with the case name, so a failure names the placement rule that
  // broke.
  for (const auto& c : cases) {
    EXPECT_EQ(IdentifyPresenter::numberFrame(c.visible, c.avoiding), c.expected) << c.name;
  }
}

constexpr Rect kLeftScreen(0, 0, 1920, 1080);
// The visible rect is 30 shorter than the left screen's frame, so badges placed from it differ
// from ones placed from the full frame.
constexpr Rect kLeftVisible(0, 0, 1920, 1050);
constexpr Rect kRightScreen(1920, 0, 1280, 1024);

// Joins a presenter to a fake window system and a queue that moves only when the test calls
// advance. The presenter reads the live topology through a lambda, so assigning to current changes
// what it treats as the present displays.
struct BadgeRig {
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
  DisplayTopology current = testing::topology({testing::display(kLeftScreen, testing::displayIdentity(1)),
                                               testing::display(kRightScreen, testing::displayIdentity(2))});
  // The lambda captures this, so the rig must stay where it was built. A copy would share the
  // presenter, and the presenter would keep reading the original's current.
  std::shared_ptr<IdentifyPresenter> presenter =
      std::make_shared<IdentifyPresenter>(windows, queue, [this] { return current; });

  BadgeRig() {
    // The fake screens' frames match the topology's two display frames. The mirrored test shows
    // that a display whose frame matches no screen gets no badge.
    windows->screenList = {{kLeftScreen, kLeftVisible, 1, "left"}, {kRightScreen, kRightScreen, 1, "right"}};
  }
  // Lists the text of visible badges only, in numberWindows order. It relies on every handle being
  // a FakeWindowHandle. std::get throws if a window's content is not a DisplayNumberBadgeView.
  std::vector<std::string> badgeTexts() const {
    std::vector<std::string> texts;
    for (const auto& window : presenter->numberWindows()) {
      const auto& fake = static_cast<const FakeWindowHandle&>(*window);
      if (fake.visible) texts.push_back(std::get<DisplayNumberBadgeView>(fake.content).text);
    }
    return texts;
  }
};

TEST(IdentifyPresenterBadges, OneClickThroughBadgePerScreenShownWithoutActivating) {
  BadgeRig rig;
  // With false (outside the wizard) and no window to avoid, each selected display gets a "Display
  // N" badge.
  rig.presenter->showDisplayNumbers(rig.current, {1, 2}, false, nullptr);
  EXPECT_EQ(rig.badgeTexts(), (std::vector<std::string>{"Display 1", "Display 2"}));
  const auto& first = *rig.windows->opened.front();
  EXPECT_EQ(first.spec.kind, WindowSpec::Kind::overlay);
  EXPECT_TRUE(first.spec.floating);
  // Both checks show the badge appears without taking focus: its show did not activate, and the
  // fake saw no activation at all.
  EXPECT_FALSE(first.lastShowActivated);
  // With nothing to avoid, the left badge sits at the top-centre of the visible rect, not of the
  // full screen frame.
  EXPECT_EQ(first.frame(), IdentifyPresenter::numberFrame(kLeftVisible, std::nullopt));
  EXPECT_EQ(rig.windows->activations, 0);
}

TEST(IdentifyPresenterBadges, MirroredDisplaysShareOneBadgeAndAFrameWithoutAScreenGetsNone) {
  BadgeRig rig;
  rig.current = testing::topology({testing::display(kLeftScreen, testing::displayIdentity(1)),
                                   testing::display(kLeftScreen, testing::displayIdentity(2)),
                                   testing::display(Rect(5000, 0, 800, 600), testing::displayIdentity(3))});
  rig.presenter->showDisplayNumbers(rig.current, {1, 2, 3}, false, nullptr);
  // Displays 1 and 2 share kLeftScreen, so they get one badge naming both. Display 3 at x 5000
  // matches no fake screen and gets none.
  EXPECT_EQ(rig.badgeTexts(), (std::vector<std::string>{"Displays 1, 2"}));
}

TEST(IdentifyPresenterBadges, AStaleRequestKeepsBadgesForTheCurrentDisplaysAndRemovesOthers) {
  BadgeRig rig;
  const DisplayTopology before = rig.current;
  // True (the wizard) means no timer removes these badges during the test.
  rig.presenter->showDisplayNumbers(before, {1, 2}, true, nullptr);
  // The displays change and a request made for the new ones shows them.
  rig.current = testing::topology({testing::display(kLeftScreen, testing::displayIdentity(1))});
  rig.presenter->showDisplayNumbers(rig.current, {1}, true, nullptr);
  ASSERT_EQ(rig.badgeTexts(), (std::vector<std::string>{"Display 1"}));

  // A late request for the old displays leaves them.
  rig.presenter->showDisplayNumbers(before, {1, 2}, true, nullptr);
  EXPECT_EQ(rig.badgeTexts(), (std::vector<std::string>{"Display 1"}));

  // Nothing selectable for the current displays removes them.
  rig.presenter->showDisplayNumbers(rig.current, {}, true, nullptr);
  EXPECT_TRUE(rig.badgeTexts().empty());

  // Badges made for displays that changed since go on any stale request.
  rig.presenter->showDisplayNumbers(rig.current, {1}, true, nullptr);
  const DisplayTopology shown = rig.current;
  rig.current = before;
  // The badge was made for shown, and the live topology is now before. The request for shown is
  // stale, and the badge's own displays have also changed, so it goes.
  rig.presenter->showDisplayNumbers(shown, {1}, true, nullptr);
  EXPECT_TRUE(rig.badgeTexts().empty());
}

TEST(IdentifyPresenterBadges, OutsideTheWizardBadgesGoAfterFiveSecondsOrOnAScreenChange) {
  BadgeRig rig;
  rig.presenter->showDisplayNumbers(rig.current, {1, 2}, false, nullptr);
  // The timeout is five seconds: at 4.9 s both badges remain, and by 5.1 s they are gone.
  rig.queue->advance(4.9);
  EXPECT_EQ(rig.badgeTexts().size(), 2u);
  rig.queue->advance(0.2);
  EXPECT_TRUE(rig.badgeTexts().empty());
  // Expiry drops the windows from numberWindows, not only hides them.
  EXPECT_TRUE(rig.presenter->numberWindows().empty());

  rig.presenter->showDisplayNumbers(rig.current, {1, 2}, false, nullptr);
  // A screen change with an identical list still removes the badges.
  rig.windows->changeScreens(rig.windows->screenList);
  EXPECT_TRUE(rig.badgeTexts().empty());
  // The hide that was pending went with them: a later set is not cut short by it.
  rig.queue->advance(3.0);
  rig.presenter->showDisplayNumbers(rig.current, {1}, false, nullptr);
  rig.queue->advance(4.0);
  EXPECT_EQ(rig.badgeTexts().size(), 1u);
}

TEST(IdentifyPresenterBadges, InTheWizardBadgesStayWhileTheDisplaysHold) {
  BadgeRig rig;
  rig.presenter->showDisplayNumbers(rig.current, {1, 2}, true, nullptr);
  // In the wizard neither 60 seconds nor a screen change with an unchanged topology removes the
  // badges.
  rig.queue->advance(60);
  rig.windows->changeScreens(rig.windows->screenList);
  EXPECT_EQ(rig.badgeTexts().size(), 2u);

  rig.current = testing::topology({testing::display(kLeftScreen, testing::displayIdentity(1))});
  // The topology and the screens both drop the right display, so the badges made for two displays
  // go.
  rig.windows->changeScreens({rig.windows->screenList.front()});
  EXPECT_TRUE(rig.badgeTexts().empty());

  rig.presenter->showDisplayNumbers(rig.current, {1}, true, nullptr);
  rig.presenter->hideDisplayNumbers();
  EXPECT_TRUE(rig.badgeTexts().empty());
}

TEST(IdentifyPresenterBadges, BadgesMoveOutOfTheWayOfTheAvoidedWindow) {
  BadgeRig rig;
  // The wizard covers x 100–700 and y 100–500. The left top-centre badge spans x 880–1040 and y
  // 962–1022, so it is clear and the first frame equals the one with nothing avoided.
  auto wizard = std::static_pointer_cast<FakeWindowHandle>(
      rig.windows->open({.contentSize = {600, 400}, .origin = Point{100, 100}}, HelpView{}));
  rig.presenter->showDisplayNumbers(rig.current, {1}, true, wizard);
  const auto& badge = *rig.windows->opened.back();
  EXPECT_EQ(badge.frame(), IdentifyPresenter::numberFrame(kLeftVisible, std::nullopt));

  // Over top-centre: the badge goes to bottom-centre.
  wizard->userMove({800, 600});
  EXPECT_EQ(badge.frame(), IdentifyPresenter::numberFrame(kLeftVisible, wizard->frame()));
  EXPECT_EQ(badge.frame().origin, (Point{880, 8}));

  // Once hidden, moves change nothing.
  rig.presenter->hideDisplayNumbers();
  // After the hide the presenter no longer follows the wizard, so the badge keeps its last origin.
  wizard->userMove({0, 0});
  EXPECT_EQ(badge.frame().origin, (Point{880, 8}));
}

// Withdrawing compares the given raw pointer with the remembered window. A pointer to another
// window leaves the panel, and the matching pointer clears it to null.
TEST(IdentifyPresenter, ThePanelWindowIsForgottenOnlyByTheWindowItNames) {
  BadgeRig rig;
  const auto panel = rig.windows->open({}, HelpView{});
  const auto other = rig.windows->open({}, HelpView{});
  rig.presenter->reportPresentingWindow(panel);
  rig.presenter->withdrawPresentingWindow(other.get());
  EXPECT_EQ(rig.presenter->presentingWindow(), panel);
  rig.presenter->reportPresentingWindow(other);
  EXPECT_EQ(rig.presenter->presentingWindow(), other);
  rig.presenter->withdrawPresentingWindow(other.get());
  EXPECT_EQ(rig.presenter->presentingWindow(), nullptr);
}

}  // namespace
}  // namespace orvelo
