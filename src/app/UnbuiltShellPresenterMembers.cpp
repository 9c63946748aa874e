// The members of the shell presenter that belong to windows not built yet: the setup wizard and
// calibration windows. Until they exist nothing of theirs is open and the automatic setup wizard
// does not start (the delegate asks again on a later change).

#include "app/WindowShellPresenter.h"

namespace orvelo {

bool WindowShellPresenter::isSetupWindowOpen() const { return false; }

void WindowShellPresenter::presentWizardAutomatically(HIDManager& /*manager*/, const Uuid& /*attachment*/) {}

}  // namespace orvelo
