#pragma once
// The status row of one touchscreen connection. So far only the state it carries; the row's other
// fields join it with the coordinator. The state is defined beside the input observation, which
// answers in it.

#include "observation/TouchConnectionState.h"

namespace orvelo {

struct TouchConnectionStatus {
  using State = TouchConnectionState;
};

}  // namespace orvelo
