#pragma once
// The recognizer's state: one of a closed set of value states. Every state answers the same five
// questions (its status text, one step for a frame, the moment it wants a step without a frame,
// whether it has committed the touch to a motion gesture, and that timed step); this class
// dispatches them to the state it holds.
//
// A step returns the next state; its only effects are GestureEvents published on the context's
// bus and calls of the context's callbacks. States read "now" from the context (its replay time
// while held frames are replayed, else its clock) and read settings at the moment of each
// decision. A state with no timed behaviour answers nothing for scheduledActionAt and declares no
// performScheduledAction: its timed step leaves it as it is.

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "gestures/DirectTouchStates.h"
#include "gestures/EdgeSwipeState.h"
#include "gestures/MultiFingerStates.h"
#include "gestures/OneFingerStates.h"
#include "gestures/TwoFingerStates.h"

namespace orvelo {

class GestureState {
 public:
  using Variant = std::variant<IdleState, OneFingerState, AfterTapState, ClassicSecondTapState, DraggingState,
                               TwoFingerState, PendingTwoFingerTapReleaseState, ThreeFingerState, FourFingerState,
                               EdgeSwipeState, DirectTouchPendingState, DirectAfterTapState, DirectSecondTapState,
                               DirectDraggingState, DirectScrollingState, ConsumedDirectContactsState,
                               CompletedDirectMenuState, DirectObjectAfterTapState, DirectObjectMenuState,
                               PendingObjectMenuDragState, StartingObjectDragState>;

  // Idle, with the text "Idle".
  GestureState() = default;

  template <class State>
    requires(!std::is_same_v<std::remove_cvref_t<State>, GestureState> && std::is_constructible_v<Variant, State &&>)
  GestureState(State&& state) : value_(std::forward<State>(state)) {}  // NOLINT: implicit by design

  std::string_view statusDescription() const;
  GestureState handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const;
  std::optional<double> scheduledActionAt() const;
  bool hasCommittedMotion() const;
  GestureState performScheduledAction(GestureContext& ctx) const;

  template <class State>
  bool is() const {
    return std::holds_alternative<State>(value_);
  }
  // The state when it is of that type, else nullptr.
  template <class State>
  const State* as() const {
    return std::get_if<State>(&value_);
  }
  const Variant& value() const { return value_; }

 private:
  Variant value_;
};

}  // namespace orvelo
