#pragma once
// What the sections of the Settings page form read and write: the coordinator and its state as
// the page drew it, the settings, the windows the page opens, and the form's own
// view state (the message lines and the display snapshot the user chose against). The form makes
// a context for each draw and each action, so a choice is judged against what the user saw.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/UiCoordinator.h"
#include "routing/DisplayTopology.h"

namespace orvelo {

class IdentifyPresenter;
class TouchSetupWindowPresenter;
class TouchSettings;

// Lives as long as the form: starts empty each time the Settings page is shown.
struct SettingsPageViewState {
  // The last message of a setup or calibration window started from the page, or of a
  // per-touchscreen binding or calibration change.
  std::optional<std::string> bindingMessage;
  // The last message of the shared display choice.
  std::optional<std::string> sharedDisplaySelectionMessage;
  // The display snapshot the page last observed; none: the displays now.
  std::optional<DisplayTopology> observedTopology;
  // Heard after a window started from the page changed the view state later (the form redraws).
  std::function<void()> changed;
};

struct SettingsPageContext {
  UiCoordinator& coordinator;
  // As the page drew it.
  const CoordinatorStatus& state;
  // Any of these may be missing: what needs it then does nothing.
  TouchSettings* settings = nullptr;
  IdentifyPresenter* identify = nullptr;
  TouchSetupWindowPresenter* setupWindows = nullptr;
  // Never null; shared so a window's late report outlives no form it writes to.
  std::shared_ptr<SettingsPageViewState> view;

  // The snapshot the page shows: the observed one, else the displays now.
  DisplayTopology topology() const {
    return view->observedTopology ? *view->observedTopology : coordinator.currentDisplayTopology();
  }
};

}  // namespace orvelo
