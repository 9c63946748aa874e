#pragma once
// The root view of the setup wizard window: built only by the setup window presenter with the
// coordinator, the window's presence and the four actions the presenter hands in (display number
// badges that keep clear of the wizard window, moving the window to another display, opening
// calibration for the checked touchscreen). The steps, the display choice, the live readout and
// the footer build on these members.
//
// Main thread only. The coordinator outlives the window.

#include <cstdint>
#include <functional>
#include <set>
#include <string_view>

#include "app/UiCoordinator.h"
#include "app/WindowPresence.h"
#include "foundation/Geometry.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

class TouchSetupWizardView {
 public:
  static constexpr std::string_view kHeading = "Check Touch Input";
  static constexpr std::string_view kCancel = "Cancel";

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

  TouchSetupWizardView(UiCoordinator& coordinator, WindowPresence isPresented, Actions actions)
      : coordinator_(coordinator), isPresented_(std::move(isPresented)), actions_(std::move(actions)) {}

  UiCoordinator& coordinator() const { return coordinator_; }
  const WindowPresence& isPresented() const { return isPresented_; }
  const Actions& actions() const { return actions_; }

  // "Cancel": closes the window; the presenter's finish then ends the run.
  void cancel() const { isPresented_.set(false); }

 private:
  UiCoordinator& coordinator_;
  WindowPresence isPresented_;
  Actions actions_;
};

}  // namespace orvelo
