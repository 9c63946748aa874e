// The support report window over a recording window system, a hand-run main queue and an archive
// writer that answers when the test says: where the window goes, which report it shows while the
// save dialog, the write or an error alert is on it, and what closing it forgets.

#include "app/support/SupportReportPresenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/ManualMainQueue.h"
#include "support/FakeUiCoordinator.h"
#include "support/FakeWindowSystem.h"

namespace orvelo {
namespace {

using testing::FakeUiCoordinator;
using testing::FakeWindowHandle;
using testing::FakeWindowSystem;
using Outcome = SupportDiagnosticPackage::TouchCheckOutcome;

// A fake clock drives the hand-run main queue. The archive writer only records each request with
// its rendered text, path and completion, so writes finish only when finishWrite answers them.
struct ReportRig {
  struct Write {
    std::string text;
    std::filesystem::path destination;
    SupportArchiveCompletion completion;
  };
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(clock);
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  std::vector<Write> writes;
  std::shared_ptr<SupportReportPresenter> presenter = std::make_shared<SupportReportPresenter>(
      windows, queue, [this](const SupportDiagnosticPackage& report, const std::filesystem::path& path, SupportArchiveCompletion done) {
        // The text is rendered when the request arrives, which lets a test tell which report was
        // written.
        writes.push_back({report.renderText(), path, std::move(done)});
      });
  // A fake coordinator that serves as the sampler: it records sample discards and counts support
  // packages rebuilt after a raw sample.
  std::shared_ptr<FakeUiCoordinator> sampler = std::make_shared<FakeUiCoordinator>();

  // A report told apart by its version line.
  SupportDiagnosticPackage report(const std::string& version, std::optional<Outcome> outcome = std::nullopt) const {
    // Every argument except the version is fixed, so reports differ only in their version line and
    // the optional outcome.
    auto package = SupportDiagnosticPackage::create(version, true, false, std::nullopt, {}, *clock);
    package.touchCheckOutcome = outcome;
    return package;
  }
  // The cast holds because the fake window system opens only FakeWindowHandle windows. It requires
  // the presenter to have a window.
  FakeWindowHandle& window() const { return static_cast<FakeWindowHandle&>(*presenter->window()); }
  SupportReportView& view() const { return std::get<SupportReportView>(window().content); }
  bool shows(const std::string& version) const {
    // The line "App version: X" followed by a newline identifies which report the window shows.
    return view().shownText().find("App version: " + version + "\n") != std::string::npos;
  }
  // Opens and shows a panel-kind window of 460 by 620 at `origin`, used either as the dismissing
  // window or as the key window.
  std::shared_ptr<FakeWindowHandle> openPanel(Point origin) const {
    auto panel = std::static_pointer_cast<FakeWindowHandle>(
        windows->open({.kind = WindowSpec::Kind::panel, .title = "Orvelo", .contentSize = {460, 620}, .origin = origin},
                      HelpView{}));
    panel->show(true);
    return panel;
  }
  // Dialogs are answered oldest first.
  void answerSave(std::optional<std::filesystem::path> path) {
    ASSERT_FALSE(windows->saveDialogs.empty());
    auto dialog = std::move(windows->saveDialogs.front());
    windows->saveDialogs.erase(windows->saveDialogs.begin());
    dialog.done(std::move(path));
  }
  // Completes the oldest recorded write with `result`.
  void finishWrite(SupportArchiveResult result) {
    ASSERT_FALSE(writes.empty());
    auto write = std::move(writes.front());
    writes.erase(writes.begin());
    write.completion(std::move(result));
  }
};

// The primary screen loses 40 points at the top of its visible frame. The touch screen sits to its
// right from x 1440, with a visible height of 1040.
const WindowScreen kPrimary{.frame = Rect(0, 0, 1440, 900), .visibleFrame = Rect(0, 40, 1440, 860), .name = "primary"};
const WindowScreen kTouch{.frame = Rect(1440, 0, 1920, 1080), .visibleFrame = Rect(1440, 0, 1920, 1040), .name = "touch"};

TEST(SupportReportPresenter, TheWindowIsCentredOnTheDismissingOrKeyWindowsScreenElseByTheSystem) {
  struct Case {
    const char* name;
    std::optional<Point> dismissing;
    std::optional<Point> key;
    std::optional<Point> origin;
  };
  // The frame is 600 wide and 480 plus the 28 of the title bar high.
  const std::vector<Case> cases{
      {"from the panel", Point{2800, 300}, Point{100, 100}, Point{1440 + 960 - 300, 520 - 254}},
      {"from the key window", std::nullopt, Point{100, 100}, Point{720 - 300, 470 - 254}},
      {"no window", std::nullopt, std::nullopt, std::nullopt},
  };
  // The panel at (2800, 300) is on the touch screen: x is 1440 + 960 - 300 = 2100 and y is 520 -
  // 508/2 = 266. The key window at (100, 100) is on the primary screen: x is 720 - 300 = 420 and y
  // is 40 + 430 - 254 = 216. With no window, the origin is left to the system.
  for (const auto& c : cases) {
    ReportRig rig;
    rig.windows->screenList = {kPrimary, kTouch};
    std::shared_ptr<FakeWindowHandle> panel;
    // In the first case both windows exist and the origin lands on the panel's screen, so the
    // dismissing window wins over the key window.
    if (c.dismissing) panel = rig.openPanel(*c.dismissing);
    if (c.key) rig.windows->key = rig.openPanel(*c.key);
    rig.presenter->present(rig.report("1.0"), rig.sampler, panel);
    const auto& spec = rig.window().spec;
    EXPECT_EQ(spec.origin, c.origin) << c.name;
    EXPECT_EQ(spec.title, "Orvelo Support Report");
    EXPECT_EQ(spec.contentSize, (Size{600, 480}));
    EXPECT_TRUE(spec.closable && spec.resizable && spec.floating) << c.name;
    EXPECT_TRUE(rig.window().visible && rig.window().lastShowActivated) << c.name;
    // Each present activates the application exactly once.
    EXPECT_EQ(rig.windows->activations, 1) << c.name;
    if (panel) {
      EXPECT_FALSE(panel->visible) << c.name;
    }
  }
}

TEST(SupportReportPresenter, ReportsDuringTheSaveDialogWaitAndTheLastIsShownATurnAfterIt) {
  ReportRig rig;
  rig.presenter->present(rig.report("1.0"), rig.sampler, nullptr);
  // Save opens a sheet on the report window itself.
  rig.view().pressSave();
  ASSERT_EQ(rig.windows->saveDialogs.size(), 1u);
  const auto& dialog = rig.windows->saveDialogs[0];
  EXPECT_EQ(dialog.window, &rig.window());
  EXPECT_EQ(dialog.spec.title, "Save Support Report");
  EXPECT_EQ(dialog.spec.message, "ZIP archive (.zip). The extension is added automatically.");
  EXPECT_EQ(dialog.spec.suggestedName, "Orvelo-support.zip");
  EXPECT_EQ(dialog.spec.extension, "zip");

  // Hidden first, even though the report then waits.
  const auto panel = rig.openPanel({100, 100});
  // Reports that arrive while the dialog is up hide the dismissing panel at once but leave the
  // shown report alone. 3.0 replaces 2.0 as the one pending report.
  rig.presenter->present(rig.report("2.0"), rig.sampler, panel);
  rig.presenter->present(rig.report("3.0"), rig.sampler, nullptr);
  EXPECT_FALSE(panel->visible);
  EXPECT_TRUE(rig.shows("1.0"));
  ASSERT_TRUE(rig.presenter->pendingReport().has_value());

  // Cancelling the dialog starts no write. The pending report appears only once the queue runs.
  rig.answerSave(std::nullopt);
  EXPECT_TRUE(rig.shows("1.0")) << "shown inside the dialog's answer";
  rig.queue->runUntilIdle();
  EXPECT_TRUE(rig.shows("3.0"));
  // The same report window is reused, so only the panel and that one window were ever opened.
  EXPECT_EQ(rig.windows->opened.size(), 2u) << "the panel and the one report window";
  EXPECT_FALSE(rig.presenter->pendingReport().has_value());
  EXPECT_TRUE(rig.writes.empty());
}

TEST(SupportReportPresenter, AReportDuringTheWriteOpensInANewWindowAfterTheSaveClosesTheOld) {
  ReportRig rig;
  rig.presenter->present(rig.report("1.0"), rig.sampler, nullptr);
  const auto first = rig.presenter->window();
  rig.view().pressSave();
  // Choosing a path starts a write of the report shown then, 1.0.
  rig.answerSave("/reports/Orvelo-support.zip");
  ASSERT_EQ(rig.writes.size(), 1u);
  EXPECT_EQ(rig.writes[0].destination, "/reports/Orvelo-support.zip");
  EXPECT_NE(rig.writes[0].text.find("App version: 1.0\n"), std::string::npos);

  // The write is a sheet too: the report waits instead of replacing what is being saved.
  rig.presenter->present(rig.report("2.0"), rig.sampler, nullptr);
  // Even after the queue runs, the shown report stays 1.0 for as long as the write is unanswered.
  rig.queue->runUntilIdle();
  EXPECT_TRUE(rig.shows("1.0"));

  // A good write closes the old window and shows the pending 2.0 in a freshly opened one.
  rig.finishWrite({});
  EXPECT_FALSE(first->isVisible());
  ASSERT_NE(rig.presenter->window(), first);
  EXPECT_TRUE(rig.window().visible);
  EXPECT_TRUE(rig.shows("2.0"));
  EXPECT_FALSE(rig.presenter->pendingReport().has_value());

  // Without a pending report a good save only closes the window.
  rig.view().pressSave();
  rig.answerSave("/reports/again.zip");
  rig.finishWrite({});
  // With nothing pending, the window is gone, and running the queue opens nothing: the count stays
  // at the panel-free two report windows.
  EXPECT_EQ(rig.presenter->window(), nullptr);
  rig.queue->runUntilIdle();
  EXPECT_EQ(rig.windows->opened.size(), 2u);
}

TEST(SupportReportPresenter, AFailedWriteKeepsTheWindowUnderAnAlertAndThenShowsTheWaitingReport) {
  ReportRig rig;
  rig.presenter->present(rig.report("1.0"), rig.sampler, nullptr);
  rig.view().pressSave();
  rig.answerSave("/readonly/Orvelo-support.zip");
  // A file error raises an alert titled with the error's message on the report window, which stays
  // visible.
  rig.finishWrite(Unexpected(SupportArchiveError{SupportArchiveError::Kind::fileFailed, "Cannot write /readonly"}));
  ASSERT_EQ(rig.windows->alerts.size(), 1u);
  EXPECT_EQ(rig.windows->alerts[0].spec.title, "Cannot write /readonly");
  EXPECT_EQ(rig.windows->alerts[0].window, &rig.window());
  EXPECT_TRUE(rig.window().visible);

  rig.presenter->present(rig.report("2.0"), rig.sampler, nullptr);
  rig.queue->runUntilIdle();
  EXPECT_TRUE(rig.shows("1.0")) << "replaced under the alert";
  // Dismissing the alert with button 0 lets the queue show 2.0 in the same window, so only one
  // window was opened.
  rig.windows->alerts[0].done(0);
  rig.queue->runUntilIdle();
  EXPECT_TRUE(rig.shows("2.0"));
  EXPECT_EQ(rig.windows->opened.size(), 1u);
}

TEST(SupportReportPresenter, ClosingDiscardsTheSampleAndForgetsEverything) {
  // Escape, the Close button and the window's own close button.
  for (const auto& close : std::vector<std::function<void(ReportRig&)>>{
           [](ReportRig& rig) { rig.window().pressEscape(); },
           [](ReportRig& rig) { rig.view().pressClose(); },
           [](ReportRig& rig) { rig.window().userClose(); },
       }) {
    ReportRig rig;
    rig.presenter->present(rig.report("1.0"), rig.sampler, nullptr);
    const auto closed = rig.presenter->window();
    rig.view().pressSave();
    rig.presenter->present(rig.report("2.0"), rig.sampler, nullptr);
    close(rig);
    EXPECT_FALSE(closed->isVisible());
    // Closing asks the sampler to discard with no token.
    EXPECT_EQ(rig.sampler->sampleDiscards, std::vector<std::optional<Uuid>>{std::nullopt});
    EXPECT_EQ(rig.presenter->window(), nullptr);
    // The presenter forgets its window, sampler and pending report together.
    EXPECT_EQ(rig.presenter->sampler(), nullptr);
    EXPECT_FALSE(rig.presenter->pendingReport().has_value());
    // A dialog answered after the close starts no write, and the next report gets a new window.
    rig.answerSave("/reports/late.zip");
    // A null sampler is accepted, and the report opens in a new window.
    rig.presenter->present(rig.report("3.0"), nullptr, nullptr);
    EXPECT_NE(rig.presenter->window(), closed);
    EXPECT_TRUE(rig.shows("3.0"));
  }
}

TEST(SupportReportPresenter, OnlyAReportWithoutAnOutcomeIsRebuiltAfterARawSampleAndThenSavedInstead) {
  ReportRig rig;
  // A report with the basicTouchOnly outcome shows a summary line.
  rig.presenter->present(rig.report("1.0", Outcome::basicTouchOnly), rig.sampler, nullptr);
  EXPECT_EQ(rig.view().summary(), "Basic touch is working. Orvelo couldn’t verify multitouch.");
  // `auto` copies the view out of the window content, so the flags set below change this copy
  // only.
  auto view = rig.view();
  view.recordTouchSample();
  ASSERT_TRUE(view.showRawSample);
  const auto raw = view.makeRawSampleView([] {});
  ASSERT_NE(raw, nullptr);
  raw->back();
  // With an outcome present, closing the raw sample screen rebuilds nothing and leaves the summary
  // as it was.
  view.rawSampleClosed();
  EXPECT_FALSE(view.showRawSample);
  EXPECT_EQ(rig.sampler->supportPackagesMade, 0);
  EXPECT_FALSE(view.updatedReport.has_value());
  EXPECT_EQ(view.summary(), "Basic touch is working. Orvelo couldn’t verify multitouch.");

  // Without an outcome there is no summary. Closing the raw sample screen has the sampler build
  // one new package, whose version line reads 1.4, and that package replaces 1.0 both on screen
  // and in the write.
  rig.presenter->present(rig.report("1.0"), rig.sampler, nullptr);
  view = rig.view();
  EXPECT_EQ(view.summary(), std::nullopt);
  view.recordTouchSample();
  view.rawSampleClosed();
  EXPECT_EQ(rig.sampler->supportPackagesMade, 1);
  EXPECT_NE(view.shownText().find("App version: 1.4\n"), std::string::npos);
  view.pressSave();
  rig.answerSave("/reports/Orvelo-support.zip");
  ASSERT_EQ(rig.writes.size(), 1u);
  EXPECT_NE(rig.writes[0].text.find("App version: 1.4\n"), std::string::npos);

  // Without a sampler there is no raw sample screen to go to.
  rig.finishWrite({});
  // Without a sampler, recordTouchSample sets neither showRawSample nor refreshReport.
  rig.presenter->present(rig.report("1.0"), nullptr, nullptr);
  view = rig.view();
  EXPECT_FALSE(view.offersRawSample());
  view.recordTouchSample();
  EXPECT_FALSE(view.showRawSample);
  EXPECT_FALSE(view.refreshReport);
}

}  // namespace
}  // namespace orvelo
