#pragma once
// The value copy of one connection's input observation. So far only the route state it carries;
// the snapshot's properties join it with the observation itself.

#include "decoding/DescriptorRouteState.h"

namespace orvelo {

struct InputObservationSnapshot {
  using DescriptorRouteState = orvelo::DescriptorRouteState;
};

}  // namespace orvelo
