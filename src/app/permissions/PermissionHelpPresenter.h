#pragma once
// The one "Allow Access" window, opened by every "Show How to Allow …" button on Linux. While it
// is shown it reads access again every kPollSeconds and redraws when that changed, so it says
// touch input is allowed as soon as a rule took effect. Apply runs the administrator helper with
// the rule's own arguments (never a shell, never a device's text) and reports its outcome.
//
// Created once; main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/permissions/PermissionHelpView.h"
#include "app/WindowSystem.h"
#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "ports/Permissions.h"

namespace orvelo {

class PermissionHelpPresenter : public std::enable_shared_from_this<PermissionHelpPresenter> {
 public:
  static constexpr double kPollSeconds = 1.0;

  // Runs the administrator helper with these arguments; reports none on success, else why it
  // failed.
  using Apply = std::function<void(std::vector<std::string>, std::function<void(std::optional<std::string>)>)>;

  struct Environment {
    // What is missing now.
    std::function<AccessHelpState()> read;
    // Null where no administrator can be asked for (no pkexec or no helper).
    Apply apply;
  };

  PermissionHelpPresenter(std::shared_ptr<WindowSystem> windows, std::shared_ptr<MainQueue> queue, Environment environment);
  ~PermissionHelpPresenter();

  // Opens the window (or brings it to the front) with what is missing now.
  void present();
  const std::shared_ptr<WindowHandle>& window() const { return window_; }
  // Heard each time present() has shown the window.
  Subscription onPresented(std::function<void()> handler) { return presented_.subscribe(std::move(handler)); }

  static PermissionHelpView makeView(const AccessHelpState& state, bool canApply, std::optional<std::string> applyStatus);

 private:
  void reread();
  void draw();
  void schedulePoll();
  void apply(std::size_t index);

  std::shared_ptr<WindowSystem> windows_;
  std::shared_ptr<MainQueue> queue_;
  Environment environment_;
  std::shared_ptr<WindowHandle> window_;
  std::vector<Subscription> windowSubscriptions_;
  std::shared_ptr<WorkItem> poll_;
  AccessHelpState state_;
  // The last Apply's outcome, with the file of the rule it was about.
  struct ApplyStatus {
    std::string text;
    std::string filePath;
    bool failed = false;
  };
  std::optional<ApplyStatus> applyStatus_;
  Signal<> presented_;
};

// `inner` with one change: opening a privacy pane (what every "Show How to Allow …" button asks)
// presents the "Allow Access" window and answers true. The presenter is held weakly.
std::shared_ptr<Permissions> openingPermissionHelp(std::shared_ptr<Permissions> inner,
                                                   std::weak_ptr<PermissionHelpPresenter> help);

}  // namespace orvelo
