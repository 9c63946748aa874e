/*
 * Opens the first-run and Help windows through the WindowSystem port. Each first-run window is
 * kept in open_ by id, with its handle, its bound view, its weak delegate and the subscriptions
 * that feed its events back. Every callback captures a weak pointer to the presenter and looks the
 * window up by id again. Events for an entry already erased, or arriving after the presenter is
 * gone, therefore do nothing. When the presenter is not owned by a shared_ptr, weak_from_this is
 * empty and every callback does nothing.
 */
#include "app/shell/WindowShellPresenter.h"

#include <utility>

#include "coordinator/HIDManager.h"

namespace orvelo {

WindowShellPresenter::WindowShellPresenter(std::shared_ptr<WindowSystem> windows, std::shared_ptr<Permissions> permissions,
                                           std::shared_ptr<IdentifyPresenter> identify,
                                           std::shared_ptr<TouchSetupWindowPresenter> setupWindows,
                                           std::shared_ptr<PermissionHelpPresenter> permissionHelp)
    : windows_(std::move(windows)),
      permissions_(std::move(permissions)),
      identify_(std::move(identify)),
      setupWindows_(std::move(setupWindows)),
      permissionHelp_(std::move(permissionHelp)) {}

// Counts as open exactly while the identify presenter holds a non-null controller; with no
// identify presenter it is never open.
bool WindowShellPresenter::isIdentifyFlowOpen() const { return identify_ && identify_->identifyController().get() != nullptr; }

bool WindowShellPresenter::isSetupWindowOpen() const { return setupWindows_ && setupWindows_->isWindowOpen(); }

void WindowShellPresenter::presentWizardAutomatically(HIDManager& manager, const Uuid& /*attachment*/) {
  if (!setupWindows_ || !identify_) return;
  // Created on the first call from a weak reference to the manager, then reused for every later
  // call. A later call with a different manager still draws the first one.
  if (!automaticCoordinator_) automaticCoordinator_ = std::make_shared<HIDManagerUiCoordinator>(manager.weak_from_this());
  // Nothing to report to at launch: a refusal shows in the coordinator's state.
  setupWindows_->presentWizard(*automaticCoordinator_, *identify_, true);
}

OnboardingView WindowShellPresenter::withSettingsAction(OnboardingView view, ShellWindowID window) {
  std::weak_ptr<WindowShellPresenter> weak = weak_from_this();
  // Looks the entry up by id at click time instead of capturing the view, so it uses the
  // permission updateOnboarding last stored. Once the window is forgotten, or the presenter is
  // destroyed, the lambda does nothing.
  view.onOpenSettings = [weak, window] {
    const auto self = weak.lock();
    if (!self) return;
    const auto open = self->open_.find(window);
    if (open != self->open_.end() && self->permissions_) open->second.view.openPermissionSettings(*self->permissions_);
  };
  return view;
}

ShellWindowID WindowShellPresenter::showOnboarding(OnboardingView view, std::weak_ptr<ShellWindowDelegate> delegate) {
  // Taken before the window opens so the settings action and the handlers can capture it; ids
  // start at 1.
  const ShellWindowID id = ++lastID_;
  WindowSpec spec{.kind = WindowSpec::Kind::titled,
                  .title = std::string(OnboardingView::kWindowTitle),
                  .contentSize = {OnboardingView::kWidth, OnboardingView::kHeight},
                  .closable = true,
                  .resizable = false,
                  .floating = true,
                  .origin = std::nullopt};
  auto bound = withSettingsAction(std::move(view), id);
  auto handle = windows_->open(std::move(spec), bound);
  // The entry's view, not the one given to open, is the one updateOnboarding edits and pushes with
  // setContent.
  Open entry{handle, std::move(bound), std::move(delegate), {}, {}};
  std::weak_ptr<WindowShellPresenter> weak = weak_from_this();
  entry.subscriptions.push_back(handle->onWillClose([weak, id] {
    if (const auto self = weak.lock()) self->closing(id);
  }));
  entry.subscriptions.push_back(handle->onEscape([weak, id] {
    const auto self = weak.lock();
    if (!self) return;
    const auto open = self->open_.find(id);
    if (open != self->open_.end()) open->second.view.setUpLater();
  }));
  if (permissionHelp_) {
    // Each first-run window registers its own handler, so presenting the Allow Access window asks
    // every open first-run window to step aside.
    entry.subscriptions.push_back(permissionHelp_->onPresented([weak, id] {
      if (const auto self = weak.lock()) self->stepAside(id);
    }));
  }
  // Stored before show, so an event delivered as soon as the window is shown already finds its
  // entry.
  open_.emplace(id, std::move(entry));
  handle->show(true);
  return id;
}

void WindowShellPresenter::stepAside(ShellWindowID window) {
  const auto open = open_.find(window);
  const auto& cover = permissionHelp_->window();
  // Does nothing when the window is already gone, or when the Allow Access window is absent or
  // already hidden again.
  if (open == open_.end() || !cover || !cover->isVisible()) return;
  open->second.handle->orderOut();
  std::weak_ptr<WindowShellPresenter> weak = weak_from_this();
  // Assigning replaces any earlier comeBack, so stepping aside twice leaves one pending return.
  // The return clears it and shows the window only while the window is still in open_. A first-run
  // window closed while aside therefore stays closed.
  open->second.comeBack = cover->onWillClose([weak, window] {
    const auto self = weak.lock();
    if (!self) return;
    const auto back = self->open_.find(window);
    if (back == self->open_.end()) return;
    back->second.comeBack = {};
    back->second.handle->show(true);
  });
}

void WindowShellPresenter::updateOnboarding(ShellWindowID window, TouchSetupPermission permission) {
  const auto open = open_.find(window);
  if (open == open_.end()) return;
  open->second.view.permission = permission;
  // Redraws the same window in place. Because onOpenSettings reads the entry's view, the button
  // follows the new permission too.
  open->second.handle->setContent(open->second.view);
}

void WindowShellPresenter::closeWindow(ShellWindowID window) {
  const auto open = open_.find(window);
  if (open == open_.end()) return;
  // The handle outlives the entry that will-close erases.
  const auto handle = open->second.handle;
  if (!handle->isVisible()) {
    // Aside: the window system closes only what is shown, and it stays hidden.
    closing(window);
    return;
  }
  // A visible window closes through the window system. Its will-close handler then calls
  // closing(), which erases the entry and tells the delegate.
  handle->close();
}

void WindowShellPresenter::closing(ShellWindowID window) {
  const auto open = open_.find(window);
  if (open == open_.end()) return;
  // Taken before forget erases the entry that holds it.
  const auto delegate = open->second.delegate;
  // Forgotten first: the delegate may open a new first-run window from its callback.
  forget(window);
  if (const auto listener = delegate.lock()) listener->windowWillClose(window);
}

void WindowShellPresenter::forget(ShellWindowID window) {
  // Safe from inside the will-close delivery: a signal delivers on a snapshot of its handlers,
  // and the window system keeps a window alive while it reports on it.
  open_.erase(window);
}

void WindowShellPresenter::showHelp() {
  // An unset callback counts as the tray, as for the header default.
  const auto place = !panelInTray_ || panelInTray_() ? HelpView::PanelPlace::trayIcon : HelpView::PanelPlace::window;
  if (!helpWindow_) {
    WindowSpec spec{.kind = WindowSpec::Kind::titled,
                    .title = std::string(HelpView::kWindowTitle),
                    .contentSize = {HelpView::kWidth, HelpView::kHeight},
                    .closable = true,
                    .resizable = true,
                    .floating = false,
                    .origin = std::nullopt};
    // helpPlace_ records the place drawn, so later calls redraw only when the place changes.
    helpWindow_ = windows_->open(std::move(spec), HelpView{.panel = place});
    helpPlace_ = place;
    const std::weak_ptr<WindowHandle> window = helpWindow_;
    // Captured weakly, so the Escape handler does not own the window it is registered on.
    helpSubscriptions_.push_back(helpWindow_->onEscape([window] {
      if (const auto open = window.lock()) open->close();
    }));
  } else if (place != helpPlace_) {
    // The tray came or went since Help was drawn.
    helpWindow_->setContent(HelpView{.panel = place});
    helpPlace_ = place;
  }
  // Runs on every call, including when the window already exists and only needs bringing back.
  windows_->activateApplication();
  helpWindow_->show(true);
}

}  // namespace orvelo
