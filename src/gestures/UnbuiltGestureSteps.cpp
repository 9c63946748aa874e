// The steps of recognizer states whose behaviour is not built yet, in one place. Until a state's
// behaviour is built, its frame step and timed step publish nothing and return to idle (idle
// itself stays idle). Building a state moves its
// definitions from here into its own group's file.

#include "gestures/GestureContext.h"
#include "gestures/GestureState.h"

namespace orvelo {

GestureState DirectTouchPendingState::handle(const GestureFrame&, const Rect&, GestureContext&) const {
  return IdleState{};
}
GestureState DirectTouchPendingState::performScheduledAction(GestureContext&) const { return IdleState{}; }
GestureState DirectAfterTapState::handle(const GestureFrame&, const Rect&, GestureContext&) const {
  return IdleState{};
}
GestureState DirectAfterTapState::performScheduledAction(GestureContext&) const { return IdleState{}; }
GestureState DirectSecondTapState::handle(const GestureFrame&, const Rect&, GestureContext&) const {
  return IdleState{};
}
GestureState DirectDraggingState::handle(const GestureFrame&, const Rect&, GestureContext&) const {
  return IdleState{};
}
GestureState DirectScrollingState::handle(const GestureFrame&, const Rect&, GestureContext&) const {
  return IdleState{};
}
GestureState ConsumedDirectContactsState::handle(const GestureFrame&, const Rect&, GestureContext&) const {
  return IdleState{};
}
GestureState CompletedDirectMenuState::handle(const GestureFrame&, const Rect&, GestureContext&) const {
  return IdleState{};
}
GestureState DirectObjectAfterTapState::handle(const GestureFrame&, const Rect&, GestureContext&) const {
  return IdleState{};
}
GestureState DirectObjectMenuState::handle(const GestureFrame&, const Rect&, GestureContext&) const {
  return IdleState{};
}
GestureState PendingObjectMenuDragState::handle(const GestureFrame&, const Rect&, GestureContext&) const {
  return IdleState{};
}
GestureState StartingObjectDragState::handle(const GestureFrame&, const Rect&, GestureContext&) const {
  return IdleState{};
}
GestureState StartingObjectDragState::performScheduledAction(GestureContext&) const { return IdleState{}; }

}  // namespace orvelo
