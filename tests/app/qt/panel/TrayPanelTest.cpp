// The panel as the tray controller keeps it where no tray host runs: an ordinary window that every
// window replacing it gives back when it closes, and the switch between that and the tray when a
// tray host comes or goes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <cmath>
#include <functional>
#include <memory>

#include "app/qt/panel/TrayController.h"
#include "app/qt/WindowsRig.h"
#include "support/QtEventLoop.h"

namespace orvelo {
namespace {

// The controller's status source returns a fixed connected status, and its subscription does
// nothing. trayAvailable reads trayHost, so a test flips that field and calls pollTrayHost to
// switch modes. quits counts the quit action.
struct TrayRig : testing::WindowsRig {
  CoordinatorStatus status = [] {
    CoordinatorStatus connected;
    connected.connection.isConnected = true;
    return connected;
  }();
  bool trayHost = false;
  int quits = 0;
  // tray is declared after status, trayHost and quits, so those fields are initialized before the
  // controller captures this.
  TrayController tray{windows, model,
                      {.current = [this]() -> const CoordinatorStatus& { return status; },
                       .subscribe = [](std::function<void()>) { return Subscription(); }},
                      {.help = {},
                       .quit = [this] { ++quits; },
                       .panelCreated = [this](const std::shared_ptr<WindowHandle>& window) {
                         // Each panel the controller creates is reported to the identify presenter
                         // as its presenting window. The mode-switch test checks this after the
                         // panel is replaced.
                         identify->reportPresentingWindow(window);
                       },
                       .trayAvailable = [this] { return trayHost; }}};

  // A mode switch replaces the panel handle, so tests fetch the panel again rather than keep an
  // old handle.
  std::shared_ptr<WindowHandle> panel() { return tray.panelWindow(); }
};

TEST(TrayPanel, InWindowModeEveryWindowThatReplacesThePanelGivesItBackWhenItCloses) {
  TrayRig rig;
  rig.tray.start();
  testing::deliverPending();
  // trayHost starts false, so the controller starts in window mode with its panel shown.
  ASSERT_FALSE(rig.tray.usesTray());
  ASSERT_TRUE(rig.panel()->isVisible());

  struct Opening {
    const char* name;
    std::function<std::shared_ptr<WindowHandle>(TrayRig&)> open;
  };
  // Each opening shows one window that takes the panel's place and returns that window's handle.
  // The identify entry returns null when no controller exists, and the ASSERT_NE below catches
  // that.
  const Opening openings[] = {
      {"support report",
       [](TrayRig& r) {
         r.reports->present(SupportDiagnosticPackage::create("1.4", true, false, std::nullopt, {}, *r.clock),
                              r.coordinator, r.panel());
         return r.reports->window();
       }},
      {"touch setup",
       [](TrayRig& r) {
         r.coordinator->canOfferSetup = true;
         r.setup->presentWizard(*r.coordinator, *r.identify, false, {});
         return r.setup->window();
       }},
      {"calibration",
       [](TrayRig& r) {
         r.coordinator->sharedBegin = CalibrationBegin{Uuid::random(), r.screen, r.screen};
         r.setup->presentCalibration(*r.coordinator, *r.identify, std::nullopt, {});
         return r.setup->window();
       }},
      {"identify display",
       [](TrayRig& r) {
         IdentifyCandidateModel::Row row;
         row.label = "A";
         row.displayName = "Touch Monitor 15";
         row.appKitFrame = r.screen;
         row.isEligible = true;
         row.selection = {testing::displayIdentity(1), 0};
         r.coordinator->candidateRows = {row};
         IdentifyPrompt prompt;
         prompt.id = 7;
         r.coordinator->nextAttempt = IdentifyAttempt::needsConfirmation(prompt);
         r.identify->start(*r.coordinator);
         const auto controller = r.identify->identifyController().get();
         return controller ? controller->controlWindow() : nullptr;
       }},
  };
  // For every opening, the panel hides while the window is up and returns when it closes. Closing
  // that window never counts as a quit.
  for (const auto& opening : openings) {
    SCOPED_TRACE(opening.name);
    const auto opened = opening.open(rig);
    testing::deliverPending();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_FALSE(rig.panel()->isVisible()) << "the panel makes way";
    opened->close();
    testing::deliverPending();
    EXPECT_TRUE(rig.panel()->isVisible()) << "the panel is back";
    EXPECT_EQ(rig.quits, 0);
  }
}

TEST(TrayPanel, ATrayHostComingOrGoingSwitchesTheModeAndKeepsThePanelInReach) {
  TrayRig rig;
  rig.tray.start();
  const auto asWindow = rig.panel();
  ASSERT_TRUE(asWindow->isVisible());

  rig.trayHost = true;
  // pollTrayHost reads trayAvailable again. The tray panel is a new, frameless handle and stays
  // visible.
  rig.tray.pollTrayHost();
  testing::deliverPending();
  EXPECT_TRUE(rig.tray.usesTray());
  const auto inTray = rig.panel();
  EXPECT_NE(inTray, asWindow);
  EXPECT_TRUE(QtWindowSystem::widgetOf(inTray.get())->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(inTray->isVisible()) << "the panel the user was looking at stays in sight";
  EXPECT_EQ(rig.identify->presentingWindow(), inTray);

  // Covered in tray mode, the panel stays hidden: the icon brings it back.
  rig.reports->present(SupportDiagnosticPackage::create("1.4", true, false, std::nullopt, {}, *rig.clock),
                       rig.coordinator, inTray);
  // In tray mode, a panel hidden by another window stays hidden after that window closes.
  rig.reports->window()->close();
  testing::deliverPending();
  EXPECT_FALSE(inTray->isVisible());

  rig.trayHost = false;
  rig.tray.pollTrayHost();
  testing::deliverPending();
  EXPECT_FALSE(rig.tray.usesTray());
  const auto windowAgain = rig.panel();
  EXPECT_FALSE(QtWindowSystem::widgetOf(windowAgain.get())->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(windowAgain->isVisible()) << "without a tray the window is the only way in";
  EXPECT_EQ(rig.quits, 0);

  // A second start asks for the panel: shown in front.
  windowAgain->orderOut();
  // showPanel shows the hidden window again. In window mode, closing the panel is the quit path,
  // so quits becomes 1.
  rig.tray.showPanel();
  EXPECT_TRUE(windowAgain->isVisible());
  // Closing the panel window quits, as before.
  windowAgain->close();
  EXPECT_EQ(rig.quits, 1);
}

// A second start asks for the panel: one the user minimized comes back restored and in front, in
// either mode.
TEST(TrayPanel, ASecondStartBringsAMinimizedPanelBack) {
  // Each mode gets a fresh rig. The panel is shown and then minimized directly on its widget, and
  // showPanel must restore, show and activate it.
  for (const bool trayHost : {false, true}) {
    SCOPED_TRACE(trayHost ? "beside the tray icon" : "as a window");
    TrayRig rig;
    rig.trayHost = trayHost;
    rig.tray.start();
    QWidget* panel = QtWindowSystem::widgetOf(rig.panel().get());
    panel->show();
    panel->showMinimized();
    testing::deliverPending();
    ASSERT_TRUE(panel->isMinimized());

    rig.tray.showPanel();
    testing::deliverPending();
    EXPECT_FALSE(panel->isMinimized());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isActiveWindow());
  }
}

// WCAG relative luminance of an opaque colour.
double luminance(QColor colour) {
  // Converts a 0 to 1 sRGB component to linear light. A value at or below 0.03928 is divided by
  // 12.92, and a higher value goes through the 2.4 power curve. White's 1.0 stays 1.0, so white's
  // luminance is 0.2126 + 0.7152 + 0.0722 = 1.
  const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The ratio is (lighter + 0.05) / (darker + 0.05). White against black gives 1.05 / 0.05 = 21, and
// any colour against itself gives 1.
double contrast(QColor a, QColor b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every calibrating and connected combination of the icon is drawn on an opaque white background
// and on an opaque black one.
TEST(TrayPanel, TheIconStandsOutOnALightAndOnADarkPanel) {
  for (const bool calibrating : {false, true}) {
    for (const bool connected : {false, true}) {
      const auto icon = menuBarIcon(calibrating, connected, false);
      const QPixmap pixmap = trayIconPixmap(icon);
      ASSERT_FALSE(pixmap.isNull());
      for (const QColor panel : {QColor(Qt::white), QColor(Qt::black)}) {
        // RGB32 has no alpha, so the pixmap is composited onto the fill and every pixel is
        // compared as an opaque colour.
        QImage drawn(pixmap.size(), QImage::Format_RGB32);
        drawn.fill(panel);
        QPainter painter(&drawn);
        painter.drawPixmap(0, 0, pixmap);
        painter.end();
        int legible = 0;
        for (int y = 0; y < drawn.height(); ++y) {
          // A pixel counts when its contrast with the background is at least 3. Pure background
          // pixels score 1, so they never count.
          for (int x = 0; x < drawn.width(); ++x) legible += contrast(drawn.pixelColor(x, y), panel) >= 3.0 ? 1 : 0;
        }
        // A glyph's worth of pixels (the thinnest, the hand's outline, draws well over 40).
        EXPECT_GE(legible, 40) << icon.symbol << " on " << panel.name().toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace orvelo
