/*
 * Keeps at most one setup window open, either the wizard or the calibration overlay, and ties the
 * wizard run or calibration session to that window's lifetime. presentWizard and
 * presentCalibration check the coordinator's status, start the run or session, then hand present a
 * recipe, a finish action and a builder for the hosted view. present records the window, its
 * screen frame and the finish action, and watches for close and Escape. windowWillClose clears all
 * of that before running the finish action. Actions given to the hosted views reach back through
 * weak pointers, so they do nothing once the presenter or the identify presenter is gone.
 */
#include "app/setup/TouchSetupWindowPresenter.h"

#include <algorithm>
#include <utility>

namespace orvelo {

namespace {

// NaN sizes also count as empty, since every comparison with NaN is false.
bool isEmptyFrame(const Rect& frame) { return !(frame.width() > 0 && frame.height() > 0); }

// The presence a hosted view sees: whether its window is on screen, and closing it. Both ends
// hold the window weakly, through a slot filled once the window exists.
WindowPresence presenceOf(const std::shared_ptr<std::weak_ptr<WindowHandle>>& slot) {
  // Until the slot is filled, read reports false and close does nothing.
  return {
      .read = [slot] {
        const auto window = slot->lock();
        return window && window->isVisible();
      },
      .close = [slot] {
        if (const auto window = slot->lock()) window->close();
      },
  };
}

}  // namespace

TouchSetupWindowPresenter::TouchSetupWindowPresenter(std::shared_ptr<WindowSystem> windows,
                                                     std::function<DisplayTopology()> currentTopology,
                                                     std::shared_ptr<MainQueue> queue,
                                                     std::function<void(TouchSetupPermission)> openPermissionSettings)
    : windows_(std::move(windows)),
      currentTopology_(std::move(currentTopology)),
      queue_(std::move(queue)),
      openPermissionSettings_(std::move(openPermissionSettings)) {}

Rect TouchSetupWindowPresenter::wizardContentRect(const Rect& frame, const std::vector<WindowScreen>& screens,
                                                  double titleBarHeight) {
  // The screen is matched by exact frame equality; a frame matching no screen serves as its own
  // free area.
  const auto screen = std::ranges::find(screens, frame, &WindowScreen::frame);
  const Rect area = screen == screens.end() ? frame : screen->visibleFrame;
  const double width = std::min(kWizardWidthShare * area.width(), kWizardMaxWidth);
  const double available = area.height() - titleBarHeight;
  // A title bar taller than the area leaves a height of 0, not a negative one.
  const double height = available >= 0 ? std::min(kWizardHeightShare * available, kWizardMaxHeight) : 0;
  const double margin = std::min(kWizardTopMarginShare * area.height(), kWizardMaxTopMargin);
  // Example: free area 1440 x 875 at the origin with a 28-point title bar gives width min(1296,
  // 620) = 620, height min(677.6, 510) = 510 and margin min(43.75, 24) = 24, so the origin is
  // (410, 875 − 510 − 28 − 24 = 313).
  return {area.midX() - width / 2, area.maxY() - height - titleBarHeight - margin, width, height};
}

std::optional<Rect> TouchSetupWindowPresenter::wizardFrame(UiCoordinator& coordinator, const DisplayTopology& topology) const {
  // Prefers the display the coordinator ties the wizard to, then the primary display; yields none
  // if there is no primary display or the frame is unusable.
  auto frame = coordinator.wizardBoundDisplayFrame(topology);
  if (!frame) {
    const auto* primary = topology.primary();
    if (!primary) return std::nullopt;
    frame = primary->appKitFrame;
  }
  if (!DisplayTopology::isUsableOutputFrame(*frame)) return std::nullopt;
  return frame;
}

void TouchSetupWindowPresenter::presentWizard(UiCoordinator& coordinator, IdentifyPresenter& identify, bool automatically,
                                              SetupWindowReport report) {
  // The panel's window is ordered out only when the user asked; an automatic open leaves it alone.
  const auto dismissing = automatically ? nullptr : identify.presentingWindow();
  // A set wizardScreenFrame_ means the open window is the wizard, so a repeat request only brings
  // it forward; an open calibration overlay falls through to the refusal below.
  if (!automatically && wizardScreenFrame_ && window_) {
    if (dismissing) dismissing->orderOutFor(window_);
    windows_->activateApplication();
    window_->show(true);
    return;
  }
  {
    const auto state = coordinator.status();
    // Opens nothing while capture is paused, a calibration or setup check is running, or any setup
    // window is open.
    if (!coordinator.canOfferTouchSetup() || state.capture.paused || state.calibration.active || state.setupCheck.active ||
        window_) {
      return;
    }
  }
  const auto frame = wizardFrame(coordinator, currentTopology_());
  if (!frame) return;
  coordinator.startTouchWizard();
  // If the setup check is still inactive, the coordinator refused the start, so no window opens.
  if (!coordinator.status().setupCheck.active) return;
  // The result of beginWizard is ignored; the window opens either way.
  if (!automatically || coordinator.wizardHasVerifiedInput()) (void)coordinator.beginWizard();

  std::weak_ptr<IdentifyPresenter> weakIdentify = identify.weak_from_this();
  // Stops the wizard only if the check is still active, since the check may already have ended by
  // the time the window closes.
  auto finish = [weakIdentify, &coordinator] {
    if (const auto numbers = weakIdentify.lock()) numbers->hideDisplayNumbers();
    if (coordinator.status().setupCheck.active) coordinator.stopTouchWizard();
  };
  const Rect content = wizardContentRect(*frame, windows_->screens(), windows_->titleBarHeight());
  Recipe recipe{
      .spec = {.kind = WindowSpec::Kind::titled,
               .title = std::string(kWizardTitle),
               .contentSize = content.size,
               .closable = true,
               .resizable = false,
               .floating = false,
               .origin = content.origin},
      .activate = !automatically,
      .wizardScreenFrame = frame,
  };
  auto actions = wizardActions(coordinator, identify, std::move(report));
  // The builder runs synchronously inside present, before it returns, so capturing locals by
  // reference holds.
  present(std::move(recipe), dismissing, std::move(finish), [&](WindowPresence presence) -> WindowContent {
    wizardView_ = std::make_shared<TouchSetupWizardView>(
        coordinator, std::move(presence), std::move(actions),
        TouchSetupWizardView::Surroundings{windows_, currentTopology_, queue_, openPermissionSettings_, supportReports_});
    return wizardView_;
  });
}

TouchSetupWizardView::Actions TouchSetupWindowPresenter::wizardActions(UiCoordinator& coordinator,
                                                                        IdentifyPresenter& identify,
                                                                        SetupWindowReport report) {
  std::weak_ptr<TouchSetupWindowPresenter> weak = weak_from_this();
  std::weak_ptr<IdentifyPresenter> weakIdentify = identify.weak_from_this();
  return {
      .showDisplayNumbers =
          [weak, weakIdentify](const DisplayTopology& topology, const std::set<std::int64_t>& numbers) {
            const auto self = weak.lock();
            const auto numbersOwner = weakIdentify.lock();
            // Does nothing unless both the presenter and the identify presenter are still alive;
            // the badges are given the current setup window.
            if (self && numbersOwner) numbersOwner->showDisplayNumbers(topology, numbers, true, self->window_);
          },
      .hideDisplayNumbers = [weakIdentify] {
        if (const auto numbers = weakIdentify.lock()) numbers->hideDisplayNumbers();
      },
      .moveWindow = [weak](const Rect& frame) {
        if (const auto self = weak.lock()) self->moveWizard(frame);
      },
      .adjustAlignment = [weak, weakIdentify, &coordinator, report = std::move(report)] {
        const auto self = weak.lock();
        const auto numbers = weakIdentify.lock();
        if (!self || !numbers) return;
        const auto state = coordinator.status();
        if (!state.routing.usesDeviceScreenBindings) {
          self->presentCalibration(coordinator, *numbers, std::nullopt, report);
        } else if (state.routing.bindings.size() == 1) {
          self->presentCalibration(coordinator, *numbers, state.routing.bindings.front(), report);
        }
      },
  };
}

void TouchSetupWindowPresenter::moveWizard(const Rect& frame) {
  if (!window_ || isEmptyFrame(frame) || wizardScreenFrame_ == frame) return;
  wizardScreenFrame_ = frame;
  window_->setContentFrame(wizardContentRect(frame, windows_->screens(), windows_->titleBarHeight()));
}

void TouchSetupWindowPresenter::presentCalibration(UiCoordinator& coordinator, IdentifyPresenter& identify,
                                                   std::optional<TouchscreenScreenBinding> binding,
                                                   SetupWindowReport report) {
  const auto say = [&report](std::optional<std::string> text) {
    if (report) report(text);
  };
  const auto dismissing = identify.presentingWindow();
  {
    const auto state = coordinator.status();
    // These refusals are silent; the three below each report one text and open nothing.
    if (state.calibration.active || state.setupCheck.active || window_) return;
  }
  if (coordinator.hasActiveTouchSequence()) return say(std::string(kTouchStillActive));
  const auto touchscreen = binding ? std::optional(binding->id) : std::nullopt;
  // For a shared calibration the touchscreen is none, so the question covers touch input in
  // general.
  if (!coordinator.hasObservedTouchInput(touchscreen)) return say(std::string(kNoTouchObserved));
  const auto topology = currentTopology_();
  std::optional<CalibrationBegin> begun;
  if (!binding) {
    begun = coordinator.beginSharedCalibration(topology);
  } else if (binding->target) {
    begun = coordinator.beginDeviceCalibration(binding->id, *binding->target, topology);
  }
  if (!begun) return say(std::string(kCalibrationDidNotStart));
  // A successful start clears any earlier refusal text.
  say(std::nullopt);

  const bool shared = !binding;
  const Uuid id = begun->id;
  // Both save and finish carry this session's id and the shared flag, so they address only the
  // session begun here.
  CalibrationView::Save save = [&coordinator, shared, id](const CalibrationCorners& corners) {
    return shared ? coordinator.saveSharedCalibration(id, corners) : coordinator.saveDeviceCalibration(id, corners);
  };
  auto finish = [&coordinator, shared, id] {
    if (shared) {
      coordinator.endSharedCalibration(id);
    } else {
      coordinator.endDeviceCalibration(id);
    }
  };
  // A device calibration always allows swapped axes; a shared one asks the coordinator.
  const bool allowSwappedAxes = shared ? coordinator.sharedCalibrationAllowsSwappedAxes() : true;
  Recipe recipe{
      .spec = {.kind = WindowSpec::Kind::coveringOverlay,
               .title = {},
               .contentSize = begun->appKitFrame.size,
               .closable = false,
               .resizable = false,
               .floating = true,
               .origin = begun->appKitFrame.origin},
      .activate = true,
      .wizardScreenFrame = std::nullopt,
  };
  const Rect cgEventFrame = begun->cgEventFrame;
  present(std::move(recipe), dismissing, std::move(finish), [&](WindowPresence presence) -> WindowContent {
    calibrationView_ = std::make_shared<CalibrationView>(std::move(presence), coordinator, allowSwappedAxes,
                                                         std::move(save), cgEventFrame);
    return calibrationView_;
  });
}

void TouchSetupWindowPresenter::present(Recipe recipe, const std::shared_ptr<WindowHandle>& dismissing,
                                        std::function<void()> finish,
                                        const std::function<WindowContent(WindowPresence)>& content) {
  if (window_) {
    // What was just started ends at once: only one setup window at a time.
    if (finish) finish();
    return;
  }
  // The slot is created before the window because content must be built, with its presence, before
  // open returns the window.
  auto slot = std::make_shared<std::weak_ptr<WindowHandle>>();
  auto window = windows_->open(std::move(recipe.spec), content(presenceOf(slot)));
  *slot = window;
  window_ = window;
  wizardScreenFrame_ = recipe.wizardScreenFrame;
  finish_ = std::move(finish);

  std::weak_ptr<TouchSetupWindowPresenter> weak = weak_from_this();
  // The raw pointer only identifies the window, so a late close of an earlier window is ignored
  // without keeping it alive.
  const WindowHandle* identity = window.get();
  closeWatch_ = window->onWillClose([weak, identity] {
    if (const auto self = weak.lock()) self->windowWillClose(identity);
  });
  // Only Escape pressed in this very window reaches here; it is handled, not passed on.
  escapeWatch_ = window->onEscape([slot] {
    if (const auto open = slot->lock()) open->close();
  });

  if (recipe.activate) windows_->activateApplication();
  window->show(recipe.activate);
  // The dismissed window is ordered out after the new one shows, and never when both are the same
  // window.
  if (dismissing && dismissing != window) dismissing->orderOutFor(window);
}

void TouchSetupWindowPresenter::windowWillClose(const WindowHandle* window) {
  // Ignores a close of any window other than the current one.
  if (window_.get() != window) return;
  escapeWatch_ = {};
  // Taking finish_ out first makes it run at most once.
  auto finish = std::exchange(finish_, nullptr);
  // Alive until the close has been reported to every observer.
  const auto closing = std::exchange(window_, nullptr);
  wizardScreenFrame_.reset();
  wizardView_.reset();
  // All state is cleared before finish runs, so present sees no open window and the finish action
  // may open a new one.
  calibrationView_.reset();
  if (finish) finish();
}

}  // namespace orvelo
