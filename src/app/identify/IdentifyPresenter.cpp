/*
 * Shows and removes the display number badges and runs the Identify session. showDisplayNumbers
 * clears earlier badges and opens one overlay per matching screen through placeBadges. It then
 * arms up to three follow-ups that hold the presenter weakly: a move watch that feeds
 * replaceBadges, a timed hide outside the wizard, and a screen-change watch that screensChanged
 * judges. hideDisplayNumbers closes the badges and drops those follow-ups together. start replaces
 * any open session with a new controller or a status sentence, and the controller's completion
 * reaches finished.
 */
#include "app/identify/IdentifyPresenter.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orvelo {
namespace {

// The area two rects share; rects that only touch or lie apart give 0.
double overlapArea(const Rect& a, const Rect& b) {
  const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  return width > 0 && height > 0 ? width * height : 0;
}

// The screen a window is on: the first whose frame holds the window's centre.
const WindowScreen* screenHolding(const std::vector<WindowScreen>& screens, const Rect& frame) {
  const Point centre{frame.midX(), frame.midY()};
  const auto found = std::ranges::find_if(screens, [centre](const WindowScreen& screen) { return screen.frame.contains(centre); });
  return found == screens.end() ? nullptr : &*found;
}

}  // namespace

IdentifyPresenter::IdentifyPresenter(std::shared_ptr<WindowSystem> windows, std::shared_ptr<MainQueue> queue,
                                     std::function<DisplayTopology()> currentTopology)
    : windows_(std::move(windows)), queue_(std::move(queue)), currentTopology_(std::move(currentTopology)) {}

IdentifyPresenter::~IdentifyPresenter() {
  if (hideNumbersWork_) hideNumbersWork_->cancel();
}

// The size is clamped to the visible frame, and the min/max guards keep each spot inside a frame
// too small for the margins. With y up, top spots sit 28 points under the top edge, and bottom and
// side spots 8 points from theirs. Example, frame (0, 0, 1000, 800): w 160, h 60, centreX 420,
// topY 712, bottomY 8, leftX 8, rightX 832.
Rect IdentifyPresenter::numberFrame(const Rect& visibleFrame, const std::optional<Rect>& avoiding) {
  const Rect& v = visibleFrame;
  const double w = std::min(DisplayNumberBadgeView::kWidth, v.width());
  const double h = std::min(DisplayNumberBadgeView::kHeight, v.height());
  const double centreX = v.midX() - w / 2;
  const double topY = std::max(v.minY(), v.maxY() - h - 28);
  const double bottomY = std::min(v.maxY() - h, v.minY() + 8);
  const double leftX = std::min(v.maxX() - w, v.minX() + 8);
  const double rightX = std::max(v.minX(), v.maxX() - w - 8);
  const std::array candidates{Rect(centreX, topY, w, h),  Rect(centreX, bottomY, w, h), Rect(leftX, topY, w, h),
                              Rect(rightX, topY, w, h),   Rect(leftX, bottomY, w, h),   Rect(rightX, bottomY, w, h)};
  if (!avoiding) return candidates.front();
  Rect best = candidates.front();
  double bestOverlap = overlapArea(best, *avoiding);
  // A tie keeps the earlier candidate, and the scan stops once a candidate overlaps nothing.
  // Example, with the frame above and a wizard at (300, 400, 400, 400): top-centre overlaps 160 ×
  // 60 = 9600, while bottom-centre overlaps 0 and is returned.
  for (std::size_t index = 1; index < candidates.size() && bestOverlap > 0; ++index) {
    const double overlap = overlapArea(candidates[index], *avoiding);
    if (overlap < bestOverlap) {
      best = candidates[index];
      bestOverlap = overlap;
    }
  }
  return best;
}

void IdentifyPresenter::showDisplayNumbers(const DisplayTopology& topology, const std::set<std::int64_t>& selectableNumbers,
                                           bool duringWizard, const std::shared_ptr<WindowHandle>& avoiding) {
  const DisplayTopology current = currentTopology_();
  const auto groups = current.displayNumberGroups(selectableNumbers, &topology);
  if (groups.empty()) {
    // A stale request never removes badges made for the displays as they are now.
    if (!(topology == current) && numberedTopology_ && *numberedTopology_ == current) return;
    hideDisplayNumbers();
    return;
  }
  // hideDisplayNumbers also resets the timer and the watches assigned below, so it must run first;
  // numberedTopology_ is what the stale check above compares with.
  hideDisplayNumbers();
  numberedTopology_ = current;
  placeBadges(groups, avoiding);
  // Every callback below does nothing once the presenter is gone.
  std::weak_ptr<IdentifyPresenter> weak = weak_from_this();
  if (avoiding) {
    wizardMoveWatch_ = avoiding->onMoved([weak](Rect frame) {
      if (const auto self = weak.lock()) self->replaceBadges(frame);
    });
  }
  if (!duringWizard) {
    hideNumbersWork_ = queue_->postAfter(kAutomaticHideDelay, [weak] {
      if (const auto self = weak.lock()) self->hideDisplayNumbers();
    });
  }
  // Captures the caller's snapshot, not the current one, so screensChanged compares later displays
  // with the request itself.
  numberTopologyWatch_ = windows_->onScreensChanged([weak, topology, duringWizard] {
    if (const auto self = weak.lock()) self->screensChanged(topology, duringWizard);
  });
}

void IdentifyPresenter::placeBadges(const std::vector<DisplayTopology::DisplayNumberGroup>& groups,
                                    const std::shared_ptr<WindowHandle>& avoiding) {
  const auto screens = windows_->screens();
  const std::optional<Rect> avoided = avoiding ? std::optional<Rect>(avoiding->frame()) : std::nullopt;
  for (const auto& group : groups) {
    // Only a screen whose frame equals the group's exactly gets a badge; other groups are skipped.
    const auto screen = std::ranges::find(screens, group.frame, &WindowScreen::frame);
    if (screen == screens.end()) continue;
    const Rect frame = numberFrame(screen->visibleFrame, avoided);
    WindowSpec spec{.kind = WindowSpec::Kind::overlay,
                    .title = {},
                    .contentSize = frame.size,
                    .closable = false,
                    .resizable = false,
                    .floating = true,
                    .origin = frame.origin};
    auto badge = windows_->open(std::move(spec), DisplayNumberBadgeView::numbering(group.numbers));
    badge->show(false);
    numberWindows_.push_back(std::move(badge));
  }
}

void IdentifyPresenter::replaceBadges(const Rect& avoided) {
  const auto screens = windows_->screens();
  for (const auto& badge : numberWindows_) {
    const Rect frame = badge->frame();
    const auto* screen = screenHolding(screens, frame);
    if (screen == nullptr) continue;
    const Rect placed = numberFrame(screen->visibleFrame, avoided);
    // numberFrame's size depends only on the screen, so moving the origin is enough, and a spot
    // that hasn't changed is left alone. A badge whose centre lies on no screen stays put.
    if (placed != frame) badge->setFrameOrigin(placed.origin);
  }
}

void IdentifyPresenter::screensChanged(const DisplayTopology& topology, bool duringWizard) {
  // Watched only while badges made for `topology` are up.
  if (duringWizard && currentTopology_() == topology) return;
  hideDisplayNumbers();
}

void IdentifyPresenter::hideDisplayNumbers() {
  // The timer is taken out before it is cancelled, and the badge list is swapped out before
  // closing. Both members are therefore already empty if this runs from the timer itself or if a
  // close calls back.
  numberedTopology_.reset();
  if (const auto work = std::exchange(hideNumbersWork_, nullptr)) work->cancel();
  wizardMoveWatch_ = {};
  numberTopologyWatch_ = {};
  for (const auto& badge : std::exchange(numberWindows_, {})) badge->close();
}

void IdentifyPresenter::start(UiCoordinator& coordinator) {
  status_.set(std::nullopt);
  // Holding this lock keeps the panel's window alive to the end of start, whatever the old
  // session's close does.
  const auto panel = presentingWindow_.lock();
  if (const auto open = identifyController_.get()) open->close(IdentifyOverlayController::CloseReason::silentSupersede);
  const auto attempt = coordinator.startIdentifyDisplay();
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, IdentifyAttempt::NeedsConfirmation>) {
          std::weak_ptr<IdentifyPresenter> weak = weak_from_this();
          auto controller = IdentifyOverlayController::make(value.prompt, coordinator, windows_,
                                                            [weak](std::uint64_t token, std::optional<std::string> message) {
                                                              if (const auto self = weak.lock()) self->finished(token, std::move(message));
                                                            });
          identifyController_.set(controller);
          everOffered_.set(true);
          controller->present();
          if (panel) panel->orderOutFor(controller->controlWindow());
        } else if constexpr (std::is_same_v<T, IdentifyUnavailable>) {
          // Only these two reasons set a sentence; any other value leaves status cleared.
          switch (value) {
            case IdentifyUnavailable::noActiveAuthority:
              status_.set(std::string(kNoActiveTouchscreen));
              return;
            case IdentifyUnavailable::requiresControllerBinding:
              status_.set(std::string(kRequiresBinding));
              return;
          }
        } else if constexpr (std::is_same_v<T, IdentifyStartFailure>) {
          status_.set(std::string(kStartFailed));
        } else {
          status_.set(std::string(kAlreadyUnambiguous));
        }
      },
      attempt.value());
}

void IdentifyPresenter::finished(std::uint64_t token, std::optional<std::string> message) {
  // ownerShouldClear decides from two tokens: the published controller's, or none, and the
  // finishing one's. When it declines, the message is dropped too. A clear without a message keeps
  // the current status.
  const auto& current = identifyController_.get();
  const auto currentToken = current ? std::optional<std::uint64_t>(current->token()) : std::nullopt;
  if (!IdentifyPresentationLifecycle::ownerShouldClear(currentToken, token)) return;
  identifyController_.set(nullptr);
  if (message) status_.set(std::move(message));
}

void IdentifyPresenter::withdrawPresentingWindow(const WindowHandle* window) {
  // A withdrawal by any other window keeps the reference, so a late withdrawal can't drop a newer
  // report.
  if (presentingWindow_.lock().get() == window) presentingWindow_.reset();
}

}  // namespace orvelo
