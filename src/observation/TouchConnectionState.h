#pragma once
// The state of one touchscreen's status row, as the coordinator shows it. Defined here because the
// input observation answers in it (InputStreamObservation::connectionStatus gives one of the six
// input cases); the coordinator names it TouchConnectionStatus::State (connection/
// TouchConnectionStatus.h). Text values are the case names.

#include <array>
#include <string_view>
#include <utility>

#include "foundation/Result.h"

namespace orvelo {

enum class TouchConnectionState {
  detected,           // matched, not yet listened to or captured
  observing,          // listened to passively, waiting for a completed touch
  released,           // a capture ended and the touchscreen is back with the system
  awaitingTouch,      // captured; no contact seen yet in this input epoch
  awaitingLift,       // captured while a finger may be down; input held until all lift
  readyForTouch,      // the awaited lift happened; the next touch counts
  basicTouch,         // one contact at a time seen
  multipleContacts,   // two or more simultaneous contacts seen, independence not proven
  independentTouch,   // two independently moving contacts proven in this epoch
  checkingTouchMode,  // a Device Mode trial runs on it
};

template <>
struct EnumText<TouchConnectionState> {
  using E = TouchConnectionState;
  static constexpr std::array<std::pair<E, std::string_view>, 10> entries{{
      {E::detected, "detected"},
      {E::observing, "observing"},
      {E::released, "released"},
      {E::awaitingTouch, "awaitingTouch"},
      {E::awaitingLift, "awaitingLift"},
      {E::readyForTouch, "readyForTouch"},
      {E::basicTouch, "basicTouch"},
      {E::multipleContacts, "multipleContacts"},
      {E::independentTouch, "independentTouch"},
      {E::checkingTouchMode, "checkingTouchMode"},
  }};
};

}  // namespace orvelo
