#include "gestures/GestureState.h"

#include <concepts>

#include "gestures/GestureContext.h"

namespace orvelo {
namespace {

// What every state of the closed set provides.
template <class S>
concept GestureStateType = requires(const S& state, const GestureFrame& pts, const Rect& screen, GestureContext& ctx) {
  { state.statusDescription() } -> std::same_as<std::string_view>;
  { state.handle(pts, screen, ctx) } -> std::same_as<GestureState>;
  { state.scheduledActionAt() } -> std::same_as<std::optional<double>>;
  { state.hasCommittedMotion() } -> std::same_as<bool>;
  { state.performScheduledAction(ctx) } -> std::same_as<GestureState>;
};

template <class Variant>
struct AllStates;
template <class... States>
struct AllStates<std::variant<States...>> {
  static constexpr bool value = (GestureStateType<States> && ...);
};
static_assert(AllStates<GestureState::Variant>::value);

}  // namespace

std::string_view GestureState::statusDescription() const {
  return std::visit([](const auto& state) { return state.statusDescription(); }, value_);
}

GestureState GestureState::handle(const GestureFrame& pts, const Rect& screen, GestureContext& ctx) const {
  return std::visit([&](const auto& state) { return state.handle(pts, screen, ctx); }, value_);
}

std::optional<double> GestureState::scheduledActionAt() const {
  return std::visit([](const auto& state) { return state.scheduledActionAt(); }, value_);
}

bool GestureState::hasCommittedMotion() const {
  return std::visit([](const auto& state) { return state.hasCommittedMotion(); }, value_);
}

GestureState GestureState::performScheduledAction(GestureContext& ctx) const {
  return std::visit([&](const auto& state) { return state.performScheduledAction(ctx); }, value_);
}

}  // namespace orvelo

// States without timed behaviour stay as they are when asked for a timed step (the recognizer
// never asks them: they answer no moment).
namespace orvelo {
GestureState IdleState::performScheduledAction(GestureContext&) const { return *this; }
GestureState OneFingerState::performScheduledAction(GestureContext&) const { return *this; }
GestureState AfterTapState::performScheduledAction(GestureContext&) const { return *this; }
GestureState ClassicSecondTapState::performScheduledAction(GestureContext&) const { return *this; }
GestureState DraggingState::performScheduledAction(GestureContext&) const { return *this; }
GestureState TwoFingerState::performScheduledAction(GestureContext&) const { return *this; }
GestureState PendingTwoFingerTapReleaseState::performScheduledAction(GestureContext&) const { return *this; }
GestureState ThreeFingerState::performScheduledAction(GestureContext&) const { return *this; }
GestureState FourFingerState::performScheduledAction(GestureContext&) const { return *this; }
GestureState EdgeSwipeState::performScheduledAction(GestureContext&) const { return *this; }
GestureState DirectSecondTapState::performScheduledAction(GestureContext&) const { return *this; }
GestureState DirectDraggingState::performScheduledAction(GestureContext&) const { return *this; }
GestureState DirectScrollingState::performScheduledAction(GestureContext&) const { return *this; }
GestureState ConsumedDirectContactsState::performScheduledAction(GestureContext&) const { return *this; }
GestureState CompletedDirectMenuState::performScheduledAction(GestureContext&) const { return *this; }
GestureState DirectObjectAfterTapState::performScheduledAction(GestureContext&) const { return *this; }
GestureState DirectObjectMenuState::performScheduledAction(GestureContext&) const { return *this; }
GestureState PendingObjectMenuDragState::performScheduledAction(GestureContext&) const { return *this; }
}  // namespace orvelo
