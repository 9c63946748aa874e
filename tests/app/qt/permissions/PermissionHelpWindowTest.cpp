// The "Allow Access" window as the presenter opens it on Qt: its states (nothing missing, one
// touchscreen, two, uinput), the Apply button only where an administrator can be asked and named
// for its rule, the rule lines whole without scrolling sideways, the outcome of an Apply, and the
// window following access while it is shown. Saved as screenshots in the build folder
// ("screenshots/"), to look at after a run.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <memory>

#include "app/permissions/PermissionHelpPresenter.h"
#include "app/UiRefresh.h"
#include "app/qt/permissions/PermissionHelpWidgets.h"
#include "app/qt/QtWindowSystem.h"
#include "app/qt/WidgetWalk.h"
#include "foundation/ManualMainQueue.h"
#include "platform/linux/UdevAccessRules.h"
#include "ports/Permissions.h"
#include "support/QtEventLoop.h"

namespace orvelo {
namespace {

const UdevTouchscreen kUsb{.busType = 0x03, .vendorID = 0x04f3, .productID = 0x2494, .usbInterface = 0};
const UdevTouchscreen kI2c{.busType = 0x18, .vendorID = 0x2a94, .productID = 0xd64d};
// The longest rule lines: matched by vendor and product, no interface known.
const UdevTouchscreen kUsbWithoutInterface{.busType = 0x03, .vendorID = 0x04f3, .productID = 0x2494};

void saveAllowAccessScreenshot(QWidget* window, const char* name) {
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
  (void)folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(window->grab().save(folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")))) << name;
}

// The lines of `box`'s text, and the lines it draws them in (a line too long for the box wraps
// onto more).
int writtenLines(QTextEdit* box) { return static_cast<int>(box->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size()); }
int drawnLines(QTextEdit* box) {
  int lines = 0;
  for (auto block = box->document()->begin(); block.isValid(); block = block.next()) {
    if (!block.text().isEmpty()) lines += block.layout()->lineCount();
  }
  return lines;
}

// Whether `box` shows all its text at once, with nothing to scroll to either way.
bool showsWhole(QTextEdit* box) {
  return box->horizontalScrollBar()->maximum() == 0 && box->verticalScrollBar()->maximum() == 0 &&
         box->document()->idealWidth() <= box->viewport()->width();
}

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
      {"two touchscreens", {{touchscreenRuleHelp("Panel 15", kUsb), touchscreenRuleHelp("Tablet", kI2c)}}, true,
       missing, QString::fromUtf8(PermissionHelpView::kApplyNote.data())},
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
    ASSERT_EQ(content->applyButtons().size(), c.canApply ? c.state.rules.size() : 0u);
    QStringList shown;
    for (auto* label : content->findChildren<QLabel*>()) {
      if (label->isVisible()) shown << label->text();
    }
    for (std::size_t i = 0; i < c.state.rules.size(); ++i) {
      const auto& rule = c.state.rules[i];
      EXPECT_TRUE(shown.contains(QString::fromStdString(rule.nextStep))) << rule.nextStep;
      if (c.canApply) {
        // A screen reader tells one rule's Apply from the other's by what the rule is for.
        EXPECT_EQ(testing::accessibleNameOf(content->applyButtons()[i]),
                  QStringLiteral("Apply the rule for ") + QString::fromStdString(rule.heading) +
                      QStringLiteral(" as administrator"));
      }
      // Shown without the last newline.
      EXPECT_EQ(content->ruleTexts()[i]->toPlainText().toStdString() + "\n", rule.text);
      EXPECT_TRUE(content->ruleTexts()[i]->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
      EXPECT_EQ(content->commandTexts()[i]->toPlainText().toStdString() + "\n", rule.commands);
      content->copyButtons()[i]->click();
      EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), rule.commands);
    }
    rig.presenter->window()->close();
  }
}

TEST(PermissionHelpWindow, ApplyRunsTheHelperWithTheRulesOwnArgumentsAndSaysHowItWent) {
  HelpRig rig(true);
  // A device's name, and pkexec's or the helper's words, are shown as they are: never as markup.
  const auto rule = touchscreenRuleHelp("<b>Panel</b> \"$(id)\"", kUsb);
  rig.state = {{rule, uinputRuleHelp()}};
  rig.presenter->present();
  QStringList read;
  for (auto* label : rig.content()->findChildren<QLabel*>()) read << testing::accessibleNameOf(label);
  EXPECT_TRUE(read.contains(QString::fromStdString(rule.heading))) << read.join(QLatin1Char('|')).toStdString();
  rig.content()->applyButtons()[1]->click();
  ASSERT_EQ(rig.applies.size(), 1u);
  EXPECT_EQ(rig.applies[0].arguments, (std::vector<std::string>{"uinput"}));
  rig.applies[0].done(std::string("<i>no</i> administrator allowed it"));
  testing::deliverPending();
  EXPECT_TRUE(rig.content()->applyStatus()->isVisible());
  EXPECT_EQ(testing::accessibleNameOf(rig.content()->applyStatus()),
            QStringLiteral("The rule was not installed: <i>no</i> administrator allowed it"));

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

TEST(PermissionHelpWindow, AFailedApplyIsSaidOnlyWhileItsRuleIsMissing) {
  HelpRig rig(true);
  rig.state = {{touchscreenRuleHelp("Panel 15", kUsb), touchscreenRuleHelp("Tablet", kI2c)}};
  rig.presenter->present();
  rig.content()->applyButtons()[1]->click();
  rig.applies[0].done(std::string("no administrator allowed it"));
  testing::deliverPending();
  ASSERT_TRUE(rig.content()->applyStatus()->isVisible());

  // The other rule applied some other way: the failure is still about a missing rule.
  rig.state.rules.erase(rig.state.rules.begin());
  rig.queue->advance(PermissionHelpPresenter::kPollSeconds);
  testing::deliverPending();
  ASSERT_EQ(rig.content()->ruleTexts().size(), 1u);
  EXPECT_TRUE(rig.content()->applyStatus()->isVisible());

  // Its own rule applied (from a terminal): nothing missing, and no failure left to contradict it.
  rig.state = {};
  rig.queue->advance(PermissionHelpPresenter::kPollSeconds);
  testing::deliverPending();
  EXPECT_EQ(rig.content()->headline()->text(), QString::fromUtf8(PermissionHelpView::kAllowed.data()));
  EXPECT_FALSE(rig.content()->applyStatus()->isVisible());
}

TEST(PermissionHelpWindow, RuleLinesShowWholeWrappingOnlyWhereTheWindowIsNarrow) {
  HelpRig rig(true);
  rig.state = {{touchscreenRuleHelp("Panel 15", kUsbWithoutInterface), touchscreenRuleHelp("Tablet", kI2c),
                uinputRuleHelp()}};
  rig.presenter->present();
  testing::deliverPending();
  auto* window = QtWindowSystem::widgetOf(rig.presenter->window().get());
  auto* content = rig.content();
  std::vector<QTextEdit*> boxes = content->ruleTexts();
  boxes.insert(boxes.end(), content->commandTexts().begin(), content->commandTexts().end());
  saveAllowAccessScreenshot(window, "allow-access");

  // At the window's own width every line stands as it is: one drawn line each.
  for (auto* box : boxes) {
    const auto text = box->toPlainText().toStdString();
    EXPECT_TRUE(showsWhole(box)) << text;
    EXPECT_EQ(drawnLines(box), writtenLines(box)) << text;
  }
  // The column is as tall as the rules: scrolled to its end, the last rule's buttons are in sight.
  auto* rules = content->findChild<QScrollArea*>();
  ASSERT_NE(rules, nullptr);
  rules->verticalScrollBar()->setValue(rules->verticalScrollBar()->maximum());
  testing::deliverPending();
  auto* lastCopy = content->copyButtons().back();
  const QRect shown(rules->viewport()->mapToGlobal(QPoint(0, 0)), rules->viewport()->size());
  EXPECT_TRUE(shown.contains(QRect(lastCopy->mapToGlobal(QPoint(0, 0)), lastCopy->size())));
  rules->verticalScrollBar()->setValue(0);

  // Narrower, a long line wraps onto the next rather than scrolling out of sight.
  window->resize(480, window->height());
  testing::deliverPending();
  saveAllowAccessScreenshot(window, "allow-access-narrow");
  bool wrapped = false;
  for (auto* box : boxes) {
    EXPECT_TRUE(showsWhole(box)) << box->toPlainText().toStdString();
    wrapped = wrapped || drawnLines(box) > writtenLines(box);
  }
  EXPECT_TRUE(wrapped);

  EXPECT_EQ(testing::accessibilityProblems(window), std::vector<std::string>{});
  const auto order = testing::tabOrder(window);
  const std::vector<std::string> firstRule{"Missing rules", "Rule for Touchscreen “Panel 15”",
                                           "Commands for Touchscreen “Panel 15”",
                                           "Copy the commands for Touchscreen “Panel 15”",
                                           "Apply the rule for Touchscreen “Panel 15” as administrator"};
  ASSERT_GE(order.size(), firstRule.size() + 1);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(firstRule.size())), firstRule);
  EXPECT_EQ(order.back(), "Close");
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
