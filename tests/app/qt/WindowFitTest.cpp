// Every window of the application inside a small laptop's screen, each of its buttons in sight.
// Run on an offscreen screen of 1366 x 768 and of 1024 x 768 (the test_app_qt_fit_* entries give
// the platform that screen); on a smaller default screen it skips.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/permissions/PermissionHelpPresenter.h"
#include "app/shell/WindowShellPresenter.h"
#include "app/qt/WindowsRig.h"
#include "platform/linux/UdevAccessRules.h"
#include "platform/sim/SimPermissions.h"
#include "support/QtEventLoop.h"

namespace orvelo {
namespace {

// The base rig's members are built first, so shell and permissionHelp can use its windows, queue,
// identify and setup.
struct FitRig : testing::WindowsRig {
  std::shared_ptr<WindowShellPresenter> shell =
      std::make_shared<WindowShellPresenter>(windows, std::make_shared<SimPermissions>(), identify, setup);
  // Reading always returns two touchscreen rules and one uinput rule, and applying does nothing,
  // so presenting the window changes no system state.
  std::shared_ptr<PermissionHelpPresenter> permissionHelp = std::make_shared<PermissionHelpPresenter>(
      windows, queue, PermissionHelpPresenter::Environment{.read = [] {
        return AccessHelpState{{touchscreenRuleHelp("Panel 15", {.busType = 3, .vendorID = 0x04f3, .productID = 0x2494, .usbInterface = 0}),
                                touchscreenRuleHelp("Tablet", {.busType = 0x18, .vendorID = 0x2a94, .productID = 0xd64d}),
                                uinputRuleHelp()}};
      },
                                                           .apply = [](auto, auto) {}});
  // Keeps every handle the openers obtained, so the handles outlive the lambdas that opened the
  // windows.
  std::vector<std::shared_ptr<WindowHandle>> kept;

  // A resizable help window of `size` asked for at `origin` (desktop coordinates).
  QWidget* openHelpAt(Size size, Point origin) {
    // Asks for a titled, resizable window at the given origin, which may lie partly or wholly off
    // the screen.
    auto window = windows->open({.kind = WindowSpec::Kind::titled,
                                 .title = "Orvelo \u2014 Help",
                                 .contentSize = size,
                                 .resizable = true,
                                 .origin = origin},
                                HelpView{});
    window->show(true);
    kept.push_back(window);
    return QtWindowSystem::widgetOf(window.get());
  }
};

// The part of `widget` a scroll area it lies in shows now (the rest is reached by scrolling).
QRect shownPart(QWidget* widget) {
  // Starts from the widget's global rectangle and, walking up to its window, clips it by each
  // scroll-area viewport it lies in. For example, a button at y 900 inside a viewport spanning y
  // 100–700 clips to nothing.
  QRect shown(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  for (QWidget* above = widget->parentWidget(); above && !above->isWindow(); above = above->parentWidget()) {
    const auto* scroll = qobject_cast<QAbstractScrollArea*>(above->parentWidget());
    if (scroll && scroll->viewport() == above) shown &= QRect(above->mapToGlobal(QPoint(0, 0)), above->size());
  }
  return shown;
}

// The buttons of `window` that are shown and lie (even partly) outside `area`; a button scrolled
// out of its scroll area counts by the part the area shows.
std::vector<std::string> buttonsOutside(QWidget* window, const QRect& area) {
  std::vector<std::string> outside;
  for (auto* button : window->findChildren<QAbstractButton*>()) {
    if (!button->isVisibleTo(window)) continue;
    const QRect global = shownPart(button);
    // A button scrolled entirely out of view counts as reachable by scrolling, not as outside the
    // screen.
    if (global.isEmpty()) continue;
    // Even one pixel of the shown part beyond the area lists the button, with its global position
    // and size.
    if (!area.contains(global)) {
      outside.push_back(button->text().toStdString() + " at " + std::to_string(global.x()) + "," +
                        std::to_string(global.y()) + " " + std::to_string(global.width()) + "x" +
                        std::to_string(global.height()));
    }
  }
  return outside;
}

TEST(WindowFit, EveryButtonOfEveryWindowLiesInsideTheScreen) {
  const QScreen* primary = QGuiApplication::primaryScreen();
  ASSERT_NE(primary, nullptr);
  const QRect available = primary->availableGeometry();
  // A screen smaller than 1024 x 768 would fail every window, so the test skips instead.
  if (available.width() < 1024 || available.height() < 768) {
    GTEST_SKIP() << "needs a screen of at least 1024 x 768 (this one is " << available.width() << " x "
                 << available.height() << "); the test_app_qt_fit_* entries give one";
  }
  FitRig rig;
  struct Opening {
    const char* name;
    std::function<QWidget*(FitRig&)> open;
  };
  const Opening openings[] = {
      {"panel",
       [](FitRig& r) {
         // The tray's panel at its fixed content size, opened as a titled window.
         auto window = r.windows->open({.kind = WindowSpec::Kind::titled,
                                          .title = "Orvelo",
                                          .contentSize = {ContentView::kWidth, ContentView::kHeight},
                                          .returnsAfterCovers = true},
                                         r.model);
         window->show(true);
         r.kept.push_back(window);
         return QtWindowSystem::widgetOf(window.get());
       }},
      {"first run",
       [](FitRig& r) {
         // Onboarding gives no handle back, so the window is found by its visible title. If none
         // is found, the lambda returns null and the assert below fails.
         r.shell->showOnboarding(OnboardingView{.permission = TouchSetupPermission::inputMonitoring, .onDone = {}}, {});
         for (auto* widget : QApplication::topLevelWidgets()) {
           if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Orvelo Setup")) return widget;
         }
         return static_cast<QWidget*>(nullptr);
       }},
      {"help",
       [](FitRig& r) {
         r.shell->showHelp();
         return QtWindowSystem::widgetOf(r.shell->helpWindow().get());
       }},
      {"support report",
       [](FitRig& r) {
         r.reports->present(SupportDiagnosticPackage::create("1.4", true, false, std::nullopt, {}, *r.clock),
                              r.coordinator, nullptr);
         return QtWindowSystem::widgetOf(r.reports->window().get());
       }},
      {"touch setup",
       [](FitRig& r) {
         // The fake coordinator must offer setup before the wizard can be presented.
         r.coordinator->canOfferSetup = true;
         r.setup->presentWizard(*r.coordinator, *r.identify, false, {});
         return QtWindowSystem::widgetOf(r.setup->window().get());
       }},
      {"one larger than the screen, placed off it",
       [](FitRig& r) { return r.openHelpAt({1600, 1000}, {r.screen.maxX() - 100, r.screen.maxY() - 100}); }},
      {"one that fits, placed off the right edge only",
       [](FitRig& r) { return r.openHelpAt({400, 300}, {r.screen.maxX() - 100, r.screen.minY() + 200}); }},
      {"allow access",
       [](FitRig& r) {
         r.permissionHelp->present();
         return QtWindowSystem::widgetOf(r.permissionHelp->window().get());
       }},
  };
  for (const auto& opening : openings) {
    // Labels every failure with the window being checked. An ASSERT failure stops the remaining
    // windows too.
    SCOPED_TRACE(opening.name);
    auto* widget = opening.open(rig);
    // Lets Qt place and lay out the window before its frame and buttons are measured.
    testing::deliverPending();
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    // frameGeometry includes the window frame, so the title bar must also lie inside the available
    // area.
    EXPECT_TRUE(available.contains(widget->frameGeometry()))
        << "frame " << widget->frameGeometry().x() << "," << widget->frameGeometry().y() << " "
        << widget->frameGeometry().width() << "x" << widget->frameGeometry().height();
    const auto outside = buttonsOutside(widget, available);
    EXPECT_TRUE(outside.empty()) << ::testing::PrintToString(outside);
    // Each window is closed before the next opens, so every one is measured by itself.
    widget->close();
    testing::deliverPending();
  }
}

}  // namespace
}  // namespace orvelo
