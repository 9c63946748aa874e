/*
 * Implements the presenter's one-window flow. present picks a screen, then either stores the
 * report as pending while a sheet is up, or fills the existing or a new window with a view from
 * makeView. save counts the dialog and the following archive write as one sheet in sheets_.
 * endSheet, reached on cancel or after a failed write's alert, releases that sheet, and
 * windowDidEndSheet shows any pending report a main-queue turn later. written closes the window on
 * success and presents the pending report. windowWillClose, run from the window's will-close
 * subscription, discards the sample and clears all state.
 */
#include "app/support/SupportReportPresenter.h"

#include <utility>

namespace orvelo {

SupportReportPresenter::SupportReportPresenter(std::shared_ptr<WindowSystem> windows, std::shared_ptr<MainQueue> queue,
                                               ArchiveWriter writer)
    : windows_(std::move(windows)), queue_(std::move(queue)), writer_(std::move(writer)) {}

// A window belongs to the screen whose frame holds its centre; there is none when the centre lies
// on no screen.
std::optional<WindowScreen> SupportReportPresenter::screenOf(const WindowHandle& window) const {
  const Rect frame = window.frame();
  const Point centre{frame.midX(), frame.midY()};
  for (const auto& screen : windows_->screens()) {
    if (screen.frame.contains(centre)) return screen;
  }
  return std::nullopt;
}

void SupportReportPresenter::present(SupportDiagnosticPackage report, std::shared_ptr<UiCoordinator> sampler,
                                     std::shared_ptr<WindowHandle> dismissing) {
  // The screen is looked up before any window is hidden, from the dismissing window or else the
  // key window. It only matters when a new window is created.
  std::optional<WindowScreen> screen;
  if (dismissing) {
    screen = screenOf(*dismissing);
  } else if (const auto key = windows_->keyWindow()) {
    screen = screenOf(*key);
  }
  // With a sheet up, the report replaces any earlier pending one and the shown content stays. The
  // dismissing window is still hidden now.
  if (window_ && hasSheet()) {
    if (dismissing) dismissing->orderOutFor(window_);
    pending_ = Pending{std::move(report), std::move(sampler)};
    return;
  }
  // Showing a report directly supersedes any pending one.
  pending_.reset();
  if (!window_) createWindow(screen);
  if (dismissing) dismissing->orderOutFor(window_);
  // The view is rebuilt for each report, so its actions capture the current window.
  window_->setContent(makeView(report, sampler));
  sampler_ = sampler;
  windows_->activateApplication();
  window_->show(true);
}

void SupportReportPresenter::createWindow(const std::optional<WindowScreen>& screen) {
  std::optional<Point> origin;
  if (screen) {
    // The frame, title bar included, centred on the visible part of the screen.
    const double frameHeight = kHeight + windows_->titleBarHeight();
    // Example: with a visible frame centred at (960, 540) and a 28-point title bar, frameHeight is
    // 508 and the origin is (960 − 300, 540 − 254) = (660, 286).
    origin = Point{screen->visibleFrame.midX() - kWidth / 2, screen->visibleFrame.midY() - frameHeight / 2};
  }
  WindowSpec spec{.kind = WindowSpec::Kind::titled,
                  .title = std::string(kWindowTitle),
                  .contentSize = {kWidth, kHeight},
                  .closable = true,
                  .resizable = true,
                  .floating = true,
                  .origin = origin};
  window_ = windows_->open(std::move(spec), SupportReportView{});
  // A fresh window starts with no presenter sheets.
  sheets_ = 0;
  std::weak_ptr<SupportReportPresenter> weak = weak_from_this();
  const std::weak_ptr<WindowHandle> window = window_;
  // Subscriptions of an earlier window are dropped before new ones are added.
  windowSubscriptions_.clear();
  windowSubscriptions_.push_back(window_->onWillClose([weak, window] {
    const auto self = weak.lock();
    // The handler acts only while the closing window is still window_, so a late close of a
    // replaced window cannot clear the new one.
    if (self && self->window_ && self->window_ == window.lock()) self->windowWillClose();
  }));
  windowSubscriptions_.push_back(window_->onEscape([window] {
    if (const auto locked = window.lock()) locked->close();
  }));
}

SupportReportView SupportReportPresenter::makeView(const SupportDiagnosticPackage& report,
                                                   const std::shared_ptr<UiCoordinator>& sampler) {
  std::weak_ptr<SupportReportPresenter> weak = weak_from_this();
  const std::weak_ptr<WindowHandle> window = window_;
  SupportReportView view;
  view.preview = report.renderText();
  // Each action checks both the presenter and the window it was built for. The report is captured
  // by value, so save writes the report this window was filled with.
  view.save = [weak, window, report] {
    if (const auto self = weak.lock(); self && !window.expired()) self->save(report, window);
  };
  view.close = [weak, window] {
    const auto locked = window.lock();
    if (weak.lock() && locked) locked->close();
  };
  view.touchCheckOutcome = report.touchCheckOutcome;
  view.sampler = sampler;
  view.windows = windows_;
  view.saveUpdatedReport = [weak, window](const SupportDiagnosticPackage& updated) {
    if (const auto self = weak.lock(); self && !window.expired()) self->save(updated, window);
  };
  // A rebuild is offered only for a report without a setup-check outcome and with a sampler, so a
  // setup-check report keeps its text.
  if (!report.touchCheckOutcome && sampler) {
    view.refreshReport = [sampler] { return sampler->makeSupportPackage(); };
  }
  return view;
}

void SupportReportPresenter::save(SupportDiagnosticPackage report, const std::weak_ptr<WindowHandle>& window) {
  const auto shown = window.lock();
  if (!shown) return;
  // The count rises before the dialog opens and stays up through the write. It falls in endSheet
  // on cancel or after the error alert, and is zeroed on success.
  ++sheets_;
  std::weak_ptr<SupportReportPresenter> weak = weak_from_this();
  SaveDialogSpec spec{.title = std::string(kSaveTitle),
                      .message = std::string(kSaveMessage),
                      .suggestedName = std::string(kSuggestedName),
                      .extension = "zip"};
  windows_->showSaveDialog(shown.get(), std::move(spec),
                           [weak, window, report = std::move(report)](std::optional<std::filesystem::path> path) {
                             const auto self = weak.lock();
                             const auto current = window.lock();
                             // An answer for a window that is no longer current is dropped without
                             // touching sheets_.
                             if (!self || !current || current != self->window_) return;
                             if (!path) {
                               self->endSheet(current);
                               return;
                             }
                             // Still a sheet while the archive is written.
                             self->writer_(report, *path, [weak, window](SupportArchiveResult result) {
                               if (const auto presenter = weak.lock()) presenter->written(result, window);
                             });
                           });
}

void SupportReportPresenter::written(const SupportArchiveResult& result, const std::weak_ptr<WindowHandle>& window) {
  const auto shown = window.lock();
  // A window closed meanwhile keeps nothing to report on.
  if (!shown || shown != window_) return;
  if (!result) {
    std::weak_ptr<SupportReportPresenter> weak = weak_from_this();
    // The write's sheet becomes the alert's.
    windows_->showAlert(shown.get(), {.title = result.error().message, .message = "", .buttons = {std::string(kAlertButton)}},
                        [weak, window](std::optional<std::size_t>) {
                          if (const auto self = weak.lock()) self->endSheet(window.lock());
                        });
    return;
  }
  sheets_ = 0;
  // The pending report is taken out before close, so clearing state during the close cannot lose
  // it.
  auto pending = std::exchange(pending_, std::nullopt);
  shown->close();
  if (pending) present(std::move(pending->report), std::move(pending->sampler), nullptr);
}

void SupportReportPresenter::endSheet(const std::shared_ptr<WindowHandle>& window) {
  // A null or replaced window is ignored, and the count never goes below zero.
  if (!window || window != window_ || sheets_ == 0) return;
  --sheets_;
  windowDidEndSheet();
}

void SupportReportPresenter::windowDidEndSheet() {
  std::weak_ptr<SupportReportPresenter> weak = weak_from_this();
  const std::weak_ptr<WindowHandle> window = window_;
  // A turn later, never inside the dialog's own answer.
  queue_->post([weak, window] {
    const auto self = weak.lock();
    const auto shown = window.lock();
    // The pending report is shown only while the window is current and no sheet is left, whether
    // the presenter's own or the window's.
    if (!self || !shown || shown != self->window_ || self->hasSheet() || !self->pending_) return;
    auto pending = std::exchange(self->pending_, std::nullopt);
    self->present(std::move(pending->report), std::move(pending->sampler), nullptr);
  });
}

void SupportReportPresenter::windowWillClose() {
  // Passing no token asks the sampler to discard its raw sample without naming one.
  if (const auto sampler = sampler_.lock()) sampler->discardRawTouchSample(std::nullopt);
  sampler_.reset();
  pending_.reset();
  sheets_ = 0;
  // The handle outlives this delivery (the window system keeps it while it reports).
  windowSubscriptions_.clear();
  window_.reset();
}

}  // namespace orvelo
