#pragma once
// The one owner of the Identify Display windows, made by the shell: the display number badges
// and the open Identify session.
//
// Badges: one small frameless, click-through, floating badge per physical screen ("Display 2",
// "Displays 1, 3" for mirrored displays), shown without taking the focus, kept clear of a window
// the caller names (the setup wizard) and following it when it moves. Outside the wizard they go
// after 5 s or on any screen change; in the wizard they stay while the displays stay as the
// caller saw them.
//
// Session: start() opens one Identify session through the coordinator and keeps its controller
// in `identifyController` until that controller finishes; `status` is the last message for the
// settings page, `everOffered` turns true once a session was presented.
//
// `presentingWindow` is the tray panel's window, reported by the panel's WindowReportingView and
// held weakly; it is ordered out while a session is on screen.
//
// Main thread only. Callbacks hold the presenter weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/identify/IdentifyOverlayController.h"
#include "app/UiCoordinator.h"
#include "app/WindowSystem.h"
#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

class IdentifyPresenter final : public std::enable_shared_from_this<IdentifyPresenter> {
 public:
  static constexpr double kAutomaticHideDelay = 5.0;  // seconds
  static constexpr std::string_view kNoActiveTouchscreen = "No touchscreen is currently active.";
  static constexpr std::string_view kRequiresBinding = "Choose the display for this touchscreen in Screen Mapping.";
  static constexpr std::string_view kStartFailed = "Couldn't start Identify. Try again.";
  static constexpr std::string_view kAlreadyUnambiguous = "The active display is already unambiguous.";

  // `currentTopology` reads the displays as they are now.
  IdentifyPresenter(std::shared_ptr<WindowSystem> windows, std::shared_ptr<MainQueue> queue,
                    std::function<DisplayTopology()> currentTopology);
  ~IdentifyPresenter();
  IdentifyPresenter(const IdentifyPresenter&) = delete;
  IdentifyPresenter& operator=(const IdentifyPresenter&) = delete;

  // Where a badge goes on a screen whose free area is `visibleFrame` (desktop coordinates, y up):
  // top-centre, or the first of six places that overlaps `avoiding` strictly least.
  static Rect numberFrame(const Rect& visibleFrame, const std::optional<Rect>& avoiding);

  // Badges for the numbers of `selectableNumbers` on the screens of `topology` (the snapshot the
  // caller chose from). A request for a snapshot that no longer holds shows nothing and leaves
  // badges made for the current one.
  void showDisplayNumbers(const DisplayTopology& topology, const std::set<std::int64_t>& selectableNumbers,
                          bool duringWizard, const std::shared_ptr<WindowHandle>& avoiding);
  // Removes the badges and everything that keeps them.
  void hideDisplayNumbers();
  const std::vector<std::shared_ptr<WindowHandle>>& numberWindows() const { return numberWindows_; }

  // Starts an Identify session, superseding the open one. `coordinator` outlives the session.
  void start(UiCoordinator& coordinator);

  const Published<std::shared_ptr<IdentifyOverlayController>>& identifyController() const { return identifyController_; }
  const Published<std::optional<std::string>>& status() const { return status_; }
  const Published<bool>& everOffered() const { return everOffered_; }
  // The Settings page saw a confirmation pending or a session open: its Identify row stays.
  // Announces only the first time: the Settings page latches it on every draw.
  void noteOffered() {
    if (!everOffered_.get()) everOffered_.set(true);
  }

  std::shared_ptr<WindowHandle> presentingWindow() const { return presentingWindow_.lock(); }
  // The panel's view entered `window`.
  void reportPresentingWindow(const std::shared_ptr<WindowHandle>& window) { presentingWindow_ = window; }
  // The panel's view left `window`: forgotten only while it is still the one reported.
  void withdrawPresentingWindow(const WindowHandle* window);

 private:
  void placeBadges(const std::vector<DisplayTopology::DisplayNumberGroup>& groups, const std::shared_ptr<WindowHandle>& avoiding);
  void replaceBadges(const Rect& avoided);
  void screensChanged(const DisplayTopology& topology, bool duringWizard);
  void finished(std::uint64_t token, std::optional<std::string> message);

  std::shared_ptr<WindowSystem> windows_;
  std::shared_ptr<MainQueue> queue_;
  std::function<DisplayTopology()> currentTopology_;

  std::vector<std::shared_ptr<WindowHandle>> numberWindows_;
  std::optional<DisplayTopology> numberedTopology_;
  std::shared_ptr<WorkItem> hideNumbersWork_;
  Subscription wizardMoveWatch_;
  Subscription numberTopologyWatch_;

  Published<std::shared_ptr<IdentifyOverlayController>> identifyController_;
  Published<std::optional<std::string>> status_;
  Published<bool> everOffered_{false};
  std::weak_ptr<WindowHandle> presentingWindow_;
};

}  // namespace orvelo
