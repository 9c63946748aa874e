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
};

// A state with timed behaviour steps itself; every other state stays as it is when asked for a
// timed step (the recognizer never asks them: they answer no moment).
template <class S>
concept TimedGestureState = requires(const S& state, GestureContext& ctx) {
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
  return std::visit(
      [&](const auto& state) -> GestureState {
        if constexpr (TimedGestureState<std::remove_cvref_t<decltype(state)>>) {
          return state.performScheduledAction(ctx);
        } else {
          return state;
        }
      },
      value_);
}

}  // namespace orvelo

