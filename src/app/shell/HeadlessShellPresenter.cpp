/*
 * Logs, in place of windows, what the first-run window would show. At most one open window is kept
 * in onboarding_ as an id, a view and a weak delegate. Ids come from a counter that is never
 * reset. The setup notice is deduplicated by comparing the whole notice with the last one logged.
 */
#include "app/shell/HeadlessShellPresenter.h"

#include <algorithm>
#include <utility>

#include "coordinator/HIDManager.h"

namespace orvelo {

ShellWindowID HeadlessShellPresenter::showOnboarding(OnboardingView view, std::weak_ptr<ShellWindowDelegate> delegate) {
  // The delegate keeps at most one first-run window; a second one would replace the first.
  if (onboarding_) closeWindow(onboarding_->id);
  // Pre-increment starts ids at 1, and every call takes a new id, including one that replaces an
  // open window.
  const ShellWindowID id = ++lastID_;
  logOnboarding(view);
  onboarding_ = Onboarding{id, std::move(view), std::move(delegate)};
  return id;
}

void HeadlessShellPresenter::updateOnboarding(ShellWindowID window, TouchSetupPermission permission) {
  // An unknown or stale id, such as one already closed or replaced, is ignored, so a late update
  // from the delegate changes nothing.
  if (!onboarding_ || onboarding_->id != window) return;
  onboarding_->view.permission = permission;
  logOnboarding(onboarding_->view);
}

void HeadlessShellPresenter::closeWindow(ShellWindowID window) {
  if (!onboarding_ || onboarding_->id != window) return;
  // The delegate hears of the close while the window is still there, as with a real window.
  const auto delegate = onboarding_->delegate.lock();
  if (delegate) delegate->windowWillClose(window);
  onboarding_.reset();
  log_.info("{} window closed", pub(OnboardingView::kWindowTitle));
}

void HeadlessShellPresenter::presentWizardAutomatically(HIDManager& manager, const Uuid& attachment) {
  const auto& rows = manager.status().connection.rows;
  const auto row = std::ranges::find(rows, attachment, &TouchConnectionStatus::id);
  // Records the row as it is now, or nullopt when the manager lists no row with that id. The same
  // attachment with an unchanged row is logged once; a changed row or another attachment is logged
  // again.
  SetupNotice notice{attachment, row == rows.end() ? std::nullopt : std::optional(*row)};
  if (lastSetupNotice_ == notice) return;
  lastSetupNotice_ = std::move(notice);
  log_.notice("A touchscreen needs setting up; the setup wizard needs a window, which this run does not have");
}

void HeadlessShellPresenter::logOnboarding(const OnboardingView& view) const {
  log_.notice("{} window: {}. {}", pub(OnboardingView::kWindowTitle), pub(view.title()), pub(view.body()));
}

}  // namespace orvelo
