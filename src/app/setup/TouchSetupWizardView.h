#pragma once
// The root view of the setup wizard window: built only by the setup window presenter with the
// coordinator, the window's presence and the four actions the presenter hands in (display number
// badges that keep clear of the wizard window, moving the window to another display, opening
// calibration for the checked touchscreen). It shows the check's current step, or the display
// choice while the check waits for the user to name the touchscreen's display; it announces each
// new instruction, keeps the window on the touchscreen's display when the layout changes and
// keeps the number badges in step with the choice. It decides nothing: every condition is a
// value or getter of the coordinator, every action one coordinator call or one of the actions.
//
// Reactions are state differences: refresh() compares what the coordinator publishes with what
// the view saw at its last refresh and reacts in a fixed order (badges, closing when the run
// ended, clearing the messages on a step change, the announcement, re-placing the window). The
// widget calls it on every redraw; the first call also shows the badges.
//
// Main thread only. The coordinator outlives the window.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/setup/TouchSetupWizardDisplayChoice.h"
#include "app/setup/TouchSetupWizardFooter.h"
#include "app/setup/TouchSetupWizardReadout.h"
#include "app/setup/TouchSetupWizardTexts.h"
#include "app/UiCoordinator.h"
#include "app/WindowPresence.h"
#include "foundation/Geometry.h"
#include "foundation/MainQueue.h"
#include "foundation/Published.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

// WindowSystem.h includes this header for the window contents.
class WindowSystem;
class SupportReportPresenter;

// The block of a check that waits for the user to continue.
struct WizardWaitingBlock {
  bool showsIcon = false;
  std::string_view title;
  std::string_view instruction;
  friend bool operator==(const WizardWaitingBlock&, const WizardWaitingBlock&) = default;
};

// What one variant of the step area shows, top to bottom; elements left out are empty.
struct TouchSetupWizardContent {
  struct Permission {
    TouchSetupPermission permission;
    std::string_view text;
    // None on a success step.
    std::optional<std::string_view> button;
    friend bool operator==(const Permission&, const Permission&) = default;
  };

  bool compact = false;
  bool minimal = false;
  // "Check Touch Input": the title font when compact, the large title otherwise.
  bool showsHeading = false;
  std::variant<WizardWaitingBlock, WizardDisplaySelection, WizardStepContent> main{};
  bool showsModeWarning = false;
  bool showsFixAlignment = false;
  std::optional<Permission> permission{};
  std::optional<std::string_view> retryMessage{};
  // The one-line contact status under the main block (minimal variant).
  std::optional<std::string> liveReadout{};
  // The live readout under the main block (the other variants): TouchSetupWizardView::contactReadout.
  bool showsContactReadout = false;
  friend bool operator==(const TouchSetupWizardContent&, const TouchSetupWizardContent&) = default;
};

class TouchSetupWizardView : public std::enable_shared_from_this<TouchSetupWizardView> {
 public:
  static constexpr std::string_view kHeading = TouchSetupWizardTexts::kHeading;
  static constexpr std::string_view kCancel = "Cancel";
  static constexpr std::string_view kLiveReadoutLabel = "Live touch input";

  // Each does nothing once the presenter or its window is gone.
  struct Actions {
    // Badges for these display numbers of `topology`, kept clear of the wizard window.
    std::function<void(const DisplayTopology&, const std::set<std::int64_t>&)> showDisplayNumbers;
    std::function<void()> hideDisplayNumbers;
    // Moves the window onto the display with this desktop frame.
    std::function<void(const Rect&)> moveWindow;
    // Opens calibration for the checked touchscreen; the caller closes the wizard window first.
    std::function<void()> adjustAlignment;
  };
  // What the view reaches besides the coordinator; a null member: the view does without it (no
  // announcements, no screen watch, no alignment, no settings button action). The window system
  // is held weakly: it keeps the window, which keeps the view.
  struct Surroundings {
    std::weak_ptr<WindowSystem> windows;
    std::function<DisplayTopology()> currentTopology;
    std::shared_ptr<MainQueue> queue;
    std::function<void(TouchSetupPermission)> openPermissionSettings;
    // Shows the report of a check handed off by "Review Support Report…".
    std::shared_ptr<SupportReportPresenter> supportReports;
  };

  TouchSetupWizardView(UiCoordinator& coordinator, WindowPresence isPresented, Actions actions,
                       Surroundings surroundings = {})
      : coordinator_(coordinator),
        isPresented_(std::move(isPresented)),
        actions_(std::move(actions)),
        surroundings_(std::move(surroundings)) {}

  UiCoordinator& coordinator() const { return coordinator_; }
  const WindowPresence& isPresented() const { return isPresented_; }
  const Actions& actions() const { return actions_; }

  // ---- View state ----
  const std::optional<DisplayTopology>& observedTopology() const { return observedTopology_; }
  const std::optional<std::string>& displaySelectionMessage() const { return displaySelectionMessage_; }
  bool retryPending() const { return retryPending_; }
  // The footer's start and retry buttons set it when the coordinator refused them.
  void setRetryPending(bool pending) { retryPending_ = pending; }

  // ---- What the window draws ----
  // The facts of the check for one render: the coordinator's getters and its published state.
  TouchSetupWizardTexts facts() const;
  TouchSetupWizardContent wizardContent(bool compact, bool minimal) const;
  WizardDisplaySelection displaySelection() const;
  std::optional<NumberedDisplays> numberedDisplays() const;
  std::string spokenInstruction() const;

  // ---- Reactions ----
  void refresh();
  // Keeps the window on the touchscreen's display and the choice's layout current.
  void updateWindowPlacement();

  // ---- Actions of the controls ----
  // A tile of `drawn` chose `target`.
  void chooseDisplay(const WizardDisplaySelection& drawn, const TouchscreenDisplayTarget& target);
  // "Show Display Numbers" of `drawn`.
  void showDisplayNumbers(const WizardDisplaySelection& drawn);
  // "Fix Touch Alignment…": closes the window (its finish ends the run), then opens calibration a
  // main-queue turn later, once no window is open.
  void fixTouchAlignment();
  void openPermissionSettings() const;
  // "Cancel": closes the window; the presenter's finish then ends the run.
  void cancel() const { isPresented_.set(false); }

  // ---- Live readout and footer ----
  // The press signal or the touch map panel, with the latest frame.
  WizardContactReadout contactReadout(bool compact) const;
  // The extra button, the footer's row and the capture control.
  WizardControls controls() const;
  // A footer button's action. "Check Touch Again" re-places the window first and stops when that
  // changed the step; "Review Support Report…" ends the run with its outcome, closes the window
  // and shows the report one main-queue turn later, with the coordinator as the sample source.
  void run(WizardButton::Action action);

 private:
  // What the reactions compare between two refreshes.
  struct Seen {
    std::optional<NumberedDisplays> numbered{};
    bool wizardActive = false;
    std::optional<TouchSetupWizardStep> wizardStep{};
    std::string spoken{};
    bool canRetryAfterReconnect = false;
    bool isTargetDisplayUnavailable = false;
    bool isConnected = false;
    std::vector<TouchscreenScreenBinding> bindings{};
  };
  DisplayTopology currentTopology() const;
  // The layout the choice is drawn on: the one last placed for, else the current one.
  DisplayTopology choiceTopology() const;
  WizardWaitingBlock waiting(bool minimal) const;
  void showNumbers(const std::optional<NumberedDisplays>& numbered) const;
  void announce(const std::string& text, bool wizardActive) const;
  void retry();
  void reviewSupportReport();

  UiCoordinator& coordinator_;
  WindowPresence isPresented_;
  Actions actions_;
  Surroundings surroundings_;

  std::optional<DisplayTopology> observedTopology_;
  std::optional<std::string> displaySelectionMessage_;
  bool retryPending_ = false;

  std::optional<Seen> seen_;
  Subscription screensWatch_;
};

}  // namespace orvelo
