// The coordinator's selection-menu and object-menu members as they stand until the menu features
// come: no selection menu is ever checked, and object-menu drags are refused. The object-menu
// session itself (opened by the gesture handler) already ends for real.

#include "coordinator/HIDManager.h"

namespace orvelo {

void HIDManager::cancelObjectMenuSession() {
  if (!objectMenuSession_) return;
  objectMenuSession_->lease->deactivate();
  objectMenuSession_.reset();
}

// No selection menu is ever checked yet: nothing to cancel. A check is remembered only, so the
// gesture handler's request can be seen until the menu check itself exists.
void HIDManager::cancelSelectionMenu(SelectionMenuOutcome) {}

void HIDManager::checkSelectionMenu(Point at) { lastSelectionMenuCheck_ = at; }

void HIDManager::continueObjectMenuDrag(const Uuid& token, Point) { gestureRecognizer_->resolveObjectMenuDrag(token, false); }

}  // namespace orvelo
