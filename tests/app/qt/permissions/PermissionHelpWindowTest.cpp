// The "Allow Access" window as the presenter opens it on Qt: its states (nothing missing, one
// touchscreen, two, uinput), the Apply button only where an administrator can be asked, the
// outcome of an Apply, and the window following access while it is shown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>

#include "app/permissions/PermissionHelpPresenter.h"
#include "app/UiRefresh.h"
#include "app/qt/permissions/PermissionHelpWidgets.h"
#include "app/qt/QtWindowSystem.h"
#include "foundation/ManualMainQueue.h"
#include "platform/linux/UdevAccessRules.h"
#include "ports/Permissions.h"
#include "support/QtEventLoop.h"

namespace orvelo {
namespace {

const UdevTouchscreen kUsb{.busType = 0x03, .vendorID = 0x04f3, .productID = 0x2494, .usbInterface = 0};
const UdevTouchscreen kI2c{.busType = 0x18, .vendorID = 0x2a94, .productID = 0xd64d};

struct ApplyCall {
  std::vector<std::string> arguments;
  std::function<void(std::optional<std::string>)> done;
};

struct HelpRig {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<UiRefresh> refresh = std::make_shared<UiRefresh>(queue);
  std::shared_ptr<QtWindowSystem> windows = std::make_shared<QtWindowSystem>(refresh);
  AccessHelpState state;
  std::vector<ApplyCall> applies;
  std::shared_ptr<PermissionHelpPresenter> presenter;

  explicit HelpRig(bool canApply) {
    PermissionHelpPresenter::Environment environment{.read = [this] { return state; }, .apply = {}};
    if (canApply) {
      environment.apply = [this](std::vector<std::string> arguments, std::function<void(std::optional<std::string>)> done) {
        applies.push_back({std::move(arguments), std::move(done)});
      };
    }
    presenter = std::make_shared<PermissionHelpPresenter>(windows, queue, std::move(environment));
  }
  // The content drawn last (a replaced one goes on the next turn of the loop).
  PermissionHelpWidget* content() const {
    PermissionHelpWidget* drawn = nullptr;
    // By type, not findChild: the widget has no meta-object of its own.
    for (auto* child : QtWindowSystem::widgetOf(presenter->window().get())->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (auto* help = dynamic_cast<PermissionHelpWidget*>(child)) drawn = help;
    }
    return drawn;
  }
};

TEST(PermissionHelpWindow, ShowsEachMissingRuleWithItsCommandsAndOffersApplyOnlyWithAnAdministrator) {
  struct Case {
    const char* name;
    AccessHelpState state;
    bool canApply;
    QString headline;
    QString note;
  };
  const QString missing = QString::fromUtf8(PermissionHelpView::kMissing.data());
  const std::vector<Case> cases{
      {"nothing missing", {}, true, QString::fromUtf8(PermissionHelpView::kAllowed.data()), {}},
      {"one touchscreen", {{touchscreenRuleHelp("Panel 15", kUsb)}}, true, missing,
       QString::fromUtf8(PermissionHelpView::kApplyNote.data())},
      {"two touchscreens, no pkexec", {{touchscreenRuleHelp("Panel 15", kUsb), touchscreenRuleHelp("Tablet", kI2c)}},
       false, missing, QString::fromUtf8(PermissionHelpView::kTerminalNote.data())},
      {"event output", {{uinputRuleHelp()}}, true, missing, QString::fromUtf8(PermissionHelpView::kApplyNote.data())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HelpRig rig(c.canApply);
    rig.state = c.state;
    rig.presenter->present();
    testing::deliverPending();
    auto* window = QtWindowSystem::widgetOf(rig.presenter->window().get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8("Orvelo \u2014 Allow Access"));
    auto* content = rig.content();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->headline()->text(), c.headline);
    EXPECT_EQ(content->note()->isVisible(), !c.note.isEmpty());
    if (!c.note.isEmpty()) {
      EXPECT_EQ(content->note()->text(), c.note);
    }
    ASSERT_EQ(content->ruleTexts().size(), c.state.rules.size());
    EXPECT_EQ(content->applyButtons().size(), c.canApply ? c.state.rules.size() : 0u);
    for (std::size_t i = 0; i < c.state.rules.size(); ++i) {
      const auto& rule = c.state.rules[i];
      EXPECT_EQ(content->ruleTexts()[i]->toPlainText().toStdString(), rule.text);
      EXPECT_TRUE(content->ruleTexts()[i]->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
      EXPECT_EQ(content->commandTexts()[i]->toPlainText().toStdString(), rule.commands);
      content->copyButtons()[i]->click();
      EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), rule.commands);
    }
    rig.presenter->window()->close();
  }
}

TEST(PermissionHelpWindow, ApplyRunsTheHelperWithTheRulesOwnArgumentsAndSaysHowItWent) {
  HelpRig rig(true);
  rig.state = {{touchscreenRuleHelp("Panel \"$(id)\"", kUsb), uinputRuleHelp()}};
  rig.presenter->present();
  rig.content()->applyButtons()[1]->click();
  ASSERT_EQ(rig.applies.size(), 1u);
  EXPECT_EQ(rig.applies[0].arguments, (std::vector<std::string>{"uinput"}));
  rig.applies[0].done(std::string("no administrator allowed it"));
  testing::deliverPending();
  EXPECT_TRUE(rig.content()->applyStatus()->isVisible());
  EXPECT_EQ(rig.content()->applyStatus()->text(), QStringLiteral("The rule was not installed: no administrator allowed it"));

  rig.content()->applyButtons()[0]->click();
  ASSERT_EQ(rig.applies.size(), 2u);
  EXPECT_EQ(rig.applies[1].arguments, (std::vector<std::string>{"touchscreen", "0003", "04f3", "2494", "00"}));
  rig.state.rules.erase(rig.state.rules.begin());
  rig.applies[1].done(std::nullopt);
  testing::deliverPending();
  EXPECT_EQ(rig.content()->applyStatus()->text(),
            QStringLiteral("Installed /etc/udev/rules.d/70-orvelo-04f3-2494-if00.rules."));
  EXPECT_EQ(rig.content()->ruleTexts().size(), 1u) << "what is still missing, read again";
}

TEST(PermissionHelpWindow, FollowsAccessWhileShownAndSaysWhenTouchIsAllowed) {
  HelpRig rig(false);
  rig.state = {{touchscreenRuleHelp("Panel 15", kUsb)}};
  rig.presenter->present();
  EXPECT_EQ(rig.content()->ruleTexts().size(), 1u);

  rig.state = {};
  rig.queue->advance(PermissionHelpPresenter::kPollSeconds);
  testing::deliverPending();
  EXPECT_EQ(rig.content()->headline()->text(), QString::fromUtf8(PermissionHelpView::kAllowed.data()));
  EXPECT_TRUE(rig.content()->ruleTexts().empty());

  // Closed, it reads nothing more.
  rig.presenter->window()->close();
  rig.state = {{uinputRuleHelp()}};
  rig.queue->advance(10 * PermissionHelpPresenter::kPollSeconds);
  EXPECT_EQ(rig.queue->pendingCount(), 0u);
}

// Every "Show How to Allow …" button goes through the permission port's pane: it opens this window.
TEST(PermissionHelpWindow, OpeningAPrivacyPaneOpensTheWindow) {
  struct NoPane final : Permissions {
    bool isAccessibilityTrusted() const override { return false; }
    bool promptForAccessibility() override { return false; }
    InputAccess inputMonitoringAccess() const override { return InputAccess::denied; }
    bool openPrivacyPane(std::string_view) override { return false; }
  };
  HelpRig rig(true);
  const auto permissions = openingPermissionHelp(std::make_shared<NoPane>(), rig.presenter);
  EXPECT_TRUE(permissions->openPrivacyPane(Permissions::kInputMonitoringPaneAnchor));
  ASSERT_NE(rig.presenter->window(), nullptr);
  EXPECT_TRUE(rig.presenter->window()->isVisible());
  EXPECT_EQ(permissions->inputMonitoringAccess(), Permissions::InputAccess::denied);
}

}  // namespace
}  // namespace orvelo
