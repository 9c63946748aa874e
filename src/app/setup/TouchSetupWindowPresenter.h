#pragma once
// The one extra window of the setup flows, made once by the shell: either the setup wizard
// window (TouchSetupWizardView) or the calibration overlay (CalibrationView), never both. It
// asks the coordinator whether the window may open, picks its display, builds the window by one
// of two recipes, closes it on Escape pressed in it, and runs a finish action when it closes so
// that the wizard run or the calibration session always ends with its window.
//
// Wizard window: titled "Orvelo", closable, neither resizable nor floating, placed by
// wizardContentRect on the checked touchscreen's display (else the primary one). Opened by the
// user it activates the application and takes the keyboard; opened automatically at launch it is
// only ordered front. Calibration overlay: frameless, see-through, floating, on every workspace,
// covering the whole display, always activated. A window opened on the user's request orders the
// panel's window out.
//
// Refusals of presentWizard are silent (the coordinator's published state explains them);
// presentCalibration reports one of three texts through `report`, or none once the overlay
// opened. The finish action is cleared before it runs, so it runs once and may open a new window.
//
// Main thread only. The coordinator and the identify presenter outlive the window; actions handed
// to the hosted views hold the presenter and the window weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/calibration/CalibrationView.h"
#include "app/identify/IdentifyPresenter.h"
#include "app/setup/TouchSetupWizardView.h"
#include "app/UiCoordinator.h"
#include "app/WindowSystem.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

// A refusal text for the caller to show beside its button, or none (clear it).
using SetupWindowReport = std::function<void(const std::optional<std::string>&)>;

class TouchSetupWindowPresenter : public std::enable_shared_from_this<TouchSetupWindowPresenter> {
 public:
  static constexpr std::string_view kWizardTitle = "Orvelo";
  static constexpr double kWizardMaxWidth = 620;   // points
  static constexpr double kWizardMaxHeight = 510;  // points
  static constexpr double kWizardWidthShare = 0.9;
  static constexpr double kWizardHeightShare = 0.8;
  static constexpr double kWizardTopMarginShare = 0.05;
  static constexpr double kWizardMaxTopMargin = 24;  // points
  static constexpr std::string_view kTouchStillActive =
      "A touch is still active. Try Calibrate again when no fingers are touching the screen.";
  static constexpr std::string_view kNoTouchObserved = "Slide one finger across the touchscreen and lift it before calibrating.";
  static constexpr std::string_view kCalibrationDidNotStart =
      "Calibration could not start. Check the touchscreen and its selected display.";

  // `currentTopology` reads the displays as they are now. The wizard view posts its alignment
  // action on `queue` and opens a permission's settings through `openPermissionSettings`.
  TouchSetupWindowPresenter(std::shared_ptr<WindowSystem> windows, std::function<DisplayTopology()> currentTopology,
                            std::shared_ptr<MainQueue> queue = nullptr,
                            std::function<void(TouchSetupPermission)> openPermissionSettings = {});
  TouchSetupWindowPresenter(const TouchSetupWindowPresenter&) = delete;
  TouchSetupWindowPresenter& operator=(const TouchSetupWindowPresenter&) = delete;

  // Opens the setup wizard window, or brings the open one forward on a user's request.
  // `automatically`: the launch-time review, which neither activates nor begins the check
  // without verified input. `report` goes on to a calibration started from inside the wizard.
  void presentWizard(UiCoordinator& coordinator, IdentifyPresenter& identify, bool automatically,
                     SetupWindowReport report = {});
  // Opens the calibration overlay: shared (no binding) or for one touchscreen.
  void presentCalibration(UiCoordinator& coordinator, IdentifyPresenter& identify,
                          std::optional<TouchscreenScreenBinding> binding, SetupWindowReport report);

  // The wizard window's content rectangle on the display with desktop frame `frame`: centred,
  // at most 620 x 510 points, 90 % of the free width and 80 % of the free height below the title
  // bar, its title bar min(5 %, 24 points) below the top of the free area.
  static Rect wizardContentRect(const Rect& frame, const std::vector<WindowScreen>& screens, double titleBarHeight);

  // ---- Setup wizard readout and footer ----
  // Where the wizard's "Review Support Report…" shows its report.
  void setSupportReports(std::shared_ptr<SupportReportPresenter> reports) { supportReports_ = std::move(reports); }

  // The open window, if any.
  const std::shared_ptr<WindowHandle>& window() const { return window_; }
  // The display frame the wizard window is placed on; none while no wizard window is open.
  const std::optional<Rect>& wizardScreenFrame() const { return wizardScreenFrame_; }
  bool isWindowOpen() const { return window_ != nullptr; }
  // The hosted views while their window is open.
  const std::shared_ptr<TouchSetupWizardView>& wizardView() const { return wizardView_; }
  const std::shared_ptr<CalibrationView>& calibrationView() const { return calibrationView_; }

 private:
  struct Recipe {
    WindowSpec spec;
    bool activate = true;
    std::optional<Rect> wizardScreenFrame;
  };
  // Opens the window of `recipe` hosting what `content` builds for its presence, unless a window
  // is open already: then `finish` runs at once and nothing shows.
  void present(Recipe recipe, const std::shared_ptr<WindowHandle>& dismissing, std::function<void()> finish,
               const std::function<WindowContent(WindowPresence)>& content);
  void windowWillClose(const WindowHandle* window);
  TouchSetupWizardView::Actions wizardActions(UiCoordinator& coordinator, IdentifyPresenter& identify,
                                              SetupWindowReport report);
  void moveWizard(const Rect& frame);
  std::optional<Rect> wizardFrame(UiCoordinator& coordinator, const DisplayTopology& topology) const;

  std::shared_ptr<WindowSystem> windows_;
  std::function<DisplayTopology()> currentTopology_;
  std::shared_ptr<MainQueue> queue_;
  std::function<void(TouchSetupPermission)> openPermissionSettings_;
  std::shared_ptr<SupportReportPresenter> supportReports_;

  std::shared_ptr<WindowHandle> window_;
  std::optional<Rect> wizardScreenFrame_;
  std::function<void()> finish_;
  Subscription escapeWatch_;
  Subscription closeWatch_;
  std::shared_ptr<TouchSetupWizardView> wizardView_;
  std::shared_ptr<CalibrationView> calibrationView_;
};

}  // namespace orvelo
