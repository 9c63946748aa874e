// The support report window drawn offscreen through the real window port: the report with its
// summary, selectable monospaced preview and keys, the save dialog's line, and the raw touch
// sample screen in the window's place with its busy indicator. Both are saved as screenshots in
// the build folder ("screenshots/").

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/support/SupportReportPresenter.h"
#include "app/UiRefresh.h"
#include "app/qt/QtWindowSystem.h"
#include "app/qt/support/SupportReportWidgets.h"
#include "foundation/ManualMainQueue.h"
#include "support/FakeUiCoordinator.h"
#include "support/QtEventLoop.h"
#include "app/qt/WidgetWalk.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;

// Grabs the window into an image and saves it as "<name>.png" in a "screenshots" folder beside the
// test program. The folder is made first if it is missing, and a failed save is reported under the
// name.
void saveScreenshot(QWidget* window, const char* name) {
  const QImage image = window->grab().toImage();
  const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
  (void)folder.mkpath(QStringLiteral("."));
  EXPECT_TRUE(image.save(folder.filePath(QString::fromUtf8(name) + QStringLiteral(".png")))) << name;
}

// The presenter is given an archive writer that only counts its calls in writes and never runs the
// completion. Because of this, writes shows whether a save was attempted.
struct ReportWindowRig {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<UiRefresh> refresh = std::make_shared<UiRefresh>(queue);
  std::shared_ptr<QtWindowSystem> windows = std::make_shared<QtWindowSystem>(refresh);
  int writes = 0;
  std::shared_ptr<SupportReportPresenter> presenter = std::make_shared<SupportReportPresenter>(
      windows, queue, [this](const SupportDiagnosticPackage&, const std::filesystem::path&, SupportArchiveCompletion) { ++writes; });
  std::shared_ptr<FakeUiCoordinator> sampler = std::make_shared<FakeUiCoordinator>();

  // The report is created with the rig's fake clock, and its touch check outcome decides the
  // summary line. The window is made active so that the key clicks reach it, and pending events
  // are delivered so that the layout is finished before the test measures it.
  void present(std::optional<SupportDiagnosticPackage::TouchCheckOutcome> outcome) {
    auto report = SupportDiagnosticPackage::create("1.4", true, false, std::nullopt, {}, *clock);
    report.touchCheckOutcome = outcome;
    presenter->present(std::move(report), sampler, nullptr);
    QApplication::setActiveWindow(widget());
    testing::deliverPending();
  }
  QWidget* widget() const { return QtWindowSystem::widgetOf(presenter->window().get()); }
  SupportReportViewWidget* report() const { return widget()->findChild<SupportReportViewWidget*>(); }
};

TEST(SupportReportWindow, TheReportShowsItsSummaryAndPreviewAndSavesOnReturnAndClosesOnEscape) {
  ReportWindowRig rig;
  rig.present(SupportDiagnosticPackage::TouchCheckOutcome::touchControllerDisconnected);
  auto* report = rig.report();
  ASSERT_NE(report, nullptr);
  // The window's 600 x 480, the preview taking what the wrapped lines leave.
  EXPECT_EQ(rig.widget()->size(), QSize(600, 480));
  // The preview must keep at least 100 pixels of height after the summary and the buttons.
  EXPECT_GE(report->preview()->height(), 100);
  EXPECT_EQ(rig.windows->keyWindow(), rig.presenter->window());
  EXPECT_EQ(report->summaryLine()->text(), QStringLiteral("The USB touch connection was lost during the check."));
  EXPECT_TRUE(report->summaryLine()->isVisible());
  auto* preview = report->preview();
  EXPECT_TRUE(preview->isReadOnly());
  EXPECT_TRUE(preview->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_TRUE(QFontInfo(preview->font()).fixedPitch());
  EXPECT_EQ(preview->accessibleName(), QStringLiteral("Report preview"));
  EXPECT_TRUE(preview->toPlainText().contains(QStringLiteral("App version: 1.4")));
  EXPECT_TRUE(report->recordSampleButton()->isVisible());
  saveScreenshot(rig.widget(), "support-report");

  // Return in the preview starts a save, and the save dialog opens as the window's sheet.
  QTest::keyClick(preview, Qt::Key_Return);
  testing::deliverPending();
  auto* dialog = rig.widget()->findChild<QFileDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(rig.presenter->window()->hasSheet());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Save Support Report"));
  bool messageShown = false;
  for (const auto* label : dialog->findChildren<QLabel*>()) {
    messageShown = messageShown || label->text() == QStringLiteral("ZIP archive (.zip). The extension is added automatically.");
  }
  EXPECT_TRUE(messageShown);
  // The queue is run until idle after the reject, so that any write the presenter had queued would
  // run. The count staying at 0 shows that a cancelled dialog writes nothing.
  dialog->reject();
  testing::deliverPending();
  rig.queue->runUntilIdle();
  EXPECT_EQ(rig.writes, 0);

  // The report window is made active again before Escape, so that the key is delivered to it.
  QApplication::setActiveWindow(rig.widget());
  QTest::keyClick(preview, Qt::Key_Escape);
  testing::deliverPending();
  // Escape closes the window and clears the presenter's window. The sampler records one discard
  // with no id, because no sample was started.
  EXPECT_EQ(rig.presenter->window(), nullptr);
  EXPECT_EQ(rig.sampler->sampleDiscards, std::vector<std::optional<Uuid>>{std::nullopt});
}

TEST(SupportReportWindow, TheSampleScreenTakesTheWindowShowsItsStatesAndBackReturnsToARebuiltReport) {
  ReportWindowRig rig;
  rig.present(std::nullopt);
  auto* report = rig.report();
  EXPECT_FALSE(report->summaryLine()->isVisible());
  report->recordSampleButton()->click();
  auto* sample = report->rawSample();
  ASSERT_NE(sample, nullptr);
  EXPECT_TRUE(sample->isVisible());
  EXPECT_FALSE(report->preview()->isVisible());
  EXPECT_TRUE(sample->startButton()->isVisible());
  EXPECT_FALSE(sample->saveButton()->isVisible());
  EXPECT_FALSE(sample->busyIndicator()->isVisible());

  // Start hides itself and shows the busy indicator while the sampler works.
  sample->startButton()->click();
  EXPECT_TRUE(sample->busyIndicator()->isVisible());
  EXPECT_FALSE(sample->startButton()->isVisible());
  // The handler is called as the sampler would call it. The 12 reports and 480 bytes appear in the
  // status line, and the Save button is shown.
  rig.sampler->sampleHandler(RawTouchSampleStatus::ready(12, 480));
  EXPECT_FALSE(sample->busyIndicator()->isVisible());
  EXPECT_EQ(sample->statusLine()->text(), QStringLiteral("Sample ready. 12 reports, 480 bytes."));
  EXPECT_TRUE(sample->saveButton()->isVisible());
  EXPECT_FALSE(sample->saveFailedLine()->isVisible());
  saveScreenshot(rig.widget(), "touch-sample");

  // Escape is Back here, not the window's Close.
  QTest::keyClick(sample->saveButton(), Qt::Key_Escape);
  testing::deliverPending();
  ASSERT_NE(rig.presenter->window(), nullptr);
  EXPECT_EQ(rig.sampler->sampleDiscards.size(), 1u);
  // The discard carries the id of the sample that was started, so the sampler can drop that one
  // sample.
  EXPECT_EQ(rig.sampler->sampleDiscards.front(), rig.sampler->sampleStarts.front());
  EXPECT_EQ(report->rawSample(), nullptr);
  EXPECT_TRUE(report->preview()->isVisible());
  // Going back builds the report again, and the sampler is asked for one new package.
  EXPECT_EQ(rig.sampler->supportPackagesMade, 1);
}

TEST(SupportReportWindow, BothScreensNameEveryControlForAScreenReader) {
  ReportWindowRig rig;
  rig.present(std::nullopt);
  EXPECT_EQ(testing::accessibilityProblems(rig.widget()), std::vector<std::string>{});
  // The second check runs while the sample screen is in its busy state, after Start.
  rig.report()->recordSampleButton()->click();
  rig.report()->rawSample()->startButton()->click();
  EXPECT_EQ(testing::accessibilityProblems(rig.widget()), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvelo
